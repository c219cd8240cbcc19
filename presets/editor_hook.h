// The page's module texts as every editor's owner serves them (the VST 3 view, the LV2 UI, the
// CLAP gui, the standalone program): the preset bar's "prV1" texts from the preset store, the
// A/B slot's "abV1" texts from the owner's slot, and the rest (the news) from the news store.
// It sits here, above both stores, so that each owner's hook only finds its slot.
#pragma once

#include <stddef.h>

#include "editor/compare.h"
#include "editor/editor.h"

// [editor's hook thread: the editor's UI thread on Windows, inside editor_idle on Linux] Serves
// one text, answering through editor_send_message. slot is the owner's A/B slot for count
// values, or null when the owner is gone, and then A/B texts are dropped.
void preset_hook_serve(EditorHost *editor, const char *text, CompareSlot *slot, size_t count);
