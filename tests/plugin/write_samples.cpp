// Writes real state blobs and their parts into a folder, for the checks with other tar
// readers and as seeds for the fuzz targets:
//   DIR/state/*.tar       whole blobs
//   DIR/tar/*.tar         the blobs and their inner archives
//   DIR/map_file/*.map    the inner archives' MapFiles
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "plugin/map_file.h"
#include "plugin/state.h"
#include "plugin/tar.h"

static bool save(const std::string &path, const void *bytes, size_t size)
{
    FILE *file = fopen(path.c_str(), "wb");
    bool ok = file && fwrite(bytes, 1, size, file) == size;
    if (file && fclose(file) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

static const void *find(const EntryMap *map, const char *key, size_t *size)
{
    return entry_map_find(map, key, strlen(key), size);
}

// Saves the blob under state/ and tar/, its inner archive under tar/ and the two MapFiles
// under map_file/.
static bool save_sample(const std::string &dir, const std::string &name, const uint8_t *blob,
                        size_t size)
{
    bool ok = save(dir + "/state/" + name + ".tar", blob, size) &&
              save(dir + "/tar/" + name + ".tar", blob, size);
    EntryMap *root = tar_read(blob, size);
    size_t dsp_size = 0;
    const void *dsp_bytes = root ? find(root, "dsp.tar", &dsp_size) : nullptr;
    EntryMap *dsp = dsp_bytes ? tar_read(dsp_bytes, dsp_size) : nullptr;
    ok = ok && dsp && save(dir + "/tar/" + name + "-dsp.tar", dsp_bytes, dsp_size);
    for (const char *key : {"info.map", "parameters.map"}) {
        size_t map_size = 0;
        const void *map = dsp ? find(dsp, key, &map_size) : nullptr;
        ok = ok && map && save(dir + "/map_file/" + name + "-" + key, map, map_size);
    }
    entry_map_free(dsp);
    entry_map_free(root);
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR (with subfolders state, tar and map_file)\n", argv[0]);
        return 2;
    }
    struct Sample {
        const char *name, *format;
        float values[PARAM_COUNT], sample_rate;
    } samples[] = {
        {"default-vst3", "vst3", {50, 50, 50, 100, 100, 0}, 44100},
        {"default-lv2", "lv2", {50, 50, 50, 100, 100, 0}, 48000},
        {"edited-vst3", "vst3", {73.5f, 12.25f, 100, 0, 187.5f, 1}, 96000},
    };
    for (const Sample &sample : samples) {
        size_t size = 0;
        uint8_t *blob = state_write(sample.format, sample.values, sample.sample_rate, &size);
        bool ok = blob && save_sample(argv[1], sample.name, blob, size);
        free(blob);
        if (!ok)
            return 1;
    }
    return 0;
}
