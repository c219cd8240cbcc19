#!/usr/bin/env bash
# The musician's own presets across real hosts, under a virtual display with JACK's dummy
# backend and a private home, driven as a musician would, with the real pointer and keyboard on
# the shipped page's preset bar: in jalv.gtk3's LV2 editor the knobs are set and "Save..." keeps
# the sound under a typed name, which lands in the per-user VST 3 preset folder; the VST 3 view
# in our X11 host and the CLAP editor list it in their bars' menus and choosing it there by name
# reaches the host as gestures (presets_x11_choose_test); Ardour's preset list for the VST 3
# instance lists it and loads its values.
# usage: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" shared_presets.sh LV2_BUNDLE \
#            VST3_BUNDLE CLAP_FOLDER CHOOSE_TEST
set -euo pipefail
hosts=$(cd "$(dirname "$0")/../../lv2/hosts" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
lv2_bundle=$(cd "$1" && pwd) vst3_bundle=$(cd "$2" && pwd) clap_folder=$(cd "$3" && pwd)
choose_test=$4
source "$hosts/lv2_path.sh" "$lv2_bundle"
source "$hosts/gui_host.sh"

name="Jalv Lead"
folder="$HOME/.vst3/presets/Vantle.AUDIO/Torvix Overdrive"

fail() {
    echo "FAIL: $*"
    grep -v -e dconf -e '^$' "$scratch"/*.log 2>/dev/null | tail -n 30
    exit 1
}

# keys KEY COUNT: KEY pressed COUNT times, as a musician taps it.
keys() {
    local i
    for ((i = 0; i < $2; ++i)); do
        xdotool key "$1"
        sleep 0.1
    done
}

# jalv.gtk3 shows the shipped LV2 editor. On the 800 x 400 page Drive's knob sits at (104, 184)
# and the bar's "Save..." button at (650, 21). A drag on Drive gives it the keyboard; the keys
# then set Drive 65, Tone 60, Heat 60, Mix 100 (left), Volume 82, the values the later steps
# check, and the sound is saved under its name from the bar's dialog.
start_jack
start_jalv "$uri"
wait_for 20 child_of "$jalv" torvix-editor >/dev/null || fail "no editor helper under jalv"
started_pids+=("$(child_of "$jalv" torvix-editor)")
wait_for 60 pedal_painted || fail "the pedal never painted in jalv's window"
sleep 1
drag_up $((x + 104)) $((y + 184)) 80
sleep 0.5
keys Home 1
keys Page_Up 6
keys Up 5
keys Tab 1
keys Page_Up 1
keys Tab 1
keys Page_Up 1
keys Tab 2
keys Page_Down 2
keys Up 2
sleep 0.5
xdotool mousemove $((x + 650)) $((y + 21)) click 1
sleep 1
xdotool type --delay 80 "$name"
sleep 0.3
xdotool key Return
wait_for 30 test -f "$folder/$name.vstpreset" || fail "the bar in jalv's LV2 editor saved no preset file"
echo "saved from jalv: $(ls "$folder")"
kill -TERM "$jalv"
wait_for 15 bash -c "! kill -0 $jalv 2>/dev/null" || fail "jalv did not quit"

# Our X11 hosts open the shipped VST 3 module and CLAP module, whose bars choose the sound.
CHOOSE_VST3_MODULE=$(ls "$vst3_bundle"/Contents/x86_64-linux/*.so) CHOOSE_CLAP_MODULE=$(ls "$clap_folder"/*.clap) \
PRESET_FOLDER="$folder" \
    timeout 300 "$choose_test" >"$scratch/choose.log" 2>&1 || { cat "$scratch/choose.log"; fail "choosing the sound in the X11 editors"; }
grep -E '^\[ +(OK|PASSED|FAILED|SKIPPED) ' "$scratch/choose.log"

# Ardour scans a link to the shipped VST 3 bundle and lists the sound among the instance's presets.
mkdir -p "$HOME/.vst3"
ln -s "$vst3_bundle" "$HOME/.vst3/$(basename "$vst3_bundle")"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f \
    "$HOME/.vst3/$(basename "$vst3_bundle")" >"$scratch/scan.log" 2>&1 || fail "Ardour's scanner failed"
SESSION_DIR="$scratch/session" PRESET="$name" timeout 300 ardour7-lua "$here/ardour_presets.lua" \
    >"$scratch/ardour.log" 2>&1 || { cat "$scratch/ardour.log"; fail "Ardour did not list or load the sound"; }
grep -E "^(listed|preset control)" "$scratch/ardour.log"
grep -q '^preset control 0 = 65$' "$scratch/ardour.log" || fail "Ardour's loaded preset has no Drive 65"
echo "PASS"
