// What the editor host tests add to tests/vst3/window_host.h (the bounded pump, the watchdog,
// text conversion): workers joined with a limit, a parent window that notes the children
// created in it, and a module record standing in for a plug-in wrapper.
//
// Every wait here has a limit. A hang inside the editor (which waits without one) ends the whole
// process through the watchdog, with a message naming the test, rather than stalling the run.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/windows/editor_host.h"
#include "tests/vst3/window_host.h"

// A thread running one piece of work.
struct TestWorker {
    std::function<void()> work;
    HANDLE thread;
};

// [any thread]
void test_worker_start(TestWorker *worker, std::function<void()> work);

// [host GUI thread] Waits for the worker while pumping; a worker still running after limit_ms
// is a hang and ends the process.
void test_worker_join(TestWorker *worker, DWORD limit_ms);

// A plug-in host's window: it notes the class of every child window created in it (the relay
// window in child mode).
struct TestParent {
    HWND window;
    std::vector<std::string> child_classes;
};

// [host GUI thread] An overlapped window with an 800 x 400 client area; false on failure.
bool test_parent_open(TestParent *parent);

// [host GUI thread]
void test_parent_close(TestParent *parent);

// One gesture as the module saw it.
struct TestGesture {
    char kind; // 'b', 's' or 'e'
    uint32_t index;
    float value;
    DWORD thread;
};

// The module side of one editor: what a wrapper's callbacks would answer and record.
struct TestModule {
    std::string module_dir; // UTF-8
    std::string resources_dir;
    EditorHost *editor;
    std::vector<TestGesture> gestures;
    std::vector<float> reflect;     // values begin_edit reports back with editor_set_parameter
    std::string message_in_gesture; // sent by begin_edit after reflecting, when not empty
    // For the hook: the request the UI thread waits to see queued before forwarding a gesture.
    UINT await_message;
    HANDLE hook_entered;
    int hook_calls;
    // The gesture step ('b', 's' or 'e') whose callback closes the editor, as a host removing
    // the view from inside performEdit would; 0 for none.
    char destroy_in;
    // For the hook's "stall": the UI thread stays in the hook until this is set (at most 30 s).
    HANDLE stall_release;
};

// [host GUI thread] The callbacks record pointing at module.
EditorCallbacks test_module_callbacks(TestModule *module);

// [editor UI thread] The hook the tests install: "gesture-after" waits until module->await_message
// is queued for the editor window, then forwards a page gesture (begin_edit 0, 50.0); "set"
// calls editor_set_parameter(4, 12.5) on the UI thread; "stall" sets hook_entered and keeps the
// UI thread until stall_release is set, as a request stuck on a lock would.
void test_module_hook(EditorHost *editor, const char *text);

// [host GUI thread] Notes the class of every window this thread creates, until the watch stops;
// one watch at a time.
void test_window_watch_start(std::vector<std::string> *classes);
void test_window_watch_stop();

// [any thread] Whether a window class of that name is registered in this process.
bool test_class_exists(const std::string &name);

// [any thread] Threads of this process.
int test_thread_count();

// [any thread] Whether the thread with that id has ended.
bool test_thread_ended(DWORD id);

// [any thread] Names in the temporary folder that begin with "zed".
std::vector<std::wstring> test_reserved_names();

// [any thread] The temporary folder, with its trailing backslash.
std::wstring test_temp_folder();
