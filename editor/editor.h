// The web editor: a page shown in a web view that runs on a UI thread of its own, embedded in a
// window the plug-in host supplies. The module wrappers see only what this header declares.
//
// Order of use, on the host's GUI thread: editor_create, then any number of editor_set_parameter
// (from any thread), editor_send_message and editor_idle, then editor_destroy exactly once.
// editor_create copies the callbacks record; the strings its module_dir and resources_dir
// return are UTF-8, owned by the wrapper, and read only during the call.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct EditorHost EditorHost;

typedef struct EditorCallbacks {
    void *user_data;                               // first argument of every callback
    const char *format;                            // "vst3" or "lv2"; carried, never read
    const char *(*module_dir)(void *user_data);    // UTF-8 folder of WebView2Loader.dll
    const char *(*resources_dir)(void *user_data); // UTF-8 folder of index.html
    // The user's gestures, always on the host's GUI thread; values are plain values.
    void (*begin_edit)(void *user_data, uint32_t index, float value);
    void (*edit)(void *user_data, uint32_t index, float value);
    void (*end_edit)(void *user_data, uint32_t index, float value);
} EditorCallbacks;

// The module message hook: a page's "m " text (without the "m "), on the editor's UI thread.
typedef void (*EditorHook)(EditorHost *editor, const char *text);

// [host GUI thread] Blocks until the page's web view is ready, for a bounded time; null when the
// editor cannot be shown (no web view runtime or loader, any resource failing, or a start that
// takes too long). hook points at a variable holding the hook, or is null.
EditorHost *editor_create(bool child, void *parent, const EditorCallbacks *callbacks,
                          const EditorHook *hook, int32_t width, int32_t height, size_t count);

// [host GUI thread, never the UI thread] Tears the web view down and frees the editor; waits a
// bounded time for the UI thread, which otherwise finishes alone. No callback runs once it has
// returned. Called from inside a gesture callback, it returns at once, no callback runs after
// that, and the editor ends when the callback returns; the wrapper may free its record at once.
void editor_destroy(EditorHost *editor);

// [any thread] The page shows the value; returns once the UI thread has passed it on, or after a
// bounded wait (editor/editor_host.h says what a late update means).
void editor_set_parameter(EditorHost *editor, uint32_t index, float value);

// [any thread] One module message (UTF-8) to the page; returns once the UI thread has passed it
// on or after a bounded wait, except inside a gesture callback, where it is queued and returns
// at once.
void editor_send_message(EditorHost *editor, const char *text);

// [host GUI thread] Periodic service call.
void editor_idle(EditorHost *editor);
