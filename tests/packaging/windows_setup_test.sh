#!/usr/bin/env bash
# The Windows setup built from this tree, run under Wine in a fresh prefix of its own: a silent
# install over an earlier version replaces it, puts every file of the tree's install step in the
# hosts' folders (the CLAP module and its page in Common Files\CLAP), the program and the
# uninstaller under Program Files, with a Start-menu shortcut to the program and one Add/Remove
# Programs entry; our harnesses load the installed VST 3 and CLAP modules from Common Files\VST3
# and Common Files\CLAP; a second install keeps one entry; the silent uninstall leaves nothing
# of ours (the shortcut included), while the user's news, a preset the user saved in our
# preset folder and a sound saved from the preset bar into the Documents folder stay.
# usage: windows_setup_test.sh BUILD_DIR INSTALLED_VST3_CHECK_EXE INSTALLED_CLAP_CHECK_EXE
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1 check=$2 clap_check=$3
scratch=$(mktemp -d)
# A home of its own too: Wine links the prefix's Documents to the home's.
export HOME=$scratch/home WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
wine=${TORVIX_WINE:-/usr/lib/wine/wine64}
wineserver=/usr/lib/wine/wineserver
cleanup() {
  timeout 30 "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }
run() { timeout 300 "$wine" "$@"; timeout 300 "$wineserver" -w; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
loader=$(sed -n 's/^TORVIX_WEBVIEW2_LOADER:FILEPATH=//p' "$build/CMakeCache.txt")
setup=$(timeout 600 "$root/packaging/windows/build-setup.sh" "$build" "$scratch/out" \
  2>"$scratch/build.txt") || { cat "$scratch/build.txt"; fail "the setup did not build"; }
[ "$(basename "$setup")" = "Torvix-Overdrive-$version-Windows-x64-Setup.exe" ] ||
  fail "setup named $setup"
# Without a loader configured the build says so, in one line.
if [ -z "$loader" ]; then
  [ "$(grep -c 'WebView2Loader.dll' "$scratch/build.txt")" -eq 1 ] || {
    cat "$scratch/build.txt"; fail "no single line about the missing WebView2 loader"; }
fi

# What the tree installs, to compare the installed files with.
mkdir -p "$scratch/stage"
cmake --install "$build" --prefix "$scratch/stage" >/dev/null

timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || true
timeout 300 "$wineserver" -w
drive=$WINEPREFIX/drive_c
common="$drive/Program Files/Common Files"
programdata=$drive/ProgramData
ours="$drive/Program Files/Vantle.AUDIO"
shortcut="$programdata/Microsoft/Windows/Start Menu/Programs/Torvix Overdrive.lnk"
appdata=$(timeout 60 "$wine" cmd /c 'echo %APPDATA%' | tr -d '\r')
appdata=$(timeout 60 "$wine" winepath -u "$appdata" | tr -d '\r')
news="$appdata/Vantle.AUDIO/news-kept.json"
mkdir -p "$(dirname "$news")"
echo '{"kept": true}' >"$news"
# The musician's own sounds live in the Documents folder, where every format saves them.
documents=$(timeout 60 "$wine" cmd /c 'echo %USERPROFILE%' | tr -d '\r')
documents="$(timeout 60 "$wine" winepath -u "$documents" | tr -d '\r')/Documents"
own_sound="$documents/VST3 Presets/Vantle.AUDIO/Torvix Overdrive/Saved In The Bar.vstpreset"
mkdir -p "$(dirname "$own_sound")"
echo "own sound" >"$own_sound"

# installed_files: each installed file beside the stage's copy, "stage|installed".
installed_files() {
  (cd "$scratch/stage" && find . -type f | sed 's|^\./||') | while IFS= read -r file; do
    case "$file" in
      LV2/* | VST3/* | CLAP/*) echo "$scratch/stage/$file|$common/$file" ;;
      "VST3 Presets/"*) echo "$scratch/stage/$file|$programdata/$file" ;;
      Vantle.AUDIO/*) echo "$scratch/stage/$file|$drive/Program Files/$file" ;;
      *) echo "unexpected file in the Windows install step: $file" >&2; echo "|" ;;
    esac
  done
}

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# entries_of_ours: the number of Add/Remove Programs entries whose publisher is ours.
entries_of_ours() {
  timeout 60 "$wine" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' |
    grep -c 'Publisher[[:space:]]*REG_SZ[[:space:]]*Vantle\.AUDIO$' || true
}
entry_value() {
  timeout 60 "$wine" reg query "$uninstall_key\\Vantle.AUDIO Torvix Overdrive" /v "$1" \
    2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

check_installed() {
  local count=0
  while IFS='|' read -r staged installed; do
    [ -n "$staged" ] || fail "the install step has a file in no known folder"
    cmp -s "$staged" "$installed" || fail "not installed as built: $installed"
    count=$((count + 1))
  done < <(installed_files)
  [ "$count" -gt 20 ] || fail "only $count files installed"
  [ -f "$common/CLAP/vantle-torvix-overdrive.clap" ] &&
    [ -f "$common/CLAP/vantle-torvix-overdrive/index.html" ] ||
    fail "no CLAP module with its page in Common Files\\CLAP"
  [ -f "$ours/Torvix Overdrive/Uninstall.exe" ] || fail "no uninstaller under Program Files"
  [ -f "$ours/Torvix Overdrive/Torvix Overdrive.exe" ] &&
    [ -f "$ours/Torvix Overdrive/vantle-torvix-overdrive/index.html" ] ||
    fail "no program with its page under Program Files"
  [ -f "$shortcut" ] || fail "no Start-menu shortcut to the program"
  grep -aq 'Torvix Overdrive.exe' "$shortcut" || fail "the Start-menu shortcut leads elsewhere"
  [ "$(entries_of_ours)" -eq 1 ] || fail "$(entries_of_ours) uninstall entries of ours"
  [ "$(entry_value DisplayName)" = "Torvix Overdrive" ] || fail "DisplayName $(entry_value DisplayName)"
  [ "$(entry_value DisplayVersion)" = "$version" ] || fail "DisplayVersion $(entry_value DisplayVersion)"
  [ "$(entry_value Publisher)" = "Vantle.AUDIO" ] || fail "Publisher $(entry_value Publisher)"
  local name
  for name in UninstallString QuietUninstallString EstimatedSize NoModify NoRepair DisplayIcon; do
    [ -n "$(entry_value $name)" ] || fail "the entry has no $name"
  done
  # The estimated size in KB: the installed files', give or take the file system's rounding.
  local size staged_size
  size=$(($(entry_value EstimatedSize)))
  staged_size=$(du -sk "$scratch/stage" | cut -f1)
  [ "$size" -gt $((staged_size / 2)) ] && [ "$size" -lt $((staged_size * 2)) ] ||
    fail "EstimatedSize $size KB for $staged_size KB of files"
  [[ "$(entry_value QuietUninstallString)" == *'Uninstall.exe" /S' ]] ||
    fail "QuietUninstallString $(entry_value QuietUninstallString)"
  [ "$(entry_value NoModify)" = 0x1 ] && [ "$(entry_value NoRepair)" = 0x1 ] ||
    fail "NoModify/NoRepair not set"
}

windows_path() { timeout 60 "$wine" winepath -w "$1" | tr -d '\r'; }

# An earlier version, with a file this one no longer ships, is replaced whole.
cp -a "$scratch/stage" "$scratch/earlier"
obsolete=VST3/vantle-torvix-overdrive.vst3/Contents/Resources/obsolete.txt
echo "shipped by an earlier version" >"$scratch/earlier/$obsolete"
earlier=$(timeout 600 "$root/packaging/windows/make-setup.sh" "$scratch/earlier" 1.1.0.0 \
  "$scratch/earlier-out" 2>/dev/null)
run "$(windows_path "$earlier")" /S
[ "$(entry_value DisplayVersion)" = 1.1.0.0 ] && [ -f "$common/$obsolete" ] ||
  fail "the earlier version did not install"

run "$(windows_path "$setup")" /S
check_installed
[ ! -e "$common/$obsolete" ] || fail "the earlier version's own file was left behind"
find "$common" "$programdata" -iname 'WebView2Loader.dll' -newer "$setup" | while IFS= read -r dll; do
  "$root/packaging/windows/loader-check.sh" "$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' \
    "$build/CMakeCache.txt")" "$dll"
done

module='C:\Program Files\Common Files\VST3\vantle-torvix-overdrive.vst3\Contents\x86_64-win\vantle-torvix-overdrive.vst3'
timeout 120 "$wine" "$check" "$module" "$version" | tr -d '\r' || fail "the harness cannot use the installed module"
timeout 120 "$wine" "$clap_check" \
  'C:\Program Files\Common Files\CLAP\vantle-torvix-overdrive.clap' "$version" | tr -d '\r' ||
  fail "the CLAP harness cannot use the installed module"

# Again over itself: one entry, every file in place.
run "$(windows_path "$setup")" /S
check_installed

# A preset the user saved in our preset folder is the user's, not ours.
presets="$programdata/VST3 Presets/Vantle.AUDIO/Torvix Overdrive"
echo "user preset" >"$presets/My Own Sound.vstpreset"

run 'C:\Program Files\Vantle.AUDIO\Torvix Overdrive\Uninstall.exe' /S
left=()
while IFS='|' read -r _ installed; do
  [ -e "$installed" ] && left+=("$installed")
done < <(installed_files)
for folder in "$common/VST3/vantle-torvix-overdrive.vst3" "$common/LV2/vantle-torvix-overdrive.lv2" \
  "$common/CLAP/vantle-torvix-overdrive" "$ours" "$shortcut"; do
  [ -e "$folder" ] && left+=("$folder")
done
if [ ${#left[@]} -gt 0 ]; then
  printf 'left after the uninstall: %s\n' "${left[@]}"; exit 1
fi
[ "$(entries_of_ours)" -eq 0 ] || fail "an uninstall entry of ours is left"
[ -f "$news" ] || fail "the uninstall removed the user's news"
[ -f "$presets/My Own Sound.vstpreset" ] || fail "the uninstall removed the user's own preset"
[ -f "$own_sound" ] || fail "the uninstall removed a sound saved in the Documents folder"
[ "$(ls -A "$presets")" = "My Own Sound.vstpreset" ] || fail "factory presets left: $(ls "$presets")"
echo "installed, loaded from Common Files\\VST3 and Common Files\\CLAP, the program in the Start menu, reinstalled in place, uninstalled without a trace"
