#!/usr/bin/env bash
# Installs the Debian 12 packages Orv needs to build, test and run, when they are missing.
# Safe to run again: it only installs what dpkg does not already list as installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libzstd-dev python3-zstandard zlib1g-dev libdeflate-dev
  libgsl-dev
  libxml2-utils
  python3-numpy
  fonts-dejavu-core
  xvfb xauth
)
if [[ "${ORV_WITH_FUZZ:-0}" == 1 ]]; then packages+=(clang libclang-rt-14-dev); fi
# The formatter that scripts/check-format.sh runs (Debian 12's, so every machine agrees on the style).
if [[ "${ORV_WITH_FORMAT:-0}" == 1 ]]; then packages+=(clang-format); fi
# The fonts of an ordinary workstation (printing and ghostscript bring the URW set), for the CI run
# that shows the windows do not depend on which fonts are installed.
if [[ "${ORV_WITH_FULLER_FONTS:-0}" == 1 ]]; then packages+=(fonts-urw-base35 fonts-liberation fonts-noto-core); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "[setup] all required Debian packages are installed"
  exit 0
fi

echo "[setup] installing missing Debian packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then SUDO=(); else SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "[setup] done"
