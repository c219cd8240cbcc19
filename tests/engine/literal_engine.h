// The plain per-sample engine, kept frozen as the reference for the product engine's per-sample
// path: every step that runs per sample, written out in the order and form of its definition,
// one sample at a time, every coefficient update on every sample, no shortcuts; and the silence
// gate, once per block, in its plain form. The tests
// require the product engine to match it bit for bit; the benchmarks measure against it.
//
// Only the per-sample path is written out here. What runs once per rate or per parameter
// change (fast math, filter designs, rate setup, parameter mappings, init and reset) is the
// product's own, pinned by its own tests: a literal engine is a product Engine record set up
// by the product's functions and run by literal_engine_process.
#pragma once

#include <stddef.h>

#include "engine/engine.h"

typedef struct LiteralEngine {
    Engine engine; // coefficients, states and oversampling buffer, laid out as in the product
    // The silence gate (engine/silence.h), on from init: states below the floor set to +0 once
    // per block of zeros. Off, this is the engine's arithmetic as it was before the gate, the
    // reference the gate's rule is held against.
    bool gate;
} LiteralEngine;

static inline void literal_engine_init(LiteralEngine *literal)
{
    engine_init(&literal->engine);
    literal->gate = true;
}

static inline void literal_engine_set_sample_rate(LiteralEngine *literal, float sample_rate)
{
    engine_set_sample_rate(&literal->engine, sample_rate);
}

static inline void literal_engine_reset(LiteralEngine *literal)
{
    engine_reset(&literal->engine);
}

static inline void literal_engine_set_parameter(LiteralEngine *literal, size_t index, float value)
{
    engine_set_parameter(&literal->engine, index, value);
}

void literal_engine_process(LiteralEngine *literal, const float *const *input, float *const *output,
                            size_t frames);
