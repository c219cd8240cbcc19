#!/usr/bin/env bash
# Checks that a build tree compiles only its own platform's rooms: the Linux tree nothing under
# editor/windows/ or standalone/windows/, the Windows tree nothing under editor/linux/ or
# standalone/linux/.
# Usage: tools/check-platform-rooms.sh BUILD_DIR SYSTEM_NAME (CMake's, e.g. Linux or Windows)
set -euo pipefail
build=$1
case "$2" in
  Linux) foreign=(editor/windows/ standalone/windows/) ;;
  Windows) foreign=(editor/linux/ standalone/linux/) ;;
  *) echo "no editor room for system $2" >&2; exit 1 ;;
esac
commands=$(ninja -C "$build" -t commands)
if [ -z "$commands" ]; then
  echo "no build commands in $build" >&2
  exit 1
fi
for room in "${foreign[@]}"; do
  if grep -F "$room" <<<"$commands"; then
    echo "the $2 tree compiles files under $room" >&2
    exit 1
  fi
done
echo "the $2 tree compiles nothing under ${foreign[*]}"
