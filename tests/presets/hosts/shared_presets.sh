#!/usr/bin/env bash
# The musician's own presets across real hosts, under a virtual display with JACK's dummy
# backend and a private home: a sound saved from the LV2 editor in jalv.gtk3 lands in the
# per-user VST 3 preset folder; the VST 3 view in our X11 host and the CLAP editor list it and
# choosing it there reaches the host as gestures (presets_x11_choose_test); Ardour's preset list
# for the VST 3 instance lists it and loads its values. The preset bar itself is the page's: a
# stand-in script (probe.js) added to copies of the page sends the bar's texts.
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
name_hex=$(printf '%s' "$name" | od -An -tx1 | tr -d ' \n')
# Drive 65, Tone 60, Heat 60, Mix 100, Volume 82, Bypass off, as float bits.
values="42820000 42700000 42700000 42c80000 42a40000 0"
folder="$HOME/.vst3/presets/Vantle.AUDIO/Torvix Overdrive"

fail() {
    echo "FAIL: $*"
    grep -v -e dconf -e '^$' "$scratch"/*.log 2>/dev/null | tail -n 30
    exit 1
}

# probe_page FOLDER MODE MARK: the stand-in bar beside the page in FOLDER, loaded after it.
probe_page() {
    sed -e "s/@MODE@/$2/" -e "s/@NAME@/$name_hex/" -e "s/@MARK@/$3/" -e "s/@VALUES@/$values/" \
        "$here/probe.js" >"$1/probe.js"
    sed -i 's#</body>#  <script src="probe.js"></script>\n</body>#' "$1/index.html"
}

# jalv.gtk3 loads a copy of the LV2 bundle whose page saves the sound once it has loaded.
rm "$scratch/lv2/$(basename "$lv2_bundle")"
cp -rL "$lv2_bundle" "$scratch/lv2/"
probe_page "$scratch/lv2/$(basename "$lv2_bundle")" save ""
start_jack
start_jalv "$uri"
wait_for 60 test -f "$folder/$name.vstpreset" || fail "the LV2 editor in jalv saved no preset file"
echo "saved from jalv: $(ls "$folder")"
kill -TERM "$jalv"
wait_for 15 bash -c "! kill -0 $jalv 2>/dev/null" || fail "jalv did not quit"

# Our X11 hosts open copies of the VST 3 bundle and the CLAP folder whose pages choose the sound.
cp -rL "$vst3_bundle" "$scratch/"
probe_page "$scratch/$(basename "$vst3_bundle")/Contents/Resources" choose \
    "$(printf 'Seen in vst3' | od -An -tx1 | tr -d ' \n')"
mkdir "$scratch/clap"
cp -rL "$clap_folder"/. "$scratch/clap/"
probe_page "$scratch/clap/vantle-torvix-overdrive" choose \
    "$(printf 'Seen in clap' | od -An -tx1 | tr -d ' \n')"
PROBE_VST3_MODULE=$(ls "$scratch/$(basename "$vst3_bundle")"/Contents/x86_64-linux/*.so) \
PROBE_CLAP_MODULE=$(ls "$scratch"/clap/*.clap) PRESET_FOLDER="$folder" \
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
