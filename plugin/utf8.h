// UTF-8 as text from outside arrives: one code point at a time, refusing what is not
// well-formed, so that every reader of names and paths draws the same line (the preset names,
// the news store's paths).
#pragma once

#include <stddef.h>
#include <stdint.h>

// One code point of well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF)
// from at most left bytes: its byte count, or 0 when the bytes are not well-formed.
inline size_t utf8_decode(const unsigned char *s, size_t left, uint32_t *code)
{
    static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (left == 0)
        return 0;
    size_t bytes = s[0] < 0x80   ? 1
                   : s[0] < 0xC2 ? 0
                   : s[0] < 0xE0 ? 2
                   : s[0] < 0xF0 ? 3
                   : s[0] < 0xF5 ? 4
                                 : 0;
    if (bytes == 0 || bytes > left)
        return 0;
    uint32_t value = bytes == 1 ? s[0] : s[0] & (0x7Fu >> bytes);
    for (size_t i = 1; i < bytes; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (s[i] & 0x3Fu);
    }
    if (value < smallest[bytes] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return bytes;
}
