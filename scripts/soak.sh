#!/usr/bin/env bash
# The soak test (tests/soak): the installed OrvSim with eight modules at full throughput for
# ORV_SOAK_SECONDS (default 600) of real time, then the checks. Not part of CI (it takes more than
# ten minutes); run it by hand. Its figures (memory, round trips, counts) go to stdout and to
# <build>/soak.log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORV_SOAK_BUILD:-$root/build}"
bash "$root/scripts/setup-deps.sh"
# An optimised build: the decoder and the bench must keep up with 8 MB/s.
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "[soak] running for ${ORV_SOAK_SECONDS:-600} s"
"$build/bin/soak_test" 2>&1 | tee "$build/soak.log"
