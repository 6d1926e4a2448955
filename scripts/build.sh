#!/usr/bin/env bash
# build.sh <build-folder> [extra cmake arguments]: configures (once) and builds everything, or only the
# targets named in ORV_BUILD_TARGETS (space-separated).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: build.sh <build-folder> [cmake args]}"
shift || true
jobs="$(nproc 2>/dev/null || echo 2)"
echo "[build] configuring $build $*"
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
targets=()
for t in ${ORV_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
echo "[build] building ${ORV_BUILD_TARGETS:-everything} with $jobs jobs"
cmake --build "$build" -j "$jobs" "${targets[@]}"
