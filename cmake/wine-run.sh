#!/usr/bin/env bash
# Runs a Windows test program under Wine with a prefix of its own inside the build tree.
# The first caller creates the prefix; parallel callers wait for it behind a lock.
set -euo pipefail
wine=${TORVIX_WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all
export WINEPREFIX=${TORVIX_WINEPREFIX:-${TMPDIR:-/tmp}/torvix-wineprefix-$(id -u)}
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
  fi
) 9>"$WINEPREFIX.lock"
exec "$wine" "$@"
