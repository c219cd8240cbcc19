// Build-time program: writes one VST 3 preset file per factory preset, "NAME.vstpreset", into a
// folder, from the preset table. The component chunk is the state blob the processor itself
// saves, so a host restores it through the processor's setState like a saved project.
// Usage: presets_vst3 FOLDER (which must exist).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "plugin/presets.h"
#include "plugin/state.h"
#include "vst3/class_info.h"
#include "vst3/preset_file.h"
#include "vst3/uid.h"

static bool component_chunk(const PresetInfo *preset, Vst3PresetChunk *chunk)
{
    size_t size = 0;
    // A preset belongs to no sample rate: the state records none.
    uint8_t *blob = state_write("vst3", preset->values, 0.0f, &size);
    if (blob == nullptr)
        return false;
    chunk->data.assign(blob, blob + size);
    free(blob);
    return true;
}

static bool write_preset(const std::string &folder, const PresetInfo *preset)
{
    const Vst3ClassDescription *processor = &vst3_classes[0];
    std::vector<Vst3PresetChunk> chunks(3);
    if (!component_chunk(preset, &chunks[0]))
        return false;
    memcpy(chunks[0].id, "Comp", 4);
    memcpy(chunks[1].id, "Cont", 4);
    memcpy(chunks[2].id, "Info", 4);
    std::string meta =
        vst3_preset_meta_info(processor->name, processor->subcategories, preset->name);
    chunks[2].data.assign(meta.begin(), meta.end());

    char class_id[33];
    vst3_uid_text(processor->class_id->bytes, class_id);
    std::vector<uint8_t> file = vst3_preset_file(class_id, chunks);

    std::string path = folder + "/" + preset->name + ".vstpreset";
    FILE *out = fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    bool ok = fwrite(file.data(), 1, file.size(), out) == file.size();
    return fclose(out) == 0 && ok;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: presets_vst3 FOLDER\n");
        return 2;
    }
    for (const PresetInfo &preset : PresetTable) {
        if (!write_preset(argv[1], &preset)) {
            fprintf(stderr, "presets_vst3: cannot write %s/%s.vstpreset\n", argv[1], preset.name);
            return 1;
        }
    }
    return 0;
}
