// Small helpers shared by the engine tests.
#pragma once

#include <math.h>
#include <string.h>

#include "engine/engine.h"

static const float ENGINE_DEFAULTS[ENGINE_PARAMS] = {50.0f, 50.0f, 50.0f, 100.0f, 100.0f, 0.0f};

// An engine as the wrappers prepare it: init, all six values, rate, reset.
static inline void engine_setup(Engine *engine, float sample_rate,
                                const float values[ENGINE_PARAMS])
{
    engine_init(engine);
    for (size_t i = 0; i < ENGINE_PARAMS; ++i)
        engine_set_parameter(engine, i, values[i]);
    engine_set_sample_rate(engine, sample_rate);
    engine_reset(engine);
}

static inline void engine_run(Engine *engine, const float *in, float *out, size_t frames)
{
    const float *input[1] = {in};
    float *output[1] = {out};
    engine_process(engine, input, output, frames);
}

// The silence gate's rule (engine/silence.h): where the gated and ungated outputs differ, both
// lie below 2^-50. The first sample that breaks it, or frames when none does.
static inline size_t engine_first_beyond_gate_rule(const float *gated, const float *ungated,
                                                   size_t frames)
{
    for (size_t i = 0; i < frames; ++i) {
        if (memcmp(&gated[i], &ungated[i], sizeof(float)) == 0)
            continue;
        if (!(fabsf(gated[i]) < 0x1p-50f) || !(fabsf(ungated[i]) < 0x1p-50f))
            return i;
    }
    return frames;
}
