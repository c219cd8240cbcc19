// Entry maps as ustar archives: one regular-file header per entry in key order, each value
// zero-padded to whole 512-byte blocks, two zero blocks at the end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "plugin/entry_map.h"

// A new buffer (free() it) holding the archive, or null: errno EINVAL for a key of 100 bytes
// or more or a value of 2 GiB or more, ENOMEM when memory ran out.
uint8_t *tar_write(const EntryMap *map, size_t *size);

// A new map whose keys and values point into the buffer, or null: errno EINVAL for a bad
// size field or input that ends inside a header or a value's blocks, ENOMEM when memory ran
// out. Only the name and size fields are read; reading stops at a header whose name is empty
// (the end marker) or at the end of the input.
EntryMap *tar_read(const void *buffer, size_t size);
