#!/usr/bin/env bash
# Drives the Linux bundle through a real VST 3 host, headless.
#   ardour_test.sh scan BUNDLE     the host's scanner indexes it: one mono input, one mono output
#   ardour_test.sh session BUNDLE  a session processes it, saves Drive 75, reopens and finds 75
#                                  restored from the plug-in's own state blob
#   ardour_test.sh inactive BUNDLE the same with the plug-in deactivated before the save: the
#                                  reopened session restores it, never processes it, and saves
#                                  Drive 75 again
#   ardour_test.sh programs BUNDLE the host lists the factory presets of the program list and
#                                  loads Bass Blend by its name: the values become the preset's
# The host only loads bundles from a standard folder that its scanner has cached, so each run
# gets a fresh HOME with the bundle linked into ~/.vst3.
set -euo pipefail
mode=$1
bundle=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
limit=120

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/$(basename "$bundle")"

fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/session_state.sh"

scan() {
  LD_LIBRARY_PATH=/usr/lib/ardour7 timeout $limit /usr/lib/ardour7/ardour-vst3-scanner -f -v \
    "$HOME/.vst3/$(basename "$bundle")" >"$HOME/scan.log" 2>&1 || { cat "$HOME/scan.log"; fail "scanner exited with an error"; }
  cat "$HOME/scan.log"
  if grep -qi '\[error\]' "$HOME/scan.log"; then fail "the scanner reported an error"; fi
  grep -q "Found Plugin: Torvix Overdrive" "$HOME/scan.log" || fail "the plug-in was not found"
  cache=$(find "$HOME/.cache/ardour7/vst" -name '*.v3i' | head -n 1)
  [ -n "$cache" ] || fail "no scanner cache was written"
  grep -q 'name="Torvix Overdrive"' "$cache" || fail "the cache does not name the plug-in"
  grep -q 'n_inputs="1" n_outputs="1"' "$cache" || fail "the cache does not show one mono input and one mono output"
}

# Points the host's own copies of the Drive value elsewhere, so that only the plug-in's state blob
# can bring 75 back.
overwrite_host_copies() {
  python3 - "$1" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path).read()
text, ports = re.subn(r'(<Port id="1955105482" value=")[^"]*"', r'\g<1>20"', text)
text, controls = re.subn(r'(<Controllable name="Drive" id="\d+" flags="[^"]*" value=")[^"]*"', r'\g<1>20"', text)
assert ports == 1 and controls == 1, (ports, controls)
open(path, "w").write(text)
PY
}

session() {
  local mode=${1:-}
  scan >/dev/null
  local folder=$HOME/session
  timeout $limit ardour7-lua "$here/ardour_save.lua" "$folder" torvix $mode >"$HOME/save.log" 2>&1 || { cat "$HOME/save.log"; fail "saving the session failed"; }
  grep -q '^saved$' "$HOME/save.log" || { cat "$HOME/save.log"; fail "the save script did not finish"; }
  [ "$(saved_drive "$folder/torvix.ardour")" = 75 ] || fail "the saved state blob does not hold Drive 75"

  overwrite_host_copies "$folder/torvix.ardour"
  timeout $limit ardour7-lua "$here/ardour_reopen.lua" "$folder" torvix >"$HOME/reopen.log" 2>&1 || { cat "$HOME/reopen.log"; fail "reopening the session failed"; }
  grep -q '^drive=75$' "$HOME/reopen.log" || { cat "$HOME/reopen.log"; fail "Drive was not restored to 75"; }
  if [ "$mode" = inactive ]; then
    grep -q '^active=false$' "$HOME/reopen.log" || { cat "$HOME/reopen.log"; fail "the reopened plug-in is active"; }
  fi
  [ "$(saved_drive "$folder/torvix.ardour")" = 75 ] || fail "the restored processor did not save Drive 75 again"
  echo "Drive 75 restored from the state blob"
}

programs() {
  scan >/dev/null
  timeout $limit ardour7-lua "$here/ardour_programs.lua" "$HOME/programs" "Bass Blend" >"$HOME/programs.log" 2>&1 || { cat "$HOME/programs.log"; fail "loading a program failed"; }
  cat "$HOME/programs.log" | grep -E '^(listed|control)'
  grep -q '^done$' "$HOME/programs.log" || fail "the program script did not finish"
  local expected=$'control 0 = 60\ncontrol 1 = 30\ncontrol 2 = 50\ncontrol 3 = 45\ncontrol 4 = 58\ncontrol 5 = 0'
  [ "$(grep '^control' "$HOME/programs.log")" = "$expected" ] || fail "the values are not Bass Blend's"
}

case $mode in
  scan) scan ;;
  session) session ;;
  inactive) session inactive ;;
  programs) programs ;;
  *) fail "unknown mode $mode" ;;
esac
