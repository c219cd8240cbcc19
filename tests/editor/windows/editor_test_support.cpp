// Bounded waits, workers, watchdog, parent window and the stand-in module of the editor tests.
#include "editor_test_support.h"

#include <stdio.h>
#include <string.h>

#include <tlhelp32.h>

namespace {

// [any thread]
DWORD WINAPI worker_main(void *argument)
{
    ((TestWorker *)argument)->work();
    return 0;
}

// [host GUI thread]
LRESULT CALLBACK parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    TestParent *parent = (TestParent *)GetWindowLongPtrW(window, GWLP_USERDATA);
    if (parent != nullptr && message == WM_PARENTNOTIFY && LOWORD(wparam) == WM_CREATE) {
        char name[64] = "";
        GetClassNameA((HWND)lparam, name, sizeof name);
        parent->child_classes.push_back(name);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// [any thread]
TestModule *module_of(void *user_data)
{
    return (TestModule *)user_data;
}

// [any thread]
const char *module_dir(void *user_data)
{
    return module_of(user_data)->module_dir.c_str();
}

// [any thread]
const char *resources_dir(void *user_data)
{
    return module_of(user_data)->resources_dir.c_str();
}

// [host GUI thread] Notes the gesture; closes the editor from inside it when the test asks.
void record(void *user_data, char kind, uint32_t index, float value)
{
    TestModule *module = module_of(user_data);
    module->gestures.push_back({kind, index, value, GetCurrentThreadId()});
    if (module->destroy_in == kind && module->editor != nullptr) {
        EditorHost *editor = module->editor;
        module->editor = nullptr;
        editor_destroy(editor);
    }
}

std::vector<std::string> *watched_classes;
HHOOK watch_hook;

// [host GUI thread]
LRESULT CALLBACK watch_proc(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_CREATEWND && watched_classes != nullptr) {
        char name[64] = "";
        GetClassNameA((HWND)wparam, name, sizeof name);
        watched_classes->push_back(name);
    }
    return CallNextHookEx(watch_hook, code, wparam, lparam);
}

// [host GUI thread] Reports the edit straight back, as a host reflecting it would.
void begin_edit(void *user_data, uint32_t index, float value)
{
    record(user_data, 'b', index, value);
    TestModule *module = module_of(user_data);
    for (float reflected : module->reflect) {
        editor_set_parameter(module->editor, index, reflected);
    }
    if (!module->message_in_gesture.empty()) {
        editor_send_message(module->editor, module->message_in_gesture.c_str());
    }
}

// [host GUI thread]
void edit(void *user_data, uint32_t index, float value)
{
    record(user_data, 's', index, value);
}

// [host GUI thread]
void end_edit(void *user_data, uint32_t index, float value)
{
    record(user_data, 'e', index, value);
}

} // namespace

// [any thread]
void test_worker_start(TestWorker *worker, std::function<void()> work)
{
    worker->work = std::move(work);
    worker->thread = CreateThread(nullptr, 0, worker_main, worker, 0, nullptr);
    if (worker->thread == nullptr) {
        wh_hang("starting a worker thread");
    }
}

// [host GUI thread]
void test_worker_join(TestWorker *worker, DWORD limit_ms)
{
    if (!wh_pump_until([&] { return WaitForSingleObject(worker->thread, 0) == WAIT_OBJECT_0; },
                       limit_ms)) {
        wh_hang("a worker thread");
    }
    CloseHandle(worker->thread);
    worker->thread = nullptr;
}

// [host GUI thread]
bool test_parent_open(TestParent *parent)
{
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = parent_proc;
    window_class.lpszClassName = L"TorvixTestParent";
    RegisterClassExW(&window_class); // a second registration fails harmlessly
    RECT frame = {0, 0, 800, 400};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    parent->window = CreateWindowExW(0, L"TorvixTestParent", L"host", WS_OVERLAPPEDWINDOW, 0, 0,
                                     frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                     nullptr, nullptr, nullptr);
    if (parent->window == nullptr) {
        return false;
    }
    // Left hidden: without a window manager Wine waits two seconds for every visible top-level
    // window it takes down.
    SetWindowLongPtrW(parent->window, GWLP_USERDATA, (LONG_PTR)parent);
    return true;
}

// [host GUI thread]
void test_parent_close(TestParent *parent)
{
    if (parent->window != nullptr && IsWindow(parent->window)) {
        DestroyWindow(parent->window);
    }
    parent->window = nullptr;
}

// [host GUI thread]
EditorCallbacks test_module_callbacks(TestModule *module)
{
    EditorCallbacks callbacks = {};
    callbacks.user_data = module;
    callbacks.format = "vst3";
    callbacks.module_dir = module_dir;
    callbacks.resources_dir = resources_dir;
    callbacks.begin_edit = begin_edit;
    callbacks.edit = edit;
    callbacks.end_edit = end_edit;
    return callbacks;
}

// [editor UI thread]
void test_module_hook(EditorHost *editor, const char *text)
{
    TestModule *module = module_of(editor->callbacks.user_data);
    ++module->hook_calls;
    if (strcmp(text, "set") == 0) {
        editor_set_parameter(editor, 4, 12.5f);
        return;
    }
    if (strcmp(text, "stall") == 0) {
        SetEvent(module->hook_entered);
        WaitForSingleObject(module->stall_release, 30000);
        return;
    }
    if (strcmp(text, "gesture-after") != 0) {
        return;
    }
    SetEvent(module->hook_entered);
    // The host thread posts its request and then waits on ack: the gesture must come while it
    // waits, not before it posts (when it would be served on the way in).
    DWORD start = GetTickCount();
    MSG msg;
    while (!PeekMessageW(&msg, editor->window, module->await_message, module->await_message,
                         PM_NOREMOVE)) {
        if (GetTickCount() - start > 5000) {
            return;
        }
        Sleep(1);
    }
    Sleep(20); // from the post into the wait
    editor->forward.begin_edit(editor->forward.user_data, 0, 50.0f);
}

// [host GUI thread]
void test_window_watch_start(std::vector<std::string> *classes)
{
    watched_classes = classes;
    watch_hook = SetWindowsHookExA(WH_CBT, watch_proc, nullptr, GetCurrentThreadId());
}

// [host GUI thread]
void test_window_watch_stop()
{
    if (watch_hook != nullptr) {
        UnhookWindowsHookEx(watch_hook);
    }
    watch_hook = nullptr;
    watched_classes = nullptr;
}

// [any thread] Classes registered without an instance belong to the program's module.
bool test_class_exists(const std::string &name)
{
    WNDCLASSEXA info = {};
    info.cbSize = sizeof info;
    return GetClassInfoExA(nullptr, name.c_str(), &info) != 0 ||
           GetClassInfoExA(GetModuleHandleW(nullptr), name.c_str(), &info) != 0;
}

// [any thread]
int test_thread_count()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
            ++count;
        }
    }
    CloseHandle(snapshot);
    return count;
}

// [any thread]
bool test_thread_ended(DWORD id)
{
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (thread == nullptr) {
        return true;
    }
    bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// [any thread]
std::wstring test_temp_folder()
{
    wchar_t path[MAX_PATH + 2];
    DWORD length = GetTempPathW(MAX_PATH + 2, path);
    return std::wstring(path, length);
}

// [any thread]
std::vector<std::wstring> test_reserved_names()
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((test_temp_folder() + L"zed*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}
