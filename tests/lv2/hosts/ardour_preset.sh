#!/usr/bin/env bash
# Ardour 7, headless with its dummy backend, applies a factory preset by its label and saves the
# session: the plug-in must take the preset without complaint, and the state Ardour saves must
# hold the preset's values.
# usage: ardour_preset.sh BUNDLE LABEL
set -euo pipefail
here=$(dirname "$0")
source "$here/lv2_path.sh" "$1"
export HOME="$scratch/home" SESSION_DIR="$scratch/session" PRESET="$2"
mkdir "$HOME"
status=0
timeout 300 ardour7-lua "$here/ardour_preset.lua" >"$scratch/ardour.log" 2>&1 || status=$?
# The plug-in's own messages would mean the preset reached it without its state.
grep -E "Missing feature|state but didn't|Cannot restore state" "$scratch/ardour.log" && status=1
grep -E "preset|Error" "$scratch/ardour.log" || true
[ $status -eq 0 ] || { cat "$scratch/ardour.log"; exit $status; }
exec python3 "$here/ardour_state_check.py" "$SESSION_DIR/torvix.ardour" "$1/presets.ttl" "$2"
