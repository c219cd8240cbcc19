# Sourced by the host tests: LV2_PATH holding only the bundle under test, in a scratch folder
# that goes away on exit.
# usage: source lv2_path.sh BUNDLE
scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvix-lv2-host.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/lv2"
ln -s "$1" "$scratch/lv2/"
export LV2_PATH="$scratch/lv2"
uri=https://vantle.audio/torvix-overdrive
