#include "plugin/level_meter.h"

#include <emmintrin.h>
#include <math.h>
#include <string.h>

void meter_reset(LevelMeter *meter, float sample_rate)
{
    meter->input_peak = 0.0f;
    meter->output_peak = 0.0f;
    meter->input_db = METER_FLOOR_DB;
    meter->output_db = METER_FLOOR_DB;
    meter->window_frames = 0;
    float length = sample_rate / (float)METER_WINDOWS_PER_SECOND;
    // A rate not yet set (0), or nonsense, still gives a window the counter can reach.
    meter->window_length = length >= 1.0f && length < 1e9f ? (uint32_t)length : 1;
}

// The running maxima of four lanes each, over 16 samples at a time, so that no maximum waits
// for the one before it. maxps keeps its second operand when the first is a NaN, so a NaN
// sample is passed over.
static __m128 peak_lanes(const float *samples, size_t blocks, __m128 best)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 lanes[4] = {best, best, best, best};
    for (size_t b = 0; b < blocks; ++b) {
        for (int k = 0; k < 4; ++k) {
            __m128 x = _mm_and_ps(_mm_loadu_ps(samples + 16 * b + 4 * k), magnitude);
            lanes[k] = _mm_max_ps(x, lanes[k]);
        }
    }
    return _mm_max_ps(_mm_max_ps(lanes[0], lanes[1]), _mm_max_ps(lanes[2], lanes[3]));
}

float meter_peak(const float *samples, size_t frames, float peak)
{
    __m128 best = peak_lanes(samples, frames / 16, _mm_set1_ps(peak));
    best = _mm_max_ps(_mm_movehl_ps(best, best), best);
    best = _mm_max_ss(_mm_shuffle_ps(best, best, 1), best);
    float result = _mm_cvtss_f32(best);
    for (size_t i = frames / 16 * 16; i < frames; ++i) {
        float magnitude = fabsf(samples[i]);
        result = magnitude > result ? magnitude : result;
    }
    return result;
}

void meter_fold_input(LevelMeter *meter, const float *samples, size_t frames)
{
    meter->input_peak = meter_peak(samples, frames, meter->input_peak);
}

void meter_fold_output(LevelMeter *meter, const float *samples, size_t frames)
{
    meter->output_peak = meter_peak(samples, frames, meter->output_peak);
}

bool meter_advance(LevelMeter *meter, size_t frames)
{
    if (frames < meter->window_length - meter->window_frames) {
        meter->window_frames += (uint32_t)frames;
        return false;
    }
    meter->input_db = meter_db(meter->input_peak);
    meter->output_db = meter_db(meter->output_peak);
    meter->input_peak = 0.0f;
    meter->output_peak = 0.0f;
    meter->window_frames = 0;
    return true;
}

void level_pair_reset(LevelPair *pair)
{
    pair->levels[0] = METER_FLOOR_DB;
    pair->levels[1] = METER_FLOOR_DB;
    pair->pending = 0;
}

static void level_pair_show(LevelPair *pair, LevelShow show, void *context)
{
    pair->pending = 0;
    show(context, pair->levels[0], pair->levels[1]);
}

void level_pair_receive(LevelPair *pair, int side, float db, LevelShow show, void *context)
{
    if (side != 0 && side != 1)
        return;
    uint8_t bit = (uint8_t)(1u << side);
    if (pair->pending & bit)
        level_pair_show(pair, show, context);
    // A NaN would pass both clamps, and a host may hand back anything.
    pair->levels[side] = !(db >= METER_FLOOR_DB) ? METER_FLOOR_DB
                         : db > METER_CEILING_DB ? METER_CEILING_DB
                                                 : db;
    pair->pending |= bit;
    if (pair->pending == 3)
        level_pair_show(pair, show, context);
}

float meter_db(float peak)
{
    // Below the floor's amplitude (and for 0, whose logarithm is -inf) the floor is shown.
    if (!(peak > 0.001f))
        return METER_FLOOR_DB;
    if (peak >= 1.0f)
        return METER_CEILING_DB;
    float db = 20.0f * log10f(peak);
    return db < METER_FLOOR_DB ? METER_FLOOR_DB : db;
}

void meter_process_channel(LevelMeter *meter, Engine *engine, const float *input, float *output,
                           size_t frames)
{
    if (output == nullptr)
        return;
    if (input == nullptr) {
        memset(output, 0, frames * sizeof(float));
        return;
    }
    meter_fold_input(meter, input, frames);
    engine_process(engine, &input, &output, frames);
    meter_fold_output(meter, output, frames);
}
