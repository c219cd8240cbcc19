// The preset bar's module texts ("prV1"), served from the preset store. They travel like the A/B
// slot's texts: the page posts "m prV1 ...", the format's module hook hands the text (without the
// "m ") to preset_protocol_handle, and every answer goes back through send as a module text.
//
//   list                 "begin", one "item F NAME DESC V" per factory preset in table order,
//                        one "item U NAME - V" per readable sound and "item D NAME -" per damaged
//                        file, sorted by name, then "end ok" (or "end unreadable": the folder
//                        exists but cannot be read)
//   save NAME V          "saved NAME", "exists NAME" (nothing written) or "error REASON NAME"
//   replace NAME V       as save, replacing a sound of that name atomically
//   delete NAME          "deleted NAME" or "error REASON NAME"
// Every answer starts with "prV1 ". NAME and DESC are UTF-8 as lower-case hexadecimal, two
// digits a byte (either case accepted; at most 256 bytes; an empty name is written as nothing);
// V is six values, each a float's 32 bits as 1 to 8 hex digits, in parameter-table order,
// separated by single spaces. REASON is a word of presets/names.h, or "missing" (delete of a
// name that has no file), "folder", "write" or "malformed" (the request did not parse; an
// unknown request gets no answer).
//
// Thread: the editor's hook thread (the editor's UI thread on Windows, the host's GUI thread
// inside editor_idle on Linux), never the audio thread. Calls keep no state, so any number of
// editors in any number of processes may call at once; each call reads or writes files at once.
#pragma once

#include <stddef.h>

typedef void (*PresetSend)(void *context, const char *text);

// [any thread] True for a text this protocol serves ("prV1 " and more).
bool preset_protocol_is_message(const char *text);

// [editor's hook thread] Serves one text; answers, if any, through send(context, text).
void preset_protocol_handle(const char *text, PresetSend send, void *context);

// [editor's hook thread] preset_protocol_handle with every answer going to the page through
// editor_send_message: what the formats' module hooks call. (In a file of its own, so programs
// that serve the texts without an editor link no editor.)
typedef struct EditorHost EditorHost;
void preset_protocol_serve(EditorHost *editor, const char *text);
