// The page's message protocol, the part every platform's editor shares: reading one UTF-8 text
// the page posted and acting on it, keeping the page's edit gestures in pairs, and formatting
// the texts the module sends to the page. No window, web view, thread or socket here: the caller
// receives and posts the texts and says where each message goes through a PageSink.
//
// From the page: "b", "s" and "e" with a parameter index and the 32 bits of a float value, both
// hexadecimal ("%x %x"); "g" for every value; "m" and a text for the module. The first character
// is the kind, the second a separator that is skipped unread, the arguments start at the third.
// To the page: "s %08x %08x" for a value, "l %08x %08x" for the input and output meters (their
// dBFS levels' bits) and "m " followed by a module text.
//
// Order of use, all on the one thread that receives the page's texts: fill a PageSession (the
// sink, and the caller's two arrays of count entries: values, and open all zero), then any
// number of page_dispatch and page_note_value, then page_end_gestures whenever the page goes away
// (the editor closes, or the page reloads). The session holds no memory of its own; the caller
// frees its arrays after the last call.
//
// Gestures come in pairs, per parameter: a "b" for a parameter whose gesture is open, and an "s"
// or "e" for one whose gesture is closed, are dropped, so a host never sees a second begin_edit
// or an edit outside begin_edit ... end_edit. A parameter message that does not parse, names an
// index at or above count, or carries an infinity or a NaN is dropped too; so is any other kind,
// and an "m" shorter than two characters or arriving with no module entry. Dropping is silent.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// [any thread] A value's 32 bits and back: values cross threads, sockets and the page as their
// bit patterns, so nothing is ever rounded on the way.
static inline uint32_t editor_bits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

static inline float editor_value(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// [any thread] The value of one hexadecimal digit of either case, or -1 for any other character.
int page_hex_digit(char c);

// [any thread] Writes number as exactly eight lower-case hexadecimal digits, no terminator.
void page_write_hex8(char *out, uint32_t number);

// [any thread] False for an exponent of all ones: an infinity or a NaN, which no parameter can
// hold.
bool page_finite_bits(uint32_t bits);

enum {
    PAGE_VALUE_TEXT = 20, // "s %08x %08x": 19 bytes and the terminator
};

// Where page_dispatch sends what the page asked for; context is the first argument of every
// entry. Every entry is called on the dispatching thread, during page_dispatch or
// page_end_gestures; module may be null (then "m" is dropped), the others may not.
typedef struct PageSink {
    void *context;
    void (*begin_edit)(void *context, uint32_t index, float value);
    void (*edit)(void *context, uint32_t index, float value);
    void (*end_edit)(void *context, uint32_t index, float value);
    // "g": called once for every index from 0 to count - 1, in order, with the mirrored value.
    void (*answer_value)(void *context, uint32_t index, float value);
    // "m": the text after the kind and its separator, valid during the call only.
    void (*module)(void *context, const char *text);
} PageSink;

typedef struct PageSession {
    PageSink sink;
    float *values; // count entries: what the page last knew of each parameter
    uint8_t *open; // count entries, all zero at first: 1 while the parameter's gesture is open
    size_t count;
} PageSession;

// [any thread] Reads the arguments of a parameter message as "%x %x" would, refusing a sign and
// any number above 32 bits. 0 with both numbers set, or -1 when the arguments do not parse.
int page_parse_value(const char *arguments, uint32_t *index, uint32_t *bits);

// [editor's receiving thread] Acts on one UTF-8 text from the page: b, s and e store the value
// and call the matching sink entry when the gesture pairing allows it, g answers every value, m
// goes to the module entry. Anything else is dropped. A null text is dropped.
void page_dispatch(PageSession *session, const char *text);

// [editor's receiving thread] Ends every open gesture with end_edit and the mirrored value, in
// index order, and marks it closed. A page that went away mid-drag leaves nothing touched.
void page_end_gestures(PageSession *session);

// [editor's receiving thread] The module side changed a value: the mirror keeps it, so "g"
// answers it. An index at or above count is ignored.
void page_note_value(PageSession *session, uint32_t index, float value);

// [any thread] Writes "s %08x %08x" (lower-case digits) and its terminator into text.
void page_format_value(char text[PAGE_VALUE_TEXT], uint32_t index, uint32_t bits);

// [any thread] Writes "l %08x %08x" (the input and the output level) and its terminator.
void page_format_levels(char text[PAGE_VALUE_TEXT], uint32_t input_bits, uint32_t output_bits);

// [any thread] "m " followed by the module's text, in a malloc'd buffer the caller frees; null
// when text is null or not valid UTF-8 (a page's strings cannot carry it), or memory ran out.
char *page_format_module(const char *text);

// [any thread] True when the length bytes at text are well-formed UTF-8: no overlong form, no
// surrogate, nothing above U+10FFFF, no byte cut off.
bool page_utf8_valid(const char *text, size_t length);
