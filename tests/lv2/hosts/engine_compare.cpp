// Renders a mono file through the engine directly and compares, bit for bit, with the file a
// host rendered through the plug-in with the same settings.
//   lv2-engine-compare IN.wav HOST_OUT.wav DRIVE TONE HEAT MIX VOLUME BYPASS
#include "engine/engine.h"
#include "engine/ftz.h"
#include "plugin/params.h"

#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Returns a malloc'd buffer of all frames of a one-channel file, or null after a message when the
// file can't be opened or has another channel count, and null without one on a short read; the
// caller frees it.
static float *read_mono(const char *path, SF_INFO *info)
{
    memset(info, 0, sizeof *info);
    SNDFILE *file = sf_open(path, SFM_READ, info);
    if (file == nullptr) {
        fprintf(stderr, "cannot open %s: %s\n", path, sf_strerror(nullptr));
        return nullptr;
    }
    float *samples = nullptr;
    if (info->channels == 1) {
        // One extra float, so even a file of zero frames gets a nonzero allocation.
        samples = (float *)malloc(sizeof(float) * (size_t)(info->frames + 1));
        if (samples != nullptr && sf_readf_float(file, samples, info->frames) != info->frames) {
            free(samples);
            samples = nullptr;
        }
    } else {
        fprintf(stderr, "%s: expected one channel, found %d\n", path, info->channels);
    }
    sf_close(file);
    return samples;
}

// Processes in place: input and output point at the same buffer, so samples end up holding the
// engine's output.
static void render(float *samples, size_t frames, float rate, const float values[PARAM_COUNT])
{
    Engine engine;
    engine_init(&engine);
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        engine_set_parameter(&engine, i, values[i]);
    // Parameters are set first, then the rate, then the reset, before any processing.
    engine_set_sample_rate(&engine, rate);
    engine_reset(&engine);
    // Flush-to-zero is on only around the process call and is restored after it.
    FtzGuard ftz = ftz_enter();
    const float *in[1] = {samples};
    float *out[1] = {samples};
    engine_process(&engine, in, out, frames);
    ftz_leave(ftz);
}

// Frames are compared by their bytes, so 0 and -0 differ; returns 0 when all match, otherwise 1
// after reporting the count and the first differing frame.
static int compare(const float *expected, const float *actual, size_t frames)
{
    size_t mismatches = 0;
    size_t first = 0;
    for (size_t i = 0; i < frames; ++i) {
        // The post-increment makes the test true only for the first mismatch, so first keeps the
        // earliest index.
        if (memcmp(&expected[i], &actual[i], sizeof(float)) != 0 && mismatches++ == 0)
            first = i;
    }
    if (mismatches == 0) {
        printf("%zu frames identical\n", frames);
        return 0;
    }
    fprintf(stderr, "%zu of %zu frames differ; first at %zu: engine %.9g, host %.9g\n", mismatches,
            frames, first, expected[first], actual[first]);
    return 1;
}

int main(int argc, char **argv)
{
    // Exit status 2 for bad usage, 1 for an unreadable file or differing length or rate, otherwise
    // the result of compare.
    if (argc != 3 + PARAM_COUNT) {
        fprintf(stderr, "usage: %s IN.wav HOST_OUT.wav DRIVE TONE HEAT MIX VOLUME BYPASS\n",
                argv[0]);
        return 2;
    }
    float values[PARAM_COUNT];
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        values[i] = strtof(argv[3 + i], nullptr);

    SF_INFO in_info;
    SF_INFO host_info;
    float *expected = read_mono(argv[1], &in_info);
    float *actual = read_mono(argv[2], &host_info);
    int status = 1;
    if (expected != nullptr && actual != nullptr) {
        if (in_info.frames != host_info.frames || in_info.samplerate != host_info.samplerate) {
            fprintf(stderr, "host output has %lld frames at %d Hz, input %lld at %d Hz\n",
                    (long long)host_info.frames, host_info.samplerate, (long long)in_info.frames,
                    in_info.samplerate);
        } else {
            // After this, expected holds the engine's output rather than the input.
            render(expected, (size_t)in_info.frames, (float)in_info.samplerate, values);
            status = compare(expected, actual, (size_t)in_info.frames);
        }
    }
    // Either pointer may be null here when a read failed; free accepts null.
    free(expected);
    free(actual);
    return status;
}
