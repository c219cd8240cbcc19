/*
 * Builds a .vstpreset image in memory: it writes the header with a zeroed slot for the chunk
 * list's offset, appends each chunk's data, patches the slot once the list's position is known,
 * and then writes the list itself. It also builds the XML text for the "Info" chunk.
 */
#include "vst3/preset_file.h"

static void append_bytes(std::vector<uint8_t> *out, const void *data, size_t size)
{
    const uint8_t *bytes = (const uint8_t *)data;
    out->insert(out->end(), bytes, bytes + size);
}

// Writes the lowest byte first: the value 0x0102 written as 2 bytes gives 02 01.
static void append_le(std::vector<uint8_t> *out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->push_back((uint8_t)(value >> (8 * i)));
}

std::vector<uint8_t> vst3_preset_file(const char class_id[VST3_PRESET_CLASS_ID_SIZE],
                                      const std::vector<Vst3PresetChunk> &chunks)
{
    std::vector<uint8_t> file;
    append_bytes(&file, "VST3", 4);
    append_le(&file, VST3_PRESET_VERSION, 4);
    append_bytes(&file, class_id, VST3_PRESET_CLASS_ID_SIZE);
    size_t list_offset_at = file.size();
    append_le(&file, 0, 8); // the chunk list's offset, known once the data is written

    std::vector<uint64_t> offsets;
    for (const Vst3PresetChunk &chunk : chunks) {
        // Each chunk's offset is recorded before its data is written, so the list entry points at
        // the chunk's first byte.
        offsets.push_back(file.size());
        append_bytes(&file, chunk.data.data(), chunk.data.size());
    }
    // Example: a 48-byte header and one 10-byte chunk put that chunk at 48 and the list at 58.
    uint64_t list_offset = file.size();
    for (int i = 0; i < 8; ++i)
        file[list_offset_at + i] = (uint8_t)(list_offset >> (8 * i));

    append_bytes(&file, "List", 4);
    // The count takes 4 bytes, and each entry takes 20 bytes: the id, the offset and the size.
    append_le(&file, chunks.size(), 4);
    for (size_t i = 0; i < chunks.size(); ++i) {
        append_bytes(&file, chunks[i].id, 4);
        append_le(&file, offsets[i], 8);
        append_le(&file, chunks[i].data.size(), 8);
    }
    return file;
}

static std::string attribute(const char *id, const char *value)
{
    return std::string("\t<Attr id=\"") + id + "\" value=\"" + value +
           "\" type=\"string\" flags=\"writeProtected\"/>\n";
}

std::string vst3_preset_meta_info(const char *plugin_name, const char *category,
                                  const char *preset_name)
{
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n") +
           attribute("MediaType", "VstPreset") + attribute("PlugInName", plugin_name) +
           attribute("PlugInCategory", category) + attribute("Name", preset_name) + "</MetaInfo>\n";
}
