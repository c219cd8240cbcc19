// Entry maps as MapFiles: per entry in key order, the key's and the value's length as
// little-endian 32-bit numbers, then the key bytes and the value bytes. No header, padding or
// terminator; an empty map is zero bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "plugin/entry_map.h"

// A new buffer (free() it) and its size, or null: errno EINVAL for an empty key or a length
// that does not fit 32 bits, ENOMEM when memory ran out.
uint8_t *map_file_write(const EntryMap *map, size_t *size);

// A new map whose keys and values point into the buffer, or null: errno EINVAL for an empty
// key or a record that runs past the input, ENOMEM when memory ran out.
EntryMap *map_file_read(const void *buffer, size_t size);
