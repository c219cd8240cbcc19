// Stands in for the system's rundll32.exe beside the links test, which finds it first on the
// search path: appends its own command line (UTF-16, ended by a null character) to the file that
// TORVIX_RUNDLL32_LOG names and exits. It writes only after a pause, so a launcher that did not
// wait for it would find nothing recorded yet.
#include <windows.h>
#include <wchar.h>

// [main thread]
int main()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"TORVIX_RUNDLL32_LOG", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 2;
    }
    Sleep(300);
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 3;
    }
    const wchar_t *line = GetCommandLineW();
    DWORD size = (DWORD)((wcslen(line) + 1) * sizeof(wchar_t));
    DWORD written = 0;
    BOOL ok = WriteFile(file, line, size, &written, nullptr);
    CloseHandle(file);
    return ok && written == size ? 0 : 4;
}
