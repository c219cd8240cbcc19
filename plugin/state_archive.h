// The in-memory form of a saved state. The blob is an archive holding "dsp.tar", itself an
// archive holding "version", "info.map" and "parameters.map". Entries a reader does not know
// are kept at both levels, so that a state passes through this code without losing them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "plugin/entry_map.h"

typedef struct StateArchive {
    const char *version;
    EntryMap *info;
    EntryMap *parameters;
    EntryMap *dsp_extras;  // other entries of the inner archive
    EntryMap *root_extras; // other entries of the outer archive
} StateArchive;

// Four empty maps: 0, or -1 with nothing left allocated.
int state_archive_init(StateArchive *archive);

// A new buffer (free() it) holding the blob, or null. The archive is left as it was.
uint8_t *state_archive_serialize(const StateArchive *archive, size_t *size);

// 0 with every field set and the maps pointing into the blob, which must outlive them; or -1
// with errno set (EINVAL, ENOMEM) and nothing left allocated.
int state_archive_parse(StateArchive *archive, const void *blob, size_t size);

void state_archive_free(StateArchive *archive);
