#!/usr/bin/env bash
# Checks the house style that tools can check: clang-format's layout, nullptr (never NULL) and
# ++i (never i++) as a statement or a loop's step, in every tracked C++ file.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.h')
status=0
clang-format --dry-run --Werror "${files[@]}" || status=1
if grep -nE '\bNULL\b' "${files[@]}"; then
  echo "use nullptr, not NULL" >&2
  status=1
fi
if grep -nE '(; [A-Za-z_][][A-Za-z0-9_.>-]*\+\+\)|^\s*[A-Za-z_][][A-Za-z0-9_.>-]*\+\+;)' "${files[@]}"; then
  echo "use ++i, not i++" >&2
  status=1
fi
exit $status
