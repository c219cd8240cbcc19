// Little-endian 32-bit fields, the byte order of every number in a saved state on every
// platform.
#pragma once

#include <stdint.h>
#include <string.h>

static inline uint32_t le32_get(const uint8_t *bytes)
{
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
           (uint32_t)bytes[3] << 24;
}

static inline void le32_put(uint8_t *bytes, uint32_t value)
{
    bytes[0] = (uint8_t)value;
    bytes[1] = (uint8_t)(value >> 8);
    bytes[2] = (uint8_t)(value >> 16);
    bytes[3] = (uint8_t)(value >> 24);
}

static inline float le32_get_float(const uint8_t *bytes)
{
    uint32_t bits = le32_get(bytes);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

static inline void le32_put_float(uint8_t *bytes, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    le32_put(bytes, bits);
}
