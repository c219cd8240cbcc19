// Small helpers shared by the engine tests.
#pragma once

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
