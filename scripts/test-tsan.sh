#!/usr/bin/env bash
# Builds everything with ThreadSanitizer and runs the test suite: the acquisition engine's thread,
# the list-mode writer's, the bench's and the link against the window's, in unit and end-to-end
# tests. Qt's own threads are outside what the sanitizer can see (tests/tsan.supp says why).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORV_TSAN_BUILD:-$root/build-tsan}"
bash "$root/scripts/setup-deps.sh"
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE_THREAD=ON -DORV_BUILD_BENCH=OFF
jobs="$(nproc 2>/dev/null || echo 2)"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
echo "[tsan] running the test suite in $build"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
