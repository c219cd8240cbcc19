// The file system under the standalone program's settings, one implementation per platform:
// settings_posix.cpp (the XDG config home, UTF-8 paths) and settings_win32.cpp ("APPDATA",
// wide paths). Internal to standalone/.
//
// Threads: the program's main thread. Calls fail by their return values and print nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The settings file's path as a UTF-8 heap string (caller frees), or null when the user has no
// folder for it. POSIX: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (null
// when HOME is not absolute either), then "Vantle.AUDIO/torvix-overdrive.settings". Windows:
// %APPDATA%\Vantle.AUDIO\Torvix Overdrive.settings.
char *settings_os_path(void);

// The whole file, a heap buffer (caller frees) of *size bytes, at most limit bytes; null when it
// is missing (*missing true), cannot be read, is larger than limit, or memory runs out.
uint8_t *settings_os_read(const char *path, size_t limit, size_t *size, bool *missing);

// Writes the bytes to a temporary file beside path, flushes it to the disk and renames it over
// path, so that the file is either the old one or the new one whole; makes the missing folders
// first. 0, or -1 with the temporary file removed.
int settings_os_replace(const char *path, const uint8_t *bytes, size_t size);
