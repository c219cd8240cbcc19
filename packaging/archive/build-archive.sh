#!/usr/bin/env bash
# Builds the portable archive for other Linux distributions from the native build tree: each
# part of files.txt in a folder of its name, stripped like the Debian package's, and INSTALL.
# usage: packaging/archive/build-archive.sh BUILD_DIR OUT_DIR   (prints the archive's path)
set -euo pipefail
# shellcheck source=packaging/common.sh
source "$(dirname "$0")/../common.sh"
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$(packaging_version "$build")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
packaging_stage "$build" "$stage/usr"

name=$package_name-$version-linux-x86_64
top=$work/$name
mkdir -p "$top"
# A part of several folders holds what they hold side by side (the standalone program beside its
# window's helper and page, where it finds them).
while IFS='|' read -r part _ linux _; do
  mkdir -p "$top/$part"
  for folder in $linux; do
    [ -d "$stage/$folder" ] || { echo "build-archive: the install step made no $folder" >&2; exit 1; }
    cp -a "$stage/$folder/." "$top/$part/"
  done
done < <(packaging_parts)
while IFS= read -r -d '' file; do
  if file -b "$file" | grep -q '^ELF'; then packaging_strip "$file"; fi
done < <(find "$top" -type f -print0)
sed "s/@VERSION@/$version/" "$packaging_dir/archive/INSTALL.in" >"$top/INSTALL"

archive=$out/$name.tar.gz
tar -C "$work" --owner=0 --group=0 --numeric-owner --sort=name -czf "$archive" "$name"
echo "$archive"
