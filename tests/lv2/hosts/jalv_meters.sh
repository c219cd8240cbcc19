#!/usr/bin/env bash
# jalv.gtk3 shows the plug-in's meters moving: under a virtual display with JACK's dummy
# backend, the pedal is shot with nothing playing (meters at the floor), then with a metronome's
# sine beeps playing into the plug-in's input; the two shots differ in the meter strips and
# nowhere else on the knobs. The second shot is kept when a path is given.
# usage: xvfb-run -a -s "-screen 0 1280x1024x24" jalv_meters.sh BUNDLE [SCREENSHOT]
set -euo pipefail
here=$(dirname "$0")
source "$here/lv2_path.sh" "$1"
source "$here/gui_host.sh"
screenshot=${2:-}

start_jack
start_jalv -n torvix-meters "$uri"

fail() {
    echo "FAIL: $*"
    [ -z "$screenshot" ] || import -window root "$screenshot" 2>/dev/null || true
    grep -v -e dconf -e '^$' "$scratch/jalv.log" | tail -n 20
    exit 1
}

wait_for 20 child_of "$jalv" torvix-editor >/dev/null || fail "no editor helper under jalv"
started_pids+=("$(child_of "$jalv" torvix-editor)")
wait_for 60 pedal_painted || fail "the pedal never painted in jalv's window"
echo "pedal shown at $x $y"

# The meters' strips on the 800 x 400 page: input left of the footswitch, output right of it.
meters_crop() { # FILE OUT
    convert "$1" -crop "640x24+$((x + 80))+$((y + 306))" +repage "$2"
}
knobs_crop() { # FILE OUT
    convert "$1" -crop "700x110+$((x + 50))+$((y + 115))" +repage "$2"
}
differing() { # A B: the number of pixels that differ (compare's status says "differ" too)
    { compare -metric AE "$1" "$2" null: 2>&1 || true; } | awk '{print int($1)}'
}

sleep 1
import -window root "$scratch/quiet.png"

# A beep of 440 Hz every quarter second, each 200 ms long, into the plug-in's input.
timeout 120 jack_metro -n beeps -b 240 -f 440 -A 0.5 -D 200 >"$scratch/metro.log" 2>&1 &
started_pids+=($!)
wait_for 10 bash -c "jack_lsp | grep -q '^beeps:'" || fail "the metronome did not start"
# The metronome itself too, not only its timeout: a client outliving its server never ends.
started_pids+=("$(pgrep -P "${started_pids[-1]}" -x jack_metro)")
input=$(jack_lsp | grep -E '^torvix-meters:(in|In)$' | head -n 1)
[ -n "$input" ] || { jack_lsp; fail "no input port of the plug-in in JACK"; }
jack_connect "$(jack_lsp | grep '^beeps:' | head -n 1)" "$input" || fail "cannot connect the beeps"
sleep 1.5
import -window root "$scratch/playing.png"
[ -z "$screenshot" ] || cp "$scratch/playing.png" "$screenshot"

meters_crop "$scratch/quiet.png" "$scratch/quiet-meters.png"
meters_crop "$scratch/playing.png" "$scratch/playing-meters.png"
knobs_crop "$scratch/quiet.png" "$scratch/quiet-knobs.png"
knobs_crop "$scratch/playing.png" "$scratch/playing-knobs.png"
meters=$(differing "$scratch/quiet-meters.png" "$scratch/playing-meters.png")
knobs=$(differing "$scratch/quiet-knobs.png" "$scratch/playing-knobs.png")
echo "pixels changed: $meters in the meters, $knobs on the knobs"
[ "$meters" -gt 200 ] || fail "the meters did not move"
[ "$knobs" -eq 0 ] || fail "the knobs changed while only the signal did"
kill -TERM "$jalv"
wait_for 15 bash -c "! kill -0 $jalv 2>/dev/null" || fail "jalv did not quit"
echo "meters moved in jalv"
