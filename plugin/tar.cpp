/*
 * Writes and reads the ustar archives that carry saved states. tar_write walks the map twice with
 * the same TarWriter. The first pass, measure_entry, sums header and padded value sizes on top of
 * the two end blocks and refuses oversize keys or values. After one zeroed allocation, write_entry
 * lays each entry at the running offset. tar_read walks headers block by block, checking each size
 * against what is left of the input before it advances.
 */
#include "plugin/tar.h"

#include <errno.h>
#include <string.h>

#include "plugin/alloc.h"

enum {
    BLOCK = 512,
    NAME_SIZE = 100,
    MODE_AT = 100,
    UID_AT = 108,
    GID_AT = 116,
    SIZE_AT = 124,
    SIZE_DIGITS = 11,
    MTIME_AT = 136,
    CHECKSUM_AT = 148,
    CHECKSUM_SIZE = 8,
    TYPE_AT = 156,
    MAGIC_AT = 257,
    VERSION_AT = 263,
    END_SIZE = 2 * BLOCK,
};

// The size field holds 11 octal digits and readers take only values below 2^31.
static const size_t VALUE_LIMIT = (size_t)1 << 31;

static size_t padded(size_t size)
{
    // Rounds up to a whole block: 0 stays 0, 1 and 512 give 512, and 513 gives 1024.
    return (size + BLOCK - 1) / BLOCK * BLOCK;
}

static void put_octal(uint8_t *field, int digits, size_t value)
{
    // Fills from the last digit backwards: 5 in 11 digits gives 00000000005. Bits beyond the
    // digits are lost, and the 2^31 limit and the checksum's maximum keep values within them.
    for (int i = digits - 1; i >= 0; i--) {
        field[i] = (uint8_t)('0' + (value & 7));
        value >>= 3;
    }
}

static void write_header(uint8_t *header, const char *key, size_t key_size, size_t value_size)
{
    // key_size is below 100 (measure_entry checks it) and the buffer is zeroed, so the name always
    // ends in a NUL that the reader's memchr finds.
    memcpy(header, key, key_size);
    memcpy(header + MODE_AT, "0000644", 8);
    memcpy(header + UID_AT, "0000000", 8);
    memcpy(header + GID_AT, "0000000", 8);
    put_octal(header + SIZE_AT, SIZE_DIGITS, value_size);
    memcpy(header + MTIME_AT, "00000000000", 12);
    header[TYPE_AT] = '0';
    memcpy(header + MAGIC_AT, "ustar", 6);
    memcpy(header + VERSION_AT, "00", 2);

    // The sum is taken with the checksum field full of spaces; five octal digits when they
    // suffice, then NUL, NUL, space; six digits, NUL, space otherwise.
    memset(header + CHECKSUM_AT, ' ', CHECKSUM_SIZE);
    size_t sum = 0;
    for (int i = 0; i < BLOCK; ++i)
        sum += header[i];
    // Five octal digits reach 32767; the sum of 512 bytes is at most 130560, so six always
    // suffice.
    int digits = sum < 32768 ? 5 : 6;
    put_octal(header + CHECKSUM_AT, digits, sum);
    header[CHECKSUM_AT + digits] = 0;
    header[CHECKSUM_AT + 6] = 0;
}

typedef struct TarWriter {
    uint8_t *buffer;
    size_t size;
} TarWriter;

static int measure_entry(const char *key, size_t key_size, const void *value, size_t value_size,
                         void *context)
{
    (void)key;
    (void)value;
    TarWriter *writer = (TarWriter *)context;
    if (key_size >= NAME_SIZE || value_size >= VALUE_LIMIT)
        return -1;
    writer->size += BLOCK + padded(value_size);
    return 0;
}

static int write_entry(const char *key, size_t key_size, const void *value, size_t value_size,
                       void *context)
{
    TarWriter *writer = (TarWriter *)context;
    uint8_t *header = writer->buffer + writer->size;
    write_header(header, key, key_size, value_size);
    if (value_size > 0)
        memcpy(header + BLOCK, value, value_size);
    writer->size += BLOCK + padded(value_size);
    return 0;
}

uint8_t *tar_write(const EntryMap *map, size_t *size)
{
    // The size starts at the two end blocks; after allocation the same field becomes the write
    // offset.
    TarWriter writer = {nullptr, END_SIZE};
    if (entry_map_for_each(map, measure_entry, &writer) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    writer.buffer = (uint8_t *)plugin_alloc(writer.size);
    if (!writer.buffer) {
        errno = ENOMEM;
        return nullptr;
    }
    // Zeroing supplies every value's padding, the unset header fields and the end blocks.
    memset(writer.buffer, 0, writer.size);
    *size = writer.size;
    writer.size = 0;
    // write_entry always returns 0 and visits the entries the measuring pass counted, so the
    // buffer is filled exactly to its measured size.
    entry_map_for_each(map, write_entry, &writer);
    return writer.buffer;
}

// Exactly 11 octal digits and a NUL, below 2^31: the first digit is 0 or 1.
static int read_size_field(const uint8_t *header, size_t *value)
{
    const uint8_t *field = header + SIZE_AT;
    // A first digit above '1' would mean 2^31 or more. For example, 00000001000 reads as 512.
    if (field[SIZE_DIGITS] != 0 || field[0] > '1')
        return -1;
    size_t result = 0;
    for (int i = 0; i < SIZE_DIGITS; ++i) {
        if (field[i] < '0' || field[i] > '7')
            return -1;
        result = result << 3 | (size_t)(field[i] - '0');
    }
    *value = result;
    return 0;
}

static EntryMap *fail(EntryMap *map, int error)
{
    entry_map_free(map);
    errno = error;
    return nullptr;
}

EntryMap *tar_read(const void *buffer, size_t size)
{
    const uint8_t *bytes = (const uint8_t *)buffer;
    EntryMap *map = entry_map_new();
    if (!map)
        return fail(nullptr, ENOMEM);

    // A header and the value with its padding must lie wholly inside the input. Comparing
    // with what is left, never adding to the offset first, keeps the arithmetic from wrapping.
    size_t offset = 0;
    while (offset < size) {
        const uint8_t *header = bytes + offset;
        // A zero first byte marks the end blocks. Input that ends right after an entry also ends
        // the loop, and empty input gives an empty map.
        if (header[0] == 0)
            break;
        if (size - offset < BLOCK)
            return fail(map, EINVAL);
        const uint8_t *name_end = (const uint8_t *)memchr(header, 0, NAME_SIZE);
        // A name filling all 100 bytes has no NUL and is taken whole.
        size_t name_size = name_end ? (size_t)(name_end - header) : (size_t)NAME_SIZE;
        size_t value_size;
        if (read_size_field(header, &value_size) != 0)
            return fail(map, EINVAL);
        // The check above leaves at least BLOCK bytes, so this subtraction cannot wrap. For
        // example, 1000 bytes left with a 600-byte value (1024 padded) fails.
        if (size - offset - BLOCK < padded(value_size))
            return fail(map, EINVAL);
        if (entry_map_insert(map, (const char *)header, name_size, header + BLOCK, value_size) != 0)
            return fail(map, ENOMEM);
        offset += BLOCK + padded(value_size);
    }
    return map;
}
