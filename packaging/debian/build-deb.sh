#!/usr/bin/env bash
# Builds the Debian package from the native build tree: its install step under /usr, the files
# stripped, the doc files, the control file with the dependencies read from what the files link.
# usage: packaging/debian/build-deb.sh BUILD_DIR OUT_DIR   (prints the package's path)
set -euo pipefail
# shellcheck source=packaging/common.sh
source "$(dirname "$0")/../common.sh"
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$(packaging_version "$build")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps reads the package's name from debian/control and wants the files where the
# package build would have them, in debian/<package>/.
root=$work/debian/$package_name
packaging_stage "$build" "$root/usr"

# Only what files.txt names goes in: a folder the install step made outside it is an error.
mapfile -t folders < <(packaging_parts | cut -d'|' -f3 | tr ' ' '\n')
while IFS= read -r -d '' file; do
  relative=${file#"$root"/}
  ok=false
  for folder in "${folders[@]}"; do
    case "$relative" in "$folder"/*) ok=true ;; esac
  done
  $ok || { echo "build-deb: $relative is in no folder of files.txt" >&2; exit 1; }
done < <(find "$root" -type f -print0)

# Modules and the helper stripped as Debian ships them; plain files not executable.
modules=() helpers=()
while IFS= read -r -d '' file; do
  if file -b "$file" | grep -q 'ELF .*shared object'; then
    modules+=("$file")
  elif file -b "$file" | grep -q 'ELF .*executable'; then
    helpers+=("$file")
  fi
done < <(find "$root" -type f -print0)
[ ${#modules[@]} -gt 0 ] || { echo "build-deb: no plug-in modules in the install step" >&2; exit 1; }
packaging_strip "${modules[@]}" ${helpers[@]+"${helpers[@]}"}
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
[ ${#helpers[@]} -eq 0 ] || chmod 0755 "${helpers[@]}"

doc=$root/usr/share/doc/$package_name
mkdir -p "$doc"
{
  cat "$packaging_dir/debian/copyright.in"
  sed -e '1,2d' -e 's/^$/./' -e 's/^/ /' "$packaging_dir/LICENSE.txt"
} >"$doc/copyright"
sed -e "s/@PACKAGE@/$package_name/" -e "s/@VERSION@/$version/" \
  "$packaging_dir/debian/changelog.in" | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/copyright" "$doc/changelog.gz"

# The modules load with the C library alone; the editor's helper needs GTK and WebKitGTK, and
# the standalone program libjack, so those are recommended: without them hosts show their own
# controls, and the plug-ins work without the program.
printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$package_name" "$package_name" \
  >"$work/debian/control"
# (It warns that the files are not installed in the package's folder, which they are.)
recommending=()
[ ${#helpers[@]} -eq 0 ] || recommending=(-dRecommends "${helpers[@]#"$work"/}")
shlibs=$(cd "$work" && dpkg-shlibdeps -O -dDepends "${modules[@]#"$work"/}" \
  ${recommending[@]+"${recommending[@]}"} 2> >(grep -v 'should already be installed' >&2))
depends=$(sed -n 's/^shlibs:Depends=//p' <<<"$shlibs")
recommends=$(sed -n 's/^shlibs:Recommends=//p' <<<"$shlibs")
[ -n "$depends" ] || { echo "build-deb: no dependencies found" >&2; exit 1; }

mkdir -p "$root/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@PACKAGE@/$package_name/" -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$size/" \
  -e "s/@DEPENDS@/$depends/" -e "s/@RECOMMENDS@/$recommends/" \
  "$packaging_dir/debian/control.in" >"$root/DEBIAN/control"
[ -n "$recommends" ] || sed -i '/^Recommends: $/d' "$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb=$out/${package_name}_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
