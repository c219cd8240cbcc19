#!/usr/bin/env bash
# "Torvix Overdrive.exe" under Wine, in a fresh prefix and a fresh HOME of the test's own, with the
# WebView2 test double as its WebView2Loader.dll and program_probe.exe as its user:
# - no audio: Wine's ALSA and PulseAudio drivers disabled (WINEDLLOVERRIDES ...=d), so the system
#   has no endpoint; the window shows the page and says so in its status line, and closes cleanly;
# - sound: Wine's ALSA driver on ALSA's null device, with ALSA's file plugin in front of it (an
#   ~/.asoundrc making "default" read its input from a file and write its output to another, at
#   the pace Wine's own period timer sets); the meters move and show the input's signal, the
#   output file holds sound, a drag on Drive survives a restart, and the settings file is in the
#   user's Vantle.AUDIO folder;
# - a settings file cut short: the status line says so before the no-device sentence.
# Runs natively; needs a display (xvfb-run -a). Every step is bounded by timeout.
# usage: program_test.sh PROGRAM_FOLDER WEBVIEW2_DOUBLE_DLL PROBE_EXE
set -euo pipefail
folder=$1 double=$2 probe=$3
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all HOME=$scratch/home
wine=${TORVIX_WINE:-/usr/lib/wine/wine64}
wineserver=/usr/lib/wine/wineserver
cleanup() {
  timeout 30 "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$HOME" "$scratch/app"
cp -r "$folder/." "$scratch/app/"
cp "$double" "$scratch/app/WebView2Loader.dll"
cp "$probe" "$scratch/probe.exe"
program=$(ls "$scratch/app/"*.exe)
[ "$(basename "$program")" = "Torvix Overdrive.exe" ] || fail "the program is $program"
[ -f "$scratch/app/vantle-torvix-overdrive/index.html" ] || fail "no page beside the program"

WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || true
timeout 300 "$wineserver" -w
winprogram=$(timeout 60 "$wine" winepath -w "$program" | tr -d '\r')

echo "== no audio device"
WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv=d" \
  timeout 180 "$wine" "$scratch/probe.exe" "$winprogram" no-device || fail "no-device run"
timeout 60 "$wineserver" -w

echo "== ALSA's null device, through files"
# The input: a square wave of full runs of 0x3f and 0xbf bytes, which reads as about +0.75 and
# -1.5 in float samples and +0.49 and -0.50 in 16-bit ones, whatever format Wine asks ALSA for;
# a 60 Hz to 120 Hz square for stereo. 26 MB: over a minute of input.
head -c 1600 /dev/zero | tr '\0' '\077' >"$scratch/in.raw"
head -c 1600 /dev/zero | tr '\0' '\277' >>"$scratch/in.raw"
for _ in $(seq 13); do cat "$scratch/in.raw" "$scratch/in.raw" >"$scratch/twice.raw"; mv "$scratch/twice.raw" "$scratch/in.raw"; done
cat >"$HOME/.asoundrc" <<ASOUNDRC
pcm.!default {
  type asym
  playback.pcm { type file; slave.pcm "null"; file "$scratch/out.raw"; format "raw" }
  capture.pcm { type file; slave.pcm "null"; file "/dev/null"; infile "$scratch/in.raw"; format "raw" }
}
ASOUNDRC
WINEDLLOVERRIDES="mscoree,mshtml=;winepulse.drv=d" \
  timeout 240 "$wine" "$scratch/probe.exe" "$winprogram" play || fail "sound run"
timeout 60 "$wineserver" -w
# What the program wrote to the output device is sound, not silence.
[ -s "$scratch/out.raw" ] && [ -n "$(tr -d '\0' <"$scratch/out.raw" | head -c 1)" ] ||
  fail "the program wrote only silence to the output device"
echo "ok: the output device received sound"
WINEDLLOVERRIDES="mscoree,mshtml=;winepulse.drv=d" \
  timeout 240 "$wine" "$scratch/probe.exe" "$winprogram" restart || fail "second start"
timeout 60 "$wineserver" -w
appdata=$(timeout 60 "$wine" cmd /c 'echo %APPDATA%' | tr -d '\r')
appdata=$(timeout 60 "$wine" winepath -u "$appdata" | tr -d '\r')
[ -f "$appdata/Vantle.AUDIO/Torvix Overdrive.settings" ] ||
  fail "no settings file in $appdata/Vantle.AUDIO"
echo "ok: the settings are kept in %APPDATA%\\Vantle.AUDIO"

echo "== damaged settings, no audio device"
printf 'torvix-overdrive settings 1\nwindow 800' >"$appdata/Vantle.AUDIO/Torvix Overdrive.settings"
WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv=d" \
  timeout 180 "$wine" "$scratch/probe.exe" "$winprogram" damaged-settings ||
  fail "damaged-settings run"
