// The page's message protocol: parsing and dispatching what the page posts, with the gesture
// pairing, and formatting what the module sends.
#include "editor/page_protocol.h"

#include <stdlib.h>
#include <string.h>

namespace {

// [any thread]
bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// [any thread] One "%x" number; null when there is none or it needs more than 32 bits. A sign is
// refused: "-1" would read as ffffffff, an index no page means.
const char *read_hex(const char *p, uint32_t *number)
{
    while (is_space(*p)) {
        ++p;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && page_hex_digit(p[2]) >= 0) {
        p += 2;
    }
    if (page_hex_digit(*p) < 0) {
        return nullptr;
    }
    uint64_t n = 0;
    for (; page_hex_digit(*p) >= 0; ++p) {
        n = n * 16 + (uint64_t)page_hex_digit(*p);
        if (n > UINT32_MAX) {
            return nullptr;
        }
    }
    *number = (uint32_t)n;
    return p;
}

// [any thread] Whether this kind of message may act on a gesture in this state: a begin only on
// a closed one, an edit or end only on an open one. Anything else would hand the host a second
// begin_edit, or an edit no begin_edit announced.
bool gesture_allows(char kind, bool open)
{
    return kind == 'b' ? !open : open;
}

// [editor's receiving thread] b, s and e: the index must name a stored value and the value must
// be finite, or the message would write past values or hand the host a parameter that does not
// exist.
void dispatch_value(PageSession *session, const char *text)
{
    uint32_t index;
    uint32_t bits;
    if (text[1] == '\0' || page_parse_value(text + 2, &index, &bits) != 0) {
        return;
    }
    if (index >= session->count || !page_finite_bits(bits)) {
        return;
    }
    char kind = text[0];
    if (!gesture_allows(kind, session->open[index] != 0)) {
        return;
    }
    float value = editor_value(bits);
    session->values[index] = value;
    const PageSink *sink = &session->sink;
    if (kind == 'b') {
        session->open[index] = 1;
        sink->begin_edit(sink->context, index, value);
    } else if (kind == 's') {
        sink->edit(sink->context, index, value);
    } else {
        session->open[index] = 0;
        sink->end_edit(sink->context, index, value);
    }
}

// [editor's receiving thread]
void dispatch_get(PageSession *session)
{
    for (size_t i = 0; i < session->count; ++i) {
        session->sink.answer_value(session->sink.context, (uint32_t)i, session->values[i]);
    }
}

// [editor's receiving thread] Shorter than two characters there is no separator to skip.
void dispatch_module(PageSession *session, const char *text)
{
    if (text[1] == '\0' || session->sink.module == nullptr) {
        return;
    }
    session->sink.module(session->sink.context, text + 2);
}

// [any thread] The length of the sequence a lead byte opens and the smallest second byte's range
// it allows (which rules out overlong forms, surrogates and code points above U+10FFFF); 0 for a
// byte that cannot lead.
int utf8_sequence(unsigned char lead, unsigned char *low, unsigned char *high)
{
    *low = 0x80;
    *high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        *low = lead == 0xE0 ? 0xA0 : 0x80;
        *high = lead == 0xED ? 0x9F : 0xBF;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        *low = lead == 0xF0 ? 0x90 : 0x80;
        *high = lead == 0xF4 ? 0x8F : 0xBF;
        return 4;
    }
    return 0;
}

} // namespace

int page_hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void page_write_hex8(char *out, uint32_t number)
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 7; i >= 0; --i) {
        out[i] = digits[number & 15u];
        number >>= 4;
    }
}

bool page_finite_bits(uint32_t bits)
{
    return (bits & 0x7F800000u) != 0x7F800000u;
}

// [any thread]
int page_parse_value(const char *arguments, uint32_t *index, uint32_t *bits)
{
    uint32_t first;
    const char *rest = read_hex(arguments, &first);
    if (rest == nullptr || read_hex(rest, bits) == nullptr) {
        return -1;
    }
    *index = first;
    return 0;
}

// [editor's receiving thread]
void page_dispatch(PageSession *session, const char *text)
{
    if (text == nullptr) {
        return;
    }
    switch (text[0]) {
    case 'b':
    case 's':
    case 'e':
        dispatch_value(session, text);
        break;
    case 'g':
        dispatch_get(session);
        break;
    case 'm':
        dispatch_module(session, text);
        break;
    default:
        break;
    }
}

// [editor's receiving thread]
void page_end_gestures(PageSession *session)
{
    for (size_t i = 0; i < session->count; ++i) {
        if (session->open[i] != 0) {
            session->open[i] = 0;
            session->sink.end_edit(session->sink.context, (uint32_t)i, session->values[i]);
        }
    }
}

// [editor's receiving thread]
void page_note_value(PageSession *session, uint32_t index, float value)
{
    if (index < session->count) {
        session->values[index] = value;
    }
}

// The kind, then two 32-bit numbers in eight hexadecimal digits each.
static void format_pair(char text[PAGE_VALUE_TEXT], char kind, uint32_t first, uint32_t second)
{
    text[0] = kind;
    text[1] = ' ';
    page_write_hex8(text + 2, first);
    text[10] = ' ';
    page_write_hex8(text + 11, second);
    text[19] = '\0';
}

// [any thread]
void page_format_value(char text[PAGE_VALUE_TEXT], uint32_t index, uint32_t bits)
{
    format_pair(text, 's', index, bits);
}

// [any thread]
void page_format_levels(char text[PAGE_VALUE_TEXT], uint32_t input_bits, uint32_t output_bits)
{
    format_pair(text, 'l', input_bits, output_bits);
}

// [any thread]
char *page_format_module(const char *text)
{
    if (text == nullptr) {
        return nullptr;
    }
    size_t length = strlen(text);
    if (!page_utf8_valid(text, length)) {
        return nullptr;
    }
    char *message = (char *)malloc(length + 3);
    if (message == nullptr) {
        return nullptr;
    }
    message[0] = 'm';
    message[1] = ' ';
    memcpy(message + 2, text, length + 1);
    return message;
}

// [any thread]
bool page_utf8_valid(const char *text, size_t length)
{
    const unsigned char *p = (const unsigned char *)text;
    size_t i = 0;
    while (i < length) {
        unsigned char low;
        unsigned char high;
        int n = utf8_sequence(p[i], &low, &high);
        if (n == 0 || length - i < (size_t)n) {
            return false;
        }
        for (int k = 1; k < n; ++k) {
            unsigned char c = p[i + (size_t)k];
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += (size_t)n;
    }
    return true;
}
