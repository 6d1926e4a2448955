#!/usr/bin/env bash
# release.sh [build-folder]: builds everything as Release (-O3, warnings still errors) and runs the
# tests other than the end-to-end ones (those run in the sanitizer build), so that a fault that
# shows only when optimised, and a warning that only the optimiser raises, fail CI.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-release}"
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release
jobs="$(nproc 2>/dev/null || echo 2)"
echo "[release] running the tests in $build"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600 -LE e2e
