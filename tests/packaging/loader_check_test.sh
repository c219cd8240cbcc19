#!/usr/bin/env bash
# The setup's guard against packaging the WebView2 test double: the check refuses the double
# with a message naming it and passes another DLL, and a stage holding the double makes no
# setup at all.
# usage: loader_check_test.sh OBJDUMP DOUBLE_DLL OTHER_DLL
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
objdump=$1 double=$2 other=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if "$root/packaging/windows/loader-check.sh" "$objdump" "$double" 2>"$scratch/message.txt"; then
  echo "the test double was accepted as a loader"; exit 1
fi
grep -q 'test double' "$scratch/message.txt" || {
  cat "$scratch/message.txt"; echo "no message naming the double"; exit 1; }
"$root/packaging/windows/loader-check.sh" "$objdump" "$other" || {
  echo "a DLL that is not the double was refused"; exit 1; }

# A stage as the Windows tree's install step makes it, with the double beside a module.
bundle=$scratch/stage/VST3/vantle-torvix-overdrive.vst3/Contents/x86_64-win
mkdir -p "$bundle" "$scratch/stage/LV2/vantle-torvix-overdrive.lv2" "$scratch/stage/VST3 Presets"
cp "$double" "$bundle/WebView2Loader.dll"
if timeout 300 "$root/packaging/windows/make-setup.sh" "$scratch/stage" 1.1.1.1 "$scratch/out" \
  "$objdump" >/dev/null 2>"$scratch/message.txt"; then
  echo "a setup was made with the test double in it"; exit 1
fi
grep -q 'test double' "$scratch/message.txt" || {
  cat "$scratch/message.txt"; echo "the setup was refused for another reason"; exit 1; }
[ -z "$(ls -A "$scratch/out" 2>/dev/null)" ] || { echo "a setup file was left: $(ls "$scratch/out")"; exit 1; }
echo "the double is refused, another DLL passes, no setup carries the double"
