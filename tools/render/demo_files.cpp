/*
 * Builds the demo folder: it creates the folder, synthesises the dry phrase into demo-dry.wav,
 * then renders that file once per demo_renders entry with every parameter at its default except
 * drive. Each file goes through OutputFile, so it appears under its name only when complete. The
 * first failure stops the run with its reason in error, leaving later files unwritten and earlier
 * ones in place.
 */
#include "tools/render/demo_files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "tools/render/demo.h"
#include "tools/render/output.h"
#include "tools/render/progress.h"
#include "tools/render/render.h"

typedef struct DemoRender {
    const char *name;
    float drive;
} DemoRender;

// Each entry yields one rendered file named by name at that drive value.
static const DemoRender demo_renders[] = {
    {"demo-clean.wav", 0.0f},
    {"demo-drive-25.wav", 25.0f},
    {"demo-drive-60.wav", 60.0f},
    {"demo-drive-100.wav", 100.0f},
};

static int join_path(char *out, const char *folder, const char *name, RenderError *error)
{
    // snprintf returns the length it needed, so n >= PATH_MAX means the path was cut short and is
    // refused.
    int n = snprintf(out, PATH_MAX, "%s/%s", folder, name);
    if (n < 0 || n >= PATH_MAX)
        return render_fail(error, "folder path too long: %s", folder);
    return 0;
}

static int make_folder(const char *folder, RenderError *error)
{
    // EEXIST is accepted so an existing folder is reused; files already in it are replaced when
    // each output is renamed into place.
    if (mkdir(folder, 0777) != 0 && errno != EEXIST)
        return render_fail(error, "cannot create %s: %s", folder, strerror(errno));
    return 0;
}

static int write_mono(const char *path, const float *samples, size_t frames, RenderError *error)
{
    OutputFile output;
    if (output_open(&output, path, DEMO_SAMPLE_RATE, 1, error) != 0)
        return -1;
    // A failed write discards the temporary file here; output_commit cleans up after its own
    // failures.
    if (output_write(&output, samples, (sf_count_t)frames, error) != 0) {
        output_discard(&output);
        return -1;
    }
    return output_commit(&output, error);
}

static int write_dry(const char *path, RenderError *error)
{
    size_t frames = demo_frames();
    float *samples = (float *)malloc(frames * sizeof(float));
    if (!samples)
        return render_fail(error, "out of memory for the demo phrase");
    demo_synthesise(samples);
    int result = write_mono(path, samples, frames, error);
    free(samples);
    return result;
}

int demo_write_files(const char *folder, RenderError *error)
{
    char dry_path[PATH_MAX];
    // The dry file must be written first because every render reads it back from disk.
    if (make_folder(folder, error) != 0 || join_path(dry_path, folder, "demo-dry.wav", error) != 0)
        return -1;
    if (write_dry(dry_path, error) != 0)
        return -1;
    for (size_t i = 0; i < sizeof demo_renders / sizeof demo_renders[0]; ++i) {
        char path[PATH_MAX];
        if (join_path(path, folder, demo_renders[i].name, error) != 0)
            return -1;
        float values[PARAM_COUNT];
        // Defaults are reloaded on each pass, so only drive differs between renders.
        param_defaults(values);
        values[PARAM_DRIVE] = demo_renders[i].drive;
        Progress progress;
        progress_begin(&progress, demo_renders[i].name);
        int result = render_file(dry_path, path, values, &progress, error);
        progress_end(&progress);
        if (result != 0)
            return -1;
    }
    return 0;
}
