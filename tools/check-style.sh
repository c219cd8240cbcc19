#!/usr/bin/env bash
# Checks the house style that tools can check: clang-format's layout, nullptr (never NULL) and
# ++i (never i++) as a statement or a loop's step, in every tracked C++ file; and the toolkit's
# room: only the Linux editor's helper program (editor/linux/helper/) includes GTK, GLib or
# WebKit, since the modules load into hosts built on other toolkits.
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
toolkit='^\s*#\s*include\s*[<"](gtk|gdk|glib|gio|gobject|webkit2|JavaScriptCore)[-/.a-z0-9]*'
mapfile -d '' outside < <(git ls-files -z '*.cpp' '*.h' ':!editor/linux/helper/')
if grep -nE "$toolkit" "${outside[@]}"; then
  echo "only editor/linux/helper/ may include a GTK, GLib or WebKit header" >&2
  status=1
fi
exit $status
