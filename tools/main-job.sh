#!/usr/bin/env bash
# The main job on a fresh Debian machine: install what is missing, build both platforms,
# and render the demo through the plug-in into out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-deps.sh
tools/build.sh
mkdir -p out
build/linux/tools/torvix-render --demo out
echo "demo rendered into $root/out"
