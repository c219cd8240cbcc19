// The settings' files on Windows: under %APPDATA%, with wide paths, replaced through a temporary
// file that reaches the disk before it is moved over the old one.
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "standalone/settings_os.h"

// UTF-8 to a heap UTF-16 string, or null.
static wchar_t *settings_wide(const char *text)
{
    // With -1 the count includes the terminator; invalid UTF-8 makes it 0, and the result null.
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    wchar_t *wide = units > 0 ? (wchar_t *)malloc((size_t)units * sizeof(wchar_t)) : nullptr;
    if (wide != nullptr &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, units) != units) {
        free(wide);
        wide = nullptr;
    }
    return wide;
}

char *settings_os_path(void)
{
    // An unset or empty variable gives no path, and the caller has nowhere to keep settings.
    const wchar_t *appdata = _wgetenv(L"APPDATA");
    if (appdata == nullptr || appdata[0] == L'\0')
        return nullptr;
    const wchar_t tail[] = L"\\Vantle.AUDIO\\Torvix Overdrive.settings";
    // The tail's element count includes its terminator, so units holds appdata, tail and the final
    // null.
    size_t units = wcslen(appdata) + sizeof tail / sizeof tail[0];
    wchar_t *wide = (wchar_t *)malloc(units * sizeof(wchar_t));
    if (wide == nullptr)
        return nullptr;
    wcscpy(wide, appdata);
    wcscat(wide, tail);
    // Back to UTF-8 the same way: measure, then convert and require the same count.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    char *path = bytes > 0 ? (char *)malloc((size_t)bytes) : nullptr;
    if (path != nullptr &&
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, path, bytes, nullptr, nullptr) != bytes) {
        free(path);
        path = nullptr;
    }
    free(wide);
    return path;
}

uint8_t *settings_os_read(const char *path, size_t limit, size_t *size, bool *missing)
{
    *missing = false;
    wchar_t *wide = settings_wide(path);
    HANDLE file = wide != nullptr ? CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                  : INVALID_HANDLE_VALUE;
    free(wide);
    if (file == INVALID_HANDLE_VALUE) {
        // Both a missing file and a missing Vantle.AUDIO folder count as a first start.
        DWORD error = GetLastError();
        *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    // One byte past limit is read for, so a file of exactly limit bytes fits and any longer one
    // shows as used > limit and is refused.
    uint8_t *bytes = (uint8_t *)malloc(limit + 1);
    size_t used = 0;
    while (bytes != nullptr && used <= limit) {
        DWORD got = 0;
        if (!ReadFile(file, bytes + used, (DWORD)(limit + 1 - used), &got, nullptr)) {
            free(bytes);
            bytes = nullptr;
        } else if (got == 0) {
            break;
        }
        used += got;
    }
    CloseHandle(file);
    if (bytes != nullptr && used > limit) {
        free(bytes);
        bytes = nullptr;
    }
    *size = used;
    return bytes;
}

// The folder part of path made when missing; its parent, %APPDATA%, always exists.
static void settings_make_folder(const wchar_t *path)
{
    // Only the last folder is made, after cutting the file name at the last backslash;
    // CreateDirectoryW failing because it exists is ignored.
    wchar_t *folder = _wcsdup(path);
    wchar_t *slash = folder != nullptr ? wcsrchr(folder, L'\\') : nullptr;
    if (slash != nullptr && slash != folder) {
        *slash = L'\0';
        CreateDirectoryW(folder, nullptr);
    }
    free(folder);
}

// Writes, flushes and closes; true when every byte reached the disk.
static bool settings_write_file(const wchar_t *path, const uint8_t *bytes, size_t size)
{
    // CREATE_ALWAYS truncates a .new left by an earlier failed save, and share mode 0 keeps others
    // out while it is written.
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // The whole buffer goes in one WriteFile, and a short count fails the write.
    bool done = WriteFile(file, bytes, (DWORD)size, &written, nullptr) && written == size &&
                FlushFileBuffers(file);
    return CloseHandle(file) && done;
}

int settings_os_replace(const char *path, const uint8_t *bytes, size_t size)
{
    wchar_t *wide = settings_wide(path);
    // Five more units hold the four of ".new" and the terminator.
    size_t units = wide != nullptr ? wcslen(wide) + 5 : 0;
    wchar_t *temporary = units > 0 ? (wchar_t *)malloc(units * sizeof(wchar_t)) : nullptr;
    bool done = false;
    if (temporary != nullptr) {
        settings_make_folder(wide);
        wcscpy(temporary, wide);
        wcscat(temporary, L".new");
        // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
        done = settings_write_file(temporary, bytes, size) &&
               MoveFileExW(temporary, wide, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        // The temporary file is removed after a failed write or move; if it was never created the
        // delete simply fails.
        if (!done)
            DeleteFileW(temporary);
    }
    free(temporary);
    free(wide);
    return done ? 0 : -1;
}
