#!/usr/bin/env bash
# lv2apply renders a sox-made file through the bundle; the result must equal, bit for bit,
# the engine's own rendering with the same settings.
# usage: lv2apply.sh BUNDLE ENGINE_COMPARE
set -euo pipefail
here=$(dirname "$0")
source "$here/lv2_path.sh" "$1"
compare=$2

# rate, then the ports drive tone heat mix volume enable; the engine gets bypass = !enable
cases=(
  "44100 50 50 50 100 100 1"
  "48000 100 20 80 60 150 1"
  "96000 10 90 0 100 40 1"
  "22050 70 50 50 100 100 0"
)
status=0
for c in "${cases[@]}"; do
  read -r rate drive tone heat mix volume enable <<<"$c"
  echo "== $c"
  # A loud sweep, a noise burst, then silence, so the tails decay through the filters.
  sox -n -r "$rate" -c 1 -b 32 -e floating-point "$scratch/in.wav" \
    synth 0.4 sine 80-4000 synth 0.4 whitenoise mix gain -3 pad 0 0.2
  timeout 120 lv2apply -i "$scratch/in.wav" -o "$scratch/out.wav" -c drive "$drive" -c tone "$tone" \
    -c heat "$heat" -c mix "$mix" -c volume "$volume" -c enable "$enable" "$uri"
  bypass=$((enable > 0 ? 0 : 1))
  "$compare" "$scratch/in.wav" "$scratch/out.wav" "$drive" "$tone" "$heat" "$mix" "$volume" "$bypass" ||
    status=1
done
exit $status
