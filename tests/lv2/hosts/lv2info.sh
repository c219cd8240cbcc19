#!/usr/bin/env bash
# lv2info must find the bundle, list the ten ports with the types and ranges hosts show, and
# list every factory preset.
# usage: lv2info.sh BUNDLE
set -euo pipefail
here=$(dirname "$0")
source "$here/lv2_path.sh" "$1"
timeout 60 lv2info "$uri" >"$scratch/info.txt" 2>"$scratch/errors.txt" || {
  cat "$scratch/errors.txt"; exit 1; }
exec python3 "$here/lv2info_check.py" "$scratch/info.txt" "$1/presets.ttl"
