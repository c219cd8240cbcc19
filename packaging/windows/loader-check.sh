#!/usr/bin/env bash
# Refuses the WebView2 test double the Windows tests build under the loader's file name: it
# exports its own control functions (wv2d_...), which the real loader never has.
# usage: packaging/windows/loader-check.sh OBJDUMP WebView2Loader.dll
set -euo pipefail
exports=$("$1" -p "$2")
if grep -q '\bwv2d_' <<<"$exports"; then
  echo "$2 is the WebView2 test double, not Microsoft's loader: it is never packaged" >&2
  exit 1
fi
