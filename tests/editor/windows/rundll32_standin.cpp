// Stands in for the system's rundll32.exe: appends one record, its own path, a tab and its
// command line (UTF-16, ended by a null character), to the file that TORVIX_RUNDLL32_LOG names.
// The path tells a copy in the system folder from one planted beside the host. When
// TORVIX_RUNDLL32_HOLD names an event, it then waits for that event (at most 30 s) before it
// exits, like a launcher kept open by a dialog.
#include <windows.h>
#include <wchar.h>

namespace {

// [main thread]
bool append_record(const wchar_t *log_path)
{
    wchar_t self[MAX_PATH];
    DWORD self_length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (self_length == 0 || self_length >= MAX_PATH) {
        return false;
    }
    const wchar_t *line = GetCommandLineW();
    size_t line_length = wcslen(line);
    wchar_t *record = (wchar_t *)HeapAlloc(GetProcessHeap(), 0,
                                           (self_length + line_length + 2) * sizeof(wchar_t));
    if (record == nullptr) {
        return false;
    }
    memcpy(record, self, self_length * sizeof(wchar_t));
    record[self_length] = L'\t';
    memcpy(record + self_length + 1, line, (line_length + 1) * sizeof(wchar_t));
    DWORD size = (DWORD)((self_length + line_length + 2) * sizeof(wchar_t));
    HANDLE file = CreateFileW(log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    BOOL ok = file != INVALID_HANDLE_VALUE && WriteFile(file, record, size, &written, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    HeapFree(GetProcessHeap(), 0, record);
    return ok && written == size;
}

} // namespace

// [main thread]
int main()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"TORVIX_RUNDLL32_LOG", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 2;
    }
    if (!append_record(path)) {
        return 3;
    }
    wchar_t hold[MAX_PATH];
    length = GetEnvironmentVariableW(L"TORVIX_RUNDLL32_HOLD", hold, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, hold);
        if (event != nullptr) {
            WaitForSingleObject(event, 30000);
            CloseHandle(event);
        }
    }
    return 0;
}
