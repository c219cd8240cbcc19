#!/bin/sh
# The plug-in modules must never link a toolkit or a web engine: hosts run on GTK 2, Qt or their
# own, and two toolkits in one process crash. Only the helper program may (see
# editor/linux/helper/helper.cpp). Fails when a module names GTK, GDK, GLib, GObject, GIO, Cairo, Pango,
# WebKit, JavaScriptCore or libsoup among its needed libraries, or when it cannot be read.
# Usage: modules_link_no_toolkit.sh MODULE...
set -u
status=0
for module in "$@"; do
  needed=$(objdump -p "$module" | sed -n 's/^ *NEEDED *//p') || { echo "unreadable: $module"; exit 1; }
  if ! printf '%s\n' "$needed" | grep -q '^libc\.so'; then
    echo "no dynamic section read from $module"
    status=1
  fi
  bad=$(printf '%s\n' "$needed" | grep -Ei 'gtk|gdk|glib|gobject|gio-|cairo|pango|webkit|javascriptcore|soup')
  if [ -n "$bad" ]; then
    echo "$module links: $bad"
    status=1
  fi
done
exit $status
