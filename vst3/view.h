// The editor view: the host's IPlugView, embedding the web editor in the host's window. It holds
// no values of its own: it shows its owner's and writes the user's gestures back into them,
// passing each to the host through the owner's component handler.
//
// Life: vst3_view_new (one reference, the host's) -> attached / removed any number of times ->
// the last release frees it. The owner lists the view without a reference; when the owner goes
// first it calls vst3_view_orphan, which closes the editor and drops the owner pointer.
// The logic is shared (vst3/view.cpp); what differs per platform lives in vst3/view_os.h's
// rooms: Windows (an HWND parent, the editor's own timer) and Linux (an X11 window id parent,
// the host's run loop). Where the module has no editor (vst3/view_none.cpp) no view is created.
//
// All of it runs on the host's GUI thread, except the Windows editor timer, which runs on the
// editor's UI thread and touches only the editor.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "editor/editor.h"
#include "vst3/abi.h"

typedef struct Vst3Controller Vst3Controller;

typedef struct Vst3View {
    const IPlugViewVtbl *plug_view;
    // The run loop's handlers (Linux): faces of the same record, null where the platform has no
    // run loop. They share the view's count, so a run loop holding one keeps the view alive.
    const IEventHandlerVtbl *event_handler;
    const ITimerHandlerVtbl *timer_handler;
    int32_t ref_count;     // not atomic
    IPlugFrame *frame;     // kept without a reference; only queried while attaching
    EditorHost *editor;    // while attached
    Vst3Controller *owner; // null once the owner has been freed
    uintptr_t timer;       // the editor timer while attached (Linux: nonzero while registered)
    IRunLoop *run_loop;    // Linux, while attached: one reference
    int fd;                // Linux, while attached: the descriptor registered, or -1
    int32_t width, height; // the size the host last gave, 800 x 400 before
} Vst3View;

// [host GUI thread] A view of owner with one reference; null when memory runs out or the
// platform has no editor.
Vst3View *vst3_view_new(Vst3Controller *owner);

// [host GUI thread] The view's editor, if one is open, shows value for parameter index.
void vst3_view_show(Vst3View *view, size_t index, float value);

// [host GUI thread] The view's editor, if one is open, shows the meters' levels (dBFS).
void vst3_view_show_levels(Vst3View *view, float input_db, float output_db);

// [host GUI thread] The owner is going away: the editor closes and the view forgets it.
void vst3_view_orphan(Vst3View *view);
