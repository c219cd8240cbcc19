#!/usr/bin/env bash
# Ardour 7, headless with its dummy backend: a stereo track with different signals left and
# right comes out processed on both channels, and so does the saved session when reopened.
#   ardour_stereo.sh VST3 BUNDLE    the VST 3 bundle, found by the host's scanner in ~/.vst3
#   ardour_stereo.sh LV2 BUNDLE     the LV2 bundle, found through LV2_PATH
set -euo pipefail
kind=$1
bundle=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
limit=120

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home
mkdir -p "$HOME"
fail() { echo "FAIL: $*" >&2; exit 1; }

case $kind in
  VST3)
    mkdir -p "$HOME/.vst3"
    ln -s "$bundle" "$HOME/.vst3/"
    # The host loads only what its scanner has cached.
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout $limit /usr/lib/ardour7/ardour-vst3-scanner -f \
      "$HOME/.vst3/$(basename "$bundle")" >"$scratch/scan.log" 2>&1 || { cat "$scratch/scan.log"; fail "the scanner failed"; }
    ;;
  LV2)
    mkdir "$scratch/lv2"
    ln -s "$bundle" "$scratch/lv2/"
    export LV2_PATH=$scratch/lv2
    ;;
  *) fail "unknown format $kind" ;;
esac

for phase in save reopen; do
  timeout $limit ardour7-lua "$here/ardour_stereo.lua" "$scratch/session" stereo "$kind" $phase \
    >"$scratch/$phase.log" 2>&1 || { cat "$scratch/$phase.log"; fail "the $phase step failed"; }
  grep -q '^done$' "$scratch/$phase.log" || { cat "$scratch/$phase.log"; fail "the $phase step did not finish"; }
  grep -E '^(instances|input|volume)' "$scratch/$phase.log" | sed "s/^/$phase: /"
done
echo "both channels processed, before and after reopening"
