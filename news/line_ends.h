// A news text and the bytes that hold it in a file. In the CR LF form (Windows) every line feed
// of the text is stored as carriage return plus line feed, as the C runtime's text mode stored
// it, and every such pair reads back as one line feed; every other byte, a lone carriage return
// and Ctrl-Z (0x1A) included, is kept as it is, so any text comes back byte for byte and files
// written in text mode read as they did. In the plain form the bytes are the text.
//
// Both calls return a new heap buffer (caller frees) followed by a zero byte, or null when
// memory runs out. Neither fails otherwise.
#pragma once

#include <stddef.h>

// [any thread] The file bytes of text; *length receives their number.
char *line_ends_to_file(const char *text, bool crlf, size_t *length);

// [any thread] The text held by length file bytes. A zero byte in them ends the text.
char *line_ends_from_file(const char *bytes, size_t length, bool crlf);
