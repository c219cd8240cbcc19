/*
 * Renders a sound file through one engine per channel. render_file opens the input, render_opened
 * checks it, allocates engines and buffers and opens the output, and stream_through_engines reads
 * blocks, runs each channel through its engine and writes them out. All state for one render lives
 * in Run, whose buffers render_file frees on every return path. The output is committed only after
 * the whole input has been read without error, and discarded otherwise.
 */
#include "tools/render/render.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/engine.h"
#include "engine/ftz.h"
#include "tools/render/output.h"

// Parameters go in before the reset so the whole file is rendered at the chosen settings
// from its first sample instead of gliding there.
static void start_engine(Engine *engine, float sample_rate, const float values[PARAM_COUNT])
{
    engine_init(engine);
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        engine_set_parameter(engine, i, values[i]);
    engine_set_sample_rate(engine, sample_rate);
    engine_reset(engine);
}

// Runs each channel of an interleaved block through its engine, in place.
static void process_block(Engine *engines, size_t channels, float *interleaved, float *channel,
                          size_t frames)
{
    // The ftz_enter/ftz_leave bracket spans every channel of the block.
    FtzGuard guard = ftz_enter();
    for (size_t c = 0; c < channels; ++c) {
        // Sample c of frame i sits at i*channels+c: in stereo, frame 3's second channel is index
        // 7.
        for (size_t i = 0; i < frames; ++i)
            channel[i] = interleaved[i * channels + c];
        engine_process(&engines[c], &channel, &channel, frames);
        for (size_t i = 0; i < frames; ++i)
            interleaved[i * channels + c] = channel[i];
    }
    ftz_leave(guard);
}

typedef struct Run {
    const char *in_path;
    SNDFILE *in;
    SF_INFO info;
    Engine *engines;
    float *block;
    float *channel;
    OutputFile output;
} Run;

static int stream_through_engines(Run *run, Progress *progress, RenderError *error)
{
    size_t channels = (size_t)run->info.channels;
    uint64_t done = 0;
    for (;;) {
        sf_count_t frames = sf_readf_float(run->in, run->block, RENDER_BLOCK_FRAMES);
        // A count of zero ends the loop both at end of file and on a read failure; sf_error below
        // tells them apart.
        if (frames <= 0)
            break;
        process_block(run->engines, channels, run->block, run->channel, (size_t)frames);
        if (output_write(&run->output, run->block, frames, error) != 0)
            return -1;
        done += (uint64_t)frames;
        // progress may be null; a header frame count of 0 makes progress_update draw nothing.
        if (progress)
            progress_update(progress, done, (uint64_t)run->info.frames);
    }
    if (sf_error(run->in) != SF_ERR_NO_ERROR)
        return render_fail(error, "cannot read %s: %s", run->in_path, sf_strerror(run->in));
    return 0;
}

static int render_opened(Run *run, const char *out_path, const float values[PARAM_COUNT],
                         Progress *progress, RenderError *error)
{
    size_t channels = (size_t)run->info.channels;
    // Checked before allocating, so a broken header fails early.
    if (run->info.samplerate <= 0)
        return render_fail(error, "%s has no sample rate", run->in_path);
    // calloc zeroes the engines before start_engine initialises each one.
    run->engines = (Engine *)calloc(channels, sizeof(Engine));
    run->block = (float *)malloc(RENDER_BLOCK_FRAMES * channels * sizeof(float));
    run->channel = (float *)malloc(RENDER_BLOCK_FRAMES * sizeof(float));
    // Any buffers that were allocated are freed by render_file, so returning here leaks nothing.
    if (!run->engines || !run->block || !run->channel)
        return render_fail(error, "out of memory for %zu channels", channels);
    for (size_t c = 0; c < channels; ++c)
        start_engine(&run->engines[c], (float)run->info.samplerate, values);

    if (output_open(&run->output, out_path, run->info.samplerate, run->info.channels, error) != 0)
        return -1;
    // Discarding here removes the temporary file, so a failed read or write leaves no partial
    // output.
    if (stream_through_engines(run, progress, error) != 0) {
        output_discard(&run->output);
        return -1;
    }
    return output_commit(&run->output, error);
}

// libsndfile words a missing or forbidden file as a "System error"; the system's own
// wording is plainer.
static int fail_unreadable(const char *path, RenderError *error)
{
    // If the file opens, it exists and is readable, so the failure lies in its format and
    // libsndfile's own message is used.
    FILE *file = fopen(path, "rb");
    if (!file)
        return render_fail(error, "cannot read %s: %s", path, strerror(errno));
    fclose(file);
    return render_fail(error, "cannot read %s: %s", path, sf_strerror(nullptr));
}

int render_file(const char *in_path, const char *out_path, const float values[PARAM_COUNT],
                Progress *progress, RenderError *error)
{
    // Zero-initialising Run makes the frees in render_file act on null pointers when render_opened
    // returns early.
    Run run = {};
    run.in_path = in_path;
    run.in = sf_open(in_path, SFM_READ, &run.info);
    if (!run.in)
        return fail_unreadable(in_path, error);
    int result = render_opened(&run, out_path, values, progress, error);
    free(run.channel);
    free(run.block);
    free(run.engines);
    sf_close(run.in);
    return result;
}
