// The rules for the name of a musician's own preset. The name becomes a file name in the
// per-user preset folder ("<name>.vstpreset") on every system, so it must be one plain file name
// that Windows and Linux both accept as it is, and no name may lead out of the folder. The page
// checks the same rules for quick feedback; these are the ones that count.
//
// Every call is [any thread] and keeps no state. A name is untrusted bytes with a length (a NUL
// byte among them is a control character like any other).
#pragma once

#include <stddef.h>

// Why a name is refused; the page shows one sentence for each word (preset_name_word).
enum PresetName {
    PRESET_NAME_OK,
    PRESET_NAME_EMPTY,    // nothing, or blanks only
    PRESET_NAME_LONG,     // over PRESET_NAME_MAX code points
    PRESET_NAME_CHARS,    // a separator, a control character, < > : " | ? *, or not UTF-8
    PRESET_NAME_DOTS,     // "." or "..", ends with a dot or a space, or starts with a space
    PRESET_NAME_RESERVED, // a Windows device name, alone or before a dot, in any case
    PRESET_NAME_FACTORY,  // a factory preset's name, in any case
};

enum { PRESET_NAME_MAX = 64 };

// The first rule the name breaks, in the order above, or PRESET_NAME_OK.
PresetName preset_name_check(const char *name, size_t length);

// The protocol's word for a refusal ("empty", "long", ...); "ok" for PRESET_NAME_OK.
const char *preset_name_word(PresetName check);

// Whether the name (NUL-terminated) is a factory preset's name, ASCII letters in any case.
bool preset_name_is_factory(const char *name);

// The two names compared as the menu sorts them: ASCII letters without regard to case, then
// byte for byte. <0, 0 or >0 as strcmp.
int preset_name_order(const char *a, const char *b);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool preset_name_utf8(const char *name, size_t length);
