#!/bin/sh
# Instructions per input sample of engine_process for the settled, gliding and silent cases
# and for ten seconds of zeros after a second of the demo phrase at full drive ("after"), at
# 44.1, 48 and 96 kHz, counted by callgrind (repeatable on a busy machine, unlike timings),
# with the other costs as ratios of the settled one.
#     bench/engine-cost.sh [BUILD_DIR]     (default build/linux; needs valgrind)
set -eu
build=${1:-build/linux}
profile="$build/bench/torvix_engine_profile"
blocks=200
samples=$((blocks * 256))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() { # case rate -> instructions inside engine_process
    valgrind --tool=callgrind --toggle-collect='engine_process(*' \
        --callgrind-out-file="$work/out" "$profile" "$1" "$2" "$blocks" >/dev/null 2>"$work/log"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}

count_after() { # rate -> instructions of the ten seconds of zeros
    valgrind --tool=callgrind --toggle-collect='profile_after_zeros(*' \
        --callgrind-out-file="$work/out" "$profile" after "$1" >/dev/null 2>"$work/log"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}

printf '%-8s %10s %10s %10s %10s %8s %8s %8s\n' rate settled gliding silent after \
    glide/set silent/set after/set
for rate in 44100 48000 96000; do
    s=$(count settled $rate)
    g=$(count gliding $rate)
    z=$(count silent $rate)
    a=$(count_after $rate)
    awk -v r=$rate -v s=$s -v g=$g -v z=$z -v a=$a -v n=$samples -v m=$((10 * rate / 256 * 256)) \
        'BEGIN { printf "%-8s %10.1f %10.1f %10.1f %10.1f %8.3f %8.4f %8.4f\n", r, s / n, g / n,
                 z / n, a / m, g / s, z / s, (a / m) / (s / n) }'
done
