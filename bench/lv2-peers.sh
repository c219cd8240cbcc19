#!/usr/bin/env bash
# Our LV2 bundle beside the overdrive-like LV2 plug-ins Debian ships, in one lv2bench run each:
# the seconds each takes for the same frames at the same block size, and its cost as a multiple
# of ours. The peers come from mda-lv2, guitarix-lv2 and calf-plugins (tools/install-deps.sh).
# usage: bench/lv2-peers.sh [BUNDLE] [FRAMES] [BLOCK]
#        (default build/linux/bundles/vantle-torvix-overdrive.lv2, 480000 frames, block 512)
set -euo pipefail
bundle=$(realpath "${1:-build/linux/bundles/vantle-torvix-overdrive.lv2}")
frames=${2:-480000}
block=${3:-512}
ours=https://vantle.audio/torvix-overdrive
peers=(
  http://drobilla.net/plugins/mda/Overdrive
  "http://guitarix.sourceforge.net/plugins/gxts9#ts9sim"
  "http://guitarix.sourceforge.net/plugins/gx_mxrdist_#_mxrdist_"
  http://calf.sourceforge.net/plugins/Saturator
)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvix-lv2-peers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/lv2"
ln -s "$bundle" "$scratch/lv2/"
export LV2_PATH="$scratch/lv2:/usr/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2"

seconds() { # uri -> seconds lv2bench reports for it
  timeout 300 lv2bench -n "$frames" -b "$block" "$1" 2>/dev/null | grep -F "$1" | awk '{print $1}'
}

base=$(seconds "$ours")
[ -n "$base" ] || { echo "lv2bench did not run $ours" >&2; exit 1; }
printf '%-64s %10s %8s\n' plug-in seconds "x ours"
printf '%-64s %10s %8s\n' "$ours" "$base" 1.00
for uri in "${peers[@]}"; do
  s=$(seconds "$uri")
  if [ -z "$s" ]; then
    printf '%-64s %10s\n' "$uri" "not run"
    continue
  fi
  printf '%-64s %10s %8.2f\n' "$uri" "$s" "$(python3 -c "import sys; print(float(sys.argv[1]) / float(sys.argv[2]))" "$s" "$base")"
done
