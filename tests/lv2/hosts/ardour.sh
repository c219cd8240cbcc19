#!/usr/bin/env bash
# Ardour 7, headless with its dummy backend, keeps the plug-in's controls and its own state
# through a session save and reopen.
# usage: ardour.sh BUNDLE
set -euo pipefail
here=$(dirname "$0")
source "$here/lv2_path.sh" "$1"
export HOME="$scratch/home" SESSION_DIR="$scratch/session"
mkdir "$HOME"
status=0
timeout 300 ardour7-lua "$here/ardour_session.lua" >"$scratch/ardour.log" 2>&1 || status=$?
# The plug-in's own messages would mean Ardour withheld a feature or a state it relies on.
grep -E "Missing feature|state but didn't|Cannot restore state" "$scratch/ardour.log" && status=1
grep -E "control|round trip|Error" "$scratch/ardour.log" || true
[ $status -eq 0 ] || { cat "$scratch/ardour.log"; exit $status; }
exec python3 "$here/ardour_state_check.py" "$SESSION_DIR/torvix.ardour"
