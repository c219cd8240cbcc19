/*
 * Checks the engine's visible behaviour: exact impulse-response samples at two rates, equal output
 * for in-place and separate buffers, an untouched state on an empty block, silence in giving
 * silence out, the volume and bypass ends, no subnormal recursive state after long silence under
 * the flush-to-zero guard, and the guard's handling of the control register. Each test builds
 * fresh engines with engine_setup, so init, all values, rate and reset come before any processing.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <xmmintrin.h>

#include "engine/engine.h"
#include "engine/ftz.h"
#include "engine_setup.h"

namespace {

// Compares the first output samples after a single impulse, at the default settings, bit for bit
// with stored values; count says how many entries of first are used, so the 192 kHz case checks
// four samples and leaves the fifth slot at zero.
TEST(Engine, ImpulseResponse)
{
    const struct {
        float rate;
        float first[5];
        size_t count;
    } cases[] = {
        {192000.0f, {0.00358718634f, 0.00856023282f, 0.00883210264f, 0.00653851964f}, 4},
        {48000.0f,
         {1.05798244e-06f, 3.51608446e-06f, 0.000239035769f, 0.00313574844f, 0.015059649f},
         5},
    };
    for (const auto &c : cases) {
        Engine engine;
        engine_setup(&engine, c.rate, ENGINE_DEFAULTS);
        // Only the first element is 0.1; aggregate initialisation zeroes the other 63, which makes
        // the buffer an impulse.
        float buffer[64] = {0.1f};
        engine_run(&engine, buffer, buffer, 64);
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(buffer[i], c.first[i]) << c.rate << " Hz, sample " << i;
    }
}

// A test signal with quiet passages, loud bursts and exact silence.
static float test_signal(int i)
{
    float s = 0.3f * sinf(i * 0.031f) + 0.05f * sinf(i * 0.57f);
    // Samples 2100 to 2799 of every 3500 are made 40 times louder, a burst well above full scale.
    if ((i / 700) % 5 == 3)
        s *= 40.0f;
    // Samples 6600 to 7699 of every 7700 are exactly zero; this comes after the burst step, so
    // silence wins where both apply.
    if ((i / 1100) % 7 == 6)
        s = 0.0f;
    return s;
}

TEST(Engine, InPlaceEqualsSeparateBuffers)
{
    for (float rate : {44100.0f, 96000.0f, 192000.0f, 22050.0f}) {
        const int frames = 6000;
        // Static keeps the three 6000-float arrays off the stack; frames is a constant expression,
        // so it can size them.
        static float in[frames], separate[frames], in_place[frames];
        for (int i = 0; i < frames; ++i)
            in[i] = in_place[i] = test_signal(i);
        Engine a, b;
        const float values[ENGINE_PARAMS] = {80.0f, 30.0f, 70.0f, 60.0f, 120.0f, 0.0f};
        engine_setup(&a, rate, values);
        engine_setup(&b, rate, values);
        // Block lengths follow block * 3 % 517 + 1 from 1, that is 1, 4, 13, 40, 121, 364, 59,
        // 178, 18, so short and long blocks mix; the last block is cut to what remains.
        for (int start = 0, block = 1; start < frames;
             start += block, block = block * 3 % 517 + 1) {
            int n = start + block > frames ? frames - start : block;
            // Drive is set to start % 100 before every block, so both engines glide through the
            // same parameter steps at the same samples.
            float drive = (float)(start % 100);
            engine_set_parameter(&a, ENGINE_DRIVE, drive);
            engine_set_parameter(&b, ENGINE_DRIVE, drive);
            engine_run(&a, in + start, separate + start, n);
            engine_run(&b, in_place + start, in_place + start, n);
        }
        EXPECT_EQ(memcmp(separate, in_place, sizeof separate), 0) << rate;
    }
}

TEST(Engine, EmptyBlockTouchesNothing)
{
    Engine engine, before;
    engine_setup(&engine, 48000.0f, ENGINE_DEFAULTS);
    // The snapshot copies the whole struct, padding included, so the memcmp below catches any byte
    // the call writes.
    memcpy(&before, &engine, sizeof engine);
    // With zero frames the null buffer arrays must not be read.
    engine_process(&engine, nullptr, nullptr, 0);
    EXPECT_EQ(memcmp(&engine, &before, sizeof engine), 0);
}

TEST(Engine, SilenceGivesSilence)
{
    const float settings[][ENGINE_PARAMS] = {
        {50.0f, 50.0f, 50.0f, 100.0f, 100.0f, 0.0f},
        {100.0f, 0.0f, 0.0f, 30.0f, 200.0f, 0.0f},
        {0.0f, 100.0f, 100.0f, 0.0f, 100.0f, 1.0f},
    };
    for (float rate : {44100.0f, 96000.0f, 192000.0f, 8000.0f}) {
        for (const float *values : settings) {
            Engine engine;
            engine_setup(&engine, rate, values);
            static float buffer[4096];
            memset(buffer, 0, sizeof buffer);
            engine_run(&engine, buffer, buffer, 4096);
            // ASSERT_EQ against 0.0f also accepts -0.0f.
            for (float y : buffer)
                ASSERT_EQ(y, 0.0f) << rate;
        }
    }
}

TEST(Engine, OutputSectionEnds)
{
    const int frames = 2000;
    static float in[frames], out[frames];
    for (int i = 0; i < frames; ++i)
        in[i] = test_signal(i * 7);

    Engine engine;
    // Index 4 is the volume, here 0; every output sample must then be zero.
    const float silent[ENGINE_PARAMS] = {50.0f, 50.0f, 50.0f, 100.0f, 0.0f, 0.0f};
    engine_setup(&engine, 48000.0f, silent);
    engine_run(&engine, in, out, frames);
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(out[i], 0.0f) << "volume 0, sample " << i;

    const float bypassed[ENGINE_PARAMS] = {50.0f, 50.0f, 50.0f, 100.0f, 100.0f, 1.0f};
    engine_setup(&engine, 48000.0f, bypassed);
    engine_run(&engine, in, out, frames);
    EXPECT_EQ(memcmp(in, out, sizeof in), 0) << "bypass after reset passes the input unchanged";

    // a bypass set after the reset glides: no jump, the input after about 50 ms
    engine_setup(&engine, 48000.0f, ENGINE_DEFAULTS);
    // Set after the reset, the bypass starts from off and glides instead of standing at its
    // target.
    engine_set_parameter(&engine, ENGINE_BYPASS, 1.0f);
    static float ones[48000], faded[48000];
    for (float &x : ones)
        x = 0.25f;
    engine_run(&engine, ones, faded, 48000);
    // The first sample must still differ from the input by more than 0.01, so the change did not
    // jump.
    EXPECT_GT(fabsf(faded[0] - 0.25f), 0.01f);
    // After 48000 samples with a 50 ms time constant at 48 kHz the expected state is exp(-48000 /
    // 2400) = exp(-20), about 2.1e-9; the test allows 1e-6 around it.
    EXPECT_NEAR(engine.bypass_smoother.state, expf(-48000 / (0.05f * 48000)), 1e-6);
    EXPECT_NEAR(faded[47999], 0.25f, 1e-6f);
}

static bool is_subnormal(float x)
{
    // 1.17549435e-38f is the smallest normal float; zeros of either sign are not counted.
    return x != 0.0f && fabsf(x) < 1.17549435e-38f;
}

// Every recursive state of the engine, as (name, value) pairs.
static void expect_no_subnormal_state(const Engine &e)
{
    // Each entry points at a state's first float and counts consecutive floats from there, so the
    // named members must lie next to each other as floats.
    const struct {
        const char *name;
        const float *values;
        size_t count;
    } states[] = {
        {"in_coupling_state", &e.in_coupling_state.s0, 2},
        {"upsampler_state.z1", e.upsampler_state.z1, RESAMPLER_SECTIONS},
        {"upsampler_state.z2", e.upsampler_state.z2, RESAMPLER_SECTIONS},
        {"clip_state", &e.clip_state.cap1, 4},
        {"tone_state", &e.tone_state.m0, 4},
        {"downsampler_state.z1", e.downsampler_state.z1, RESAMPLER_SECTIONS},
        {"downsampler_state.z2", e.downsampler_state.z2, RESAMPLER_SECTIONS},
        {"out_coupling_state", &e.out_coupling_state.s0, 2},
        {"heat_gain", &e.heat_gain.state, 1},
        {"mix_smoother", &e.mix_smoother.state, 1},
        {"volume_smoother", &e.volume_smoother.state, 1},
        {"bypass_smoother", &e.bypass_smoother.state, 1},
    };
    for (const auto &s : states)
        for (size_t i = 0; i < s.count; ++i)
            EXPECT_FALSE(is_subnormal(s.values[i])) << s.name << "[" << i << "] = " << s.values[i];
}

TEST(Engine, NoSubnormalStateAfterLongSilenceUnderGuard)
{
    for (float rate : {48000.0f, 192000.0f}) {
        Engine engine;
        const float values[ENGINE_PARAMS] = {90.0f, 70.0f, 20.0f, 100.0f, 100.0f, 0.0f};
        engine_setup(&engine, rate, values);
        static float buffer[4096];
        FtzGuard guard = ftz_enter();
        for (int block = 0; block < 160; ++block) {
            // Two loud blocks at 30 times the test signal, then 158 zero blocks: about 13.5 s at
            // 48 kHz, 3.4 s at 192 kHz.
            for (int i = 0; i < 4096; ++i)
                buffer[i] = block < 2 ? 30.0f * test_signal(i) : 0.0f;
            engine_run(&engine, buffer, buffer, 4096);
        }
        // The states are read after the guard is left, so the check itself runs in the caller's
        // mode.
        ftz_leave(guard);
        expect_no_subnormal_state(engine);
    }
}

TEST(FtzGuard, SetsBothModesAndRestoresTheCallers)
{
    // Bit 15 of MXCSR is flush-to-zero and bit 6 denormals-are-zero.
    const unsigned int ftz = 1u << 15, daz = 1u << 6;
    const unsigned int original = _mm_getcsr();
    for (unsigned int mix : {0u, ftz, daz, ftz | daz}) {
        // Keeps the caller's other bits and sets only the two modes under test, all four
        // combinations in turn.
        const unsigned int before = (original & ~(ftz | daz)) | mix;
        _mm_setcsr(before);
        FtzGuard guard = ftz_enter();
        EXPECT_EQ(_mm_getcsr() & (ftz | daz), ftz | daz) << mix;
        ftz_leave(guard);
        // The whole register must come back, not only the two mode bits.
        EXPECT_EQ(_mm_getcsr(), before) << mix;
    }
    _mm_setcsr(original);
}

} // namespace
