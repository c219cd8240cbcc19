// The silence shortcuts against the engine that runs every sample: long renders whose tail dies
// away to exact zero, and the conditions under which a block may skip.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "engine/engine.h"
#include "engine/ftz.h"
#include "engine/silence.h"
#include "engine_setup.h"

namespace {

const size_t BLOCK = 480;

// A loud burst (a clipped chord with noise) of `seconds`, starting at `start`.
void add_burst(std::vector<float> *signal, size_t start, double seconds, float rate)
{
    uint32_t noise = 987654321u;
    size_t n = (size_t)(seconds * rate);
    for (size_t i = 0; i < n && start + i < signal->size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        double t = i / (double)rate;
        double chord = sin(6.2831853 * 110.0 * t) + 0.7 * sin(6.2831853 * 164.8 * t);
        (*signal)[start + i] = (float)(0.8 * chord + ((noise >> 8) / 16777216.0 - 0.5) * 0.05);
    }
}

struct Render {
    std::vector<float> out;
    size_t first_silent_block = SIZE_MAX; // first block that skipped everything
    size_t first_output_only_block = SIZE_MAX;
};

// The signal in blocks, through engine_process or the path that never skips; `moving` is set to
// `value` just before the block holding sample `move_at`.
Render render(const std::vector<float> &signal, float rate, bool skipping, size_t moving,
              float value, size_t move_at)
{
    Engine engine;
    engine_setup(&engine, rate, ENGINE_DEFAULTS);
    Render r;
    r.out.resize(signal.size());
    FtzGuard guard = ftz_enter();
    for (size_t at = 0, b = 0; at < signal.size(); at += BLOCK, ++b) {
        size_t n = signal.size() - at < BLOCK ? signal.size() - at : BLOCK;
        if (moving < ENGINE_PARAMS && at <= move_at && move_at < at + n)
            engine_set_parameter(&engine, moving, value);
        const float *in[1] = {signal.data() + at};
        float *out[1] = {r.out.data() + at};
        EnginePath path = engine_block_path(&engine, in[0], n);
        if (path == ENGINE_PATH_SILENT && r.first_silent_block == SIZE_MAX)
            r.first_silent_block = b;
        if (path == ENGINE_PATH_OUTPUT_ONLY && r.first_output_only_block == SIZE_MAX)
            r.first_output_only_block = b;
        if (skipping)
            engine_process(&engine, in, out, n);
        else
            engine_process_every_sample(&engine, in, out, n);
    }
    ftz_leave(guard);
    return r;
}

// A second of silence, a burst, 20 s of silence, a burst; with no parameter moving, or one
// starting to glide with the second burst. From reset the shortcut engages at once; the output
// must be bit for bit that of the engine that never skips.
TEST(Silence, BurstSilenceBurstMatchesTheEngineThatNeverSkips)
{
    const struct {
        float rate;
        size_t moving; // ENGINE_PARAMS: none
        float value;
    } cases[] = {
        {48000.0f, ENGINE_PARAMS, 0.0f},   {48000.0f, ENGINE_DRIVE, 90.0f},
        {48000.0f, ENGINE_VOLUME, 140.0f}, {44100.0f, ENGINE_TONE, 10.0f},
        {96000.0f, ENGINE_HEAT, 80.0f},    {96000.0f, ENGINE_MIX, 40.0f},
        {192000.0f, ENGINE_PARAMS, 0.0f},  {192000.0f, ENGINE_BYPASS, 1.0f},
    };
    for (const auto &c : cases) {
        size_t first = (size_t)c.rate + 77;              // not on a block boundary
        size_t second = first + (size_t)(20.5 * c.rate); // 20 s of silence after the burst
        std::vector<float> signal(second + (size_t)(0.5 * c.rate), 0.0f);
        add_burst(&signal, first, 0.5, c.rate);
        add_burst(&signal, second, 0.5, c.rate);

        Render fast = render(signal, c.rate, true, c.moving, c.value, second);
        Render full = render(signal, c.rate, false, c.moving, c.value, second);
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, parameter " << c.moving);
        ASSERT_EQ(memcmp(fast.out.data(), full.out.data(), signal.size() * sizeof(float)), 0);
        EXPECT_EQ(fast.first_silent_block, 0u);
        float peak = 0.0f;
        for (float v : fast.out)
            peak = fmaxf(peak, fabsf(v));
        EXPECT_GT(peak, 0.1f);
        // the tail has died away well before the second burst (though, held up by the
        // flush-to-zero limit cycles in the oversampled section's states, not always to zero)
        size_t quiet = second - (size_t)(5.0 * c.rate);
        for (size_t i = quiet; i < second; ++i)
            ASSERT_LT(fabsf(fast.out[i]), 1e-30f) << "sample " << i;
    }
}

// The output coupling high-pass still ringing while the rest rests, and the volume gliding:
// the output-only path must ring it out exactly as the full path does.
TEST(Silence, OutputOnlyPathMatchesTheFullPath)
{
    Engine fast, full;
    engine_setup(&fast, 48000.0f, ENGINE_DEFAULTS);
    fast.out_coupling_state.s0 = 0.02f;
    fast.out_coupling_state.s1 = -0.3f;
    engine_set_parameter(&fast, ENGINE_VOLUME, 130.0f);
    full = fast;
    std::vector<float> zeros(BLOCK, 0.0f), a(BLOCK), b(BLOCK);
    const float *in[1] = {zeros.data()};
    float *out_fast[1] = {a.data()}, *out_full[1] = {b.data()};
    FtzGuard guard = ftz_enter();
    EXPECT_EQ(engine_block_path(&fast, zeros.data(), BLOCK), ENGINE_PATH_OUTPUT_ONLY);
    float peak = 0.0f;
    for (int block = 0; block < 200; ++block) {
        engine_process(&fast, in, out_fast, BLOCK);
        engine_process_every_sample(&full, in, out_full, BLOCK);
        ASSERT_EQ(memcmp(a.data(), b.data(), BLOCK * sizeof(float)), 0) << "block " << block;
        peak = fmaxf(peak, fabsf(a[0]));
    }
    ftz_leave(guard);
    EXPECT_GT(peak, 0.01f);
}

// Which path a block may take, from an engine at rest after reset with its defaults.
TEST(Silence, BlockPathFollowsStateParametersAndInput)
{
    enum Change {
        NONE,
        LAST_SAMPLE,
        NEGATIVE_ZEROS,
        SUBNORMAL,
        NOT_A_NUMBER,
        DRIVE,
        VOLUME,
        STATE
    };
    const struct {
        Change change;
        EnginePath expected;
    } cases[] = {
        {NONE, ENGINE_PATH_SILENT},
        {NEGATIVE_ZEROS, ENGINE_PATH_SILENT},
        {LAST_SAMPLE, ENGINE_PATH_FULL}, // one loud sample at the block's end
        {SUBNORMAL, ENGINE_PATH_FULL},   // not zero, however small
        {NOT_A_NUMBER, ENGINE_PATH_FULL},
        {DRIVE, ENGINE_PATH_FULL},         // the clipping stage would glide
        {VOLUME, ENGINE_PATH_OUTPUT_ONLY}, // only the output section moves
        {STATE, ENGINE_PATH_OUTPUT_ONLY},  // the output coupling still rings
    };
    for (const auto &c : cases) {
        Engine engine;
        engine_setup(&engine, 48000.0f, ENGINE_DEFAULTS);
        float in[300] = {0.0f};
        switch (c.change) {
        case NEGATIVE_ZEROS:
            for (float &v : in)
                v = -0.0f;
            break;
        case LAST_SAMPLE:
            in[299] = 0.5f;
            break;
        case SUBNORMAL:
            in[150] = 1e-45f;
            break;
        case NOT_A_NUMBER:
            in[7] = NAN;
            break;
        case DRIVE:
            engine_set_parameter(&engine, ENGINE_DRIVE, 51.0f);
            break;
        case VOLUME:
            engine_set_parameter(&engine, ENGINE_VOLUME, 99.0f);
            break;
        case STATE:
            engine.out_coupling_state.s1 = 1e-30f;
            break;
        default:
            break;
        }
        EXPECT_EQ(engine_block_path(&engine, in, 300), c.expected) << c.change;
    }
}

} // namespace
