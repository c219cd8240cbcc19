/*
 * Serialises an EntryMap to a MapFile and parses one back. Writing walks the map twice in key
 * order: measure_record sums the record sizes and rejects lengths the format cannot hold, then
 * write_record copies each record into one buffer of exactly that size. Reading checks every
 * header against the bytes left before inserting, so the new map's keys and values point into the
 * caller's buffer, which must stay alive as long as the map.
 */
#include "plugin/map_file.h"

#include <errno.h>
#include <string.h>

#include "plugin/alloc.h"
#include "plugin/bytes.h"

// Two little-endian 32-bit lengths, key first, then value.
enum { RECORD_HEADER = 8 };

typedef struct MapFileWriter {
    uint8_t *buffer;
    size_t size;
} MapFileWriter;

static int measure_record(const char *key, size_t key_size, const void *value, size_t value_size,
                          void *context)
{
    (void)key;
    (void)value;
    MapFileWriter *writer = (MapFileWriter *)context;
    // Rejecting here, before anything is allocated, is what lets write_record assume every length
    // fits its 32-bit field.
    if (key_size == 0 || key_size > UINT32_MAX || value_size > UINT32_MAX)
        return -1;
    writer->size += RECORD_HEADER + key_size + value_size;
    return 0;
}

static int write_record(const char *key, size_t key_size, const void *value, size_t value_size,
                        void *context)
{
    MapFileWriter *writer = (MapFileWriter *)context;
    // size is the running write offset, so each record starts where the previous one ended and the
    // second pass fills exactly the measured size.
    uint8_t *record = writer->buffer + writer->size;
    le32_put(record, (uint32_t)key_size);
    le32_put(record + 4, (uint32_t)value_size);
    memcpy(record + RECORD_HEADER, key, key_size);
    // An empty value is passed over, so its pointer is never handed to memcpy.
    if (value_size > 0)
        memcpy(record + RECORD_HEADER + key_size, value, value_size);
    writer->size += RECORD_HEADER + key_size + value_size;
    return 0;
}

uint8_t *map_file_write(const EntryMap *map, size_t *size)
{
    MapFileWriter writer = {nullptr, 0};
    if (entry_map_for_each(map, measure_record, &writer) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    // An empty map still gets a buffer of its own, so that null means failure only.
    writer.buffer = (uint8_t *)plugin_alloc(writer.size > 0 ? writer.size : 1);
    if (!writer.buffer) {
        errno = ENOMEM;
        return nullptr;
    }
    *size = writer.size;
    writer.size = 0;
    // The result is ignored: write_record never fails, and this walk visits the same records
    // measure_record accepted.
    entry_map_for_each(map, write_record, &writer);
    return writer.buffer;
}

static EntryMap *fail(EntryMap *map, int error)
{
    // Freeing the map releases its nodes and entries only; the buffer they pointed into stays with
    // the caller.
    entry_map_free(map);
    errno = error;
    return nullptr;
}

EntryMap *map_file_read(const void *buffer, size_t size)
{
    const uint8_t *bytes = (const uint8_t *)buffer;
    EntryMap *map = entry_map_new();
    if (!map)
        return fail(nullptr, ENOMEM);

    // Lengths are checked against what is left of the input, so that neither a short record
    // nor a length near the top of the range can carry the offset past the end.
    size_t offset = 0;
    while (offset < size) {
        if (size - offset < RECORD_HEADER)
            return fail(map, EINVAL);
        const uint8_t *record = bytes + offset;
        size_t key_size = le32_get(record);
        size_t value_size = le32_get(record + 4);
        size_t left = size - offset - RECORD_HEADER;
        // Each test subtracts from what is left instead of adding to offset: with 10 bytes, left
        // is 2, so a key_size of 3 is refused, and a value_size near 2^32 cannot wrap the sum past
        // size.
        if (key_size == 0 || key_size > left || value_size > left - key_size)
            return fail(map, EINVAL);
        const uint8_t *key = record + RECORD_HEADER;
        if (entry_map_insert(map, (const char *)key, key_size, key + key_size, value_size) != 0)
            return fail(map, ENOMEM);
        // The checks above guarantee this lands at or before size, so the loop ends exactly at the
        // end of the input or fails.
        offset += RECORD_HEADER + key_size + value_size;
    }
    return map;
}
