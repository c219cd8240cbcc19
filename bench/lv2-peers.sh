#!/usr/bin/env bash
# Our LV2 bundle beside the overdrive-like LV2 plug-ins Debian ships, each in its own lv2bench
# run over the same frames at the same block size: the seconds each takes, and its cost as a
# multiple of ours. lv2bench feeds silence, where our engine takes its silence shortcut; a
# second bundle built with -DTORVIX_SILENCE_SKIP=OFF shows the cost of our whole path on it.
# The peers come from mda-lv2, guitarix-lv2 and calf-plugins (tools/install-deps.sh).
# usage: bench/lv2-peers.sh [BUNDLE [FULL_PATH_BUNDLE]]     FRAMES and BLOCK from the environment
#        (default build/linux/bundles/vantle-torvix-overdrive.lv2, and the same under
#        build/noskip if it exists; 480000 frames, block 512)
set -euo pipefail
bundle=$(realpath "${1:-build/linux/bundles/vantle-torvix-overdrive.lv2}")
full_bundle=${2:-build/noskip/bundles/vantle-torvix-overdrive.lv2}
frames=${FRAMES:-480000}
block=${BLOCK:-512}
ours=https://vantle.audio/torvix-overdrive
peers=(
  http://drobilla.net/plugins/mda/Overdrive
  "http://guitarix.sourceforge.net/plugins/gxts9#ts9sim"
  "http://guitarix.sourceforge.net/plugins/gx_mxrdist_#_mxrdist_"
  http://calf.sourceforge.net/plugins/Saturator
)
system_lv2=/usr/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvix-lv2-peers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# seconds LV2_PATH URI -> the median of three lv2bench runs' seconds for the plug-in
seconds() {
  for run in 1 2 3; do
    LV2_PATH=$1 timeout 300 lv2bench -n "$frames" -b "$block" "$2" 2>/dev/null |
      grep -F "$2" | awk '{print $1}'
  done | sort -g | sed -n 2p
}

# only_bundle NAME BUNDLE -> an LV2_PATH holding just that bundle
only_bundle() {
  mkdir -p "$scratch/$1"
  ln -s "$(realpath "$2")" "$scratch/$1/"
  echo "$scratch/$1"
}

row() { # label seconds
  if [ -z "$2" ]; then
    printf '%-72s %10s\n' "$1" "not run"
  else
    printf '%-72s %10s %8.2f\n' "$1" "$2" \
      "$(python3 -c 'import sys; print(float(sys.argv[1]) / float(sys.argv[2]))' "$2" "$base")"
  fi
}

silent=$(seconds "$(only_bundle ours "$bundle")" "$ours")
[ -n "$silent" ] || { echo "lv2bench did not run $ours" >&2; exit 1; }
base=$silent
full=
if [ -f "$full_bundle/vantle-torvix-overdrive.so" ]; then
  full=$(seconds "$(only_bundle full "$full_bundle")" "$ours")
  base=${full:-$silent}
fi
echo "lv2bench -n $frames -b $block (silent input), median of 3 runs; x ours: as a multiple of"
[ -n "$full" ] && echo "our whole path" || echo "our bundle"
printf '%-72s %10s %8s\n' plug-in seconds "x ours"
[ -z "$full" ] || row "$ours (whole path, shortcut built out)" "$full"
row "$ours (silence shortcut)" "$silent"
for uri in "${peers[@]}"; do
  row "$uri" "$(seconds "$system_lv2" "$uri")"
done
