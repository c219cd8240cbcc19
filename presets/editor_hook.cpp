// The module texts served to an editor: the one piece of the preset store that needs the editor
// (and the news store beside it).
#include "presets/editor_hook.h"

#include "news/protocol.h"
#include "presets/protocol.h"

static void send_to_editor(void *editor, const char *text)
{
    editor_send_message((EditorHost *)editor, text);
}

void preset_protocol_serve(EditorHost *editor, const char *text)
{
    preset_protocol_handle(text, send_to_editor, editor);
}

void preset_hook_serve(EditorHost *editor, const char *text, CompareSlot *slot, size_t count)
{
    if (preset_protocol_is_message(text)) {
        preset_protocol_serve(editor, text);
        return;
    }
    if (!compare_is_message(text)) {
        kuvra_handle_message(editor, text);
        return;
    }
    char reply[COMPARE_REPLY_SIZE];
    if (slot != nullptr && compare_handle(slot, count, text, reply))
        editor_send_message(editor, reply);
}
