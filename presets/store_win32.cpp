// The preset store's file system on Windows: the folders hang below the Documents known folder,
// paths are UTF-8 turned into wide paths, a new file is written under a temporary name and moved
// into place with MoveFileExW, written through to the disk before it returns.
#include "presets/store_os.h"

#include <windows.h>
#include <shlobj.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

// One component lies between the Documents folder and the vendor's folder here; the null entry
// ends the list, as store_os.h requires.
const char *const preset_os_below_base[] = {"VST3 Presets", nullptr};

// FOLDERID_Documents, spelled out so no GUID library is needed.
static const GUID documents_folder = {
    0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};

// Two passes: the first asks for the size and, with -1 as length, counts the terminating zero; the
// second fills it. WC_ERR_INVALID_CHARS makes an unpaired surrogate fail with null instead of a
// substituted character. This is how preset_os_list skips names that cannot be UTF-8.
static char *utf8_of(const wchar_t *wide)
{
    int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    char *text = bytes > 0 ? (char *)malloc((size_t)bytes) : nullptr;
    if (text != nullptr && WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, text, bytes,
                                               nullptr, nullptr) != bytes) {
        free(text);
        text = nullptr;
    }
    return text;
}

// Same two-pass pattern in the other direction. MB_ERR_INVALID_CHARS turns ill-formed UTF-8 into
// null, which each caller treats as a failure of its own kind.
static wchar_t *wide_of(const char *utf8)
{
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    wchar_t *text = units > 0 ? (wchar_t *)malloc((size_t)units * sizeof(wchar_t)) : nullptr;
    if (text != nullptr &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, text, units) != units) {
        free(text);
        text = nullptr;
    }
    return text;
}

char *preset_os_base(void)
{
    wchar_t *path = nullptr;
    char *base = nullptr;
    // SHGetKnownFolderPath may hand back a buffer even when it fails, so CoTaskMemFree runs on
    // every path; freeing null does nothing.
    if (SHGetKnownFolderPath(documents_folder, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
        base = utf8_of(path);
    CoTaskMemFree(path);
    return base;
}

PresetOs preset_os_make_dir(const char *path)
{
    wchar_t *wide = wide_of(path);
    PresetOs result = PRESET_OS_DENIED;
    if (wide != nullptr) {
        // After a successful create the folder is known to exist. Otherwise the attributes decide,
        // so an existing folder is OK while a file of that name, or a missing parent, is DENIED.
        DWORD attributes =
            CreateDirectoryW(wide, nullptr) ? FILE_ATTRIBUTE_DIRECTORY : GetFileAttributesW(wide);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            result = PRESET_OS_OK;
    }
    free(wide);
    return result;
}

static bool read_exactly(HANDLE file, uint8_t *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        DWORD got = 0;
        // A zero-byte read before size is reached means the file shrank after its size was taken.
        if (!ReadFile(file, bytes + done, (DWORD)(size - done), &got, nullptr) || got == 0)
            return false; // cut while we read: no whole file to give
        done += got;
    }
    return true;
}

static PresetOs read_open(HANDLE file, size_t limit, uint8_t **bytes, size_t *size)
{
    LARGE_INTEGER length;
    // Anything but a disk file (pipe, console, device) is refused before reading, so no read can
    // block.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &length) || length.QuadPart < 0)
        return PRESET_OS_FAILED;
    // Compared as 64 bits before any cast to size_t, so a huge size is not truncated below limit.
    if ((uint64_t)length.QuadPart > limit)
        return PRESET_OS_TOO_LARGE;
    // One spare byte keeps an empty file from asking malloc for zero bytes, which may return null.
    uint8_t *buffer = (uint8_t *)malloc((size_t)length.QuadPart + 1);
    if (buffer == nullptr || !read_exactly(file, buffer, (size_t)length.QuadPart)) {
        free(buffer);
        return PRESET_OS_FAILED;
    }
    *bytes = buffer;
    *size = (size_t)length.QuadPart;
    return PRESET_OS_OK;
}

PresetOs preset_os_read(const char *path, size_t limit, uint8_t **bytes, size_t *size)
{
    *bytes = nullptr;
    wchar_t *wide = wide_of(path);
    // The share flags let another instance write, replace or delete the file while it is read.
    // OPEN_EXISTING never creates one.
    HANDLE file = wide == nullptr
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(wide, GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    free(wide);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PRESET_OS_MISSING
                                                                              : PRESET_OS_FAILED;
    }
    PresetOs result = read_open(file, limit, bytes, size);
    CloseHandle(file);
    return result;
}

// A name no preset has (it does not end in ".vstpreset") and no other writer of this process or
// another one picks: the process id and a counter.
static char *temp_name(const char *folder)
{
    static std::atomic<unsigned> counter{0};
    char name[64];
    // The leading backslash joins the folder, and ".tmp" keeps it from ending in ".vstpreset". For
    // example, folder "C:\P", process 4120 and counter 7 give "C:\P\.torvix-4120-7.tmp".
    snprintf(name, sizeof name, "\\.torvix-%lu-%u.tmp", (unsigned long)GetCurrentProcessId(),
             counter++);
    char *path = (char *)malloc(strlen(folder) + strlen(name) + 1);
    if (path != nullptr) {
        strcpy(path, folder);
        strcat(path, name);
    }
    return path;
}

static bool write_all(HANDLE file, const uint8_t *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // Each piece is at most 64 KiB so its length fits a DWORD. A zero-byte write counts as
        // failure, so the loop cannot spin.
        DWORD piece = size - done < 65536 ? (DWORD)(size - done) : 65536, put = 0;
        if (!WriteFile(file, bytes + done, piece, &put, nullptr) || put == 0)
            return false;
        done += put;
    }
    return true;
}

PresetOs preset_os_write_temp(const char *folder, const uint8_t *bytes, size_t size,
                              char **temp_path)
{
    char *path = temp_name(folder);
    wchar_t *wide = path != nullptr ? wide_of(path) : nullptr;
    // CREATE_NEW refuses an existing file of that name, and share mode 0 keeps others out until it
    // is closed.
    HANDLE file = wide == nullptr || preset_os_fault(PRESET_FAULT_CREATE)
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        free(wide);
        free(path);
        // A name that could not be built or converted is FAILED; only a refused create is DENIED.
        return wide == nullptr ? PRESET_OS_FAILED : PRESET_OS_DENIED;
    }
    // FlushFileBuffers puts the bytes on disk before the move makes them visible under the
    // preset's name.
    bool written = !preset_os_fault(PRESET_FAULT_WRITE) && write_all(file, bytes, size) &&
                   FlushFileBuffers(file);
    // A failed close also counts, and the temporary file is deleted so nothing is left in the
    // folder.
    if (!CloseHandle(file) || !written) {
        DeleteFileW(wide);
        free(wide);
        free(path);
        return PRESET_OS_FAILED;
    }
    free(wide);
    *temp_path = path;
    return PRESET_OS_OK;
}

PresetOs preset_os_move(const char *from, const char *to, bool replace)
{
    wchar_t *source = wide_of(from), *target = wide_of(to);
    // MOVEFILE_WRITE_THROUGH returns only once the move is on disk. Without
    // MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, which becomes EXISTS
    // below.
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    PresetOs result = PRESET_OS_FAILED;
    // The fault check comes after both conversions, so a failed move leaves both files in place.
    if (source != nullptr && target != nullptr && !preset_os_fault(PRESET_FAULT_MOVE)) {
        if (MoveFileExW(source, target, flags))
            result = PRESET_OS_OK;
        else if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS)
            result = PRESET_OS_EXISTS;
    }
    free(source);
    free(target);
    return result;
}

PresetOs preset_os_remove(const char *path)
{
    wchar_t *wide = wide_of(path);
    PresetOs result = PRESET_OS_FAILED;
    if (wide != nullptr && DeleteFileW(wide))
        result = PRESET_OS_OK;
    else if (wide != nullptr &&
             (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
        result = PRESET_OS_MISSING;
    free(wide);
    return result;
}

PresetOs preset_os_list(const char *folder, void (*each)(void *context, const char *name),
                        void *context)
{
    size_t length = strlen(folder);
    // Room for the folder, "\*" and the terminating zero; the second memcpy copies that zero too.
    char *pattern = (char *)malloc(length + 3);
    if (pattern == nullptr)
        return PRESET_OS_FAILED;
    memcpy(pattern, folder, length);
    memcpy(pattern + length, "\\*", 3);
    wchar_t *wide = wide_of(pattern);
    free(pattern);
    WIN32_FIND_DATAW found;
    HANDLE search = wide != nullptr ? FindFirstFileW(wide, &found) : INVALID_HANDLE_VALUE;
    free(wide);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PRESET_OS_MISSING
                                                                              : PRESET_OS_FAILED;
    }
    // A do-while, because FindFirstFileW has already returned the first entry. Folders, "." and
    // ".." among them, are skipped. Each name is freed right after the callback, so the callback
    // must copy what it keeps.
    do {
        char *name = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? nullptr
                                                                         : utf8_of(found.cFileName);
        if (name != nullptr)
            each(context, name);
        free(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return PRESET_OS_OK;
}
