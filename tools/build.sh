#!/usr/bin/env bash
# Configures and builds the native Linux tree (build/linux) and the Windows x64 cross tree
# (build/windows). Extra arguments go to both configure steps.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build/linux

cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "$@"
cmake --build build/windows
