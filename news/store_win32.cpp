// The news store's file system on Windows: "APPDATA", wide paths, files as plain handles
// (binary: the store translates line ends itself), and whole-file LockFileEx locks on them.
#include "news/store_os.h"

#include <windows.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide paths are UTF-16");

static const wchar_t *wide(const char16_t *text)
{
    return reinterpret_cast<const wchar_t *>(text);
}

char16_t *store_os_data_root(void)
{
    wchar_t probe[1];
    DWORD size = GetEnvironmentVariableW(L"APPDATA", probe, 1); // with the terminator
    if (size == 0) {
        return nullptr;
    }
    wchar_t *value = (wchar_t *)malloc(size * sizeof(wchar_t));
    if (!value) {
        return nullptr;
    }
    // A value that grew in the meantime no longer fits and counts as a failure.
    DWORD length = GetEnvironmentVariableW(L"APPDATA", value, size);
    if (length == 0 || length >= size) {
        free(value);
        return nullptr;
    }
    return reinterpret_cast<char16_t *>(value);
}

size_t store_os_to_utf16(const char *utf8, char16_t *out, size_t capacity)
{
    size_t bytes = strlen(utf8);
    if (bytes == 0 || bytes > INT_MAX) {
        return 0;
    }
    int room = out ? (int)(capacity < INT_MAX ? capacity : INT_MAX) : 0;
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, (int)bytes,
                                    reinterpret_cast<wchar_t *>(out), room);
    return units > 0 ? (size_t)units : 0;
}

struct StoreFile {
    HANDLE handle;
};

bool store_os_crlf_files(void)
{
    return true;
}

static DWORD creation(StoreOpen mode)
{
    return mode == STORE_OPEN_READ     ? OPEN_EXISTING
           : mode == STORE_OPEN_UPDATE ? OPEN_ALWAYS
                                       : CREATE_ALWAYS;
}

// Shared for reading and writing as the C runtime's files were, so every product of the vendor
// can still open the file while another holds it; the lock is what keeps them apart.
StoreFile *store_os_open(const char16_t *path, StoreOpen mode, bool *missing)
{
    DWORD access = GENERIC_READ | (mode == STORE_OPEN_READ ? 0 : GENERIC_WRITE);
    HANDLE handle = CreateFileW(wide(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                creation(mode), FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A missing folder on the way means a missing file too, as the C runtime's ENOENT did.
        if (missing) {
            *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        }
        return nullptr;
    }
    StoreFile *file =
        GetFileType(handle) == FILE_TYPE_DISK ? (StoreFile *)malloc(sizeof(StoreFile)) : nullptr;
    if (!file) {
        CloseHandle(handle);
        return nullptr;
    }
    file->handle = handle;
    return file;
}

void store_os_close(StoreFile *file)
{
    CloseHandle(file->handle); // also drops a lock still held
    free(file);
}

StoreLock store_os_try_lock(StoreFile *file)
{
    OVERLAPPED from_start = {};
    if (LockFileEx(file->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &from_start)) {
        return STORE_LOCK_TAKEN;
    }
    DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? STORE_LOCK_BUSY
                                                                      : STORE_LOCK_FAILED;
}

void store_os_unlock(StoreFile *file)
{
    OVERLAPPED from_start = {};
    UnlockFileEx(file->handle, 0, MAXDWORD, MAXDWORD, &from_start);
}

static OVERLAPPED at_offset(size_t offset)
{
    OVERLAPPED at = {};
    at.Offset = (DWORD)((uint64_t)offset & 0xFFFFFFFFu);
    at.OffsetHigh = (DWORD)((uint64_t)offset >> 32);
    return at;
}

char *store_os_read_all(StoreFile *file, size_t *length)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file->handle, &size) || size.QuadPart < 0 ||
        (uint64_t)size.QuadPart >= MAXDWORD) {
        return nullptr;
    }
    char *bytes = (char *)malloc((size_t)size.QuadPart + 1);
    size_t done = 0;
    while (bytes && done < (size_t)size.QuadPart) {
        OVERLAPPED at = at_offset(done);
        DWORD got = 0;
        if (!ReadFile(file->handle, bytes + done, (DWORD)((size_t)size.QuadPart - done), &got,
                      &at) &&
            GetLastError() != ERROR_HANDLE_EOF) {
            free(bytes);
            return nullptr;
        }
        if (got == 0) {
            break; // cut by someone who ignores the lock: take what is there
        }
        done += got;
    }
    if (bytes) {
        bytes[done] = 0;
        *length = done;
    }
    return bytes;
}

int store_os_write_from_start(StoreFile *file, const char *bytes, size_t length)
{
    size_t done = 0;
    while (done < length) {
        DWORD piece = (DWORD)(length - done < STORE_OS_PIECE ? length - done : STORE_OS_PIECE);
        store_os_before_step();
        OVERLAPPED at = at_offset(done);
        DWORD put = 0;
        if (!WriteFile(file->handle, bytes + done, piece, &put, &at) || put == 0) {
            return -1;
        }
        done += put;
    }
    return 0;
}

int store_os_set_length(StoreFile *file, size_t length)
{
    store_os_before_step();
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = (LONGLONG)length;
    return SetFileInformationByHandle(file->handle, FileEndOfFileInfo, &end, sizeof(end)) ? 0 : -1;
}

int store_os_flush(StoreFile *file)
{
    return FlushFileBuffers(file->handle) ? 0 : -1;
}

int store_os_remove(const char16_t *path)
{
    store_os_before_step();
    if (DeleteFileW(wide(path))) {
        return 0;
    }
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
}

int store_os_make_dir(const char16_t *path)
{
    if (CreateDirectoryW(wide(path), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        return 0;
    }
    return -1;
}

uint64_t store_os_now_ms(void)
{
    return GetTickCount64();
}

void store_os_pause_ms(unsigned milliseconds)
{
    Sleep(milliseconds);
}
