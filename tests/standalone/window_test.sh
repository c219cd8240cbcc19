#!/usr/bin/env bash
# The Linux program's window under a virtual display: the pedal's page in a top-level window
# titled "Torvix Overdrive"; with the window open the sound is still the render's bit for bit;
# a real pointer drag on Drive changes the sound that comes back; closing the window ends the
# program, which keeps the new sound for its next start. The window's shot is kept when a path
# is given.
# usage: xvfb-run -a -s "-screen 0 1280x1024x24" window_test.sh PROGRAM RENDER PROBE WM_CLOSE
#        [SHOT.png]
set -euo pipefail
here=$(dirname "$0")
source "$here/jack_program.sh" window "$1" "$2" "$3"
source "$here/../lv2/hosts/pedal_screen.sh"
wm_close=$4 shot=${5:-}

# The program's window id, once it is mapped at full size; fails while there is none.
window_id() {
    local id
    for id in $(xdotool search --name '^Torvix Overdrive$' 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id" && return 0
    done
    return 1
}

# True once the pedal is painted in the window; leaves its screen position in x and y.
pedal_painted() {
    local id info
    id=$(window_id) || return 1
    info=$(xwininfo -id "$id")
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    pedal_shows "$x" "$y"
}

start_jack
render_expected "$scratch/defaults.wav"
start_program --no-connect
wait_for 60 pedal_painted || fail "the pedal never painted in the program's window"
window=$(window_id)
echo "window $window at $x $y: $(xwininfo -id "$window" | awk '/Width:|Height:/ {printf "%s ", $2}')"

# The shot is taken while the phrase plays, so that the meters show it.
played_matches "$scratch/defaults.wav" >"$scratch/probe.log" 2>&1 &
probe_pid=$!
started_pids+=("$probe_pid")
sleep 2
[ -z "$shot" ] || import -window "$window" "$shot"
wait "$probe_pid" || fail "with the window open the sound is not the render's: $(cat "$scratch/probe.log")"
cat "$scratch/probe.log"

drag_up $((x + 104)) $((y + 184)) 80
sleep 0.5
status=0
played_matches "$scratch/defaults.wav" || status=$?
[ "$status" -eq 3 ] || fail "the drag on Drive did not change the sound (probe status $status)"

# Closing the window ends the program, which saves what the drag set.
"$wm_close" "$window" || fail "cannot ask the window to close"
wait_for 15 bash -c "! kill -0 $program_pid 2>/dev/null" || fail "closing the window did not end it"
wait "$program_pid" || fail "the program ended with status $? after its window closed"
session_empty "$program_pid" || fail "left running: $(pgrep -a -s "$program_pid")"
grep -a -qx 'window 800 400' "$settings" || fail "the window's size was not kept"
start_program --no-gui --no-connect
status=0
played_matches "$scratch/defaults.wav" || status=$?
[ "$status" -eq 3 ] || fail "the dragged sound did not survive a restart"
stop_program
echo "the drag on Drive changed the sound, and the change survived a restart"
