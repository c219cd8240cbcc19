// The end-to-end hosts' shared pieces.
#include "tests/e2e/e2e_common.h"

#include <stdarg.h>
#include <stdio.h>

#include "tests/vst3/window_host.h"

namespace {

// Posted to the GUI thread's own queue with no window; the pump takes ownership of the std::string
// in lParam and deletes it after running the command.
constexpr UINT kCommandMessage = WM_APP + 0x40; // lParam: a heap std::string, one command line

// [stdin thread] Hands each line to the GUI thread's loop; the end of input is a "quit".
DWORD WINAPI read_commands(LPVOID gui_thread)
{
    char line[512];
    bool more = true;
    while (more) {
        more = fgets(line, sizeof line, stdin) != nullptr;
        // At end of input fgets returns null, which makes this one last command "quit" and also
        // ends the loop.
        std::string *command = new std::string(more ? line : "quit");
        // Trailing CR and LF are stripped, so "quit\r\n" from a Windows pipe compares equal to
        // "quit".
        while (!command->empty() && (command->back() == '\n' || command->back() == '\r'))
            command->pop_back();
        // On success the pump owns the string; when posting fails nothing else can free it, so it
        // is deleted here and that command is lost.
        if (!PostThreadMessageW((DWORD)(uintptr_t)gui_thread, kCommandMessage, 0, (LPARAM)command))
            delete command;
    }
    return 0;
}

} // namespace

// [any thread]
void e2e_say(const char *format, ...)
{
    // One static lock for all callers keeps a line's text, newline and flush together, so lines
    // from different threads never interleave.
    static SRWLOCK lock = SRWLOCK_INIT;
    va_list args;
    va_start(args, format);
    AcquireSRWLockExclusive(&lock);
    vprintf(format, args);
    fputc('\n', stdout);
    fflush(stdout);
    ReleaseSRWLockExclusive(&lock);
    va_end(args);
}

// [host GUI thread]
int e2e_fail(const char *what)
{
    e2e_say("error %s", what);
    return 1;
}

// [host GUI thread]
bool e2e_appdata_make(const char *scratch)
{
    std::wstring folder = wh_wide(scratch) + L"\\appdata";
    // CreateDirectoryW fails when the folder already exists, so only a newly made folder becomes
    // APPDATA.
    if (!CreateDirectoryW(folder.c_str(), nullptr) ||
        !SetEnvironmentVariableW(L"APPDATA", folder.c_str()))
        return false;
    e2e_say("appdata %s", wh_utf8(folder).c_str());
    return true;
}

// [host GUI thread]
bool e2e_install_launcher()
{
    wchar_t source[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"E2E_LAUNCHER", source, MAX_PATH);
    // Zero means the variable is unset, and MAX_PATH or more is the size a too-long value would
    // need; both count as nothing asked.
    if (length == 0 || length >= MAX_PATH)
        return true;
    wchar_t folder[MAX_PATH];
    UINT folder_length = GetSystemDirectoryW(folder, MAX_PATH);
    if (folder_length == 0 || folder_length >= MAX_PATH)
        return false;
    std::wstring target = std::wstring(folder, folder_length) + L"\\rundll32.exe";
    // Wine runs its own built-in program for a system folder's file unless told otherwise.
    static const wchar_t native[] = L"native";
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", L"rundll32.exe", REG_SZ,
                    native, sizeof native);
    bool copied = CopyFileW(source, target.c_str(), FALSE) != 0;
    e2e_say("launcher %s", wh_utf8(target).c_str());
    return copied;
}

// [host GUI thread]
bool e2e_read_commands()
{
    // The GUI thread's id travels as the thread parameter; the handle is closed at once, and the
    // reader keeps running on its own.
    HANDLE reader = CreateThread(nullptr, 0, read_commands, (LPVOID)(uintptr_t)GetCurrentThreadId(),
                                 0, nullptr);
    if (reader == nullptr)
        return false;
    CloseHandle(reader);
    return true;
}

// [host GUI thread]
void e2e_pump(bool (*run)(void *context, const std::string &command), void (*idle)(void *context),
              void *context)
{
    // With a null window, SetTimer posts WM_TIMER to this thread every 20 ms for the idle calls
    // below; there is no timer when idle is null.
    UINT_PTR timer = idle != nullptr ? SetTimer(nullptr, 0, 20, nullptr) : 0;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Thread messages carry a null hwnd and reach no window procedure, so they are handled
        // here before dispatch.
        if (msg.hwnd == nullptr && msg.message == kCommandMessage) {
            std::string *command = (std::string *)msg.lParam;
            bool more = run(context, *command);
            delete command;
            if (!more)
                break;
            continue;
        }
        if (msg.hwnd == nullptr && msg.message == WM_TIMER && idle != nullptr) {
            idle(context);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (timer != 0)
        KillTimer(nullptr, timer);
}
