// The editor host: the UI thread that owns the editor window and the web view, the relay window
// that brings the page's gestures to the host's GUI thread, and the hand-shakes between them.
#include "editor/windows/editor_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <objbase.h>

#include "editor/windows/webview.h"

namespace {

// Several threads may wait on ack at once (the host thread and any other), so it counts every
// release instead of stopping at one: a second release must not be lost while two wait.
const LONG EDITOR_ACK_MAX = 0x7fffffff;

// What editor_create hands to the UI thread. Once the thread runs, it owns the record and frees
// it after the web view's start (editor_create may have given up waiting by then).
struct EditorStart {
    EditorHost *editor;
    HMODULE self; // a reference on our module, given back as the UI thread's very last act
    uint8_t child;
    HWND parent;
    int32_t width;
    int32_t height;
    CreateCoreWebView2EnvironmentWithOptionsFn create_environment;
    wchar_t *page_url; // malloc'd
    wchar_t reserved_file[MAX_PATH + 2];
};

// What the UI thread keeps for itself, in its own frame, for the editor's lifetime.
struct EditorUi {
    EditorHost *editor;
    HWND parent;
    uint8_t child;
    uint8_t attached; // Ready has been reached and editor_create released
    char class_name[24];
    WebView view;
};

// [any thread] A zero result of SetWindowLongPtrA is also the previous value 0, so only the
// cleared last error tells a failure.
bool editor_window_store(HWND window, EditorHost *editor)
{
    SetLastError(0);
    return SetWindowLongPtrA(window, 0, (LONG_PTR)editor) != 0 || GetLastError() == 0;
}

// [any thread] Destroys a window only while the handle still names a window of our class: a
// window that a parent took down with it may have passed its handle on.
void editor_window_destroy(HWND window, const char *class_name)
{
    char name[32];
    if (window != nullptr && GetClassNameA(window, name, sizeof name) > 0 &&
        strcmp(name, class_name) == 0) {
        DestroyWindow(window);
    }
}

// [any thread] Whether editor_destroy has given up the wrapper's callbacks.
bool editor_closing(EditorHost *editor)
{
    return WaitForSingleObject(editor->closing, 0) == WAIT_OBJECT_0;
}

// [any thread] Posts a request to the editor window. A failed UI thread leaves window null, and
// a post to null would land in the caller's own queue, where nobody serves it.
bool editor_post(EditorHost *editor, UINT message, WPARAM wparam, LPARAM lparam)
{
    HWND window = editor->window;
    return window != nullptr && PostMessageA(window, message, wparam, lparam);
}

// ---- Waits ---------------------------------------------------------------------------------------

// [host GUI thread] Runs the messages other threads send to the host's windows (SetParent and
// DestroyWindow on the UI thread send some) and the page gestures waiting for the relay window.
void editor_serve_relay(EditorHost *editor)
{
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    while (editor->relay_window != nullptr &&
           PeekMessageA(&msg, editor->relay_window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// [any thread] What is left of limit_ms since start; 0 once it has passed.
DWORD editor_remaining(DWORD start, DWORD limit_ms)
{
    DWORD elapsed = GetTickCount() - start;
    return elapsed < limit_ms ? limit_ms - elapsed : 0;
}

// [host GUI thread] Waits at most limit_ms for done, or for the UI thread's end, while serving
// what the UI thread may need from this thread meanwhile; a plain wait would deadlock at the
// first gesture posted or the first window message sent to the host's window. True when done
// was signalled or the UI thread has ended.
bool editor_host_wait(EditorHost *editor, HANDLE done, DWORD limit_ms)
{
    HANDLE handles[2] = {done, editor->ui_thread};
    DWORD count = done == editor->ui_thread ? 1 : 2;
    DWORD start = GetTickCount();
    for (;;) {
        editor_serve_relay(editor);
        DWORD result =
            MsgWaitForMultipleObjects(count, handles, FALSE, editor_remaining(start, limit_ms),
                                      QS_SENDMESSAGE | QS_POSTMESSAGE);
        if (result != WAIT_OBJECT_0 + count) {
            return result < WAIT_OBJECT_0 + count;
        }
    }
}

// [editor UI thread] Waits for the host thread while running the messages it sends to the
// editor window (a host resizing the window inside a gesture callback sends some). Ends without
// done when the editor closes: a host inside a gesture callback, or one that gave up on this
// thread, may never serve what it waits for. True when done was signalled.
bool editor_ui_wait(EditorHost *editor, HANDLE done)
{
    HANDLE handles[2] = {done, editor->closing};
    for (;;) {
        DWORD result = MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, QS_SENDMESSAGE);
        if (result != WAIT_OBJECT_0 + 2) {
            return result == WAIT_OBJECT_0;
        }
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// [any thread but the UI thread] Waits at most limit_ms until the UI thread has served a request,
// or has ended; true unless the time ran out.
bool editor_wait(EditorHost *editor, HANDLE done, DWORD limit_ms)
{
    if (GetCurrentThreadId() == editor->host_thread_id) {
        return editor_host_wait(editor, done, limit_ms);
    }
    HANDLE handles[2] = {done, editor->ui_thread};
    DWORD count = done == editor->ui_thread ? 1 : 2;
    return WaitForMultipleObjects(count, handles, FALSE, limit_ms) < WAIT_OBJECT_0 + count;
}

// [any thread] Takes one of the acks still owed to waiters that gave up; false when none is.
bool editor_take_owed(EditorHost *editor)
{
    LONG owed = editor->owed;
    while (owed > 0) {
        LONG seen = InterlockedCompareExchange(&editor->owed, owed - 1, owed);
        if (seen == owed) {
            return true;
        }
        owed = seen;
    }
    return false;
}

// [any thread but the UI thread] Waits a bounded time for the request just posted to be served.
// The acks of earlier requests whose waiters gave up come first (the queue keeps the order) and
// are absorbed on the way; when the time runs out, this request's ack is owed in turn.
void editor_await_ack(EditorHost *editor)
{
    DWORD start = GetTickCount();
    for (;;) {
        DWORD left = editor_remaining(start, EDITOR_REQUEST_LIMIT_MS);
        if (left == 0 || !editor_wait(editor, editor->ack, left)) {
            InterlockedIncrement(&editor->owed);
            return;
        }
        if (WaitForSingleObject(editor->ui_thread, 0) == WAIT_OBJECT_0 ||
            !editor_take_owed(editor)) {
            return;
        }
    }
}

// [any thread but the UI thread] After a post: waits for it, unless the UI thread is still behind
// on requests whose waiters gave up; then its ack is owed too and the caller goes on at once.
void editor_await_request(EditorHost *editor)
{
    // The acks the UI thread has released since it fell behind settle what is owed.
    while (editor->owed > 0 && WaitForSingleObject(editor->ack, 0) == WAIT_OBJECT_0) {
        editor_take_owed(editor);
    }
    if (editor->owed > 0) {
        InterlockedIncrement(&editor->owed);
        return;
    }
    editor_await_ack(editor);
}

// ---- Gestures: UI thread to host thread ------------------------------------------------------------

// [editor UI thread]
void editor_apply(EditorHost *editor, uint32_t index, float value)
{
    if (index < editor->count) {
        editor->values[index] = value;
        page_send_update(editor, index, value);
    }
}

// [editor UI thread] Hands one gesture to the host thread and waits until its module callback
// has returned, applying the updates the callback hands back on the way.
void editor_forward(EditorHost *editor, UINT message, uint32_t index, float value)
{
    if (editor_closing(editor) ||
        !PostMessageA(editor->relay_window, message, index, (LPARAM)editor_bits(value))) {
        return;
    }
    if (!editor_ui_wait(editor, editor->relay_sem)) {
        return;
    }
    while (editor->in_gesture) {
        editor_apply(editor, editor->handoff_index, editor->handoff_value);
        ReleaseSemaphore(editor->handoff_ack, 1, nullptr);
        if (!editor_ui_wait(editor, editor->relay_sem)) {
            return;
        }
    }
}

// [editor UI thread]
void forward_begin_edit(void *user_data, uint32_t index, float value)
{
    editor_forward((EditorHost *)user_data, EDITOR_MSG_BEGIN, index, value);
}

// [editor UI thread]
void forward_edit(void *user_data, uint32_t index, float value)
{
    editor_forward((EditorHost *)user_data, EDITOR_MSG_EDIT, index, value);
}

// [editor UI thread]
void forward_end_edit(void *user_data, uint32_t index, float value)
{
    editor_forward((EditorHost *)user_data, EDITOR_MSG_END, index, value);
}

void editor_finish(EditorHost *editor);

// [host GUI thread] Runs the module callback of one page gesture; none once the editor closes,
// since the wrapper may have gone with it.
void editor_run_gesture(EditorHost *editor, UINT message, WPARAM wparam, LPARAM lparam)
{
    void (*callback)(void *, uint32_t, float) = editor->callbacks.end_edit;
    if (message == EDITOR_MSG_BEGIN) {
        callback = editor->callbacks.begin_edit;
    } else if (message == EDITOR_MSG_EDIT) {
        callback = editor->callbacks.edit;
    }
    if (callback == nullptr || editor_closing(editor)) {
        return;
    }
    editor->in_gesture = 1;
    callback(editor->callbacks.user_data, (uint32_t)wparam, editor_value((uint32_t)lparam));
    editor->in_gesture = 0;
}

// [host GUI thread] One page gesture; an editor_destroy called inside it takes effect here,
// once the callback has returned (or later, when a wait of ours is under way around it).
LRESULT CALLBACK relay_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    EditorHost *editor = (EditorHost *)GetWindowLongPtrA(window, 0);
    if (editor == nullptr || message < EDITOR_MSG_BEGIN || message > EDITOR_MSG_END) {
        return DefWindowProcA(window, message, wparam, lparam);
    }
    editor_run_gesture(editor, message, wparam, lparam);
    ReleaseSemaphore(editor->relay_sem, 1, nullptr);
    if (editor->end_pending && editor->host_waits == 0) {
        editor_finish(editor);
    }
    return 0;
}

// ---- The UI thread ---------------------------------------------------------------------------------

// [editor UI thread]
LRESULT CALLBACK editor_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    EditorHost *editor = (EditorHost *)GetWindowLongPtrA(window, 0);
    if (editor == nullptr) {
        return DefWindowProcA(window, message, wparam, lparam);
    }
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    case WM_SETFOCUS:
        if (editor->controller != nullptr) {
            webview_focus(editor->controller);
        }
        break;
    case WM_SIZE:
        if (editor->controller != nullptr) {
            webview_fit(editor->controller, window);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// [editor UI thread] Registers the editor class and creates the editor window, hidden and
// without frame in child mode, an ordinary window shown at once otherwise.
bool editor_window_open(EditorUi *ui, const EditorStart *start)
{
    EditorHost *editor = ui->editor;
    snprintf(ui->class_name, sizeof ui->class_name, "c%llX", (unsigned long long)(uintptr_t)editor);
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = editor_window_proc;
    window_class.cbWndExtra = sizeof(EditorHost *);
    window_class.hCursor = (HCURSOR)LoadImageA(nullptr, MAKEINTRESOURCEA(32512), IMAGE_CURSOR, 0, 0,
                                               LR_SHARED | LR_DEFAULTSIZE);
    window_class.lpszClassName = ui->class_name;
    if (RegisterClassExA(&window_class) == 0) {
        ui->class_name[0] = '\0';
        return false;
    }
    DWORD ex_style = ui->child ? WS_EX_NOACTIVATE : 0;
    DWORD style = ui->child ? 0 : WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    editor->window = CreateWindowExA(ex_style, ui->class_name, nullptr, style, 0, 0, start->width,
                                     start->height, nullptr, nullptr, nullptr, nullptr);
    if (editor->window == nullptr) {
        return false;
    }
    if (ui->child) {
        // A new top-level window gets a caption and border from the system; a child has none.
        SetLastError(0);
        if (SetWindowLongPtrA(editor->window, GWL_STYLE, 0) == 0 && GetLastError() != 0) {
            return false;
        }
    }
    return editor_window_store(editor->window, editor);
}

// [editor UI thread] Takes the editor window down (if nobody else did) and its class.
void editor_window_close(EditorUi *ui)
{
    if (ui->class_name[0] != '\0') {
        editor_window_destroy(ui->editor->window, ui->class_name);
        UnregisterClassA(ui->class_name, nullptr);
    }
}

// [editor UI thread] Requests served after the web view closed still release their waiters, and
// the copies of module texts still queued are freed.
void editor_ui_drain(EditorHost *editor)
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, EDITOR_MSG_SET, EDITOR_MSG_SEND, PM_REMOVE)) {
        if (msg.hwnd != editor->window) {
            continue;
        }
        if (msg.message == EDITOR_MSG_SEND) {
            free((void *)msg.lParam);
        }
        if (msg.message == EDITOR_MSG_SET || msg.wParam == 0) {
            ReleaseSemaphore(editor->ack, 1, nullptr);
        }
    }
}

// [editor UI thread] Ends the editor: the web view, its folder, the window, COM. A failure
// leaves window null for editor_create; the orderly end keeps the old handle.
void editor_ui_teardown(EditorUi *ui, bool failed)
{
    EditorHost *editor = ui->editor;
    // Before the web view goes: a drag cut off by the close must not leave the host's gesture
    // open, with the parameter touched and automation writes ignored.
    page_end_editor_gestures(editor);
    webview_close(editor);
    webview_teardown(&ui->view);
    if (failed) {
        CoUninitialize();
    }
    editor_ui_drain(editor);
    editor_window_close(ui);
    editor_ui_drain(editor); // whatever was posted until the window went
    if (!failed) {
        CoUninitialize();
    } else {
        editor->window = nullptr;
    }
    ReleaseSemaphore(editor->ack, 1, nullptr);
}

// [editor UI thread] Ready: the web view is up; the window joins the host's and editor_create
// returns. False when the web view failed or the window cannot be placed.
bool editor_ui_attach(EditorUi *ui, WPARAM ready)
{
    EditorHost *editor = ui->editor;
    if (ui->attached) {
        return true;
    }
    // An editor_create that gave up waiting has asked for the end already.
    if (ready == 0 || editor->controller == nullptr || editor_closing(editor)) {
        return false;
    }
    if (ui->child) {
        SetLastError(0);
        if (SetParent(editor->window, ui->parent) == nullptr && GetLastError() != 0) {
            return false;
        }
    }
    if (!SetWindowPos(editor->window, nullptr, 0, 0, 0, 0,
                      SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED) ||
        webview_show(editor->controller) != 0) {
        return false;
    }
    // Shown before editor_create returns, so the caller never sees a hidden editor.
    ShowWindow(editor->window, SW_SHOW);
    ui->attached = 1;
    ReleaseSemaphore(editor->ack, 1, nullptr);
    return true;
}

// [editor UI thread] Serves one of the editor's own requests; false when the loop ends.
bool editor_ui_serve(EditorUi *ui, const MSG *msg)
{
    EditorHost *editor = ui->editor;
    switch (msg->message) {
    case EDITOR_MSG_READY:
        if (!editor_ui_attach(ui, msg->wParam)) {
            editor_ui_teardown(ui, true);
            return false;
        }
        return true;
    case EDITOR_MSG_QUIT:
        editor_ui_teardown(ui, false);
        return false;
    case EDITOR_MSG_SET:
        editor_apply(editor, (uint32_t)msg->wParam, editor_value((uint32_t)msg->lParam));
        ReleaseSemaphore(editor->ack, 1, nullptr);
        return true;
    case EDITOR_MSG_LEVELS:
        page_send_levels(editor, (uint32_t)msg->wParam, (uint32_t)msg->lParam);
        return true;
    default: // EDITOR_MSG_SEND; wParam 1 marks a text posted from inside a gesture, unawaited
        page_send_module_message(editor, (const char *)msg->lParam);
        free((void *)msg->lParam);
        if (msg->wParam == 0) {
            ReleaseSemaphore(editor->ack, 1, nullptr);
        }
        return true;
    }
}

// [editor UI thread] The editor's message loop, until it tears down.
void editor_ui_loop(EditorUi *ui)
{
    EditorHost *editor = ui->editor;
    MSG msg;
    for (;;) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            editor_ui_teardown(ui, got == -1);
            return;
        }
        // Only requests posted to the editor window count as ours: a web view runtime is free to
        // use the same numbers on windows of its own.
        bool own = msg.hwnd == editor->window &&
                   ((msg.message >= EDITOR_MSG_READY && msg.message <= EDITOR_MSG_SEND) ||
                    msg.message == EDITOR_MSG_LEVELS);
        if (!own) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else if (!editor_ui_serve(ui, &msg)) {
            return;
        }
    }
}

// [editor UI thread] A start that failed before the loop: undo what was built and say so.
void editor_ui_abandon(EditorUi *ui, bool com_started)
{
    webview_teardown(&ui->view);
    if (com_started) {
        CoUninitialize();
    }
    editor_window_close(ui);
    ui->editor->window = nullptr;
    ReleaseSemaphore(ui->editor->ack, 1, nullptr);
}

// [editor UI thread] Window, COM, web view, then the loop; frees the start record on the way.
void editor_ui_run(EditorStart *start)
{
    EditorUi ui = {};
    ui.editor = start->editor;
    ui.parent = start->parent;
    ui.child = start->child;
    EditorHost *editor = ui.editor;
    editor->ui_thread_id = GetCurrentThreadId();
    editor->controller = nullptr;
    bool opened = editor_window_open(&ui, start);
    bool com =
        opened &&
        SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    bool started = com && webview_start(&ui.view, editor, start->create_environment,
                                        start->page_url, start->reserved_file) == 0;
    free(start->page_url);
    free(start);
    if (!started) {
        editor_ui_abandon(&ui, com);
        return;
    }
    editor_ui_loop(&ui);
}

// [host GUI thread or editor UI thread] Drops one hold on the record; the last frees it, with
// everything the host thread did not already take down.
void editor_release(EditorHost *editor)
{
    if (InterlockedDecrement(&editor->refs) != 0) {
        return;
    }
    free(editor->values);
    free(editor->open_gestures);
    HANDLE handles[] = {editor->relay_sem, editor->handoff_ack, editor->ack, editor->closing,
                        editor->ui_thread};
    for (HANDLE handle : handles) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    if (editor->loader != nullptr) {
        FreeLibrary(editor->loader);
    }
    free(editor);
}

// [editor UI thread] The thread procedure. Its last act gives back the reference on our module
// that editor_create took for it, so the module stays loaded until no code of it runs here.
DWORD WINAPI editor_ui_thread(void *argument)
{
    EditorStart *start = (EditorStart *)argument;
    EditorHost *editor = start->editor;
    HMODULE self = start->self;
    editor_ui_run(start);
    editor_release(editor);
    FreeLibraryAndExitThread(self, 0);
    return 0;
}

// ---- Creation and release on the host thread ----------------------------------------------------------

// [host GUI thread] The record with its callbacks, mirror and semaphores; null on any failure.
EditorHost *editor_host_new(const EditorCallbacks *callbacks, const EditorHook *hook, size_t count)
{
    EditorHost *editor = (EditorHost *)calloc(1, sizeof(EditorHost));
    if (editor == nullptr) {
        return nullptr;
    }
    editor->refs = 1;
    editor->host_thread_id = GetCurrentThreadId();
    editor->callbacks = *callbacks;
    editor->forward = *callbacks;
    editor->forward.user_data = editor;
    editor->forward.begin_edit = forward_begin_edit;
    editor->forward.edit = forward_edit;
    editor->forward.end_edit = forward_end_edit;
    editor->hook = hook != nullptr ? *hook : nullptr;
    editor->count = count;
    // Zero-filled: the page may ask for every value before the module has set any.
    editor->values = (float *)calloc(count > 0 ? count : 1, sizeof(float));
    editor->open_gestures = (uint8_t *)calloc(count > 0 ? count : 1, 1);
    editor->ack = CreateSemaphoreA(nullptr, 0, EDITOR_ACK_MAX, nullptr);
    editor->relay_sem = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    editor->handoff_ack = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    editor->closing = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return editor;
}

// [host GUI thread] The relay window and its class go; only this thread may destroy them.
void editor_relay_close(EditorHost *editor)
{
    if (editor->relay_class[0] != '\0') {
        editor_window_destroy(editor->relay_window, editor->relay_class);
        UnregisterClassA(editor->relay_class, nullptr);
        editor->relay_class[0] = '\0';
    }
    editor->relay_window = nullptr;
}

// [host GUI thread] Reserves a unique name for the web view's user data folder: the system
// creates the file "zed<hex>.tmp" and the folder will be "zed<hex>".
bool editor_reserve_folder(wchar_t path[MAX_PATH + 2])
{
    DWORD length = GetTempPathW(MAX_PATH + 2, path);
    if (length == 0 || length > MAX_PATH) {
        path[0] = L'\0';
        return false;
    }
    if (GetTempFileNameW(path, L"zedo", 0, path) == 0) {
        path[0] = L'\0';
        return false;
    }
    return true;
}

// [host GUI thread] The hidden window that runs page gestures on this thread. Message-only: a
// child of the host's window would go with it, and a gesture queued there with it, while the UI
// thread waits for that gesture's end.
bool editor_relay_open(EditorHost *editor)
{
    snprintf(editor->relay_class, sizeof editor->relay_class, "d%llX",
             (unsigned long long)(uintptr_t)editor);
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = relay_window_proc;
    window_class.cbWndExtra = sizeof(EditorHost *);
    window_class.lpszClassName = editor->relay_class;
    if (RegisterClassExA(&window_class) == 0) {
        editor->relay_class[0] = '\0';
        return false;
    }
    editor->relay_window = CreateWindowExA(0, editor->relay_class, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                           nullptr, nullptr, nullptr);
    return editor->relay_window != nullptr && editor_window_store(editor->relay_window, editor);
}

// [host GUI thread] Lets go of the wrapper's callbacks and asks the UI thread to end.
void editor_request_end(EditorHost *editor)
{
    SetEvent(editor->closing);
    editor_post(editor, EDITOR_MSG_QUIT, 0, 0);
}

// [host GUI thread] Starts the UI thread, which takes start and a hold on the record, and waits a
// bounded time until the web view is ready or has failed; on failure also until the thread has
// ended, so nothing of it outlives editor_create. A thread that does not answer in time is asked
// to end and left to free what it holds.
bool editor_ui_start(EditorHost *editor, EditorStart *start, bool *taken)
{
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            (LPCWSTR)(void *)editor_ui_thread, &start->self)) {
        return false;
    }
    editor->refs = 2;
    editor->ui_thread = CreateThread(nullptr, 0, editor_ui_thread, start, 0, nullptr);
    if (editor->ui_thread == nullptr) {
        editor->refs = 1;
        FreeLibrary(start->self);
        return false;
    }
    *taken = true;
    if (editor_host_wait(editor, editor->ack, EDITOR_START_LIMIT_MS) && editor->window != nullptr &&
        WaitForSingleObject(editor->ui_thread, 0) == WAIT_TIMEOUT) {
        return true;
    }
    editor_request_end(editor);
    editor_host_wait(editor, editor->ui_thread, EDITOR_END_LIMIT_MS);
    return false;
}

// [host GUI thread] What editor_create builds before the UI thread starts; false on failure,
// with start still the caller's.
bool editor_prepare(EditorHost *editor, EditorStart *start, wchar_t reserved[MAX_PATH + 2])
{
    if (editor->values == nullptr || editor->open_gestures == nullptr || editor->ack == nullptr ||
        editor->relay_sem == nullptr || editor->handoff_ack == nullptr ||
        editor->closing == nullptr || !editor_reserve_folder(reserved)) {
        return false;
    }
    memcpy(start->reserved_file, reserved, sizeof start->reserved_file);
    return editor_relay_open(editor);
}

// [host GUI thread] The end of editor_destroy: a bounded wait for the UI thread, still running
// the gestures it forwards meanwhile, then the host thread's share goes.
void editor_finish(EditorHost *editor)
{
    editor->end_pending = 0;
    editor_host_wait(editor, editor->ui_thread, EDITOR_END_LIMIT_MS);
    SetEvent(editor->closing);
    editor_relay_close(editor);
    editor_release(editor);
}

// [host GUI thread] Brackets a public call's waits: an editor_destroy made by a gesture callback
// run inside them takes effect only once the outermost has returned.
void editor_host_enter(EditorHost *editor)
{
    ++editor->host_waits;
}

void editor_host_leave(EditorHost *editor)
{
    --editor->host_waits;
    if (editor->end_pending && editor->host_waits == 0) {
        editor_finish(editor);
    }
}

} // namespace

// [host GUI thread]
EditorHost *editor_create(bool child, void *parent, const EditorCallbacks *callbacks,
                          const EditorHook *hook, int32_t width, int32_t height, size_t count)
{
    if (callbacks == nullptr || callbacks->module_dir == nullptr ||
        callbacks->resources_dir == nullptr) {
        return nullptr;
    }
    EditorStart *start = (EditorStart *)calloc(1, sizeof(EditorStart));
    HMODULE loader = start != nullptr
                         ? webview_load_loader(callbacks->module_dir(callbacks->user_data),
                                               &start->create_environment)
                         : nullptr;
    wchar_t *page_url = loader != nullptr
                            ? webview_page_url(callbacks->resources_dir(callbacks->user_data))
                            : nullptr;
    EditorHost *editor = page_url != nullptr ? editor_host_new(callbacks, hook, count) : nullptr;
    if (editor == nullptr) {
        free(page_url);
        free(start);
        if (loader != nullptr) {
            FreeLibrary(loader);
        }
        return nullptr;
    }
    editor->loader = loader;
    start->editor = editor;
    start->child = (uint8_t)child;
    start->parent = (HWND)parent;
    start->width = width;
    start->height = height;
    start->page_url = page_url;
    wchar_t reserved[MAX_PATH + 2] = L"";
    bool taken = false; // by the UI thread, which then frees start whatever the outcome
    bool ready = editor_prepare(editor, start, reserved) && editor_ui_start(editor, start, &taken);
    if (!taken) {
        free(page_url);
        free(start);
    }
    if (reserved[0] != L'\0') {
        DeleteFileW(reserved);
    }
    if (!ready) {
        editor_relay_close(editor);
        editor_release(editor);
        return nullptr;
    }
    return editor;
}

// [host GUI thread, never the UI thread]
void editor_destroy(EditorHost *editor)
{
    // A host may call it again from a gesture callback that runs while the first call waits.
    if (editor == nullptr || editor->destroyed) {
        return;
    }
    editor->destroyed = 1;
    if (GetCurrentThreadId() == editor->host_thread_id &&
        (editor->in_gesture || editor->host_waits > 0)) {
        // Inside a gesture callback the UI thread waits for that callback: ending here would
        // deadlock, and the wrapper's record goes once this returns.
        editor->end_pending = 1;
        editor_request_end(editor);
        return;
    }
    editor_post(editor, EDITOR_MSG_QUIT, 0, 0);
    editor_finish(editor);
}

// [any thread]
void editor_set_parameter(EditorHost *editor, uint32_t index, float value)
{
    if (editor == nullptr || index >= editor->count) {
        return;
    }
    DWORD self = GetCurrentThreadId();
    if (self == editor->ui_thread_id) {
        editor_apply(editor, index, value);
        return;
    }
    bool host = self == editor->host_thread_id;
    if (host) {
        editor_host_enter(editor);
        editor_serve_relay(editor);
    }
    if (host && editor->in_gesture) {
        // The UI thread waits on relay_sem inside the gesture: a post would never be served.
        if (!editor_closing(editor)) {
            editor->handoff_index = index;
            editor->handoff_value = value;
            ReleaseSemaphore(editor->relay_sem, 1, nullptr);
            editor_host_wait(editor, editor->handoff_ack, EDITOR_REQUEST_LIMIT_MS);
        }
    } else if (!editor_closing(editor) &&
               editor_post(editor, EDITOR_MSG_SET, index, (LPARAM)editor_bits(value))) {
        editor_await_request(editor);
    }
    if (host) {
        editor_host_leave(editor);
    }
}

// [host GUI thread] Posted and never awaited: a meter update that finds the editor closing is
// simply lost, and the next one replaces it anyway.
void editor_set_levels(EditorHost *editor, float input_db, float output_db)
{
    if (editor == nullptr || editor_closing(editor)) {
        return;
    }
    editor_post(editor, EDITOR_MSG_LEVELS, (WPARAM)editor_bits(input_db),
                (LPARAM)editor_bits(output_db));
}

// [any thread] The UI thread gets its own copy: with several waiters an ack may wake this caller
// before its own text was sent, inside a gesture nobody waits at all, and a waiter may give up.
void editor_send_message(EditorHost *editor, const char *text)
{
    if (editor == nullptr || text == nullptr) {
        return;
    }
    DWORD self = GetCurrentThreadId();
    if (self == editor->ui_thread_id) {
        page_send_module_message(editor, text);
        return;
    }
    bool host = self == editor->host_thread_id;
    if (host) {
        editor_host_enter(editor);
        editor_serve_relay(editor);
    }
    size_t size = strlen(text) + 1;
    char *copy = editor_closing(editor) ? nullptr : (char *)malloc(size);
    WPARAM unawaited = host && editor->in_gesture ? 1 : 0;
    if (copy != nullptr) {
        memcpy(copy, text, size);
        if (!editor_post(editor, EDITOR_MSG_SEND, unawaited, (LPARAM)copy)) {
            free(copy);
        } else if (unawaited == 0) {
            editor_await_request(editor);
        }
    }
    if (host) {
        editor_host_leave(editor);
    }
}

// [host GUI thread] The UI thread serves its own messages; nothing is left to do here.
void editor_idle(EditorHost *editor)
{
    (void)editor;
}

// [any thread]
void *editor_user_data(const EditorHost *editor)
{
    return editor != nullptr ? editor->callbacks.user_data : nullptr;
}

// [host GUI thread]
uintptr_t editor_window(const EditorHost *editor)
{
    return editor != nullptr ? (uintptr_t)editor->window : 0;
}

// [host GUI thread] The host's run loop has nothing to watch on Windows: the UI thread serves
// the page.
int editor_fd(const EditorHost *editor)
{
    (void)editor;
    return -1;
}

// [host GUI thread] The window procedure fits the web view to the new client area.
void editor_resize(EditorHost *editor, int32_t width, int32_t height)
{
    if (editor != nullptr && width > 0 && height > 0) {
        SetWindowPos(editor->window, nullptr, 0, 0, width, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}
