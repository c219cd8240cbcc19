#!/usr/bin/env bash
# jalv.gtk3 opens the bundle's X11 UI through suil, under a virtual display with JACK's dummy
# backend: the pedal page shows in jalv's window, a real pointer drag on Drive reaches the
# plug-in's drive port (read back from a preset jalv saves), and closing jalv leaves no helper.
# usage: xvfb-run -a -s "-screen 0 1280x1024x24" jalv_ui.sh BUNDLE [SCREENSHOT]
set -euo pipefail
here=$(dirname "$0")
source "$here/lv2_path.sh" "$1"
source "$here/gui_host.sh"
screenshot=${2:-}

start_jack
start_jalv "$uri"

fail() {
    echo "FAIL: $*"
    import -window root "$scratch/failure.png" 2>/dev/null && [ -n "$screenshot" ] &&
        cp "$scratch/failure.png" "$screenshot"
    grep -v -e dconf -e '^$' "$scratch/jalv.log" | tail -n 20
    ps -o pid,stat,etime,args --ppid "${helper:-0}" 2>/dev/null || true
    exit 1
}

# The UI: a helper under jalv, its window embedded and the pedal painted in it.
wait_for 20 child_of "$jalv" torvix-editor >/dev/null || fail "no editor helper under jalv"
helper=$(child_of "$jalv" torvix-editor)
started_pids+=("$helper")
grep -q "UI: *https://vantle.audio/torvix-ovedrive#ui" "$scratch/jalv.log" || fail "jalv chose another UI"
wait_for 60 pedal_painted || fail "the pedal never painted in jalv's window"
[ -z "$screenshot" ] || import -window root "$screenshot"
echo "pedal shown at $x $y"

# Drive's knob sits at (104, 184) on the 800 x 400 page; 80 pixels up turn it by 40 %.
drag_up $((x + 104)) $((y + 184)) 80
sleep 1

# jalv's own preset (saved in the dialog's folder, the home folder) records the drive port as
# the plug-in has it.
xdotool mousemove 70 12 click 1
sleep 0.5
xdotool key Down Return
wait_for 10 xdotool search --name 'Save Preset' >/dev/null || fail "no preset dialog"
sleep 1
# The dialog opens at the screen's corner (no window manager); its name field is along the top.
xdotool mousemove 500 26 click 1
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 50 probe
sleep 0.3
xdotool key alt+s
wait_for 10 compgen -G "$HOME/*probe*.lv2/probe.ttl" >/dev/null || fail "jalv saved no preset"
drive=$(grep -A1 '"drive"' "$HOME"/*probe*.lv2/probe.ttl | awk '/pset:value/ {print $2}')
echo "drive after the drag: $drive"
awk -v d="$drive" 'BEGIN { exit !(d > 60 && d <= 100) }' || fail "drive is $drive, not moved up from 50"

# Closing jalv takes the helper and its web engine with it.
webkit=$(pgrep -P "$helper" | tr '\n' ' ')
kill -TERM "$jalv"
wait_for 15 bash -c "! kill -0 $jalv 2>/dev/null" || fail "jalv did not quit"
for pid in $helper $webkit; do
    wait_for 5 bash -c "! kill -0 $pid 2>/dev/null" || fail "process $pid outlived jalv"
done
echo "jalv closed; no helper left"
