// The file system under the preset store, one implementation per platform: store_posix.cpp
// (HOME, UTF-8 paths, rename with fsync of the folder) and store_win32.cpp (the Documents known
// folder, wide paths, MoveFileExW written through). Internal to presets/.
//
// Paths are UTF-8 with the platform's separator (PRESET_OS_SEPARATOR) and come from the store,
// which builds every one of them from the folder and a checked name. No call retries or waits.
// Every call is [any thread]; nothing is kept between calls but the test seam's fault.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#define PRESET_OS_SEPARATOR '\\'
#else
#define PRESET_OS_SEPARATOR '/'
#endif

enum PresetOs {
    PRESET_OS_OK,
    PRESET_OS_MISSING,   // no such file or folder
    PRESET_OS_EXISTS,    // a move without replacing found a file in the way
    PRESET_OS_TOO_LARGE, // over the reader's limit: not read
    PRESET_OS_DENIED,    // the folder cannot be written (nothing was created)
    PRESET_OS_FAILED,    // any other failure (nothing is left behind)
};

// The folder the per-user preset folders hang below, as a heap string (caller frees), or null
// when there is none: POSIX "HOME" when it is an absolute path, Windows the Documents known
// folder. The components between it and the vendor's folder follow in
// preset_os_below_base, ended by a null entry.
char *preset_os_base(void);
extern const char *const preset_os_below_base[];

// Creates one folder: OK when made or already a folder, DENIED otherwise.
PresetOs preset_os_make_dir(const char *path);

// Reads a whole regular file of at most limit bytes into a heap buffer (caller frees): OK,
// MISSING, TOO_LARGE (nothing read), or FAILED (not a regular file, unreadable, no memory).
// Never blocks on a device or pipe.
PresetOs preset_os_read(const char *path, size_t limit, uint8_t **bytes, size_t *size);

// Writes bytes into a new file of a unique name in folder and pushes them to the disk: OK with
// *temp_path its heap path (caller frees); DENIED when no file can be created there; FAILED when
// writing or flushing failed (the new file is removed again).
PresetOs preset_os_write_temp(const char *folder, const uint8_t *bytes, size_t size,
                              char **temp_path);

// Renames from to to in one step, so to names either its old file or the new one, and pushes the
// change to the disk. Without replace, EXISTS when to is there (nothing moved). FAILED otherwise.
PresetOs preset_os_move(const char *from, const char *to, bool replace);

// Deletes a file: OK, MISSING, or FAILED.
PresetOs preset_os_remove(const char *path);

// Calls each with the name (UTF-8) of every entry in folder that might be a regular file, in no
// order: OK, MISSING (no folder) or FAILED (the folder cannot be read). Names that are not
// convertible to UTF-8 are skipped.
PresetOs preset_os_list(const char *folder, void (*each)(void *context, const char *name),
                        void *context);

// [test only] Test seam: the next call of the step fails as a full disk or a denied folder would
// (a temp file is created and then writing it fails; a move fails leaving both files).
enum PresetFault { PRESET_FAULT_NONE, PRESET_FAULT_CREATE, PRESET_FAULT_WRITE, PRESET_FAULT_MOVE };
void preset_os_set_fault(PresetFault fault);

// [any thread] Whether the step is the one the test seam asked to fail; clears the fault then.
bool preset_os_fault(PresetFault step);
