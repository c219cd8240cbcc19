// The open editor's record and the calls between the editor's own files (Windows only).
//
// Two threads share an EditorHost: the host's GUI thread, which created it and owns the relay
// window (a message-only window, so it outlives whatever the host does to its own windows), and
// the editor's UI thread, which owns the editor window and every web view object. Requests that
// one thread serves for the other are ordered by the semaphores ack and relay_sem, and a hand-off
// from inside a gesture by handoff_ack. ack counts every release, since the host thread and
// other threads may wait on it at once; no wait of the host thread stops it from serving the
// relay window and the messages sent to its windows.
//
// Every wait has a limit, and every wait of the UI thread for the host thread also ends when
// closing is set (editor_destroy has begun):
// - editor_set_parameter and editor_send_message wait at most EDITOR_REQUEST_LIMIT_MS. A request
//   that times out stays queued and reaches the page late, or not at all when the editor closes
//   first; until the UI thread has caught up with every late request, later requests do not wait
//   at all. That is safe because every update carries a whole value, never a change, requests
//   from one thread reach the page in the order they were made, and the page asks "g" for every
//   value whenever it loads; a module message is a notice the page can do without.
// - editor_create waits at most EDITOR_START_LIMIT_MS for the web view, and editor_destroy at most
//   EDITOR_END_LIMIT_MS for the UI thread's end. An editor that does not start in time is closed
//   and editor_create returns null.
// - The record is freed by whichever thread lets go of it last (refs): a UI thread the host thread
//   gave up on frees it itself when it ends. It holds a reference on our module from its start and
//   gives it back as its very last act, so a host that unloads the module meanwhile cannot pull
//   the code from under it.
// - While editor_destroy waits, gestures the UI thread forwards still reach the wrapper, which is
//   still whole; once it has returned, none does. Called from inside a gesture callback it only
//   marks the editor and returns (no callback runs after that, since the wrapper may free its
//   record at once); the editor then ends as soon as the callback has returned.
#pragma once

#include <string.h>
#include <windows.h>

#include "editor/editor.h"
#include "editor/page_protocol.h"

typedef struct ICoreWebView2Controller ICoreWebView2Controller;

struct EditorHost {
    HWND window;          // the editor window; the one field the wrappers read
    HMODULE loader;       // WebView2Loader.dll, loaded until editor_destroy
    DWORD host_thread_id; // the thread that called editor_create
    HANDLE ack;           // released by the UI thread when it has served a waiting request
    DWORD ui_thread_id;
    ICoreWebView2Controller *controller; // one reference; null until the web view is ready
    EditorCallbacks callbacks;           // the wrapper's record
    EditorCallbacks forward;             // what the page dispatcher calls; user_data is this record
    EditorHook hook;                     // module message hook, or null
    float *values;                       // what the page side last knew of each parameter
    size_t count;
    char relay_class[24];
    HWND relay_window;           // hidden, owned by the host thread; runs the gesture callbacks
    HANDLE relay_sem;            // released by the host thread when a gesture callback has finished
    volatile uint8_t in_gesture; // the host thread is inside a gesture callback
    uint32_t handoff_index;      // an update handed from inside a gesture to the waiting UI thread
    float handoff_value;
    // Added after the fields above, which keep their order:
    HANDLE ui_thread;   // the UI thread; its end is awaited before the record is freed
    HANDLE handoff_ack; // released by the UI thread when it has applied a hand-off
    // Added for bounded waits and deferred ends, after the fields above:
    volatile LONG refs;           // 2 while the UI thread runs: the host thread's and its own
    HANDLE closing;               // manual-reset event, set when editor_destroy begins
    volatile LONG owed;           // acks still to come for requests whose waiter gave up
    volatile uint8_t end_pending; // editor_destroy was called from inside a gesture callback
    uint32_t host_waits;          // host-thread waits under way, which a deferred end must outlast
    uint8_t destroyed;            // editor_destroy was called; a second call does nothing
    uint8_t *open_gestures; // count entries: 1 while the page's gesture on the parameter is open
};

// How long the host's calls wait for the UI thread, in milliseconds.
enum {
    EDITOR_REQUEST_LIMIT_MS = 500,
    EDITOR_START_LIMIT_MS = 30000,
    EDITOR_END_LIMIT_MS = 5000,
};

// Private window messages, all posted. The UI thread recognises the first four in its loop when
// they come for the editor window (a web view runtime may use the same numbers on windows of its
// own); the last three reach the relay window's procedure.
enum {
    EDITOR_MSG_READY = 0x8000, // wParam 1 ready, 0 failed
    EDITOR_MSG_QUIT = 0x8001,
    EDITOR_MSG_SET = 0x8002,  // wParam index, lParam the value's bits
    EDITOR_MSG_SEND = 0x8003, // lParam the caller's UTF-8 text
    EDITOR_MSG_BEGIN = 0x8004,
    EDITOR_MSG_EDIT = 0x8005,
    EDITOR_MSG_END = 0x8006,
    EDITOR_MSG_LEVELS = 0x8007, // wParam the input level's bits, lParam the output's; unawaited
};

// ---- Page protocol (editor/windows/protocol.cpp); all on the editor UI thread --------------------------

// Acts on one message from the page: b, s and e store the value and forward the gesture when
// the gesture pairing allows it, g answers every value, m goes to the hook. Anything malformed
// is ignored.
void page_dispatch_editor(EditorHost *editor, const char *text);

// Ends every gesture the page left open with end_edit to the host: the page went away (the
// editor closes, or the page is reloaded or replaced).
void page_end_editor_gestures(EditorHost *editor);

// Posts "s %08x %08x" for one parameter.
void page_send_update(EditorHost *editor, uint32_t index, float value);

// The meters' "l" message.
void page_send_levels(EditorHost *editor, uint32_t input_bits, uint32_t output_bits);

// Posts "m " and the UTF-8 text; invalid UTF-8 is dropped.
void page_send_module_message(EditorHost *editor, const char *text);
