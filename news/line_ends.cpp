// The line-end form of news files, done here rather than by the C runtime's text mode, whose
// reads also end at the first Ctrl-Z and so cut texts short.
#include "news/line_ends.h"

#include <stdlib.h>
#include <string.h>

char *line_ends_to_file(const char *text, bool crlf, size_t *length)
{
    size_t size = strlen(text);
    size_t feeds = 0;
    for (size_t i = 0; crlf && i < size; ++i) {
        feeds += text[i] == '\n';
    }
    char *bytes = (char *)malloc(size + feeds + 1);
    if (!bytes) {
        return nullptr;
    }
    size_t at = 0;
    for (size_t i = 0; i < size; ++i) {
        if (crlf && text[i] == '\n') {
            bytes[at++] = '\r';
        }
        bytes[at++] = text[i];
    }
    bytes[at] = 0;
    *length = at;
    return bytes;
}

char *line_ends_from_file(const char *bytes, size_t length, bool crlf)
{
    char *text = (char *)malloc(length + 1);
    if (!text) {
        return nullptr;
    }
    size_t at = 0;
    for (size_t i = 0; i < length && bytes[i]; ++i) {
        // The carriage return of a pair was added on writing; a lone one is the text's own.
        if (!(crlf && bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n')) {
            text[at++] = bytes[i];
        }
    }
    text[at] = 0;
    return text;
}
