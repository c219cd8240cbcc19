#!/usr/bin/env bash
# The shipped Windows module imports only system DLLs and exports exactly DllMain and
# GetPluginFactory. Reads the PE tables with the cross toolchain's objdump; runs natively.
set -euo pipefail
module=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
tables=$("$objdump" -p "$module")

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$tables" | tr 'A-Z' 'a-z' | sort -u)
echo "imports: $(tr '\n' ' ' <<<"$imports")"
status=0
# What every Windows installation has: the kernel, the C runtime and the user-interface parts.
system='^(kernel32|kernelbase|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|user32|gdi32|advapi32|ole32|oleaut32|shell32|shlwapi|comctl32|ws2_32|bcrypt|version)\.dll$'
while read -r dll; do
  [ -z "$dll" ] && continue
  if ! grep -Eq "$system" <<<"$dll"; then
    echo "FAIL: imports $dll, which is not a system DLL"
    status=1
  fi
done <<<"$imports"

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$tables" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
echo "exports: $(tr '\n' ' ' <<<"$exports")"
if [ "$exports" != "$(printf 'DllMain\nGetPluginFactory')" ]; then
  echo "FAIL: the exports must be exactly DllMain and GetPluginFactory"
  status=1
fi
exit $status
