// The host GUI thread, files, windows and WebView2 double of the editor tests.
#include "tests/vst3/window_host.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <tlhelp32.h>

// A hang cannot be failed any other way: the hung threads hold the editor's state.
void wh_hang(const char *what)
{
    // Flushing stderr first ensures the message is written before TerminateProcess ends the
    // process with exit code 3, since no normal shutdown runs to flush it.
    fprintf(stderr, "HANG: %s did not finish in time; ending the test process\n", what);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
}

namespace {

// [watchdog thread]
DWORD WINAPI wh_watchdog_main(void *argument)
{
    WhWatchdog *watchdog = (WhWatchdog *)argument;
    // Any result other than the stop event being signalled, whether a timeout or a wait failure,
    // is treated as a hang.
    if (WaitForSingleObject(watchdog->stop, watchdog->limit_ms) != WAIT_OBJECT_0)
        wh_hang(watchdog->name.c_str());
    return 0;
}

// [worker thread]
DWORD WINAPI wh_worker_main(void *argument)
{
    (*(const std::function<void()> *)argument)();
    return 0;
}

// [host GUI thread]
BOOL CALLBACK wh_collect_child(HWND window, LPARAM context)
{
    // Names longer than 63 characters are cut short, and a failed lookup leaves the empty string
    // in the list.
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    ((std::vector<std::string> *)context)->push_back(name);
    // Returning TRUE keeps the enumeration going, and EnumChildWindows also visits the children of
    // children, so every descendant is collected.
    return TRUE;
}

} // namespace

// ---- Text and files ------------------------------------------------------------------------------

std::wstring wh_wide(const std::string &utf8)
{
    // With length -1 the size includes the terminating null, so "ab" gives 3. On failure the size
    // is 0, and a one-character buffer keeps &wide[0] valid before the resize below leaves an
    // empty string.
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide((size_t)(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], size);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string wh_utf8(const std::wstring &wide)
{
    // Mirrors wh_wide: the counted null is allocated, then removed by the resize.
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text((size_t)(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &text[0], size, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

bool wh_make_folders(const std::wstring &path)
{
    // The search starts at index 3 so a drive root such as "C:\" is never created. For "C:\a\b\c"
    // this creates "C:\a" and then "C:\a\b". Errors on these steps are ignored; only the final
    // folder decides the result.
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool wh_copy_file(const std::wstring &from, const std::wstring &to)
{
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

bool wh_write_file(const std::wstring &path, const std::string &bytes)
{
    size_t folder_end = path.rfind(L'\\');
    // A path with no backslash skips folder creation entirely.
    if (folder_end != std::wstring::npos && !wh_make_folders(path.substr(0, folder_end)))
        return false;
    // CREATE_ALWAYS truncates any existing file, and a share mode of 0 keeps others from opening
    // it while it is written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    // Success needs the whole buffer to be written in a single call, not just a successful
    // WriteFile.
    return ok && written == bytes.size();
}

std::wstring wh_news_app_data(const char *folder_name, const std::string &news)
{
    // The scratch folder is wiped and recreated, so each call starts with only the news file in
    // it.
    std::wstring app_data = wh_scratch_folder(wh_wide(folder_name).c_str());
    if (!wh_write_file(app_data + L"\\Vantle.AUDIO\\kuvra-news", news))
        return L"";
    // APPDATA changes only after the file exists. On failure the result is empty and the
    // environment is left as it was.
    SetEnvironmentVariableW(L"APPDATA", app_data.c_str());
    return app_data;
}

bool wh_copy_folder_files(const std::wstring &from, const std::wstring &to)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((from + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            ok = wh_copy_file(from + L"\\" + found.cFileName, to + L"\\" + found.cFileName) && ok;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return ok;
}

void wh_remove_tree(const std::wstring &path)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Skipping these entries stops the recursion from walking back into the folder itself
            // or its parent.
            if (name == L"." || name == L"..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                wh_remove_tree(path + L"\\" + name);
            else
                DeleteFileW((path + L"\\" + name).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Failures are ignored throughout, so a missing path or a locked file leaves things partly
    // removed without any report.
    RemoveDirectoryW(path.c_str());
}

std::wstring wh_scratch_folder(const wchar_t *name)
{
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder(temp, length);
    if (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    // With a temp path of "C:\T\", a name of "x" and process 42, this gives "C:\T\x-42".
    folder += L"\\" + std::wstring(name) + L"-" + std::to_wstring(GetCurrentProcessId());
    // Clearing the folder first removes anything left by an earlier process that had the same id.
    wh_remove_tree(folder);
    wh_make_folders(folder);
    return folder;
}

std::wstring wh_private_temp(const wchar_t *name)
{
    std::wstring folder = wh_scratch_folder(name);
    // GetTempPathW reads TMP and TEMP, so later temp lookups in this process, including
    // wh_scratch_folder, land inside this folder.
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
    return folder;
}

std::vector<std::wstring> wh_user_data_names()
{
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    // The temp path already ends in a backslash, so the pattern is appended directly. Only bare
    // names are collected, for both files and folders.
    HANDLE search = FindFirstFileW((std::wstring(temp, length) + L"zed*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::vector<std::wstring> wh_user_data_left(const std::vector<std::wstring> &before, DWORD limit_ms)
{
    std::vector<std::wstring> left;
    // The list is rebuilt on every poll, so the caller gets whatever new entries were still
    // present at the last check.
    auto settled = [&] {
        left.clear();
        for (const std::wstring &name : wh_user_data_names()) {
            if (std::find(before.begin(), before.end(), name) == before.end())
                left.push_back(name);
        }
        return left.empty();
    };
    wh_pump_until(settled, limit_ms);
    return left;
}

// ---- Threads and waits ---------------------------------------------------------------------------

bool wh_pump_until(const std::function<bool()> &done, DWORD limit_ms)
{
    // Unsigned subtraction keeps the elapsed time correct across a GetTickCount wraparound.
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        // The queue is fully drained before done() is tested, so the check sees what the
        // dispatched messages did.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        // Checking the time only after done() means done is tested at least once, even with a
        // limit of 0.
        if (GetTickCount() - start > limit_ms)
            return false;
        // Sleeps for up to 5 ms, or until new input arrives for this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

bool wh_run_beside(const std::function<void()> &work, DWORD limit_ms)
{
    // Passing &work is sound here because this function does not return while the thread runs: it
    // either waits for the thread to finish or ends the process.
    HANDLE thread = CreateThread(nullptr, 0, wh_worker_main, (void *)&work, 0, nullptr);
    if (thread == nullptr)
        return false;
    bool finished =
        wh_pump_until([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, limit_ms);
    // wh_hang does not return, so false comes back only when the thread could not be created.
    if (!finished)
        wh_hang("work beside the host thread");
    CloseHandle(thread);
    return finished;
}

void wh_watchdog_start(WhWatchdog *watchdog, const char *name, DWORD limit_ms)
{
    watchdog->name = name;
    watchdog->limit_ms = limit_ms;
    // The event is manual-reset and starts unsignalled, so SetEvent in wh_watchdog_stop releases
    // the wait for good.
    watchdog->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The thread reads the struct, so the struct must stay alive until wh_watchdog_stop.
    watchdog->thread = CreateThread(nullptr, 0, wh_watchdog_main, watchdog, 0, nullptr);
}

void wh_watchdog_stop(WhWatchdog *watchdog)
{
    // Returning early makes a repeated stop, or a stop after a failed start, do nothing.
    if (watchdog->thread == nullptr)
        return;
    SetEvent(watchdog->stop);
    // The thread still waits on the event, so it must finish before the event handle is closed.
    WaitForSingleObject(watchdog->thread, INFINITE);
    CloseHandle(watchdog->thread);
    CloseHandle(watchdog->stop);
    watchdog->thread = nullptr;
    watchdog->stop = nullptr;
}

// ---- Windows -------------------------------------------------------------------------------------

HWND wh_parent_open()
{
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = L"TorvixViewsTestParent";
    RegisterClassExW(&window_class); // a second registration fails harmlessly
    RECT frame = {0, 0, 800, 400};
    // Growing the rectangle by the frame size gives the window an 800 by 400 client area.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND parent = CreateWindowExW(0, L"TorvixViewsTestParent", L"host", WS_OVERLAPPEDWINDOW, 0, 0,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                  nullptr, nullptr, nullptr);
    if (parent != nullptr)
        ShowWindow(parent, SW_SHOW);
    return parent;
}

void wh_parent_close(HWND parent)
{
    // The IsWindow check lets this be called after the window is already gone.
    if (parent != nullptr && IsWindow(parent))
        DestroyWindow(parent);
}

std::vector<std::string> wh_child_classes(HWND parent)
{
    std::vector<std::string> names;
    EnumChildWindows(parent, wh_collect_child, (LPARAM)&names);
    return names;
}

bool wh_class_registered(const std::string &name)
{
    WNDCLASSEXA info = {};
    info.cbSize = sizeof info;
    return GetClassInfoExA(nullptr, name.c_str(), &info) != 0;
}

int wh_thread_count()
{
    // The snapshot lists threads from every process, so only those owned by this one are counted.
    // A result of -1 means the snapshot failed.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    CloseHandle(snapshot);
    return count;
}

// ---- The WebView2 test double --------------------------------------------------------------------

bool wh_double_bind(Wv2Double *api, const std::wstring &path)
{
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr)
        return false;
    BOOL bound = wv2d_bind_module(module, api);
    FreeLibrary(module);
    return bound != FALSE;
}

std::vector<std::string> wh_posted(Wv2Double *api, int from)
{
    std::vector<std::string> texts;
    // The count is read once, so texts posted during the loop are left out. A from at or past the
    // count gives an empty list.
    for (int i = from, count = api->posted_count(); i < count; ++i) {
        char text[2048] = "";
        api->posted_utf8(i, text, sizeof text);
        texts.push_back(text);
    }
    return texts;
}

std::vector<WhUpdate> wh_updates(Wv2Double *api, int from)
{
    std::vector<WhUpdate> updates;
    for (const std::string &text : wh_posted(api, from)) {
        unsigned index = 0, bits = 0;
        // The size check rejects short fields, because %8x also accepts fewer digits: "s " plus 8
        // digits, a space and 8 more makes 19. "s 00000003 3f800000" gives index 3 and value 1.0.
        if (text.size() == 19 && sscanf(text.c_str(), "s %8x %8x", &index, &bits) == 2) {
            float value;
            memcpy(&value, &bits, sizeof value);
            updates.push_back({index, value});
        }
    }
    return updates;
}

std::ostream &operator<<(std::ostream &out, const WhUpdate &update)
{
    return out << "s(" << update.index << ", " << update.value << ")";
}

HRESULT wh_page_says(Wv2Double *api, const wchar_t *text)
{
    // If the worker thread cannot be created, the callback never runs and E_FAIL is returned.
    HRESULT result = E_FAIL;
    std::wstring copy = text;
    // The injection runs on a worker thread while this thread pumps, and the process ends if it
    // takes more than 20 seconds.
    wh_run_beside([&] { result = api->inject_message(copy.c_str()); }, 20000);
    return result;
}

std::wstring wh_gesture_text(char kind, uint32_t index, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    char text[32];
    // The index is written in unpadded hex and the value's bits padded to 8 digits: kind 'g',
    // index 10 and 0.5 give "g a 3f000000".
    snprintf(text, sizeof text, "%c %x %08x", kind, (unsigned)index, (unsigned)bits);
    return wh_wide(text);
}
