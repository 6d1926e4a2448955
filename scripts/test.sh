#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs the whole test suite (unit, widget, end-to-end, and a short run of every benchmark).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORV_TEST_BUILD:-$root/build-asan}"
bash "$root/scripts/setup-deps.sh"
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON
jobs="$(nproc 2>/dev/null || echo 2)"
echo "[test] running the test suite in $build"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
