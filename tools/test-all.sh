#!/usr/bin/env bash
# Installs what is missing, builds both platforms and runs every test: native, and the
# Windows build under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-deps.sh
tools/build.sh

status=0
echo "== native tests"
ctest --test-dir build/linux --output-on-failure -j2 || status=1
echo "== Windows tests under Wine"
ctest --test-dir build/windows --output-on-failure -j2 || status=1
exit $status
