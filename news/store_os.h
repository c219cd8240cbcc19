// The file system under the news store, one implementation per platform: store_win32.cpp
// ("APPDATA", wide paths, LockFileEx) and store_posix.cpp (the XDG data home, UTF-8 paths with
// "/" for every "\" of the store's path text, flock). Internal to news/.
//
// Paths are the store's UTF-16 path text. Files come from the C runtime and are closed with
// fclose; a lock taken with store_os_lock is released with store_os_unlock before closing.
#pragma once

#include <stddef.h>
#include <stdio.h>

enum StoreOpen {
    STORE_OPEN_READ,   // read only; fails when the file is missing
    STORE_OPEN_UPDATE, // read and append, created when missing, never emptied by opening
};

// [any thread] The per-user root folder as a UTF-16 heap string (caller frees), or null when
// there is none, it is not convertible, or memory runs out. On Windows the value of "APPDATA"
// (null when not set or empty). Elsewhere "XDG_DATA_HOME" when it is an absolute path, else
// "HOME" followed by "/.local/share" (null when "HOME" is not absolute either): an empty or
// relative value is ignored, as the base directory rules say. A root holding a backslash is
// refused there, since the store's path text separates components with backslashes.
char16_t *store_os_data_root(void);

// [any thread] The number of UTF-16 units of utf8 (terminator not counted), 0 when it is empty
// or not well-formed UTF-8. With out not null, also writes those units (no terminator) when
// they fit in capacity, and returns 0 when they do not.
size_t store_os_to_utf16(const char *utf8, char16_t *out, size_t capacity);

// [any thread] Opens the file in text mode; null on failure, with *missing (when not null)
// telling whether the file does not exist.
FILE *store_os_open(const char16_t *path, StoreOpen mode, bool *missing);

// [any thread] Waits for the exclusive lock on the whole file. 0, or -1 when it cannot be had.
int store_os_lock(FILE *file);
void store_os_unlock(FILE *file);

// [any thread] Cuts the file to length 0; the caller has flushed its stream (fseek does). 0 / -1.
int store_os_truncate(FILE *file);

// [any thread] Creates one folder. 0 when made or already there, -1 otherwise.
int store_os_make_dir(const char16_t *path);
