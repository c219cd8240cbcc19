// The three workloads the engine is measured on, shared by the timed benchmark and the
// instruction-count driver: settled (guitar-like input, parameters still), gliding (the same
// input, drive moving to a new value every block, so it never settles) and silent (state at
// zero, zero input); and the demo phrase, for silence after playing. Single-threaded; each
// signal is built on first use.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "engine/engine.h"
#include "tools/render/demo.h"

#define BENCH_BLOCK  256
#define BENCH_SIGNAL (1 << 16)

typedef enum { BENCH_SETTLED, BENCH_GLIDING, BENCH_SILENT } BenchCase;

static const float BENCH_DEFAULTS[ENGINE_PARAMS] = {50.0f, 50.0f, 50.0f, 100.0f, 100.0f, 0.0f};

static inline bool bench_case_parse(const char *name, BenchCase *out)
{
    static const char *const NAMES[] = {"settled", "gliding", "silent"};
    for (int i = 0; i < 3; ++i) {
        if (strcmp(name, NAMES[i]) == 0) {
            *out = (BenchCase)i;
            return true;
        }
    }
    return false;
}

// Plucked notes with a little noise: a guitar-like level into the overdrive.
static inline const float *bench_signal(void)
{
    static float signal[BENCH_SIGNAL];
    static bool made = false;
    if (!made) {
        uint32_t noise = 12345;
        for (size_t i = 0; i < BENCH_SIGNAL; ++i) {
            size_t t = i % 12000;
            double freq = 82.4 * (1 + (i / 12000) % 4) / 48000.0;
            noise = noise * 1664525u + 1013904223u;
            double n = ((noise >> 8) / 16777216.0 - 0.5) * 0.01;
            signal[i] = (float)(0.6 * exp(-(double)t / 9000.0) * sin(6.283185307 * freq * t) + n);
        }
        made = true;
    }
    return signal;
}

// One second of the demo phrase as heard at `rate` (up to 192 kHz), played at full drive by the
// "after playing" cases; rebuilt when the rate changes. Null when out of memory.
#define BENCH_PHRASE_DRIVE 100.0f
static inline const float *bench_phrase(float rate)
{
    static float phrase[192000];
    static float made_rate = 0.0f;
    if (!(rate > 0.0f && rate <= 192000.0f))
        return nullptr;
    if (made_rate != rate) {
        if (!demo_at_rate(rate, phrase, (size_t)rate))
            return nullptr;
        made_rate = rate;
    }
    return phrase;
}

static inline const float *bench_zeros(void)
{
    static const float zeros[BENCH_BLOCK] = {0.0f};
    return zeros;
}

// An engine prepared as the wrappers do it, with the defaults.
static inline void bench_engine_prepare(Engine *engine, float rate)
{
    engine_init(engine);
    for (size_t i = 0; i < ENGINE_PARAMS; ++i)
        engine_set_parameter(engine, i, BENCH_DEFAULTS[i]);
    engine_set_sample_rate(engine, rate);
    engine_reset(engine);
}

// Block number `block` of the workload; pos walks through the signal.
static inline void bench_engine_block(Engine *engine, BenchCase mode, long block, size_t *pos,
                                      float *out)
{
    if (mode == BENCH_GLIDING)
        engine_set_parameter(engine, ENGINE_DRIVE, (block & 1) ? 30.0f : 70.0f);
    const float *in[1] = {mode == BENCH_SILENT ? bench_zeros() : bench_signal() + *pos};
    float *outs[1] = {out};
    engine_process(engine, in, outs, BENCH_BLOCK);
    *pos = (*pos + BENCH_BLOCK) % BENCH_SIGNAL;
}
