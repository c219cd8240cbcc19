#!/usr/bin/env bash
# lv2bench must instantiate and run the plug-in; the seconds it took for ten seconds of
# audio at 48 kHz are printed for the record, not judged.
# usage: lv2bench.sh BUNDLE
set -euo pipefail
here=$(dirname "$0")
source "$here/lv2_path.sh" "$1"
for block in 64 512; do
  line=$(timeout 120 lv2bench -n 480000 -b "$block" "$uri" 2>"$scratch/errors.txt" | grep -F "$uri") || {
    cat "$scratch/errors.txt"; echo "lv2bench did not run the plug-in at block $block"; exit 1; }
  seconds=${line%% *}
  echo "block $block: $seconds s for 480000 frames"
  python3 -c "import sys; t = float(sys.argv[1]); sys.exit(0 if 0 < t < 60 else 1)" "$seconds"
done
