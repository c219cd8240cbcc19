#!/usr/bin/env bash
# Ardour's own GUI, under a virtual display, with the dummy audio backend: a session holding the
# plug-in on a track (made headless first, Drive 75) opens; a double-click on the plug-in in the
# mixer strip opens our editor (the pedal page in the helper, embedded in Ardour's plug-in
# window); a real pointer drag on Drive turns it to 45 as Ardour sees it (its saved control and
# the plug-in's own state blob); quitting Ardour leaves no helper and no web process behind.
# usage: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ardour_gui_test.sh BUNDLE [SCREENSHOT]
set -euo pipefail
bundle=$(cd "$1" && pwd)
screenshot=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
limit=120

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvix-ardour-gui.XXXXXX")
source "$here/../lv2/hosts/gui_host.sh"
source "$here/session_state.sh"
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/$(basename "$bundle")"
session=$scratch/session
file=$session/torvix.ardour

fail() {
    echo "FAIL: $*"
    if import -window root "$scratch/failure.png" 2>/dev/null && [ -n "$screenshot" ]; then
        cp "$scratch/failure.png" "${screenshot%.png}-failure.png"
    fi
    xwininfo -root -tree 2>/dev/null | grep '"' | grep -v 'has no name' | head -n 20 || true
    grep -v -e '^$' -e 'ALSA lib' "$scratch/ardour.log" 2>/dev/null | tail -n 20 || true
    exit 1
}

# The scanner caches the bundle under the path Ardour looks it up by; then the session is made
# without a GUI, by the script the headless tests use.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout $limit /usr/lib/ardour7/ardour-vst3-scanner -f \
    "$HOME/.vst3/$(basename "$bundle")" >"$scratch/scan.log" 2>&1 ||
    { cat "$scratch/scan.log"; fail "the scanner exited with an error"; }
timeout $limit ardour7-lua "$here/ardour_save.lua" "$session" torvix >"$scratch/save.log" 2>&1 ||
    { cat "$scratch/save.log"; fail "the session could not be made"; }

# Controllable value of Drive in the session file, as Ardour holds it.
host_drive() {
    grep -o '<Controllable name="Drive" [^>]*' "$file" | sed -n 's/.* value="\([^"]*\)".*/\1/p'
}
[ "$(host_drive)" = 75 ] || fail "the session was not made with Drive 75"

# An earlier run's marker and configuration keep the first-run wizard away; the dummy backend is
# shown and started without the audio setup dialog, as the session's engine hints ask for it.
mkdir -p "$XDG_CONFIG_HOME/ardour7"
touch "$XDG_CONFIG_HOME/ardour7/.a7"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device=""
               output-device="" sample-rate="48000" buffer-size="1024" n-periods="0"
               input-latency="0" output-latency="0" lm-input="" lm-output="" active="1"
               use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF

# /usr/bin/ardour execs the real binary, which becomes timeout's child.
timeout 300 ardour "$file" >"$scratch/ardour.log" 2>&1 &
runner=$!
started_pids+=("$runner")
wait_for 20 pgrep -P "$runner" >/dev/null || fail "Ardour did not start"
ardour=$(pgrep -P "$runner" | head -n 1)
started_pids+=("$ardour")

main_window() { xdotool search --name '^torvix - Ardour$' 2>/dev/null | head -n 1; }
wait_for $limit main_window >/dev/null || fail "Ardour's main window did not open on the session"
echo "session open"

# The mixer (Alt+M over the main window), then the plug-in's entry in the track's processor box:
# found by its insert colour, since the strip's layout is Ardour's own.
processor_entry() {
    local shot="$scratch/probe.png" box
    import -window root "$shot" 2>/dev/null || return 1
    box=$(convert "$shot" -fuzz 9% -fill black +opaque '#683131' -fill white -opaque '#683131' \
        -morphology Close Rectangle:9x9 -morphology Erode Rectangle:60x10 -format '%@' info: 2>/dev/null)
    [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
    [ "${BASH_REMATCH[1]}" -gt 0 ] && [ "${BASH_REMATCH[2]}" -lt 40 ] || return 1
    echo $((BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
}
# Alt+M toggles between editor and mixer, so it is pressed again only when the mixer has not
# shown up a while after the last press (the first may come before the window takes keys).
mixer_shown() {
    xdotool mousemove 640 400 key alt+m
    wait_for 15 processor_entry >/dev/null
}
wait_for 45 mixer_shown || fail "the mixer shows no plug-in entry"
read -r px py <<<"$(processor_entry)"
echo "plug-in entry at $px $py"
xdotool mousemove "$px" "$py" click --repeat 2 --delay 80 1

# Our editor, not Ardour's generic one: the helper runs under Ardour and paints the pedal in the
# plug-in window.
wait_for 30 child_of "$ardour" torvix-editor >/dev/null || fail "no editor helper under Ardour"
helper=$(child_of "$ardour" torvix-editor)
started_pids+=("$helper")
xdotool search --name 'Torvix Overdrive.*VST3' >/dev/null || fail "no plug-in window"
wait_for 60 pedal_painted || fail "the pedal never painted in Ardour's plug-in window"
[ -z "$screenshot" ] || import -window root "$screenshot"
echo "pedal shown at $x $y"

# Drive's knob sits at (104, 184) on the 800 x 400 page; 60 pixels down turn it from 75 to 45.
drag_up $((x + 104)) $((y + 184)) -60

# Ctrl+S in the main window saves the session; Ardour's control and the plug-in's state blob
# both hold what the drag set. The edit reaches Ardour through the helper's socket on the host's
# run loop, so the session is saved again until the file holds a new value.
xdotool mousemove 900 600 click 1
drive_saved() {
    xdotool key ctrl+s
    sleep 1
    [ "$(host_drive)" != 75 ]
}
wait_for 30 drive_saved || fail "the session was not saved with a new Drive value"
blob_drive=$(saved_drive "$file")
echo "after the drag: Ardour's Drive $(host_drive), state blob $blob_drive"
[ "$(host_drive)" = 45 ] || fail "Ardour's Drive is $(host_drive), not 45"
[ "$blob_drive" = 45 ] || fail "the plug-in's saved state holds Drive $blob_drive, not 45"

# Ctrl+Q in the main window, which holds the keyboard since the save.
mapfile -t webkit < <(pgrep -P "$helper")
started_pids+=("${webkit[@]}")
xdotool key ctrl+q
# A process counts as gone once it has ended, even if nobody has reaped it yet.
gone() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
    [[ $state == Z* ]]
}
wait_for 60 gone "$ardour" || fail "Ardour did not quit"
status=0
wait "$runner" || status=$?
[ "$status" = 0 ] || fail "Ardour exited with status $status"
for pid in "$helper" "${webkit[@]}"; do
    wait_for 5 gone "$pid" || fail "process $pid ($(ps -o comm= -p "$pid")) outlived Ardour"
done
echo "Ardour quit; no helper left"
