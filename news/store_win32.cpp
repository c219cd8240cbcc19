// The news store's file system on Windows: wide paths, the C runtime's text-mode files, and
// whole-file LockFileEx locks on their handles.
#include "news/store_os.h"

#include <windows.h>

#include <errno.h>
#include <io.h>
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

FILE *store_os_open(const char16_t *path, StoreOpen mode, bool *missing)
{
    FILE *file = _wfopen(wide(path), mode == STORE_OPEN_READ ? L"rt" : L"a+t");
    if (!file && missing) {
        *missing = errno == ENOENT;
    }
    return file;
}

static HANDLE file_handle(FILE *file)
{
    return (HANDLE)_get_osfhandle(_fileno(file));
}

int store_os_lock(FILE *file)
{
    HANDLE handle = file_handle(file);
    OVERLAPPED from_start = {};
    if (handle == INVALID_HANDLE_VALUE ||
        !LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start)) {
        return -1;
    }
    return 0;
}

void store_os_unlock(FILE *file)
{
    OVERLAPPED from_start = {};
    UnlockFileEx(file_handle(file), 0, MAXDWORD, MAXDWORD, &from_start);
}

int store_os_truncate(FILE *file)
{
    return _chsize(_fileno(file), 0) == 0 ? 0 : -1;
}

int store_os_make_dir(const char16_t *path)
{
    if (CreateDirectoryW(wide(path), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        return 0;
    }
    return -1;
}
