// The text messages between the editor page and the module, on the editor's UI thread: the web
// view's side of them. Parsing, dispatch and the gesture pairing are the shared page protocol's
// (editor/page_protocol.h), run over the editor record's mirror and gesture flags.
//
// A message is one string: its first character is the kind, the second a separator that is
// skipped unread, the arguments start at the third. From the page: "b", "s" and "e" with a
// parameter index and the 32 bits of a float value, both hexadecimal ("%x %x"); "g" for every
// value; "m" and a text for the module's hook. To the page: "s %08x %08x" for a value and "m "
// followed by a module text. Parameter messages name an index below the editor's count and a
// finite value, or they are ignored; anything else malformed is ignored too, without notice. A
// "b" for a parameter whose gesture is open, and an "s" or "e" for one whose gesture is closed,
// are ignored as well.
//
// Texts are UTF-8 inside the module and UTF-16 at the web view; text that does not convert
// strictly (an unpaired surrogate from the page, invalid UTF-8 from the module) is dropped.
// Posting needs the editor's controller; while it is null, or when the web view cannot be
// reached, what would be posted is dropped.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "editor/windows/editor_host.h"
#include "editor/page_protocol.h"
#include "editor/windows/webview2_abi.h"

enum {
    PAGE_RECEIVE_BUFFER = 1024, // UTF-8 bytes, terminator included, received without allocating
    PAGE_UPDATE_CHARS = 40,     // room for "s %08x %08x" (19 characters and the terminator)
};

// [any thread] Writes "s %08x %08x" and its terminator into text.
void page_format_update(wchar_t text[PAGE_UPDATE_CHARS], uint32_t index, uint32_t bits);

// [editor UI thread] Posts one UTF-16 text to the page through the editor's controller.
void page_post(EditorHost *editor, const wchar_t *text);

// [editor UI thread] The web-message-received handler: takes the page's string, converts it to
// UTF-8 (into buffer when it fits in PAGE_RECEIVE_BUFFER bytes, else into a heap buffer of its
// exact size) and dispatches it. Returns the failure of TryGetWebMessageAsString as it came,
// the conversion's failure for invalid UTF-16, E_OUTOFMEMORY, or S_OK.
HRESULT page_receive(EditorHost *editor, char buffer[PAGE_RECEIVE_BUFFER],
                     ICoreWebView2WebMessageReceivedEventArgs *args);
