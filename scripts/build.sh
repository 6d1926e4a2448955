#!/usr/bin/env bash
# build.sh <build-folder> [extra cmake arguments]: configures (once) and builds everything.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: build.sh <build-folder> [cmake args]}"
shift || true
jobs="$(nproc 2>/dev/null || echo 2)"
echo "[build] configuring $build $*"
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
echo "[build] building with $jobs jobs"
cmake --build "$build" -j "$jobs"
