// Input and output peak meters, measured on the audio thread beside the engine and published
// a window at a time, so that every format carries at most METER_WINDOWS_PER_SECOND updates.
//
// Order of use, on the audio thread: meter_reset while not processing, then per block
// meter_fold_input before the engine runs (the engine may process in place) and
// meter_fold_output after it, once per channel (a stereo instance shows its louder channel), then
// meter_advance once with the block's frame count. When meter_advance returns true, input_db
// and output_db hold the peaks of the window just completed. Nothing here allocates, locks or
// calls the system; the engine's samples are only read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engine/engine.h"

enum { METER_WINDOWS_PER_SECOND = 30 };

// The meters' range in dBFS: silence shows the floor, and a peak at or above full scale shows 0.
#define METER_FLOOR_DB   (-60.0f)
#define METER_CEILING_DB (0.0f)

typedef struct LevelMeter {
    float input_peak; // absolute peaks of the window so far
    float output_peak;
    float input_db; // the last complete window, in [METER_FLOOR_DB, METER_CEILING_DB]
    float output_db;
    uint32_t window_frames; // frames into the current window
    uint32_t window_length; // frames per window, at least 1
} LevelMeter;

// [audio thread, not processing] An empty window at this rate; both levels at the floor.
void meter_reset(LevelMeter *meter, float sample_rate);

// [audio thread] The larger of peak and every sample's magnitude; a NaN sample is passed over.
float meter_peak(const float *samples, size_t frames, float peak);

// [audio thread] Folds a channel's input or output block into the window.
void meter_fold_input(LevelMeter *meter, const float *samples, size_t frames);
void meter_fold_output(LevelMeter *meter, const float *samples, size_t frames);

// [audio thread] One channel's block through its engine, the meter folding the input before the
// engine runs (it may process in place) and the output after. A channel without an output is
// passed over; one without an input is silenced, so the output never keeps whatever the host's
// buffer held.
void meter_process_channel(LevelMeter *meter, Engine *engine, const float *input, float *output,
                           size_t frames);
// [audio thread] Counts the block's frames; true when that completed a window, whose peaks are
// then in input_db and output_db and the next window starts empty. At most one window per call.
bool meter_advance(LevelMeter *meter, size_t frames);

// [any thread] A peak as dBFS, clamped to the meters' range.
float meter_db(float peak);

// The receiving side, where the two levels arrive one at a time (a host's output parameters or
// output ports, in either order, and perhaps only the one that changed): they are shown as a
// pair once both have arrived, or when one arrives a second time, which starts a new pair.
typedef struct LevelPair {
    float levels[2]; // input, output: dBFS, clamped to the meters' range
    uint8_t pending; // bit 0 input, bit 1 output: arrived and not yet shown
} LevelPair;

typedef void (*LevelShow)(void *context, float input_db, float output_db);

// [UI thread] Both levels at the floor, nothing pending.
void level_pair_reset(LevelPair *pair);

// [UI thread] Side 0 (input) or 1 (output) arrived with db (NaN counts as the floor); show is
// called at most twice, on the calling thread. Any other side is ignored.
void level_pair_receive(LevelPair *pair, int side, float db, LevelShow show, void *context);
