// The VST 3 preset file (.vstpreset), written and read: a header ("VST3", the format version, the
// processor's class identifier as 32 hex digits, the offset of the chunk list), the chunks' data,
// then the chunk list naming each chunk with its offset and size. All numbers little-endian.
// Our files hold three chunks: "Comp" (the state blob plugin/state.h writes), "Cont" (the
// controller's, empty: our controller keeps nothing of its own) and "Info" (XML meta-information
// naming the preset). The build writes the factory presets' files with it, the preset store the
// musician's own; it needs nothing of any plug-in format.
//
// Every call is [any thread] and keeps no state. Writers return heap memory the caller frees
// with free(), or null when memory runs out. Readers take untrusted bytes: anything that is not
// a whole preset file of our class is refused, never read past its end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "plugin/params.h"

enum {
    PRESET_FILE_VERSION = 1,
    PRESET_FILE_CLASS_ID_SIZE = 32,
    PRESET_FILE_HEADER_SIZE = 4 + 4 + PRESET_FILE_CLASS_ID_SIZE + 8,
    PRESET_FILE_LIMIT = 1 << 20, // larger files are no sound of ours: never read whole
};

typedef struct PresetChunk {
    char id[4];
    const uint8_t *data;
    size_t size;
} PresetChunk;

// The processor's class identifier as preset files carry it: 32 upper-case hex digits (the four
// words of presets/identity.h in order, as hosts print them on every system) and a terminator.
void preset_file_class_id(char text[PRESET_FILE_CLASS_ID_SIZE + 1]);

// The whole file for the class and the chunks, in the order given; *size its length.
uint8_t *preset_file_write(const char class_id[PRESET_FILE_CLASS_ID_SIZE],
                           const PresetChunk *chunks, size_t count, size_t *size);

// The meta-information chunk's XML: media type, plug-in name and category, preset name. The
// texts are UTF-8; & < > " and ' are written as XML references.
char *preset_file_meta_info(const char *plugin_name, const char *category, const char *preset_name);

// Our whole preset file for six plain values and a name (UTF-8): the state blob as the
// processor saves it, for no sample rate, in "Comp", an empty "Cont", and the meta-information.
uint8_t *preset_file_for_values(const float values[PARAM_COUNT], const char *name, size_t *size);

// The first chunk called id in a preset file of the class: true with *chunk pointing into bytes.
// False when the bytes are not such a file (short, another magic or class, the chunk list or a
// chunk outside the file) or hold no such chunk.
bool preset_file_chunk(const uint8_t *bytes, size_t size,
                       const char class_id[PRESET_FILE_CLASS_ID_SIZE], const char id[4],
                       PresetChunk *chunk);

// The six plain values of our preset file: 0, or -1 when the bytes are no preset file of our
// class, are larger than PRESET_FILE_LIMIT, or hold a state blob state_read refuses (values
// untouched then).
int preset_file_values(const uint8_t *bytes, size_t size, float values[PARAM_COUNT]);
