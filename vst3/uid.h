// Class and interface identifiers: their comparison and their text.
#pragma once

#include <string.h>

#include "vst3/abi.h"

// Whether the 16 bytes a host passed (null never matches) are this identifier.
static inline bool vst3_uid_equal(const char *bytes, const Vst3Uid &uid)
{
    return bytes != nullptr && memcmp(bytes, uid.bytes, 16) == 0;
}

// The 32-hex-digit text of a class identifier, as hosts print it into preset files and module
// information: on Windows the 16 bytes read as a GUID (three little-endian fields, then eight
// bytes), elsewhere byte by byte. Both give the identifier's four words in order, since the
// bytes are laid out per platform (vst3/abi.h).
// Writes 32 upper-case hex digits and a terminating zero.
void vst3_uid_text(const char bytes[16], char text[33]);
