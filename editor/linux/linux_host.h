// The open editor's record on Linux and the calls between the Linux editor's own files.
//
// The host's GUI thread owns everything but lock's charge: the page session (its mirror of the
// values) and writes to fd, which editor_set_parameter and editor_send_message may reach from
// any thread. Frames from the helper
// are read and acted on only inside editor_idle, so every callback and the hook run on the
// host's GUI thread.
#pragma once

#include <pthread.h>
#include <string.h>
#include <sys/types.h>

#include "editor/editor.h"
#include "editor/linux/frame.h"
#include "editor/page_protocol.h"

struct EditorHost {
    pid_t helper;         // the helper program; -1 once reaped
    int fd;               // our end of the socket; the descriptor a host's run loop watches
    int quiet_fd;         // once the helper is gone: the write end of a pipe whose read end now
                          // sits at fd, so fd stays valid for the host but never becomes readable
    uintptr_t window;     // the X11 id of the helper's window
    bool gone;            // the helper closed the socket or broke the stream
    bool broken;          // under lock: a write failed; nothing more is written
    pthread_mutex_t lock; // recursive: a gesture callback may set a value or send a message
    EditorCallbacks callbacks;
    EditorHook hook; // module message hook, or null
    size_t count;
    PageSession session; // under lock; its values and open arrays belong to this record
    FrameReader reader;
};

// [any thread] Writes one frame to the helper under the lock; a failed write marks the stream
// broken.
void editor_write(EditorHost *editor, char channel, const char *text, size_t length);

// [any thread] Sends "s %08x %08x" for one parameter.
void editor_send_update(EditorHost *editor, uint32_t index, float value);

// Fills the page session's sink: gestures to the host's callbacks, answers to the socket, module
// texts to the hook.
void editor_page_sink(EditorHost *editor);

// [host GUI thread] Acts on one text from the page through the shared page protocol.
void editor_page_text(EditorHost *editor, const char *text);

// [host GUI thread] Ends every open gesture with an end_edit to the host.
void editor_end_gestures(EditorHost *editor);
