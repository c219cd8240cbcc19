#!/usr/bin/env bash
# Checks that a build tree compiles only its own platform's editor room: the Linux tree nothing
# under editor/windows/, the Windows tree nothing under editor/linux/.
# Usage: tools/check-platform-rooms.sh BUILD_DIR SYSTEM_NAME (CMake's, e.g. Linux or Windows)
set -euo pipefail
build=$1
case "$2" in
  Linux) foreign=editor/windows/ ;;
  Windows) foreign=editor/linux/ ;;
  *) echo "no editor room for system $2" >&2; exit 1 ;;
esac
commands=$(ninja -C "$build" -t commands)
if [ -z "$commands" ]; then
  echo "no build commands in $build" >&2
  exit 1
fi
if grep -F "$foreign" <<<"$commands"; then
  echo "the $2 tree compiles files under $foreign" >&2
  exit 1
fi
echo "the $2 tree compiles nothing under $foreign"
