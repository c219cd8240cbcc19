// The preset texts served to an editor: the one piece of the preset store that needs the editor.
#include "editor/editor.h"
#include "presets/protocol.h"

static void send_to_editor(void *editor, const char *text)
{
    editor_send_message((EditorHost *)editor, text);
}

void preset_protocol_serve(EditorHost *editor, const char *text)
{
    preset_protocol_handle(text, send_to_editor, editor);
}
