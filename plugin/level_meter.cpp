#include "plugin/level_meter.h"

#include <math.h>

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

float meter_peak(const float *samples, size_t frames, float peak)
{
    // Written as a select the compiler turns into vector maxima; a NaN fails the comparison.
    for (size_t i = 0; i < frames; ++i) {
        float magnitude = fabsf(samples[i]);
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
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
