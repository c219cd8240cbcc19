#!/usr/bin/env bash
# The portable archive built from this tree: it unpacks to one folder holding the two bundles,
# the presets, the CLAP module with its editor's files and INSTALL; lv2ls finds the plug-in from
# the unpacked folder; our harnesses load its VST 3 module and the CLAP module INSTALL's commands
# copied to ~/.clap; the copy commands INSTALL shows work as written; and the standalone program
# runs from its folder and from where INSTALL's commands copy it (without a JACK server it says
# so: status 2).
# usage: archive_test.sh BUILD_DIR INSTALLED_VST3_CHECK INSTALLED_CLAP_CHECK
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1 check=$2 clap_check=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share
mkdir -p "$HOME"
unset LV2_PATH VST3_PATH

archive=$(timeout 300 "$root/packaging/archive/build-archive.sh" "$build" "$scratch/out")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=torvix-overdrive-$version-linux-x86_64
[ "$(basename "$archive")" = "$name.tar.gz" ] || { echo "archive named $archive"; exit 1; }

mkdir "$scratch/unpacked"
tar -C "$scratch/unpacked" -xzf "$archive"
top=$scratch/unpacked/$name
[ "$(ls -A "$scratch/unpacked")" = "$name" ] || { echo "more than one top folder"; exit 1; }
expected="INSTALL
clap/vantle-torvix-overdrive.clap
clap/vantle-torvix-overdrive/index.html
lv2/vantle-torvix-overdrive.lv2/manifest.ttl
lv2/vantle-torvix-overdrive.lv2/vantle-torvix-overdrive.so
presets/Vantle.AUDIO/Torvix Overdrive/Clean Boost.vstpreset
vst3/vantle-torvix-overdrive.vst3/Contents/Resources/moduleinfo.json
vst3/vantle-torvix-overdrive.vst3/Contents/x86_64-linux/vantle-torvix-overdrive.so
program/torvix-overdrive
program/torvix-editor
program/vantle-torvix-overdrive/index.html
program/torvix-overdrive.desktop
program/torvix-overdrive.svg
program/torvix-overdrive.1.gz"
while IFS= read -r file; do
  [ -f "$top/$file" ] || { echo "missing from the archive: $file"; exit 1; }
done <<<"$expected"
[ "$(ls -A "$top" | tr '\n' ' ')" = "INSTALL clap lv2 presets program vst3 " ] || {
  echo "unexpected top-level entries: $(ls -A "$top")"; exit 1; }
[ "$(find "$top/presets" -name '*.vstpreset' | wc -l)" -eq 10 ] || {
  echo "the archive does not hold the ten factory presets"; exit 1; }

uri=https://vantle.audio/torvix-overdrive
listed=$(LV2_PATH=$top/lv2 timeout 60 lv2ls)
grep -qx "$uri" <<<"$listed" || { echo "lv2ls does not list $uri from the unpacked folder"; exit 1; }
timeout 60 "$check" "$top/vst3/vantle-torvix-overdrive.vst3/Contents/x86_64-linux/vantle-torvix-overdrive.so" \
  "$version"

# The per-user commands of INSTALL, run from the unpacked folder with a scratch home.
(cd "$top" && sed -n '/^    mkdir -p/,/^    cp -r clap/p' INSTALL | sed 's/^    //' | bash -e)
[ -f "$HOME/.lv2/vantle-torvix-overdrive.lv2/manifest.ttl" ] &&
  [ -f "$HOME/.vst3/vantle-torvix-overdrive.vst3/Contents/Resources/moduleinfo.json" ] &&
  [ -f "$HOME/.vst3/presets/Vantle.AUDIO/Torvix Overdrive/Clean Boost.vstpreset" ] &&
  [ -f "$HOME/.clap/vantle-torvix-overdrive.clap" ] &&
  [ -f "$HOME/.clap/vantle-torvix-overdrive/index.html" ] || {
  echo "INSTALL's commands did not put the parts in the user's folders"; exit 1; }
listed=$(timeout 60 lv2ls)
grep -qx "$uri" <<<"$listed" || { echo "lv2ls does not find the copy in ~/.lv2"; exit 1; }
# The editor's helper is found beside the module, so it must arrive there runnable.
if [ -e "$top/clap/torvix-editor" ]; then
  [ -x "$HOME/.clap/torvix-editor" ] || {
    echo "INSTALL's commands left no runnable helper in ~/.clap"; exit 1; }
fi
timeout 60 "$clap_check" "$HOME/.clap/vantle-torvix-overdrive.clap" "$version"

# The standalone program, from its folder and from INSTALL's copy, with no JACK server to find.
(cd "$top" && sed -n '/^    install -D program/,/^    install -D -m 644 program.*svg/p' INSTALL |
  sed 's/^    //' | bash -e)
[ -x "$HOME/.local/lib/torvix-overdrive/torvix-editor" ] &&
  [ -f "$HOME/.local/lib/torvix-overdrive/vantle-torvix-overdrive/index.html" ] &&
  [ -f "$HOME/.local/share/applications/torvix-overdrive.desktop" ] || {
  echo "INSTALL's commands did not place the standalone program's files"; exit 1; }
for program in "$top/program/torvix-overdrive" "$HOME/.local/bin/torvix-overdrive"; do
  status=0
  JACK_DEFAULT_SERVER=torvix-archive-none timeout 20 "$program" --no-gui 2>/dev/null || status=$?
  [ "$status" -eq 2 ] || { echo "$program ended with status $status, not 2"; exit 1; }
done
echo "archive unpacked, listed by lv2ls, VST 3 and CLAP modules loaded, INSTALL's commands work," \
  "the standalone program runs"
