/*
 * Checks a musician's preset name against the file-name rules and compares names the way the menu
 * sorts them. scan decodes the bytes once with utf8_decode and reports three things: the
 * code-point count, whether every point is blank, and whether any point is refused.
 * preset_name_check then tests these results in a fixed order, so the first broken rule is the one
 * reported. The case-insensitive comparisons fold ASCII letters only, both for Windows device
 * names and for the factory table.
 */
#include "presets/names.h"

#include <stdint.h>
#include <string.h>

#include "plugin/presets.h"
#include "plugin/utf8.h"

// What a page's text field trims away as white space: the page and the module agree on "blanks".
static bool is_blank(uint32_t c)
{
    // A name made only of these counts as empty, so a name of no-break spaces alone is refused as
    // PRESET_NAME_EMPTY rather than saved as an invisible file name.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

static bool is_refused_char(uint32_t c)
{
    // The c < 0x80 test keeps strchr from being handed a code point truncated to a char. A zero
    // code point is caught by c < 0x20 before strchr, which would also match the terminator.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c < 0x80 && strchr("/\\<>:\"|?*", (int)c));
}

static char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

static bool same_ignoring_case(const char *a, size_t length, const char *b)
{
    // Lengths are compared first, so a name that only starts with a listed word does not match:
    // "CONCERT" is not "CON".
    if (strlen(b) != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i]))
            return false;
    }
    return true;
}

// Windows opens a device for these names, with any extension and trailing spaces before it.
static bool is_reserved(const char *name, size_t length)
{
    static const char *const devices[] = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    // Only the part before the first dot counts, with its trailing spaces dropped. "con .txt"
    // gives base 3, compares as "CON" and is reserved, while "COM10" keeps length 5 and is not.
    const char *dot = (const char *)memchr(name, '.', length);
    size_t base = dot != nullptr ? (size_t)(dot - name) : length;
    while (base > 0 && name[base - 1] == ' ')
        --base;
    for (const char *device : devices) {
        if (same_ignoring_case(name, base, device))
            return true;
    }
    return false;
}

// Decodes the whole name: false when it is not well-formed UTF-8; otherwise its count of code
// points, whether all are blanks and whether any is refused.
static bool scan(const char *name, size_t length, size_t *points, bool *blank, bool *refused)
{
    *points = 0;
    *blank = true;
    *refused = false;
    for (size_t at = 0; at < length;) {
        uint32_t code = 0;
        size_t bytes = utf8_decode((const unsigned char *)name + at, length - at, &code);
        // A zero byte count means the bytes at this point are malformed; the whole name is refused
        // rather than the byte being skipped.
        if (bytes == 0)
            return false;
        *blank = *blank && is_blank(code);
        *refused = *refused || is_refused_char(code);
        ++*points;
        at += bytes;
    }
    return true;
}

// Malformed UTF-8 is tested first because the count and the blank flags mean nothing without a
// full decode. LONG comes before CHARS, so a 70-point name containing '/' reports LONG. A zero
// length leaves blank true and returns EMPTY, so name[0] and name[length - 1] are never read for
// it.
PresetName preset_name_check(const char *name, size_t length)
{
    size_t points = 0;
    bool blank = true, refused = false;
    if (!scan(name, length, &points, &blank, &refused))
        return PRESET_NAME_CHARS;
    if (blank)
        return PRESET_NAME_EMPTY;
    if (points > PRESET_NAME_MAX)
        return PRESET_NAME_LONG;
    if (refused)
        return PRESET_NAME_CHARS;
    // These single-byte tests also catch "." and "..", because both end with a dot.
    if (name[0] == ' ' || name[length - 1] == '.' || name[length - 1] == ' ')
        return PRESET_NAME_DOTS;
    if (is_reserved(name, length))
        return PRESET_NAME_RESERVED;
    for (const PresetInfo &preset : PresetTable) {
        if (same_ignoring_case(name, length, preset.name))
            return PRESET_NAME_FACTORY;
    }
    return PRESET_NAME_OK;
}

const char *preset_name_word(PresetName check)
{
    static const char *const words[] = {"ok",   "empty",    "long",   "chars",
                                        "dots", "reserved", "factory"};
    // A value outside the table's seven entries gives "malformed" instead of a read past the
    // array.
    return (size_t)check < sizeof words / sizeof words[0] ? words[check] : "malformed";
}

bool preset_name_is_factory(const char *name)
{
    for (const PresetInfo &preset : PresetTable) {
        if (same_ignoring_case(name, strlen(name), preset.name))
            return true;
    }
    return false;
}

// The loop stops at the first position where the upper-cased bytes differ. The bytes are compared
// as unsigned, so UTF-8 lead bytes sort after ASCII. Names equal apart from case fall through to
// strcmp: "abc" and "ABC" fold equal, then strcmp puts "ABC" first, which gives qsort a total
// order.
int preset_name_order(const char *a, const char *b)
{
    for (size_t i = 0;; ++i) {
        char x = ascii_upper(a[i]), y = ascii_upper(b[i]);
        if (x != y)
            return (unsigned char)x < (unsigned char)y ? -1 : 1;
        // x equals y at this point, so a terminator here means both names ended together.
        if (x == '\0')
            break;
    }
    return strcmp(a, b);
}

// Only scan's verdict is used; the counts and flags it fills are discarded.
bool preset_name_utf8(const char *name, size_t length)
{
    size_t points = 0;
    bool blank = true, refused = false;
    return scan(name, length, &points, &blank, &refused);
}
