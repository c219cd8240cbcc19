#!/usr/bin/env bash
# `cmake --install BUILD --prefix P` puts the CLAP module where hosts look for it, with what its
# editor needs beside it: P/lib/clap from the Linux tree (with the helper program), P/CLAP from
# the Windows tree; the module byte for byte as built, the page in the folder named after it.
# usage: install_test.sh BUILD_DIR CLAP_FOLDER linux|windows
set -euo pipefail
build=$1 built=$2 platform=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
timeout 120 cmake --install "$build" --prefix "$prefix" >/dev/null
case $platform in
  linux) folder="$prefix/lib/clap" ;;
  windows) folder="$prefix/CLAP" ;;
  *) echo "unknown platform $platform" >&2; exit 2 ;;
esac
module=vantle-torvix-overdrive.clap
[ -f "$folder/$module" ] || { echo "no $module in $folder" >&2; find "$prefix" -maxdepth 3 >&2; exit 1; }
cmp -- "$built/$module" "$folder/$module"
[ -f "$folder/vantle-torvix-overdrive/index.html" ] || { echo "no page beside the module" >&2; exit 1; }
if [ "$platform" = linux ] && [ -e "$built/torvix-editor" ]; then
  [ -x "$folder/torvix-editor" ] || { echo "no editor helper beside the module" >&2; exit 1; }
fi
echo "the CLAP module and its editor's files in $folder"
