// The product engine against the plain per-sample reference: random parameter changes between
// random-length blocks, random rates, random input with loud bursts and silence. Every output
// sample and every stored parameter value must be identical to the bit. Against the reference
// without the silence gate, the arithmetic from before the gate, output samples may differ only
// where both lie below 2^-50 (engine/silence.h).
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "engine/engine.h"
#include "engine/ftz.h"
#include "engine_setup.h"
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

// One block of input: silence, a quiet or loud noisy tone, or a loud burst; with whispers, now
// and then a tone between -120 and -180 dBFS.
static void random_input(Random *r, float *block, size_t frames, double *phase, bool whispers)
{
    uint32_t kind = random_below(r, whispers ? 7 : 6);
    float level = kind == 0   ? 0.0f
                  : kind == 5 ? 20.0f + 200.0f * random_unit(r)
                  : kind == 6 ? powf(10.0f, -6.0f - 3.0f * random_unit(r))
                              : powf(10.0f, -3.0f * random_unit(r));
    double step = 0.001 + 0.3 * random_unit(r);
    for (size_t i = 0; i < frames; ++i) {
        *phase += step;
        float noise = random_unit(r) - 0.5f;
        block[i] = level * ((float)sin(*phase) + 0.3f * noise);
    }
}

// The product, the reference with the gate and the reference without it.
struct Trio {
    Engine product;
    LiteralEngine literal;
    LiteralEngine ungated;
};

static void trio_set(Trio *p, size_t index, float value)
{
    engine_set_parameter(&p->product, index, value);
    literal_engine_set_parameter(&p->literal, index, value);
    literal_engine_set_parameter(&p->ungated, index, value);
}

static void trio_start(Trio *p, Random *r)
{
    float rate = RATES[random_below(r, sizeof RATES / sizeof RATES[0])];
    engine_set_sample_rate(&p->product, rate);
    literal_engine_set_sample_rate(&p->literal, rate);
    literal_engine_set_sample_rate(&p->ungated, rate);
    engine_reset(&p->product);
    literal_engine_reset(&p->literal);
    literal_engine_reset(&p->ungated);
}

struct Session {
    size_t total_frames;
    bool long_silences; // now and then 0.5 to 6 s of zeros, and whispers
};

// Runs one session; returns the number of blocks after which the gate had left the product's
// states other than the ungated reference's.
static size_t run_random_session(uint64_t seed, Session session)
{
    Random r = {seed};
    static Trio p;
    engine_init(&p.product);
    literal_engine_init(&p.literal);
    literal_engine_init(&p.ungated);
    p.ungated.gate = false;
    for (size_t i = 0; i < ENGINE_PARAMS; ++i)
        trio_set(&p, i, random_value(&r, i));
    trio_start(&p, &r);

    static float in[4096], out_product[4096], out_literal[4096], out_ungated[4096];
    double phase = 0.0;
    size_t done = 0, silence_left = 0, differ = 0;
    bool guarded = seed & 1;
    while (done < session.total_frames) {
        // a gliding parameter in about half of the blocks, sometimes several, sometimes a restart
        // (none in a long silence, where the knobs rest so that the gate may act)
        uint32_t changes = silence_left > 0 ? 0 : random_below(&r, 4);
        for (uint32_t c = 0; c < changes; ++c) {
            size_t index = random_below(&r, ENGINE_PARAMS + 2);
            trio_set(&p, index, random_value(&r, index < ENGINE_PARAMS ? index : 0));
        }
        if (random_below(&r, 200) == 0)
            trio_start(&p, &r);

        size_t frames = random_below(&r, 8) == 0 ? random_below(&r, 3) : 1 + random_below(&r, 1500);
        if (session.long_silences && silence_left == 0 && random_below(&r, 40) == 0)
            silence_left = (size_t)(p.product.sample_rate * (0.5f + 5.5f * random_unit(&r)));
        if (silence_left > 0) {
            frames = frames < silence_left ? frames : silence_left;
            memset(in, 0, frames * sizeof(float));
            silence_left -= frames;
        } else {
            random_input(&r, in, frames, &phase, session.long_silences);
        }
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
        float *output_ungated[1] = {out_ungated};
        literal_engine_process(&p.ungated, input_literal, output_ungated, frames);
        if (guarded)
            ftz_leave(guard);

        EXPECT_EQ(memcmp(out_product, out_literal, frames * sizeof(float)), 0)
            << "seed " << seed << ", block of " << frames << " frames at sample " << done << ", "
            << p.product.sample_rate << " Hz";
        size_t beyond = engine_first_beyond_gate_rule(out_product, out_ungated, frames);
        EXPECT_EQ(beyond, frames) << "seed " << seed << ", sample " << done + beyond << ": "
                                  << out_product[beyond] << " with the gate, "
                                  << out_ungated[beyond] << " without";
        if (testing::Test::HasFailure())
            return differ;
        EXPECT_EQ(memcmp(p.product.param_values, p.literal.engine.param_values,
                         sizeof p.product.param_values),
                  0);
        EXPECT_EQ(p.product.sample_rate, p.literal.engine.sample_rate);
        const Engine &e = p.product, &u = p.ungated.engine;
        differ +=
            memcmp(&e.clip_state, &u.clip_state, sizeof e.clip_state) != 0 ||
            memcmp(&e.out_coupling_state, &u.out_coupling_state, sizeof e.out_coupling_state) != 0;
        done += frames;
    }
    return differ;
}

TEST(BitExact, RandomSessionsMatchThePlainEngine)
{
    for (uint64_t seed = 1; seed <= 20 && !HasFailure(); ++seed)
        run_random_session(seed, {80000, false});
}

// Long silences after loud and quiet playing, so that the gate acts, and whispers that wake
// the engine again.
TEST(BitExact, RandomSessionsWithLongSilencesKeepTheGateRule)
{
    size_t differ = 0;
    for (uint64_t seed = 101; seed <= 108 && !HasFailure(); ++seed)
        differ += run_random_session(seed, {600000, true});
    EXPECT_GT(differ, 0u); // the gate did act
}

} // namespace
