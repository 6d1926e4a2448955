#!/usr/bin/env bash
# Runs the tests again (all but the end-to-end ones) with fontconfig limited to the DejaVu fonts, the
# minimal font set of a fresh machine, whatever other fonts this machine has installed. CI runs the
# whole suite with a fuller font set installed, then this, so that a window whose text depends on
# which fonts are installed fails on one of the two runs. Needs a build made by scripts/test.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORV_TEST_BUILD:-$root/build-asan}"
fonts=/usr/share/fonts/truetype/dejavu
[[ -d "$build" ]] || { echo "[fonts] no build in $build: run scripts/test.sh first" >&2; exit 1; }
[[ -d "$fonts" ]] || { echo "[fonts] $fonts is missing: run scripts/setup-deps.sh" >&2; exit 1; }
conf_dir="$build/fonts-minimal"
mkdir -p "$conf_dir/cache"
# The system's rules (aliases such as "Courier New" -> a metric-compatible face) still apply; only the
# folders are limited.
cat >"$conf_dir/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$fonts</dir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
  <cachedir>$conf_dir/cache</cachedir>
</fontconfig>
CONF
export FONTCONFIG_FILE="$conf_dir/fonts.conf"
if command -v fc-match >/dev/null; then
  echo "[fonts] minimal font set: \"Courier New\" is $(fc-match 'Courier New:bold'), $(fc-list | wc -l) faces"
fi
jobs="$(nproc 2>/dev/null || echo 2)"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600 -LE 'e2e|bench'
