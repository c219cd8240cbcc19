// The product engine against the plain per-sample reference: random parameter changes between
// random-length blocks, random rates, random input with loud bursts and silence. Every output
// sample and every stored parameter value must be identical to the bit.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "engine/engine.h"
#include "engine/ftz.h"
#include "literal_engine.h"

namespace {

struct Random {
    uint64_t state;
};

static uint32_t random_next(Random *r)
{
    r->state = r->state * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(r->state >> 33);
}

static float random_unit(Random *r) // [0, 1)
{
    return (float)(random_next(r) >> 7) * (1.0f / 16777216.0f);
}

static uint32_t random_below(Random *r, uint32_t n)
{
    return random_next(r) % n;
}

static const float RATES[] = {44100.0f,  48000.0f, 88200.0f, 96000.0f, 176400.0f,
                              192000.0f, 22050.0f, 32000.0f, 11025.0f};

// Mostly values within the parameter's range, some on its ends, now and then one outside it.
static float random_value(Random *r, size_t index)
{
    float top = index == ENGINE_VOLUME ? 200.0f : index == ENGINE_BYPASS ? 1.0f : 100.0f;
    switch (random_below(r, 10)) {
    case 0:
        return 0.0f;
    case 1:
        return top;
    case 2:
        return (random_unit(r) - 0.25f) * 2.0f * top;
    default:
        return index == ENGINE_BYPASS ? (float)random_below(r, 2) : random_unit(r) * top;
    }
}

// One block of input: silence, a quiet or loud noisy tone, or a loud burst.
static void random_input(Random *r, float *block, size_t frames, double *phase)
{
    uint32_t kind = random_below(r, 6);
    float level = kind == 0   ? 0.0f
                  : kind == 5 ? 20.0f + 200.0f * random_unit(r)
                              : powf(10.0f, -3.0f * random_unit(r));
    double step = 0.001 + 0.3 * random_unit(r);
    for (size_t i = 0; i < frames; ++i) {
        *phase += step;
        float noise = random_unit(r) - 0.5f;
        block[i] = level * ((float)sin(*phase) + 0.3f * noise);
    }
}

struct Pair {
    Engine product;
    LiteralEngine literal;
};

static void pair_set(Pair *p, size_t index, float value)
{
    engine_set_parameter(&p->product, index, value);
    literal_engine_set_parameter(&p->literal, index, value);
}

static void pair_start(Pair *p, Random *r)
{
    float rate = RATES[random_below(r, sizeof RATES / sizeof RATES[0])];
    engine_set_sample_rate(&p->product, rate);
    literal_engine_set_sample_rate(&p->literal, rate);
    engine_reset(&p->product);
    literal_engine_reset(&p->literal);
}

static void run_random_session(uint64_t seed, size_t total_frames)
{
    Random r = {seed};
    static Pair p;
    engine_init(&p.product);
    literal_engine_init(&p.literal);
    for (size_t i = 0; i < ENGINE_PARAMS; ++i)
        pair_set(&p, i, random_value(&r, i));
    pair_start(&p, &r);

    static float in[4096], out_product[4096], out_literal[4096];
    double phase = 0.0;
    size_t done = 0;
    bool guarded = seed & 1;
    while (done < total_frames) {
        // a gliding parameter in about half of the blocks, sometimes several, sometimes a restart
        uint32_t changes = random_below(&r, 4);
        for (uint32_t c = 0; c < changes; ++c) {
            size_t index = random_below(&r, ENGINE_PARAMS + 2);
            pair_set(&p, index, random_value(&r, index < ENGINE_PARAMS ? index : 0));
        }
        if (random_below(&r, 200) == 0)
            pair_start(&p, &r);

        size_t frames = random_below(&r, 8) == 0 ? random_below(&r, 3) : 1 + random_below(&r, 1500);
        random_input(&r, in, frames, &phase);
        bool in_place = random_below(&r, 2);
        if (in_place)
            memcpy(out_product, in, frames * sizeof(float));
        const float *input_product[1] = {in_place ? out_product : in};
        float *output_product[1] = {out_product};
        const float *input_literal[1] = {in};
        float *output_literal[1] = {out_literal};
        // both the flushed and the gradual-underflow arithmetic must agree
        FtzGuard guard = {0};
        if (guarded)
            guard = ftz_enter();
        engine_process(&p.product, input_product, output_product, frames);
        literal_engine_process(&p.literal, input_literal, output_literal, frames);
        if (guarded)
            ftz_leave(guard);

        ASSERT_EQ(memcmp(out_product, out_literal, frames * sizeof(float)), 0)
            << "seed " << seed << ", block of " << frames << " frames at sample " << done << ", "
            << p.product.sample_rate << " Hz";
        ASSERT_EQ(memcmp(p.product.param_values, p.literal.engine.param_values,
                         sizeof p.product.param_values),
                  0);
        ASSERT_EQ(p.product.sample_rate, p.literal.engine.sample_rate);
        done += frames;
    }
}

TEST(BitExact, RandomSessionsMatchThePlainEngine)
{
    for (uint64_t seed = 1; seed <= 20; ++seed)
        run_random_session(seed, 80000);
}

} // namespace
