#!/usr/bin/env bash
# Builds the Windows setup from the Windows build tree: the tree's install step into a stage,
# then make-setup.sh with the tree's version.
# usage: packaging/windows/build-setup.sh BUILD_DIR OUT_DIR   (prints the setup's path)
set -euo pipefail
# shellcheck source=packaging/common.sh
source "$(dirname "$0")/../common.sh"
build=$(cd "$1" && pwd)
version=$(packaging_version "$build")
objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
packaging_stage "$build" "$work/stage"
"$packaging_dir/windows/make-setup.sh" "$work/stage" "$version" "$2" "$objdump"
