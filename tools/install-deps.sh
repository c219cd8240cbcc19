#!/usr/bin/env bash
# Installs every package the build, the demo and the tests need on a fresh Debian machine.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev git
  libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth
  lv2-dev sordi libsndfile1-dev sox
  lilv-utils liblilv-dev ardour
  mda-lv2 guitarix-lv2 calf-plugins valgrind
  python3 python3-matplotlib
  chromium fonts-dejavu-core
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev xdotool imagemagick
  jalv jackd2 libjack-jackd2-dev x11-utils qtractor
  nsis lintian dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The editor page's browser tests: playwright-core and axe-core as the lockfile pins them (they
# drive Debian's Chromium; nothing downloads a browser).
(cd "$(dirname "$0")/../tests/page" && npm ci --no-audit --no-fund --loglevel=error)
