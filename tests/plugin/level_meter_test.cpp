#include <gtest/gtest.h>

#include <math.h>

#include <limits>
#include <vector>

#include "plugin/level_meter.h"

TEST(LevelMeter, DecibelsClampToTheMetersRange)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float Inf = std::numeric_limits<float>::infinity();
    struct Case {
        float peak, db;
    } cases[] = {
        {0.0f, METER_FLOOR_DB},
        {1e-9f, METER_FLOOR_DB},
        {NaN, METER_FLOOR_DB},
        {-1.0f, METER_FLOOR_DB},
        {1.0f, 0.0f},
        {4.0f, 0.0f},
        {Inf, 0.0f},
        {0.5f, -6.0206f},
        {0.25118864f, -12.0f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(meter_db(c.peak), c.db, 1e-3) << c.peak;
}

TEST(LevelMeter, PeakIsTheLargestMagnitudeAndPassesOverNaN)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> samples(37, 0.1f);
    samples[3] = -0.75f;
    samples[20] = NaN;
    samples[36] = 0.5f;
    EXPECT_EQ(meter_peak(samples.data(), samples.size(), 0.0f), 0.75f);
    EXPECT_EQ(meter_peak(samples.data(), samples.size(), 0.9f), 0.9f);
    EXPECT_EQ(meter_peak(samples.data(), 0, 0.2f), 0.2f);
    EXPECT_EQ(meter_peak(&samples[20], 1, 0.0f), 0.0f);
    // Every position of the loudest sample, in the sixteens and in the tail, and a NaN beside it.
    std::vector<float> block(53, -0.25f);
    for (size_t at = 0; at < block.size(); ++at) {
        std::vector<float> probe = block;
        probe[at] = -0.875f;
        probe[(at + 7) % probe.size()] = NaN;
        EXPECT_EQ(meter_peak(probe.data(), probe.size(), 0.0f), 0.875f) << at;
        EXPECT_EQ(meter_peak(probe.data(), at, 0.0f), at == 0 ? 0.0f : 0.25f) << at;
    }
}

// 1600 frames a window at 48 kHz: the blocks' peaks are held over the whole window, published
// once it is complete, and forgotten with the next one; one call never publishes twice.
TEST(LevelMeter, PublishesOneWindowAtATime)
{
    LevelMeter meter;
    meter_reset(&meter, 48000.0f);
    EXPECT_EQ(meter.window_length, 1600u);
    EXPECT_EQ(meter.input_db, METER_FLOOR_DB);
    EXPECT_EQ(meter.output_db, METER_FLOOR_DB);

    std::vector<float> loud(512, 0.5f), quiet(512, 0.001f), silent(512, 0.0f);
    meter_fold_input(&meter, loud.data(), 512);
    meter_fold_output(&meter, quiet.data(), 512);
    EXPECT_FALSE(meter_advance(&meter, 512));
    for (int i = 0; i < 2; ++i) {
        meter_fold_input(&meter, silent.data(), 512);
        meter_fold_output(&meter, silent.data(), 512);
        EXPECT_FALSE(meter_advance(&meter, 512));
    }
    EXPECT_EQ(meter.input_db, METER_FLOOR_DB); // nothing published before the window ends
    EXPECT_TRUE(meter_advance(&meter, 512));
    EXPECT_NEAR(meter.input_db, -6.0206f, 1e-3);
    EXPECT_NEAR(meter.output_db, -60.0f, 1e-3);

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(meter_advance(&meter, 512));
    EXPECT_TRUE(meter_advance(&meter, 512));
    EXPECT_EQ(meter.input_db, METER_FLOOR_DB);

    // A block longer than several windows publishes once.
    EXPECT_TRUE(meter_advance(&meter, 16000));
    EXPECT_FALSE(meter_advance(&meter, 1));
}

// Two channels folded into one window show the louder of the two on each side.
TEST(LevelMeter, StereoShowsTheLouderChannel)
{
    LevelMeter meter;
    meter_reset(&meter, 30.0f);
    float left_in[1] = {0.25f}, right_in[1] = {-0.5f};
    float left_out[1] = {0.125f}, right_out[1] = {0.0625f};
    meter_fold_input(&meter, left_in, 1);
    meter_fold_output(&meter, left_out, 1);
    meter_fold_input(&meter, right_in, 1);
    meter_fold_output(&meter, right_out, 1);
    ASSERT_TRUE(meter_advance(&meter, 1));
    EXPECT_EQ(meter.input_db, meter_db(0.5f));
    EXPECT_EQ(meter.output_db, meter_db(0.125f));
}

TEST(LevelMeter, UnsetRateStillCompletesWindows)
{
    for (float rate : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
        LevelMeter meter;
        meter_reset(&meter, rate);
        EXPECT_EQ(meter.window_length, 1u) << rate;
        EXPECT_TRUE(meter_advance(&meter, 1)) << rate;
    }
}

// The receiving side's pairing, step by step: a pair is shown once both levels arrived (in either
// order), a level arriving twice shows the pair it completed first, and values are clamped.
TEST(LevelPair, ShowsBothLevelsOnceEachHasArrived)
{
    struct Shown {
        int count = 0;
        float in = 0, out = 0;
    } shown;
    auto show = [](void *context, float in, float out) {
        Shown *s = (Shown *)context;
        s->count += 1;
        s->in = in;
        s->out = out;
    };
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        int side;
        float db;
        int count;
        float in, out;
    } steps[] = {
        {1, -20.0f, 0, 0, 0},     {0, -10.0f, 1, -10, -20}, {0, -11.0f, 1, -10, -20},
        {0, -12.0f, 2, -11, -20}, {1, 3.0f, 3, -12, 0},     {1, NaN, 3, -12, 0},
        {0, -99.0f, 4, -60, -60}, {2, -5.0f, 4, -60, -60},  {-1, -5.0f, 4, -60, -60},
    };
    LevelPair pair;
    level_pair_reset(&pair);
    for (const Step &step : steps) {
        level_pair_receive(&pair, step.side, step.db, show, &shown);
        ASSERT_EQ(shown.count, step.count) << step.side << " " << step.db;
        if (step.count > 0) {
            EXPECT_EQ(shown.in, step.in) << step.side << " " << step.db;
            EXPECT_EQ(shown.out, step.out) << step.side << " " << step.db;
        }
    }
}
