#!/usr/bin/env bash
# `cmake --install BUILD --prefix P` puts every factory preset file where the README says:
# P/share/vst3/presets/Vantle.AUDIO/Torvix Overdrive/ from the Linux tree, P/VST3 Presets/...
# from the Windows tree, each byte for byte as the build wrote it.
# usage: presets_install_test.sh BUILD_DIR PRESETS_DIR linux|windows
set -euo pipefail
build=$1 presets=$2 platform=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
timeout 120 cmake --install "$build" --prefix "$prefix" >/dev/null
case $platform in
  linux) folder="$prefix/share/vst3/presets/Vantle.AUDIO/Torvix Overdrive" ;;
  windows) folder="$prefix/VST3 Presets/Vantle.AUDIO/Torvix Overdrive" ;;
  *) echo "unknown platform $platform" >&2; exit 2 ;;
esac
[ -d "$folder" ] || { echo "no folder $folder" >&2; find "$prefix" -maxdepth 4 >&2; exit 1; }
built=$(cd "$presets" && ls -1 -- *.vstpreset)
installed=$(cd "$folder" && ls -1 -A)
[ "$built" = "$installed" ] || { printf 'built:\n%s\ninstalled:\n%s\n' "$built" "$installed" >&2; exit 1; }
while IFS= read -r name; do
  cmp -- "$presets/$name" "$folder/$name"
done <<<"$built"
echo "$(wc -l <<<"$built") preset files in $folder"
