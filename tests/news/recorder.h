// A recording stand-in for the editor: every editor_send_message lands in the SentMessages
// record that the EditorHost pointer designates.
#pragma once

#include <string>
#include <vector>

#include "editor/editor.h"

struct SentMessages {
    std::vector<std::string> texts;
};

inline EditorHost *recording_editor(SentMessages *sent)
{
    return reinterpret_cast<EditorHost *>(sent);
}
