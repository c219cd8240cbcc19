#!/usr/bin/env bash
# A Windows plug-in module must load on a machine with nothing but the system installed:
# it may import only system DLLs, and it must export exactly its entry points.
# usage: dll_check.sh OBJDUMP MODULE.dll EXPORT...
set -euo pipefail
objdump=$1 module=$2
shift 2
dump=$("$objdump" -p "$module")
status=0

system='^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|shell32|shlwapi|comctl32|comdlg32|version|ws2_32|bcrypt|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
[ -n "$imports" ] || { echo "no import table found"; exit 1; }
while read -r dll; do
  if grep -qiE "$system" <<<"$dll"; then
    echo "imports $dll"
  else
    echo "imports $dll, which is not part of Windows"
    status=1
  fi
done <<<"$imports"

# The name table follows "[Ordinal/Name Pointer] Table" as lines "[   n] name".
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' <<<"$dump" | sort)
expected=$(printf '%s\n' "$@" | sort)
echo "exports: $(echo $exports)"
if [ "$exports" != "$expected" ]; then
  echo "expected exports: $(echo $expected)"
  status=1
fi
exit $status
