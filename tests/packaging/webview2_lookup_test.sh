#!/usr/bin/env bash
# The setup's WebView2 runtime lookup under Wine, in a fresh prefix, against the places the
# runtime's installers record their version: none, each registry place alone, a zero version,
# and a zero version beside a real one.
# usage: webview2_lookup_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=${TORVIX_WINE:-/usr/lib/wine/wine64}
wineserver=/usr/lib/wine/wineserver
trap 'timeout 30 "$wineserver" -k 2>/dev/null || true; rm -rf "$scratch"' EXIT

timeout 300 makensis -V2 -DOUTFILE="$scratch/probe.exe" \
  -DWEBVIEW2_NSH="$root/packaging/windows/webview2.nsh" "$root/tests/packaging/webview2_probe.nsi"
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || true
timeout 300 "$wineserver" -w

client='Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
# Each place as reg.exe reaches it: the key and the registry view.
declare -A place=(
  [machine32]="HKLM\\$client|/reg:32"
  [machine64]="HKLM\\$client|/reg:64"
  [user]="HKCU\\$client|/reg:64"
)
reg() { timeout 60 "$wine" reg "$@" >/dev/null 2>&1; }

# case|versions written (place=version ...)|expected
cases=(
  "no runtime||"
  "machine-wide, 32-bit view|machine32=120.0.2210.91|120.0.2210.91"
  "machine-wide, 64-bit view|machine64=121.0.2277.83|121.0.2277.83"
  "per user|user=119.0.2151.97|119.0.2151.97"
  "zero version only|machine32=0.0.0.0|"
  "zero version beside a per-user one|machine32=0.0.0.0 user=122.0.2365.52|122.0.2365.52"
)
status=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name versions expected <<<"$entry"
  for where in "${place[@]}"; do reg delete "${where%|*}" "${where#*|}" /f || true; done
  for written in $versions; do
    where=${place[${written%%=*}]}
    reg add "${where%|*}" "${where#*|}" /v pv /d "${written#*=}" /f
  done
  rm -f "$scratch/found.txt"
  timeout 120 "$wine" "$scratch/probe.exe"
  timeout 120 "$wineserver" -w
  found=$(cat "$scratch/found.txt" 2>/dev/null || echo "(no answer)")
  if [ "$found" != "$expected" ]; then
    echo "FAIL $name: found '$found', expected '$expected'"
    status=1
  fi
done
[ $status -eq 0 ] && echo "every place and the zero version read as documented"
exit $status
