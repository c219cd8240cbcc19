/*
 * Checks the product engine's parameter mappings and rate setup against figures from the design
 * notes, with matches_printed deciding how closely each figure must match. Cases sit in tables of
 * a label, the computed value and the printed figure, so every case runs and a failure names its
 * own. Other tests set each parameter index on a freshly set-up engine, or feed it bad indices and
 * rates, and compare the whole record byte for byte.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "engine/engine.h"
#include "engine_setup.h"
#include "printed.h"

namespace {

// One checked value: nine printed significant digits demand that exact float, fewer allow half a
// unit in the last printed digit.
struct Case {
    const char *what;
    float got;
    const char *want;
};

// EXPECT_TRUE does not stop the test, so every case runs and each failure carries its label.
static void expect_cases(const Case *cases, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(matches_printed(cases[i].got, cases[i].want)) << cases[i].what;
}

TEST(ParameterMapping, DriveAndHeat)
{
    const Case cases[] = {
        {"drive 0", clip_drive_target(0.0f), "0.0792399"},
        {"drive 50", clip_drive_target(50.0f), "0.319510"},
        {"drive 97 reaches the end of the pot", clip_drive_target(97.0f), "1"},
        {"drive 100", clip_drive_target(100.0f), "1"},
        {"drive NaN clamps to 0", clip_drive_target(NAN), "0"},
        {"heat 0 scale", clip_heat_scale(0.0f), "3.98"},
        {"heat 50 scale, one ulp above 1", clip_heat_scale(50.0f), "1.00000012"},
        {"heat 100 scale", clip_heat_scale(100.0f), "0.251"},
        {"heat 0 gain", clip_heat_gain_target(0.0f), "1.394"},
        {"heat 50 gain", clip_heat_gain_target(50.0f), "1.000"},
        {"heat 100 gain", clip_heat_gain_target(100.0f), "0.845"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
    // Drive 97 already reaches the end of the pot, so both ends must give the identical float, not
    // just the same printed figure.
    EXPECT_EQ(clip_drive_target(100.0f), clip_drive_target(97.0f));

    // heat 50 on a running engine: resistances and capacitances of the network
    Engine engine;
    engine_setup(&engine, 48000.0f, ENGINE_DEFAULTS);
    // r1_target is the heat scale times 720.484131; at heat 50 the scale is one ulp above 1, which
    // lifts it exactly one float to 720.484192.
    const Case network[] = {
        {"r1_target", engine.clip.r1_target, "720.484192"},
        {"r2_target", engine.clip.r2_target, "5663.67578"},
        {"c1", engine.clip.c1, "4.69999e-8"},
        {"c2", engine.clip.c2, "5.09999e-11"},
        {"heat_gain", engine.heat_gain.target, "1.000"},
    };
    expect_cases(network, sizeof network / sizeof network[0]);
}

TEST(ParameterMapping, Tone)
{
    const Case cases[] = {
        {"tone 0 sits on the lower clamp", tone_pot_target(0.0f), "0.00100000005"},
        {"tone 100 sits on the upper clamp", tone_pot_target(100.0f), "0.999000013"},
        {"tone 2.5 is half-way between the first two entries", tone_pot_target(2.5f), "0.0371465"},
        // 50 x 0.199999988 rounds to 9.99999905 in single precision, so the interpolation
        // stops a hair below the eleventh entry
        {"tone 50", tone_pot_target(50.0f), "0.893213928"},
        // values outside the range stay on the table
        {"tone -10", tone_pot_target(-10.0f), "0.00100000005"},
        {"tone 150", tone_pot_target(150.0f), "0.999000013"},
        {"tone 1e30", tone_pot_target(1e30f), "0.999000013"},
        {"tone NaN", tone_pot_target(NAN), "0.00100000005"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
    // The entry itself must lie above the result, showing the interpolation never reached index
    // 10.
    EXPECT_LT(tone_pot_target(50.0f), TONE_TAPER[10]);

    Engine engine;
    engine_setup(&engine, 48000.0f, ENGINE_DEFAULTS);
    // Printed with six digits, so the check allows half a unit in its last digit, 5e-13.
    EXPECT_TRUE(matches_printed(engine.tone.ct, "2.19997e-7"));
}

TEST(ParameterMapping, OutputSection)
{
    const Case cases[] = {
        {"mix 0", engine_mix_target(0.0f), "-1.2479722e-05"},
        {"mix 100", engine_mix_target(100.0f), "0.99998945"},
        {"mix gain at mix 0", engine_mix_gain(engine_mix_target(0.0f)), "4.31287289"},
        {"mix gain at mix 100", engine_mix_gain(engine_mix_target(100.0f)), "0.999983549"},
        {"volume 100", engine_volume_target(100.0f), "0.25"},
        {"volume 10", engine_volume_target(10.0f), "0.0207817"},
        {"volume 0.2", engine_volume_target(0.2f), "2.74e-8"},
        // 0.1 x 0.00999999978 rounds to exactly 0.001, which is not below 0.001
        {"volume 0.1", engine_volume_target(0.1f), "2.74e-14"},
        {"volume 0.09", engine_volume_target(0.09f), "0"},
        {"volume 0", engine_volume_target(0.0f), "0"},
        {"bypass 0", engine_bypass_target(0.0f), "1"},
        {"bypass 0.4999", engine_bypass_target(0.4999f), "1"},
        {"bypass 0.5", engine_bypass_target(0.5f), "0"},
        {"bypass 1", engine_bypass_target(1.0f), "0"},
        {"bypass NaN", engine_bypass_target(NAN), "1"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
    // The printed 2.74e-14 would also pass values near it, so this pins that 0.1, landing exactly
    // on 0.001, still gives a positive level while 0.09 gives 0.
    EXPECT_GT(engine_volume_target(0.1f), 0.0f);

    // the volume law is continuous at its break at 10
    float below = engine_volume_target(nextafterf(10.0f, 0.0f));
    // A ratio rather than a difference, since the level there is only about 0.02.
    EXPECT_NEAR(below / engine_volume_target(10.0f), 1.0, 1e-5);
}

TEST(ParameterMapping, EachIndexSetsItsValue)
{
    Engine engine;
    engine_setup(&engine, 48000.0f, ENGINE_DEFAULTS);
    // In index order; volume 150 lies beyond 100, and bypass 1 maps to a target of 0.
    const float values[ENGINE_PARAMS] = {12.5f, 80.0f, 30.0f, 40.0f, 150.0f, 1.0f};
    for (size_t i = 0; i < ENGINE_PARAMS; ++i)
        engine_set_parameter(&engine, i, values[i]);
    // The raw values are stored as given, 150 included.
    EXPECT_EQ(memcmp(engine.param_values, values, sizeof values), 0);
    EXPECT_EQ(engine.clip.drive_target, clip_drive_target(12.5f));
    EXPECT_EQ(engine.tone.pot_target, tone_pot_target(80.0f));
    // Ties the heat index to r1: the target is the heat scale times the network's base resistance,
    // exactly.
    EXPECT_EQ(engine.clip.r1_target, clip_heat_scale(30.0f) * 720.484131f);
    EXPECT_EQ(engine.heat_gain.target, clip_heat_gain_target(30.0f));
    EXPECT_EQ(engine.mix_smoother.target, engine_mix_target(40.0f));
    EXPECT_EQ(engine.volume_smoother.target, engine_volume_target(150.0f));
    EXPECT_EQ(engine.bypass_smoother.target, 0.0f);
}

TEST(ParameterMapping, IndexBeyondBypassChangesNothing)
{
    Engine engine, before;
    engine_setup(&engine, 44100.0f, ENGINE_DEFAULTS);
    memcpy(&before, &engine, sizeof engine);
    // Indices past the last parameter, up to SIZE_MAX, must leave every byte of the record as it
    // was.
    for (size_t index : {(size_t)6, (size_t)7, (size_t)1000, SIZE_MAX})
        engine_set_parameter(&engine, index, 0.75f);
    EXPECT_EQ(memcmp(&engine, &before, sizeof engine), 0);
}

TEST(SampleRate, OversamplingFactor)
{
    // From the table: 44.1 and 48 kHz oversample by 4, 88.2 and 96 kHz by 2, 176.4 kHz and above
    // not at all, 32 kHz by 6, and 11025 Hz and below stop at 16.
    const struct {
        float rate;
        int32_t factor;
    } cases[] = {
        {44100.0f, 4},  {48000.0f, 4},  {88200.0f, 2},  {96000.0f, 2},
        {176400.0f, 1}, {192000.0f, 1}, {384000.0f, 1}, {22050.0f, 8},
        {32000.0f, 6},  {11025.0f, 16}, {8000.0f, 16},  {1.0f, 16},
    };
    for (const auto &c : cases) {
        Engine engine;
        engine_setup(&engine, c.rate, ENGINE_DEFAULTS);
        EXPECT_EQ(engine.os_factor, c.factor) << c.rate;
        EXPECT_EQ(engine.sample_rate, c.rate);
        // An exact comparison, for example 4 times 48000 gives 192000.
        EXPECT_EQ(engine.clip.fs_os, (float)c.factor * c.rate);
    }
}

TEST(SampleRate, RateThatIsNotPositiveIsIgnored)
{
    Engine engine, before;
    engine_setup(&engine, 48000.0f, ENGINE_DEFAULTS);
    memcpy(&before, &engine, sizeof engine);
    // Zero, negative zero, a negative rate and NaN must each leave the record byte for byte
    // unchanged.
    for (float rate : {0.0f, -0.0f, -44100.0f, NAN})
        engine_set_sample_rate(&engine, rate);
    EXPECT_EQ(memcmp(&engine, &before, sizeof engine), 0);
}

} // namespace
