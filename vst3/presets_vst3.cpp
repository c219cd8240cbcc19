// Build-time program: writes one VST 3 preset file per factory preset, "NAME.vstpreset", into a
// folder, from the preset table, with the writer the preset store uses for the musician's own
// sounds. The component chunk is the state blob the processor itself saves, so a host restores
// it through the processor's setState like a saved project.
// Usage: presets_vst3 FOLDER (which must exist).
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "plugin/presets.h"
#include "presets/preset_file.h"

static bool write_preset(const std::string &folder, const PresetInfo *preset)
{
    size_t size = 0;
    uint8_t *file = preset_file_for_values(preset->values, preset->name, &size);
    if (file == nullptr)
        return false;
    std::string path = folder + "/" + preset->name + ".vstpreset";
    FILE *out = fopen(path.c_str(), "wb");
    bool ok = out != nullptr && fwrite(file, 1, size, out) == size;
    free(file);
    return out != nullptr && fclose(out) == 0 && ok;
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
