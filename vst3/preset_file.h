// The VST 3 preset file (.vstpreset): a header ("VST3", format version, the processor's class
// identifier as 32 hex digits, the offset of the chunk list), the chunks' data, then the chunk
// list naming each chunk with its offset and size. All numbers little-endian.
// We write three chunks: "Comp" (the processor's saved state), "Cont" (the controller's, which
// is empty: our controller keeps nothing of its own) and "Info" (XML meta-information naming
// the preset).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum {
    VST3_PRESET_VERSION = 1,
    VST3_PRESET_CLASS_ID_SIZE = 32,
    VST3_PRESET_HEADER_SIZE = 4 + 4 + VST3_PRESET_CLASS_ID_SIZE + 8,
};

typedef struct Vst3PresetChunk {
    char id[4];
    std::vector<uint8_t> data;
} Vst3PresetChunk;

// The whole file for the class (32 hex digits) and chunks, in the order given.
std::vector<uint8_t> vst3_preset_file(const char class_id[VST3_PRESET_CLASS_ID_SIZE],
                                      const std::vector<Vst3PresetChunk> &chunks);

// The meta-information chunk's XML: media type, plug-in name and category, preset name.
// The texts must not hold XML's special characters (the preset table's names do not).
std::string vst3_preset_meta_info(const char *plugin_name, const char *category,
                                  const char *preset_name);
