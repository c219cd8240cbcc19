#!/usr/bin/env bash
# The setup's guard against packaging the WebView2 test double: the double is refused with a
# message naming it, a DLL that is not the double passes.
# usage: loader_check_test.sh OBJDUMP DOUBLE_DLL OTHER_DLL
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/packaging/windows/loader-check.sh
objdump=$1 double=$2 other=$3
if "$check" "$objdump" "$double" 2>"${TMPDIR:-/tmp}/loader-check.$$"; then
  echo "the test double was accepted as a loader"; exit 1
fi
grep -q 'test double' "${TMPDIR:-/tmp}/loader-check.$$" || {
  cat "${TMPDIR:-/tmp}/loader-check.$$"; echo "no message naming the double"; exit 1; }
rm -f "${TMPDIR:-/tmp}/loader-check.$$"
"$check" "$objdump" "$other" || { echo "a DLL that is not the double was refused"; exit 1; }
echo "the double is refused, another DLL passes"
