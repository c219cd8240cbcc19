# shellcheck shell=bash disable=SC2034
# Shared by the packaging scripts (sourced): the product's names, its version as the build tree
# has it, and the list of what goes where (files.txt).

packaging_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The names every package, installer and archive is called by.
product_name="Torvix Overdrive"
product_vendor="Vantle.AUDIO"
package_name=torvix-overdrive

# packaging_version BUILD_DIR: the project's version as that build tree was configured with it.
packaging_version() {
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt" 2>/dev/null)
  if [ -z "$version" ]; then
    echo "no configured build tree at $1" >&2
    return 1
  fi
  printf '%s\n' "$version"
}

# packaging_parts: one line per part, "part|title|linux|windows", without comments or padding.
packaging_parts() {
  sed -e 's/#.*//' -e 's/ *| */|/g' -e 's/^ *//' -e 's/ *$//' "$packaging_dir/files.txt" |
    grep -v '^$'
}

# packaging_stage BUILD_DIR PREFIX: the tree's install step into PREFIX, the files exactly as
# they are installed.
packaging_stage() {
  rm -rf "$2"
  mkdir -p "$2"
  cmake --install "$1" --prefix "$2" >/dev/null
}

# packaging_strip FILE...: ELF files stripped as Debian ships them; the archive strips alike.
packaging_strip() {
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$@"
}
