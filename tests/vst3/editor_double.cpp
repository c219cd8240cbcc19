// The editor double (see editor_double.h): no window, no helper, a socketpair per editor.
#include "tests/vst3/editor_double.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "editor/editor.h"

// Default visibility keeps these hooks findable with dlsym even when the module's other symbols
// are hidden.
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

struct EditorHost {
    int fds[2]; // [0] the editor's end, [1] the page's
    EditorCallbacks callbacks;
    const EditorHook *hook;
};

// The most recently created editor while it stays open; module text from the page is delivered
// only to this one.
static EditorHost *double_last = nullptr;

// The third field, peer, starts at -1 because no editor is open yet.
static EditorDoubleState double_state = {0, 0, -1, 0, 0, 0, 0, 0, {}, {}, 0, {}, {}, 0};
static int double_mode = EDITOR_DOUBLE_NORMAL;

DOUBLE_EXPORT const EditorDoubleState *editor_double_state(void)
{
    return &double_state;
}

DOUBLE_EXPORT void editor_double_module_text(const char *text)
{
    // The hook is a pointer to a function pointer, so the function is read at delivery time and
    // may be null even when the pointer is not.
    if (double_last != nullptr && double_last->hook != nullptr && *double_last->hook != nullptr)
        (*double_last->hook)(double_last, text);
}

// A mode change resets the per-phase counters and the log, but leaves open, created, peer, the
// values and the size as they were.
DOUBLE_EXPORT void editor_double_mode(int mode)
{
    double_mode = mode;
    double_state.idle_calls = 0;
    double_state.level_updates = 0;
    double_state.log_length = 0;
    double_state.log[0] = '\0';
}

EditorHost *editor_create(bool, void *parent, const EditorCallbacks *callbacks,
                          const EditorHook *hook, int32_t width, int32_t height, size_t)
{
    // In fail mode the editor is refused before anything is allocated.
    if (double_mode == EDITOR_DOUBLE_FAIL)
        return nullptr;
    EditorHost *editor = (EditorHost *)calloc(1, sizeof(EditorHost));
    if (editor == nullptr)
        return nullptr;
    // Non-blocking, so editor_idle's reads never stall. On failure the struct is freed and no
    // state changes.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, editor->fds) != 0) {
        free(editor);
        return nullptr;
    }
    // The callbacks are copied, but the hook is kept by pointer, so the caller's hook must outlive
    // the editor.
    editor->callbacks = *callbacks;
    editor->hook = hook;
    double_last = editor;
    double_state.open += 1;
    double_state.created += 1;
    double_state.peer = editor->fds[1];
    double_state.parent = (uintptr_t)parent;
    double_state.window = editor_window(editor);
    double_state.width = width;
    double_state.height = height;
    return editor;
}

void editor_destroy(EditorHost *editor)
{
    // peer and double_last are cleared only when they refer to this editor. Destroying an older
    // editor leaves the newest one's entries intact.
    if (double_state.peer == editor->fds[1])
        double_state.peer = -1;
    if (double_last == editor)
        double_last = nullptr;
    close(editor->fds[0]);
    close(editor->fds[1]);
    free(editor);
    double_state.open -= 1;
}

void editor_set_parameter(EditorHost *, uint32_t index, float value)
{
    // Indexes past the eight slots are dropped without error.
    if (index < sizeof double_state.values / sizeof double_state.values[0])
        double_state.values[index] = value;
}

void editor_set_levels(EditorHost *, float input_db, float output_db)
{
    double_state.levels[0] = input_db;
    double_state.levels[1] = output_db;
    double_state.level_updates += 1;
}

void editor_send_message(EditorHost *, const char *text)
{
    snprintf(double_state.message, sizeof double_state.message, "%s", text);
    size_t length = strlen(text), at = double_state.log_length;
    // Needs room for the text, a newline and the terminator. For example, at 32760 bytes a 6-byte
    // text fits (32760 + 6 + 2 = 32768), while a 7-byte text is left out. log_length excludes the
    // terminator, so the next text overwrites it.
    if (at + length + 2 <= sizeof double_state.log) {
        memcpy(double_state.log + at, text, length);
        double_state.log[at + length] = '\n';
        double_state.log[at + length + 1] = '\0';
        double_state.log_length = at + length + 1;
    }
}

void editor_idle(EditorHost *editor)
{
    double_state.idle_calls += 1;
    EditorDoubleGesture gesture;
    // Reads whole records until a read returns anything other than a full record: nothing waiting,
    // the peer closed, or a short read.
    while (recv(editor->fds[0], &gesture, sizeof gesture, MSG_DONTWAIT) ==
           (ssize_t)sizeof gesture) {
        const EditorCallbacks *c = &editor->callbacks;
        // A record whose phase is none of 'b', 's' or 'e' is consumed and ignored.
        if (gesture.phase == 'b')
            c->begin_edit(c->user_data, gesture.index, gesture.value);
        else if (gesture.phase == 's')
            c->edit(c->user_data, gesture.index, gesture.value);
        else if (gesture.phase == 'e')
            c->end_edit(c->user_data, gesture.index, gesture.value);
    }
}

void *editor_user_data(const EditorHost *editor)
{
    return editor->callbacks.user_data;
}

uintptr_t editor_window(const EditorHost *editor)
{
    // Derived from the editor's own descriptor, so open editors answer distinct values that tests
    // compare with the state's window field.
    return (uintptr_t)editor->fds[0] + 0x400000u;
}

int editor_fd(const EditorHost *editor)
{
    // The mode is read on each call, so switching to no-descriptor mode also affects editors
    // already open.
    return double_mode == EDITOR_DOUBLE_NO_FD ? -1 : editor->fds[0];
}

void editor_resize(EditorHost *, int32_t width, int32_t height)
{
    double_state.width = width;
    double_state.height = height;
}
