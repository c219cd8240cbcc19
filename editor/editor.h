// The web editor: a page shown in a web view that runs on a UI thread of its own, embedded in a
// window the plug-in host supplies. The module wrappers see only what this header declares.
//
// Order of use, on the host's GUI thread: editor_create, then any number of editor_set_parameter
// (from any thread), editor_send_message and editor_idle, then editor_destroy exactly once.
// editor_create copies the callbacks record; the strings its module_dir and resources_dir
// return are UTF-8, owned by the wrapper, and read only during the call.
//
// Windows: the page runs in WebView2 on a UI thread of the editor's own; child is true with
// parent the host's HWND, or false for a top-level window. module_dir is the folder of
// WebView2Loader.dll.
//
// Linux: the page runs in a helper program (torvix-editor, beside the module in the bundle) that
// the editor starts with an argument vector and talks to over a socket; the module itself links
// no toolkit. child is true with parent the host's X11 window id cast to a pointer (or false and
// null for a top-level window of the helper's own); module_dir is the folder holding the helper,
// resources_dir the folder of index.html. Nothing of the editor ever calls the host from a thread
// of its own: gestures and module messages reach the callbacks and the hook only inside
// editor_idle, which the host calls on its GUI thread whenever editor_fd is readable (and may
// call at any other time). editor_set_parameter and editor_send_message only write to the socket.
// editor_create returns null within about 2 s when the helper cannot start (missing, not
// executable, no web engine, no X display), leaving no process or descriptor behind, and says so
// in one line on standard error; a helper that starts but never reports its window is ended
// after 4 s. A helper that dies while open ends the page's open gestures (end_edit) and leaves
// the editor inert: editor_fd keeps its number but never becomes readable again, and every call
// stays safe until editor_destroy, which asks the helper to quit, ends it after 1 s at most and
// always reaps it.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct EditorHost EditorHost;

typedef struct EditorCallbacks {
    void *user_data;                               // first argument of every callback
    const char *format;                            // "vst3", "lv2" or "clap"; carried, never read
    const char *(*module_dir)(void *user_data);    // UTF-8 folder of the loader or helper
    const char *(*resources_dir)(void *user_data); // UTF-8 folder of index.html
    // The user's gestures, always on the host's GUI thread; values are plain values.
    void (*begin_edit)(void *user_data, uint32_t index, float value);
    void (*edit)(void *user_data, uint32_t index, float value);
    void (*end_edit)(void *user_data, uint32_t index, float value);
} EditorCallbacks;

// The module message hook: a page's "m " text (without the "m "), on the editor's UI thread
// (Windows) or inside editor_idle (Linux).
typedef void (*EditorHook)(EditorHost *editor, const char *text);

// [host GUI thread] Blocks until the page's web view is ready (Linux: until the helper reports
// its window), for a bounded time; null when the editor cannot be shown (no web view runtime or
// loader, any resource failing, or a start that takes too long). hook points at a variable
// holding the hook, or is null.
EditorHost *editor_create(bool child, void *parent, const EditorCallbacks *callbacks,
                          const EditorHook *hook, int32_t width, int32_t height, size_t count);

// [host GUI thread, never the UI thread] Tears the web view down and frees the editor; waits a
// bounded time for the UI thread, which otherwise finishes alone. No callback runs once it has
// returned. Called from inside a gesture callback, it returns at once, no callback runs after
// that, and the editor ends when the callback returns; the wrapper may free its record at once.
void editor_destroy(EditorHost *editor);

// [any thread] The page shows the value; returns once the UI thread has passed it on, or after a
// bounded wait (editor/windows/editor_host.h says what a late update means).
void editor_set_parameter(EditorHost *editor, uint32_t index, float value);

// [host GUI thread] The page's meters show these input and output levels (dBFS). The caller
// sends at most about 30 a second; nothing waits for the page, and a level the page has not
// taken when the next arrives may be dropped.
void editor_set_levels(EditorHost *editor, float input_db, float output_db);

// [any thread] One module message (UTF-8) to the page; returns once the UI thread has passed it
// on or after a bounded wait, except inside a gesture callback, where it is queued and returns
// at once.
void editor_send_message(EditorHost *editor, const char *text);

// [host GUI thread] Periodic service call; on Linux it delivers what the page sent since the last
// call (gestures to the callbacks, module texts to the hook) without blocking.
void editor_idle(EditorHost *editor);

// [any thread] The user_data of the callbacks record editor_create copied; null for null. The
// module message hook reaches the editor's owner through it.
void *editor_user_data(const EditorHost *editor);

// [host GUI thread] The editor's own window as the host's window system knows it: the HWND on
// Windows, the X11 window id of the helper's embedded window on Linux (what an LV2 X11 UI hands
// back as its widget). 0 for null.
uintptr_t editor_window(const EditorHost *editor);

// [host GUI thread] Linux: the descriptor a host's run loop watches; readable means "call
// editor_idle now". -1 on Windows and for null.
int editor_fd(const EditorHost *editor);

// [host GUI thread] The host gave the editor a new size in pixels; the page scales to it.
void editor_resize(EditorHost *editor, int32_t width, int32_t height);
