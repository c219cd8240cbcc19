/*
 * Formats a 16-byte class identifier as 32 upper-case hex digits, reading it as a GUID's fields on
 * Windows and byte by byte elsewhere.
 */
#include "vst3/uid.h"

#include <stdint.h>
#include <stdio.h>

void vst3_uid_text(const char bytes[16], char text[33])
{
    const uint8_t *b = (const uint8_t *)bytes;
#ifdef _WIN32
    // The first four bytes are a little-endian field, so they print high byte first.
    uint32_t data1 =
        (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    unsigned data2 = (unsigned)b[4] | (unsigned)b[5] << 8;
    unsigned data3 = (unsigned)b[6] | (unsigned)b[7] << 8;
    int at = snprintf(text, 33, "%08X%04X%04X", (unsigned)data1, data2, data3);
    // The fields wrote 16 digits, so each byte adds two more, reaching 32 plus the zero.
    for (int i = 8; i < 16; ++i)
        at += snprintf(text + at, (size_t)(33 - at), "%02X", b[i]);
#else
    for (int i = 0; i < 16; ++i)
        snprintf(text + 2 * i, 3, "%02X", b[i]);
#endif
}
