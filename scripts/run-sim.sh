#!/usr/bin/env bash
# Installs what is missing, builds, and starts OrvSim (Orv on the simulated module bench) in a window.
# With no display (a bare server), it runs inside a virtual X server instead and says so.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup-deps.sh"
# Only what running needs: the program, its client and its manual (the tests come with test.sh).
ORV_BUILD_TARGETS="OrvSim orv-advise orv-xgrab orv_help" bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exe="$root/build/bin/OrvSim"
echo "[run] starting $exe"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$exe"
fi

# No display: a virtual X server of our own, on the first free display number, so that the
# program can be looked at (screenshots) and reached while it runs.
display=99
while [[ -e "/tmp/.X11-unix/X$display" || -e "/tmp/.X$display-lock" ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e "/tmp/.X11-unix/X$display" ]] && break; sleep 0.1; done
bin="$root/build/bin"
DISPLAY=":$display" "$exe" &
pid=$!
# Ending this script ends the program the orderly way.
trap 'kill -TERM "$pid" 2>/dev/null || true' TERM INT HUP
cat <<EOT
[run] No display found (neither DISPLAY nor WAYLAND_DISPLAY is set): OrvSim (process $pid) runs inside a
[run] virtual X server (Xvfb) on display :$display, where nobody sees its window. From another terminal:
[run]   is it up (one line of JSON):   $bin/orv-advise --service OrvSim status
[run]   start, stop:                   $bin/orv-advise --service OrvSim 'ADVISORY=4'   ('ADVISORY=5')
[run]   what it did:                   $bin/orv-advise --service OrvSim log
[run]   a screenshot of its windows:   DISPLAY=:$display $bin/orv-xgrab shot.png
[run]   stop it, writing its settings: kill -TERM $pid   (or Ctrl+C here)
[run] Without any window at all: $bin/OrvSim --headless
EOT
status=0
wait "$pid" || status=$?
# A signal to this script interrupted the first wait; the program is still ending.
if kill -0 "$pid" 2>/dev/null; then wait "$pid" || status=$?; fi
exit "$status"
