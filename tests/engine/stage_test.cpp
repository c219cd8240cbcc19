/*
 * Tests the engine's stages one at a time: the two-section coupling filter, the resampler's up and
 * down filters, the clipping stage and the tone stage's prewarp frequency. Each test builds a
 * stage through its own design, reset or setup calls, drives it sample by sample, and checks
 * coefficients, decay, DC gain, output bounds or glide timing. The clipping tests call
 * clip_update_slow, then clip_update_fast, then clip_coeffs_of before clip_process, in that order
 * each sample. Tone readings go through tone_init, tone_set_rate and tone_reset on a zeroed stage.
 */
#include <gtest/gtest.h>
#include <complex>
#include <math.h>
#include <string.h>

#include "engine/engine.h"
#include "engine_setup.h"
#include "printed.h"

namespace {

TEST(Coupling, InputFilterAt48k)
{
    CouplingCoeffs c;
    coupling_design(&c, COUPLING_IN_F1, COUPLING_IN_F2, 48000.0f);
    EXPECT_TRUE(matches_printed(c.c0, "0.999536"));
    EXPECT_TRUE(matches_printed(c.c2, "-0.999072"));
    // Exact equality, not nearness: each section's numerator is its leading coefficient times (1 -
    // z^-1), which puts a zero at DC.
    EXPECT_EQ(c.c1, -c.c0);
    EXPECT_EQ(c.c4, -c.c3);

    // the first section alone is 3 dB down at its corner
    std::complex<double> z = std::polar(1.0, -2.0 * 3.141592653589793 * 7.09 / 48000.0);
    // First section only, H = c0(1 - z^-1)/(1 + c2 z^-1), evaluated at 7.09 Hz where omega is
    // about 9.28e-4 rad at 48 kHz; -3.0103 dB is a gain of 1/sqrt(2).
    double gain = std::abs((double)c.c0 * (1.0 - z) / (1.0 + (double)c.c2 * z));
    EXPECT_NEAR(20.0 * log10(gain), -3.0103, 0.01);

    CouplingState s;
    coupling_reset(&s);
    // From a reset state the first output is the input scaled only by the two leading
    // coefficients: 0.3 gives 0.3 * c0 * c3.
    EXPECT_EQ(coupling_process(&c, &s, 0.3f), c.c0 * c.c3 * 0.3f);
}

TEST(Coupling, ConstantInputDecaysToZero)
{
    const struct {
        float f1, f2;
    } filters[] = {{COUPLING_IN_F1, COUPLING_IN_F2}, {COUPLING_OUT_F1, COUPLING_OUT_F2}};
    // Both the input and the output coupling pairs are held to the same rule.
    for (const auto &f : filters) {
        CouplingCoeffs c;
        CouplingState s;
        coupling_design(&c, f.f1, f.f2, 44100.0f);
        coupling_reset(&s);
        float y = 0.0f;
        // 441000 samples is 10 s at 44.1 kHz of a constant 1, which the zeros at DC must remove to
        // below 1e-6.
        for (int i = 0; i < 44100 * 10; ++i)
            y = coupling_process(&c, &s, 1.0f);
        EXPECT_LT(fabsf(y), 1e-6f) << f.f1;
    }
}

TEST(Coupling, RateBelowTwiceTheCornerStaysFinite)
{
    CouplingCoeffs c;
    // 20 Hz is below twice the corner, but the design must still give only finite coefficients.
    coupling_design(&c, COUPLING_IN_F1, COUPLING_IN_F2, 20.0f);
    for (float v : {c.c0, c.c1, c.c2, c.c3, c.c4, c.c5})
        EXPECT_TRUE(isfinite(v)) << v;
}

TEST(Resampler, StopbandEdge)
{
    EXPECT_TRUE(matches_printed(resampler_stopband(2), "1.0940"));
    EXPECT_TRUE(matches_printed(resampler_stopband(4), "1.1803"));
    EXPECT_TRUE(matches_printed(resampler_stopband(16), "1.2308"));
}

TEST(Resampler, UpThenDownHasUnityDcGain)
{
    for (int32_t n = 2; n <= RESAMPLER_MAX_FACTOR; ++n) {
        ResamplerCoeffs up, down;
        ResamplerState state;
        float x = resampler_stopband(n);
        resampler_design(&up, n, x);
        resampler_design(&down, -n, x);
        // Compares every byte from b0 to the end of the struct, so only fields before b0 may
        // differ between the +n and -n designs.
        EXPECT_EQ(memcmp(up.b0, down.b0, sizeof up - offsetof(ResamplerCoeffs, b0)), 0)
            << "section coefficients of both directions are the same, N = " << n;
        resampler_reset(&state);
        ResamplerLanes up_lanes, down_lanes;
        resampler_lanes_load(&up_lanes, &up, &state);
        resampler_lanes_load(&down_lanes, &down, &state);
        // a constant 1, zero-stuffed with the gain of n that makes up for the stuffing
        float y = 0.0f;
        // Input is n on every n-th sample and 0 otherwise, averaging 1: for n = 4 the stream is 4,
        // 0, 0, 0, 4, ...; after 4000 * n steps through up then down the output must sit within
        // 3e-5 of 1.
        for (int t = 0; t < 4000 * n; ++t)
            y = resampler_lanes_step(
                &down_lanes, resampler_lanes_step(&up_lanes, t % n ? 0.0f : (float)n, nullptr),
                nullptr);
        EXPECT_NEAR(y, 1.0f, 3e-5f) << "N = " << n;
    }
}

// Clipping stage alone on a prepared engine, at drive 100 and a loud input.
TEST(ClipStage, OutputStaysWithinTheRails)
{
    const float heats[] = {0.0f, 50.0f, 100.0f};
    for (float heat : heats) {
        Engine e;
        const float values[ENGINE_PARAMS] = {100.0f, 50.0f, heat, 100.0f, 100.0f, 0.0f};
        engine_setup(&e, 44100.0f, values);
        float hi = 0.0f, lo = 0.0f;
        for (int i = 0; i < 20000; ++i) {
            // A 1e4-amplitude sine under a slow sine envelope, plus a 1e6 spike every 997 samples,
            // so both rails are reached.
            float x =
                (float)(1e4 * sin(i * 0.0123) * sin(i * 0.000731)) + ((i % 997) == 0 ? 1e6f : 0.0f);
            clip_update_slow(&e.clip, false);
            clip_update_fast(&e.clip);
            ClipCoeffs c;
            clip_coeffs_of(&e.clip, &c, 0);
            float y = clip_process(&c, 0, &e.clip_state, x);
            // ASSERT stops at the first sample outside the bounds, so the message names that
            // sample and heat.
            ASSERT_LE(y, 3.92000008f) << "heat " << heat << " sample " << i;
            ASSERT_GE(y, -3.11999989f) << "heat " << heat << " sample " << i;
            hi = fmaxf(hi, y);
            lo = fminf(lo, y);
        }
        // both rails are reached: they are asymmetric
        EXPECT_EQ(hi, 3.92000008f) << heat;
        EXPECT_EQ(lo, -3.11999989f) << heat;
    }
}

TEST(ClipStage, DriveGlidesAndStopsOnTarget)
{
    Engine e;
    engine_setup(&e, 48000.0f, ENGINE_DEFAULTS);
    engine_set_parameter(&e, ENGINE_DRIVE, 100.0f);
    float target = e.clip.drive_target;
    float drive = e.clip.drive;
    int steps = 0;
    // Runs until the glide lands exactly on target; the 100000 cap keeps a glide that never lands
    // from hanging the test.
    while (e.clip.drive != target && steps < 100000) {
        clip_update_slow(&e.clip, false);
        // One-pole step toward the target; only the final step differs, snapping to target once
        // the step would land within 0.001 of it.
        float expected = (drive - target) * e.clip.coeff + target;
        if (e.clip.drive != target)
            EXPECT_EQ(e.clip.drive, expected) << steps;
        else
            EXPECT_LE(fabsf(expected - target), 0.001f);
        // rd is recomputed from drive on every slow update: drive 0.5 gives 301000.
        EXPECT_EQ(e.clip.rd, e.clip.drive * 500000.0f + 51000.0f);
        drive = e.clip.drive;
        ++steps;
    }
    // 5 ms time constant at 192 kHz: from 0.68 away to within 0.001 takes ln(680) x 5 ms
    EXPECT_NEAR(steps / 192000.0, log(0.68049 / 0.001) * 0.005, 0.0005);
    // Once on target, a further update leaves drive there.
    clip_update_slow(&e.clip, false);
    EXPECT_EQ(e.clip.drive, target);
}

TEST(ClipStage, CapacitanceChangeTermOnlyWhileHeatMoves)
{
    Engine e;
    engine_setup(&e, 96000.0f, ENGINE_DEFAULTS);
    clip_update_fast(&e.clip);
    // With heat settled, a1 is only k_bl * c1.
    EXPECT_EQ(e.clip.a1, e.clip.k_bl * e.clip.c1) << "settled: no change term";
    engine_set_parameter(&e, ENGINE_HEAT, 90.0f);
    clip_update_slow(&e.clip, false);
    clip_update_fast(&e.clip);
    // Right after a heat change c1 moves between samples, so a1 carries an extra term.
    EXPECT_NE(e.clip.a1, e.clip.k_bl * e.clip.c1) << "moving: c1 changed since the last sample";
    // Runs until both resistances have reached their targets.
    for (int i = 0; i < 100000 && (e.clip.r1 != e.clip.r1_target || e.clip.r2 != e.clip.r2_target);
         ++i) {
        clip_update_slow(&e.clip, false);
        clip_update_fast(&e.clip);
    }
    ASSERT_EQ(e.clip.r1, e.clip.r1_target);
    // One more update after settling, so c1 is unchanged since the previous sample and the extra
    // term is gone.
    clip_update_slow(&e.clip, false);
    clip_update_fast(&e.clip);
    EXPECT_EQ(e.clip.a1, e.clip.k_bl * e.clip.c1);
}

// The rail coefficients are left to the first sample that passes a rail; the stage the engine
// keeps between blocks still has them all, as its own update would give them, when no sample
// of the block needed them (a quiet block, settled or with the drive gliding).
TEST(ClipStage, KeptWholeAfterABlockThatNeverReachedARail)
{
    // Once with the drive settled and once with it still gliding after the block.
    for (bool glide : {false, true}) {
        Engine e;
        engine_setup(&e, 48000.0f, ENGINE_DEFAULTS);
        if (glide)
            engine_set_parameter(&e, ENGINE_DRIVE, 90.0f);
        float in[256], out[256];
        for (int i = 0; i < 256; ++i)
            in[i] = 0.01f * sinf(0.05f * (float)i);
        engine_run(&e, in, out, 256);
        ASSERT_EQ(e.clip.drive != e.clip.drive_target, glide);

        // A copy given its own fast update is the reference each rail field must match bit for
        // bit.
        ClipStage again = e.clip;
        clip_update_fast(&again);
        const struct {
            const char *name;
            float ClipStage::*field;
        } rails[] = {{"rq", &ClipStage::rq}, {"ga", &ClipStage::ga},     {"gb", &ClipStage::gb},
                     {"b", &ClipStage::b},   {"b_hi", &ClipStage::b_hi}, {"b_lo", &ClipStage::b_lo},
                     {"e2", &ClipStage::e2}, {"x2", &ClipStage::x2},     {"w2", &ClipStage::w2}};
        for (const auto &r : rails)
            EXPECT_EQ(fast_bits(e.clip.*r.field), fast_bits(again.*r.field))
                << r.name << (glide ? " gliding" : " settled");
    }
}

// Prewarp frequency in Hz for a pot position, read back through the stage's slow update.
static float tone_prewarp_hz(float pot)
{
    ToneStage stage;
    ToneState state;
    // Zeroed before tone_init, so every field starts from a known value.
    memset(&stage, 0, sizeof stage);
    tone_init(&stage);
    tone_set_rate(&stage, 192000.0f);
    // Set before tone_reset so the reset computes f_pw for this pot position.
    stage.pot_target = pot;
    tone_reset(&stage, &state);
    return stage.f_pw / TONE_CAP;
}

TEST(ToneStage, PrewarpFrequencyPiecesMeet)
{
    EXPECT_NEAR(tone_prewarp_hz(0.0f), 377.0f, 0.01f);
    EXPECT_NEAR(tone_prewarp_hz(0.75f), 1022.0f, 0.5f);
    EXPECT_NEAR(tone_prewarp_hz(0.9f), 1354.0f, 0.5f);
    EXPECT_NEAR(tone_prewarp_hz(0.999f), 5000.0f, 300.0f);
    // 0.899999976 is the float written 0.9f; each border is compared with the next float above it,
    // and a ratio within 0.1% shows the pieces meet.
    for (float border : {0.75f, 0.899999976f}) {
        float below = tone_prewarp_hz(border), above = tone_prewarp_hz(nextafterf(border, 1.0f));
        EXPECT_NEAR(above / below, 1.0f, 1e-3f) << border;
    }
}

} // namespace
