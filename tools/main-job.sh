#!/usr/bin/env bash
# The main job on a fresh Debian machine: install what is missing, build both platforms,
# gather the plug-in bundles into dist/ and the Windows setup, the Debian package and the
# portable archive into dist/installers/, render the demo into out/, once with the render tool
# and once through the Linux LV2 bundle in a real LV2 host (lv2apply), and draw the pictures of
# the sound into out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-deps.sh
tools/build.sh

# The same install step a user runs, pointed at dist/ instead of their plug-in folders.
for platform in linux windows; do
  rm -rf "dist/$platform"
  cmake --install "build/$platform" --prefix "$root/dist/$platform" >/dev/null
done

# What a musician installs: the Windows setup, the Debian package and the portable archive.
rm -rf dist/installers
packaging/windows/build-setup.sh build/windows dist/installers >/dev/null
packaging/debian/build-deb.sh build/linux dist/installers >/dev/null
packaging/archive/build-archive.sh build/linux dist/installers >/dev/null

mkdir -p out
build/linux/tools/torvix-render --demo out

# lv2apply is a real LV2 host; it sees only our bundle through a folder of its own.
uri=https://vantle.audio/torvix-overdrive
lv2_path=$(mktemp -d)
trap 'rm -rf "$lv2_path"' EXIT
ln -s "$root/dist/linux/lib/lv2/vantle-torvix-overdrive.lv2" "$lv2_path/"
for drive in 25 60 100; do
  LV2_PATH="$lv2_path" lv2apply -i out/demo-dry.wav -o "out/demo-lv2-drive-$drive.wav" \
    -c drive "$drive" "$uri"
done

# Pictures of the sound: torvix-measure measures the engine into CSV files, Debian's matplotlib
# (under Debian's own Python) only draws them: transfer curve, harmonics, tone control and one
# fingerprint per preset. It also prints each factory preset's loudness against the bypassed
# demo phrase.
mkdir -p out/measurements
build/linux/tools/torvix-measure out/measurements
/usr/bin/python3 tools/plot_sound.py out/measurements out

# The editor page as a fresh plug-in shows it, drawn by Debian's Chromium.
node tests/page/screenshot.mjs out/editor.png

# The Linux editor: the real helper program and WebKitGTK embedded in a stand-in host's X11
# window, under a virtual display.
shot=$(mktemp --suffix=.ppm)
xvfb-run -a -s "-screen 0 1024x768x24" build/linux/tests/editor/linux/editor_linux_shot "$shot"
convert "$shot" out/editor-linux.png
rm -f "$shot"

echo "bundles in $root/dist, demo, pictures of the sound and editor screenshot in $root/out:"
find dist -maxdepth 4 -name 'vantle-*'
ls -1 dist/installers
ls -1 out
