#include "editor/linux/linux_host.h"

namespace {

EditorCallbacks *page_linux_host(void *context)
{
    return &((EditorHost *)context)->callbacks;
}

void page_linux_begin(void *context, uint32_t index, float value)
{
    page_linux_host(context)->begin_edit(page_linux_host(context)->user_data, index, value);
}

void page_linux_edit(void *context, uint32_t index, float value)
{
    page_linux_host(context)->edit(page_linux_host(context)->user_data, index, value);
}

void page_linux_end(void *context, uint32_t index, float value)
{
    page_linux_host(context)->end_edit(page_linux_host(context)->user_data, index, value);
}

void page_linux_answer(void *context, uint32_t index, float value)
{
    editor_send_update((EditorHost *)context, index, value);
}

void page_linux_module(void *context, const char *text)
{
    EditorHost *editor = (EditorHost *)context;
    // With no hook set, module texts are dropped.
    if (editor->hook != nullptr) {
        editor->hook(editor, text);
    }
}

} // namespace

// Connects the shared page session to the Linux host record, with the EditorHost as the sink's
// context. Gestures reach the host's callbacks with their user_data, answers go back to the helper
// as "s" frames, and module texts go to the hook. Page texts and the ending of gestures run under
// the record's recursive lock, so a callback that sets a value can take the lock again.
void editor_page_sink(EditorHost *editor)
{
    editor->session.sink = {editor,         page_linux_begin,  page_linux_edit,
                            page_linux_end, page_linux_answer, page_linux_module};
}

void editor_send_update(EditorHost *editor, uint32_t index, float value)
{
    char text[PAGE_VALUE_TEXT];
    // The value travels as its 32-bit pattern, as "s" and the index and bits in eight hex digits
    // each, 19 characters in all.
    page_format_value(text, index, editor_bits(value));
    editor_write(editor, FRAME_PAGE, text, strlen(text));
}

void editor_page_text(EditorHost *editor, const char *text)
{
    // The session belongs under the lock, and every sink callback runs while it is held.
    pthread_mutex_lock(&editor->lock);
    page_dispatch(&editor->session, text);
    pthread_mutex_unlock(&editor->lock);
}

void editor_end_gestures(EditorHost *editor)
{
    pthread_mutex_lock(&editor->lock);
    page_end_gestures(&editor->session);
    pthread_mutex_unlock(&editor->lock);
}
