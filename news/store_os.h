// The file system under the news store, one implementation per platform: store_win32.cpp
// ("APPDATA", wide paths, LockFileEx) and store_posix.cpp (the XDG data home, UTF-8 paths with
// "/" for every "\" of the store's path text, flock). Internal to news/.
//
// Paths are the store's UTF-16 path text. Files are opened in binary: bytes go in and come out
// as they are, and the line-end form is the caller's business. Every opened file is closed
// with store_os_close, which also drops a lock still held. Calls that change a file report
// their failure (-1); none of them retries or waits, except store_os_pause_ms.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct StoreFile StoreFile;

enum StoreOpen {
    STORE_OPEN_READ,   // read only; fails when the file is missing
    STORE_OPEN_UPDATE, // read and write, created when missing, never emptied by opening
    STORE_OPEN_CREATE, // read and write, created when missing, emptied by opening
};

enum StoreLock {
    STORE_LOCK_TAKEN,  // the caller now holds the exclusive lock on the whole file
    STORE_LOCK_BUSY,   // another open file holds a lock on it: try again later
    STORE_LOCK_FAILED, // the lock cannot be had at all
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

// [any thread] Whether texts are stored with CR LF line ends here (Windows, as the C runtime's
// text mode wrote them) rather than as they are.
bool store_os_crlf_files(void);

// [any thread] Opens a regular file, shared for reading and writing with other processes and
// never inherited by child processes; null on failure, with *missing (when not null) telling
// whether the file does not exist.
StoreFile *store_os_open(const char16_t *path, StoreOpen mode, bool *missing);
void store_os_close(StoreFile *file);

// [any thread] One attempt, without waiting, at the exclusive lock on the whole file.
StoreLock store_os_try_lock(StoreFile *file);
void store_os_unlock(StoreFile *file);

// [any thread] The whole content as a heap buffer (caller frees) of *length bytes plus a zero
// byte; null when it cannot be read or memory runs out.
char *store_os_read_all(StoreFile *file, size_t *length);

// [any thread] Writes length bytes from offset 0 on, without cutting what lies beyond; 0 when
// every byte was written, -1 otherwise. Writes go out in pieces of at most STORE_OS_PIECE bytes.
static const size_t STORE_OS_PIECE = 4096;
int store_os_write_from_start(StoreFile *file, const char *bytes, size_t length);

// [any thread] Cuts or extends the file to length bytes. 0 / -1.
int store_os_set_length(StoreFile *file, size_t length);

// [any thread] Pushes the file's written bytes to the disk. 0 / -1.
int store_os_flush(StoreFile *file);

// [any thread] Deletes a file. 0 when it is gone or was never there, -1 otherwise.
int store_os_remove(const char16_t *path);

// [any thread] Creates one folder. 0 when made or already there, -1 otherwise.
int store_os_make_dir(const char16_t *path);

// [any thread] A steady clock in milliseconds, and a pause of about that many.
uint64_t store_os_now_ms(void);
void store_os_pause_ms(unsigned milliseconds);

// [test only] Test seam: when set, called before every piece written, every length change and
// every deletion, so that a test process can end itself at a chosen step of a replace. Set it
// before any store call of the process; null (the default) turns it off.
typedef void (*StoreStepHook)(void);
void store_os_set_step_hook(StoreStepHook hook);

// [any thread] Calls the test seam's hook, if one is set; the platform files call it before
// each such step.
void store_os_before_step(void);
