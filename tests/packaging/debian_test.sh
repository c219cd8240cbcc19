#!/usr/bin/env bash
# The Debian package built from this tree: lintian finds no error, it holds exactly the files the
# README lists, and, as root, it installs with dpkg, lv2ls and lv2info find the plug-in in
# /usr/lib/lv2, our harnesses load the installed VST 3 and CLAP modules, and purging leaves
# nothing of it but the sounds a musician saved in their own preset folder.
# usage: debian_test.sh BUILD_DIR README INSTALLED_VST3_CHECK INSTALLED_CLAP_CHECK
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1 readme=$2 check=$3 clap_check=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share
mkdir -p "$HOME"
unset LV2_PATH VST3_PATH

deb=$(timeout 300 "$root/packaging/debian/build-deb.sh" "$build" "$scratch/out")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(basename "$deb")" = "torvix-overdrive_${version}_amd64.deb" ] || {
  echo "package named $(basename "$deb")"; exit 1; }

# lintian: errors fail the test, warnings are shown.
timeout 300 lintian --allow-root "$deb" >"$scratch/lintian.txt" 2>&1 || true
cat "$scratch/lintian.txt"
if grep -q '^E: ' "$scratch/lintian.txt"; then
  echo "lintian reports errors"; exit 1
fi

# The control file: the section, the version, the dependencies read from the modules, and the
# editor helper's toolkit recommended (the modules load without it).
control=$(dpkg-deb -f "$deb" Section Version Depends Recommends)
for line in 'Section: sound' "Version: $version" 'Depends: .*libc6' \
  'Recommends: .*libgtk-3-0' 'Recommends: .*libwebkit2gtk-4.1-0' 'Recommends: .*libjack'; do
  grep -qx "$line.*" <<<"$control" || { echo "$control"; echo "no line $line"; exit 1; }
done
if grep -q '^Depends: .*\(gtk\|webkit\|jack\)' <<<"$control"; then
  echo "$control"; echo "the modules need neither the toolkit nor libjack"; exit 1
fi

# Every file in the package, owned by root, against the README's list of them.
dpkg-deb -c "$deb" >"$scratch/listing.txt"
if grep -v '^[-d][rwx-]\{9\} root/root ' "$scratch/listing.txt"; then
  echo "entries that are not plain files or folders owned by root"; exit 1
fi
# Each line: mode, owner, size, date, time, then the name (which may hold spaces).
sed -E 's/^([^ ]+ +){5}//' "$scratch/listing.txt" | grep -v '/$' | sed 's|^\./|/|' |
  sort >"$scratch/files.txt"
awk '/^### The Debian package.s files/ {section = 1} section && /^```/ {fence++; next}
     section && fence == 1 {print} fence == 2 {exit}' "$readme" | sort >"$scratch/readme.txt"
[ -s "$scratch/readme.txt" ] || { echo "the README lists no files of the package"; exit 1; }
diff -u "$scratch/readme.txt" "$scratch/files.txt" || {
  echo "the package's files differ from the README's list (- README, + package)"; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the package was not installed (the install, host and purge checks skipped)"
  exit 0
fi
if dpkg-query -W -f='${Status}' torvix-overdrive 2>/dev/null | grep -q 'ok installed'; then
  echo "torvix-overdrive is already installed on this machine: left alone, install checks skipped"
  exit 0
fi

purge() { timeout 120 dpkg --purge torvix-overdrive >/dev/null 2>&1 || true; }
trap 'purge; rm -rf "$scratch"' EXIT
timeout 120 dpkg -i "$deb"
uri=https://vantle.audio/torvix-overdrive
# (Each listing is read whole before it is searched: a search that stops early would end the
# lister with a broken pipe.)
listed=$(timeout 60 lv2ls)
grep -qx "$uri" <<<"$listed" || { echo "lv2ls does not list $uri"; exit 1; }
info=$(timeout 60 lv2info "$uri")
grep -q 'file:///usr/lib/lv2/vantle-torvix-overdrive.lv2/' <<<"$info" || {
  echo "lv2info does not find the plug-in in /usr/lib/lv2"; exit 1; }
timeout 60 "$check" \
  /usr/lib/vst3/vantle-torvix-overdrive.vst3/Contents/x86_64-linux/vantle-torvix-overdrive.so \
  "$version"
timeout 60 "$clap_check" /usr/lib/clap/vantle-torvix-overdrive.clap "$version"
# The standalone program runs from /usr/bin (with no JACK server to find it says so: status 2).
status=0
JACK_DEFAULT_SERVER=torvix-debian-none timeout 20 /usr/bin/torvix-overdrive --no-gui 2>/dev/null ||
  status=$?
[ "$status" -eq 2 ] || { echo "/usr/bin/torvix-overdrive ended with status $status, not 2"; exit 1; }

# A sound the musician saved from the preset bar is theirs: purging leaves it.
own_sound="$HOME/.vst3/presets/Vantle.AUDIO/Torvix Overdrive/Saved In The Bar.vstpreset"
mkdir -p "$(dirname "$own_sound")"
echo "own sound" >"$own_sound"
timeout 120 dpkg --purge torvix-overdrive
[ -f "$own_sound" ] || { echo "the purge removed a sound saved from the preset bar"; exit 1; }
left=()
while IFS= read -r file; do
  [ -e "$file" ] && left+=("$file")
done <"$scratch/files.txt"
for folder in /usr/lib/lv2/vantle-torvix-overdrive.lv2 /usr/lib/vst3/vantle-torvix-overdrive.vst3 \
  /usr/lib/clap/vantle-torvix-overdrive /usr/share/vst3/presets/Vantle.AUDIO \
  /usr/share/doc/torvix-overdrive /usr/lib/torvix-overdrive; do
  [ -e "$folder" ] && left+=("$folder")
done
if [ ${#left[@]} -gt 0 ]; then
  printf 'left after purge: %s\n' "${left[@]}"; exit 1
fi
status=$(dpkg-query -W -f='${Status}' torvix-overdrive 2>/dev/null || true)
case "$status" in
  "" | *" not-installed") ;;
  *) echo "dpkg still has the package after purge: $status"; exit 1 ;;
esac
listed=$(timeout 60 lv2ls)
if grep -qx "$uri" <<<"$listed"; then
  echo "lv2ls still lists the plug-in"; exit 1
fi
echo "installed, found by lv2ls, lv2info and the VST 3 and CLAP harnesses, purged without a trace"
