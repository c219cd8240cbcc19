#!/usr/bin/env bash
# Makes the Windows setup from a stage (the Windows tree's install step, as build-setup.sh
# stages it) with makensis: one installer section per part of files.txt with its files, the
# matching removal list for the uninstaller, and setup.nsi around them.
# usage: packaging/windows/make-setup.sh STAGE VERSION OUT_DIR [OBJDUMP]   (prints the setup's path)
set -euo pipefail
# shellcheck source=packaging/common.sh
source "$(dirname "$0")/../common.sh"
stage=$(cd "$1" && pwd)
version=$2
mkdir -p "$3"
out=$(cd "$3" && pwd)
objdump=${4:-x86_64-w64-mingw32-objdump}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

loaders=$(find "$stage" -type f -name WebView2Loader.dll)
if [ -z "$loaders" ]; then
  echo "No WebView2Loader.dll in the Windows tree (configure it with -DTORVIX_WEBVIEW2_LOADER=PATH): the setup's editor will not open." >&2
fi
while IFS= read -r loader; do
  [ -z "$loader" ] || "$packaging_dir/windows/loader-check.sh" "$objdump" "$loader"
done <<<"$loaders"

# nsis_text TEXT: TEXT inside an NSIS string, its $ signs taken literally.
nsis_text() { printf '%s' "${1//\$/\$\$}"; }

# The Windows folder of files.txt in NSIS terms: the all-users variables (the setup runs with
# SetShellVarContext all, so $APPDATA is ProgramData).
nsis_folder() {
  local folder=${1//\//\\}
  folder=${folder/\%CommonProgramFiles\%/\$COMMONFILES64}
  folder=${folder/\%ProgramFiles\%/\$PROGRAMFILES64}
  folder=${folder/\%ProgramData\%/\$APPDATA}
  case "$folder" in
    \$*) printf '%s' "$folder" ;;
    *) echo "make-setup: no known Windows folder in $1" >&2; return 1 ;;
  esac
}

parts=$work/parts.nsh
{
  sizes=() removals=()
  while IFS='|' read -r part title _ windows; do
    target=$(nsis_folder "$windows")
    installed=${windows#*\\}
    source=$stage/${installed//\\//}
    [ -d "$source" ] || { echo "make-setup: the install step made no $installed" >&2; exit 1; }
    echo "Section \"$title\" part_$part"
    while IFS= read -r -d '' dir; do
      relative=${dir#"$source"}
      echo "  SetOutPath \"$target$(nsis_text "${relative//\//\\}")\""
      find "$dir" -maxdepth 1 -type f -print0 | sort -z |
        while IFS= read -r -d '' file; do echo "  File \"$(nsis_text "$file")\""; done
    done < <(find "$source" -type d -print0 | sort -z)
    # The program, for the Start menu of every user, gone with the uninstall.
    if [ -f "$source/$product_name.exe" ]; then
      echo "  SetOutPath \"$target\""
      echo "  CreateShortcut \"\$SMPROGRAMS\\$product_name.lnk\" \"$target\\$product_name.exe\""
      removals+=("  Delete \"\$SMPROGRAMS\\$product_name.lnk\"")
    fi
    echo "SectionEnd"
    sizes+=("  \${If} \${SectionIsSelected} \${part_$part}"
      "    SectionGetSize \${part_$part} \$R0"
      "    IntOp \${result} \${result} + \$R0"
      "  \${EndIf}")
    while IFS= read -r -d '' file; do
      relative=${file#"$source"}
      removals+=("  Delete \"$target$(nsis_text "${relative//\//\\}")\"")
    done < <(find "$source" -type f -print0 | sort -z)
    # Deepest folders first; the part's own folder last, and only when nothing else is in it.
    while IFS= read -r -d '' dir; do
      relative=${dir#"$source"}
      removals+=("  RMDir \"$target$(nsis_text "${relative//\//\\}")\"")
    done < <(find "$source" -type d -print0 | sort -rz)
  done < <(packaging_parts)
  echo "!macro parts_selected_size result"
  echo "  StrCpy \${result} 0"
  printf '%s\n' "${sizes[@]}"
  echo "!macroend"
  echo "!macro parts_remove"
  printf '%s\n' "${removals[@]}"
  echo "!macroend"
} >"$parts"

setup=$out/${product_name// /-}-$version-Windows-x64-Setup.exe
timeout 600 makensis -V2 -WX -INPUTCHARSET UTF8 -DPRODUCT="$product_name" \
  -DVENDOR="$product_vendor" -DVERSION="$version" -DOUTFILE="$setup" \
  -DLICENSE="$packaging_dir/LICENSE.txt" -DPARTS="$parts" "$packaging_dir/windows/setup.nsi" >&2
echo "$setup"
