#!/usr/bin/env bash
# Installs what is missing, builds, and starts OrvSim (Orv on the simulated module bench) in a window.
# With no display (a bare server), it runs inside a virtual X server instead and says so.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup-deps.sh"
# Only what running needs: the program, its client and its manual (the tests come with test.sh).
ORV_BUILD_TARGETS="OrvSim orv-advise orv_help" bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exe="$root/build/bin/OrvSim"
echo "[run] starting $exe"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$exe"
else
  echo "[run] no display found: running under Xvfb (xvfb-run); connect a display to see the window"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$exe"
fi
