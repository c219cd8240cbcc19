#!/usr/bin/env bash
# Qtractor hosts the CLAP module under a virtual display, with JACK's dummy backend and, where the
# kernel has no ALSA sequencer, our stand-in for it preloaded. A session with the plug-in on an
# audio track is opened; while the transport rolls (Qtractor sends a CLAP plug-in its parameter
# changes only while it processes), Drive and Tone are set in the host's own controls for the
# plug-in, and the session is saved. A fresh Qtractor reopens the saved session and saves it
# again: both sessions must hold the values set, in the host's parameter list and in the
# plug-in's own saved state.
#
# Usage (under xvfb-run -a -s "-screen 0 1280x1024x24"): qtractor_test.sh CLAP_FOLDER STANDIN
# where CLAP_FOLDER holds the .clap file with what goes beside it, STANDIN the preload library.
# Every wait is bounded; everything is written under a fresh temporary root.
set -euo pipefail
clap_folder=$1
standin=$2
here=$(cd "$(dirname "$0")" && pwd)

root=$(mktemp -d /tmp/torvix-qtractor.XXXXXX)
export HOME=$root/home XDG_CONFIG_HOME=$root/home/.config XDG_DATA_HOME=$root/home/.local/share
export XDG_CACHE_HOME=$root/home/.cache XDG_RUNTIME_DIR=$root/run
mkdir -p "$HOME/.clap" "$XDG_RUNTIME_DIR" "$root/session"
chmod 700 "$XDG_RUNTIME_DIR"
cp -r "$clap_folder/." "$HOME/.clap/"
export CLAP_PATH=$HOME/.clap
# A fixed name: JACK reclaims the registry slot of a server that died only for the same name.
export JACK_DEFAULT_SERVER=torvix-qtractor
jack_pid='' host_pid=''

cleanup() {
  for pid in $host_pid $jack_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $host_pid $jack_pid; do
    timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$root"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  import -window root "$root/screen.png" 2>/dev/null && cp "$root/screen.png" "${TORVIX_SHOT:-/dev/null}" || true
  exit 1
}

# A picture of the screen into $TORVIX_SHOTS, when set, to see where a run went.
shot() {
  [ -n "${TORVIX_SHOTS:-}" ] && import -window root "$TORVIX_SHOTS/$1.png" 2>/dev/null || true
}

# ---- The host and its pieces ----------------------------------------------------------------

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$root/jack.log" 2>&1 &
jack_pid=$!
timeout 20 bash -c "until jack_lsp -s $JACK_DEFAULT_SERVER >/dev/null 2>&1; do sleep 0.2; done" ||
  fail "JACK's dummy backend did not start"

preload=''
[ -e /dev/snd/seq ] || preload=$standin

# Starts Qtractor on a session and waits for its main window.
start_host() {
  LD_PRELOAD=$preload qtractor "$1" >"$root/qtractor.log" 2>&1 &
  host_pid=$!
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "Qtractor" | head -1) ||
    fail "Qtractor's window did not show"
  # Without a window manager the window keeps the place and size it asks for, which differ between
  # a fresh configuration and a used one: the clicks below need the same layout every time.
  xdotool windowmove --sync "$window" 0 20 windowsize --sync "$window" 1024 787
  # The session, the engine and the plug-in settle.
  sleep 5
  kill -0 "$host_pid" || fail "Qtractor ended while opening the session"
}

stop_host() {
  kill "$host_pid"
  timeout 20 tail --pid="$host_pid" -f /dev/null || kill -9 "$host_pid" || true
  host_pid=''
}

# File > Save As, to a full path typed into the file dialog; waits for the file.
save_as() {
  xdotool mousemove 400 400 click 1
  xdotool key alt+f
  sleep 1
  xdotool key a
  sleep 2
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Return
  timeout 20 bash -c "until [ -s '$1' ]; do sleep 0.2; done" || fail "Qtractor did not save $1"
  sleep 1
}

# ---- First Qtractor: set Drive and Tone while the transport rolls, then save -------------------

session=$root/session/torvix-clap.qtr
python3 "$here/session.py" prepare "$here/session-template.qtr" "$session" "$root/session" \
  "$HOME/.clap/vantle-torvix-overdrive.clap" 50 50
start_host "$session"

# Focus the main window, roll the transport, open the host's controls for the plug-in (a double
# click on it in the track's plug-in list) and move both sliders from their middle with the keys.
xdotool mousemove 400 400 click 1
xdotool key space
sleep 1
xdotool mousemove 180 199 click --repeat 2 --delay 80 1
form=$(timeout 10 xdotool search --sync --onlyvisible --name "Torvix Overdrive" | head -1) ||
  fail "the host's controls for the plug-in did not open"
sleep 1
shot form
# The handles sit in the middle of their sliders at the default 50 %.
eval "$(xdotool getwindowgeometry --shell "$form")"
xdotool mousemove $((X + 226)) $((Y + 72)) click 1
xdotool key Page_Up Page_Up
xdotool mousemove $((X + 226)) $((Y + 96)) click 1
xdotool key Page_Down Page_Down Page_Down
sleep 2
shot set
xdotool key Escape
xdotool mousemove 400 400 click 1
xdotool key space
sleep 1
saved=$root/session/saved.qtr
save_as "$saved"
stop_host

first=$(python3 "$here/session.py" show "$saved") || fail "the saved session lacks the plug-in"
echo "first save (parameters, then saved state): $(tr '\n' ' ' <<<"$first")"
read -r drive tone <<<"$(head -1 <<<"$first")"
[ "$drive" != 50 ] && [ "$tone" != 50 ] || fail "Drive and Tone did not change"
[ "$(sed -n 2p <<<"$first")" = "$drive $tone" ] || fail "the plug-in's state does not hold the values"

# ---- A fresh Qtractor reopens the saved session and saves it again ----------------------------------

start_host "$saved"
reopened=$root/session/reopened.qtr
save_as "$reopened"
stop_host

second=$(python3 "$here/session.py" show "$reopened") || fail "the reopened session lacks the plug-in"
echo "after reopening (parameters, then saved state): $(tr '\n' ' ' <<<"$second")"
[ "$second" = "$first" ] || fail "reopening lost Drive or Tone"
echo "PASS: Drive $drive and Tone $tone kept through save and reopen"
