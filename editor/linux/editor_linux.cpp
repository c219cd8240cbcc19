// The editor on Linux: the page runs in the helper program torvix-editor, started per editor and
// reached over a socket; see editor.h for the contract and editor/linux/helper/helper.cpp for why
// the page lives in another process. Nothing here links a toolkit.
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "editor/editor.h"
#include "editor/linux/frame.h"
#include "editor/linux/linux_host.h"
#include "editor/linux/spawn.h"

namespace {

const int EDITOR_START_MS = 4000; // a helper that ends (the usual failures) is seen at once
const int EDITOR_QUIT_MS = 1000;
const int EDITOR_WRITE_MS = 500; // a helper that reads nothing for this long is treated as stuck
const char EDITOR_HELPER[] = "torvix-editor";

int64_t editor_now_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// "folder/name" in a malloc'd buffer, or null.
char *editor_join(const char *folder, const char *name)
{
    if (folder == nullptr || folder[0] == '\0') {
        return nullptr;
    }
    size_t size = strlen(folder) + 1 + strlen(name) + 1;
    char *path = (char *)malloc(size);
    if (path != nullptr) {
        snprintf(path, size, "%s/%s", folder, name);
    }
    return path;
}

EditorHost *editor_new(const EditorCallbacks *callbacks, const EditorHook *hook, size_t count)
{
    EditorHost *editor = (EditorHost *)calloc(1, sizeof *editor);
    if (editor == nullptr) {
        return nullptr;
    }
    size_t entries = count > 0 ? count : 1;
    editor->session.values = (float *)calloc(entries, sizeof(float));
    editor->session.open = (uint8_t *)calloc(entries, sizeof(uint8_t));
    pthread_mutexattr_t recursive;
    if (editor->session.values == nullptr || editor->session.open == nullptr ||
        pthread_mutexattr_init(&recursive) != 0) {
        free(editor->session.values);
        free(editor->session.open);
        free(editor);
        return nullptr;
    }
    pthread_mutexattr_settype(&recursive, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&editor->lock, &recursive);
    pthread_mutexattr_destroy(&recursive);
    editor->session.count = count;
    editor_page_sink(editor);
    editor->helper = -1;
    editor->fd = -1;
    editor->quiet_fd = -1;
    editor->callbacks = *callbacks;
    editor->hook = hook != nullptr ? *hook : nullptr;
    editor->count = count;
    frame_reader_init(&editor->reader);
    return editor;
}

void editor_free(EditorHost *editor)
{
    if (editor->fd >= 0) {
        close(editor->fd);
    }
    if (editor->quiet_fd >= 0) {
        close(editor->quiet_fd);
    }
    frame_reader_free(&editor->reader);
    pthread_mutex_destroy(&editor->lock);
    free(editor->session.values);
    free(editor->session.open);
    free(editor);
}

// Starts the helper on one end of a fresh socket pair; the editor keeps the other.
bool editor_spawn(EditorHost *editor, bool child, void *parent, const char *helper,
                  const char *page, int32_t width, int32_t height)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        return false;
    }
    char fd_text[16], parent_text[24], size_text[32];
    snprintf(fd_text, sizeof fd_text, "%d", SPAWN_CHILD_FD);
    snprintf(parent_text, sizeof parent_text, "%" PRIuPTR, child ? (uintptr_t)parent : 0);
    snprintf(size_text, sizeof size_text, "%" PRId32 "x%" PRId32, width, height);
    char *argv[] = {(char *)EDITOR_HELPER,
                    (char *)"--socket",
                    fd_text,
                    (char *)"--parent",
                    parent_text,
                    (char *)"--size",
                    size_text,
                    (char *)"--page",
                    (char *)page,
                    nullptr};
    editor->helper = spawn_helper(helper, argv, ends[1]);
    int failure = errno;
    close(ends[1]);
    editor->fd = ends[0];
    if (editor->helper < 0) {
        fprintf(stderr, "torvix: no editor: cannot start %s: %s\n", helper, strerror(failure));
        return false;
    }
    return true;
}

// Reads "window <id>"; the id must be a plain decimal number.
bool editor_take_window(EditorHost *editor, const char *text)
{
    size_t prefix = sizeof FRAME_WINDOW - 1;
    if (strncmp(text, FRAME_WINDOW, prefix) != 0 || text[prefix] != ' ') {
        return false;
    }
    const char *digits = text + prefix + 1;
    char *end = nullptr;
    errno = 0;
    unsigned long long id = strtoull(digits, &end, 10);
    if (digits[0] < '0' || digits[0] > '9' || *end != '\0' || errno != 0 || id > UINTPTR_MAX) {
        return false;
    }
    editor->window = (uintptr_t)id;
    return true;
}

// Waits, bounded, for the helper's first frame: the report of its window.
bool editor_await_window(EditorHost *editor)
{
    int64_t deadline = editor_now_ms() + EDITOR_START_MS;
    for (;;) {
        char channel;
        char *text;
        size_t length;
        FrameStatus status = frame_reader_next(&editor->reader, &channel, &text, &length);
        if (status == FRAME_READY) {
            return channel == FRAME_CONTROL && editor_take_window(editor, text);
        }
        if (status == FRAME_BROKEN) {
            return false;
        }
        int left = (int)(deadline - editor_now_ms());
        struct pollfd readable = {editor->fd, POLLIN, 0};
        int ready = left > 0 ? poll(&readable, 1, left) : 0;
        if (ready < 0 && errno == EINTR) {
            continue; // a signal for the host; the deadline still holds
        }
        if (ready <= 0) {
            return false;
        }
        if (frame_reader_fill(&editor->reader, editor->fd) != FRAME_NONE) {
            return false; // closed before a window was reported, or broken
        }
    }
}

// The helper died or broke the stream: its gestures end, it is reaped if it has exited, and the
// host's watched descriptor is swapped for one that never becomes readable, so a run loop does
// not spin on the dead socket's end of file.
void editor_helper_gone(EditorHost *editor)
{
    editor->gone = true;
    fprintf(stderr, "torvix: the editor's helper has gone; the editor stays empty\n");
    editor_end_gestures(editor);
    if (editor->helper > 0 && reap_helper_if_exited(editor->helper)) {
        editor->helper = -1;
    }
    pthread_mutex_lock(&editor->lock);
    editor->broken = true;
    int quiet[2];
    if (pipe2(quiet, O_CLOEXEC) == 0) {
        if (dup3(quiet[0], editor->fd, O_CLOEXEC) >= 0) {
            editor->quiet_fd = quiet[1];
        } else {
            close(quiet[1]);
        }
        close(quiet[0]);
    }
    pthread_mutex_unlock(&editor->lock);
}

} // namespace

// [host GUI thread]
EditorHost *editor_create(bool child, void *parent, const EditorCallbacks *callbacks,
                          const EditorHook *hook, int32_t width, int32_t height, size_t count)
{
    if (callbacks == nullptr || callbacks->module_dir == nullptr ||
        callbacks->resources_dir == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    char *helper = editor_join(callbacks->module_dir(callbacks->user_data), EDITOR_HELPER);
    char *page = editor_join(callbacks->resources_dir(callbacks->user_data), "index.html");
    EditorHost *editor =
        helper != nullptr && page != nullptr ? editor_new(callbacks, hook, count) : nullptr;
    bool ready = editor != nullptr &&
                 editor_spawn(editor, child, parent, helper, page, width, height) &&
                 editor_await_window(editor);
    if (!ready && editor != nullptr) {
        if (editor->helper > 0) {
            fprintf(stderr, "torvix: no editor: %s did not open its window\n", helper);
            end_helper(editor->helper, 0);
        }
        editor_free(editor);
        editor = nullptr;
    }
    free(helper);
    free(page);
    return editor;
}

// [host GUI thread]
void editor_destroy(EditorHost *editor)
{
    if (editor == nullptr) {
        return;
    }
    editor_end_gestures(editor);
    if (!editor->gone) {
        pthread_mutex_lock(&editor->lock);
        frame_write(editor->fd, FRAME_CONTROL, FRAME_QUIT, sizeof FRAME_QUIT - 1, EDITOR_WRITE_MS);
        pthread_mutex_unlock(&editor->lock);
    }
    end_helper(editor->helper, editor->gone ? 0 : EDITOR_QUIT_MS);
    editor_free(editor);
}

// [any thread] One whole frame, or nothing once the helper is gone.
void editor_write(EditorHost *editor, char channel, const char *text, size_t length)
{
    pthread_mutex_lock(&editor->lock);
    if (!editor->broken && !frame_write(editor->fd, channel, text, length, EDITOR_WRITE_MS)) {
        // Part of a frame may be out: nothing more can be framed on this stream.
        editor->broken = true;
    }
    pthread_mutex_unlock(&editor->lock);
}

// [any thread]
void editor_set_parameter(EditorHost *editor, uint32_t index, float value)
{
    if (editor == nullptr || index >= editor->count) {
        return;
    }
    pthread_mutex_lock(&editor->lock);
    page_note_value(&editor->session, index, value);
    editor_send_update(editor, index, value);
    pthread_mutex_unlock(&editor->lock);
}

// [host GUI thread]
void editor_set_levels(EditorHost *editor, float input_db, float output_db)
{
    if (editor == nullptr) {
        return;
    }
    char text[PAGE_VALUE_TEXT];
    page_format_levels(text, editor_bits(input_db), editor_bits(output_db));
    editor_write(editor, FRAME_PAGE, text, strlen(text));
}

// [any thread]
void editor_send_message(EditorHost *editor, const char *text)
{
    if (editor == nullptr || text == nullptr) {
        return;
    }
    char *message = page_format_module(text); // null for invalid UTF-8, which no page can show
    if (message != nullptr) {
        editor_write(editor, FRAME_PAGE, message, strlen(message));
        free(message);
    }
}

// [any thread]
void *editor_user_data(const EditorHost *editor)
{
    return editor != nullptr ? editor->callbacks.user_data : nullptr;
}

// [host GUI thread]
uintptr_t editor_window(const EditorHost *editor)
{
    return editor != nullptr ? editor->window : 0;
}

// [host GUI thread]
int editor_fd(const EditorHost *editor)
{
    return editor != nullptr ? editor->fd : -1;
}

// [host GUI thread]
void editor_resize(EditorHost *editor, int32_t width, int32_t height)
{
    if (editor == nullptr || width <= 0 || height <= 0) {
        return;
    }
    char text[48];
    int length = snprintf(text, sizeof text, FRAME_SIZE " %" PRId32 " %" PRId32, width, height);
    editor_write(editor, FRAME_CONTROL, text, (size_t)length);
}

// [host GUI thread] Never blocks: takes what the socket holds and acts on every whole frame.
void editor_idle(EditorHost *editor)
{
    if (editor == nullptr) {
        return;
    }
    if (editor->gone) {
        // A helper that was still ending when its socket closed is reaped on a later call.
        if (editor->helper > 0 && reap_helper_if_exited(editor->helper)) {
            editor->helper = -1;
        }
        return;
    }
    FrameStatus status = frame_reader_fill(&editor->reader, editor->fd);
    for (;;) {
        char channel;
        char *text;
        size_t length;
        FrameStatus next = frame_reader_next(&editor->reader, &channel, &text, &length);
        if (next == FRAME_BROKEN) {
            status = FRAME_BROKEN;
        }
        if (next != FRAME_READY) {
            break;
        }
        // A text with a NUL inside is not one the page can have sent.
        if (strlen(text) != length) {
            continue;
        }
        if (channel == FRAME_PAGE) {
            editor_page_text(editor, text);
        } else if (strcmp(text, FRAME_PAGE_RESET) == 0) {
            editor_end_gestures(editor); // the document that opened them is gone
        }
    }
    if (status == FRAME_CLOSED || status == FRAME_BROKEN) {
        editor_helper_gone(editor);
    }
}
