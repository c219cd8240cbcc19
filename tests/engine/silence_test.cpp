// The silence shortcuts and gate against the engine that runs every sample: long renders whose
// tail dies away to exact zero, the paths the engine then takes (counted by the test build of
// the engine), and the conditions under which a block may skip.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "engine/engine.h"
#include "engine/ftz.h"
#include "engine/silence.h"
#include "engine_setup.h"
#include "tools/render/demo.h"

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
    std::vector<EnginePath> paths; // per block, as the engine's counter saw it
};

// The path engine_process took for one block of at most one piece.
EnginePath process_counted(Engine *engine, const float *in, float *out, size_t n)
{
    size_t before[ENGINE_PATHS];
    memcpy(before, engine_path_count, sizeof before);
    engine_run(engine, in, out, n);
    for (int p = 0; p < ENGINE_PATHS; ++p) {
        if (engine_path_count[p] != before[p])
            return (EnginePath)p;
    }
    return ENGINE_PATHS;
}

// The signal in blocks, through engine_process or the path that never skips; `moving` is set to
// `value` just before the block holding sample `move_at`.
Render render(const std::vector<float> &signal, float rate, const float values[ENGINE_PARAMS],
              bool skipping, size_t moving = ENGINE_PARAMS, float value = 0.0f, size_t move_at = 0)
{
    Engine engine;
    engine_setup(&engine, rate, values);
    Render r;
    r.out.resize(signal.size());
    FtzGuard guard = ftz_enter();
    for (size_t at = 0; at < signal.size(); at += BLOCK) {
        size_t n = signal.size() - at < BLOCK ? signal.size() - at : BLOCK;
        if (moving < ENGINE_PARAMS && at <= move_at && move_at < at + n)
            engine_set_parameter(&engine, moving, value);
        const float *in[1] = {signal.data() + at};
        float *out[1] = {r.out.data() + at};
        if (skipping)
            r.paths.push_back(process_counted(&engine, in[0], out[0], n));
        else
            engine_process_every_sample(&engine, in, out, n);
    }
    ftz_leave(guard);
    return r;
}

// The gated render against the one that never skips, under the gate's rule.
void expect_gate_rule(const Render &gated, const Render &ungated)
{
    size_t n = gated.out.size();
    size_t i = engine_first_beyond_gate_rule(gated.out.data(), ungated.out.data(), n);
    ASSERT_EQ(i, n) << "sample " << i << ": " << gated.out[i] << " gated, " << ungated.out[i]
                    << " never skipping";
}

// The first sample from which the output stays exact +0 to the end.
size_t silent_from(const std::vector<float> &out)
{
    size_t i = out.size();
    uint32_t bits = 0;
    while (i > 0 && (memcpy(&bits, &out[i - 1], sizeof bits), bits == 0))
        --i;
    return i;
}

// A second of silence, a burst, 20 s of silence, a burst; with no parameter moving, or one
// starting to glide with the second burst. From reset the shortcut engages at once; after the
// first burst the gate ends the tail in exact zeros; the output keeps to the gate's rule
// throughout, the second burst included.
TEST(Silence, BurstSilenceBurstKeepsToTheGateRule)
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

        Render gated = render(signal, c.rate, ENGINE_DEFAULTS, true, c.moving, c.value, second);
        Render full = render(signal, c.rate, ENGINE_DEFAULTS, false, c.moving, c.value, second);
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, parameter " << c.moving);
        expect_gate_rule(gated, full);
        EXPECT_EQ(gated.paths[0], ENGINE_PATH_SILENT);
        float peak = 0.0f;
        for (float v : gated.out)
            peak = fmaxf(peak, fabsf(v));
        EXPECT_GT(peak, 0.1f);
        // the tail has died away to exact zeros well before the second burst
        std::vector<float> before(gated.out.begin(), gated.out.begin() + second);
        EXPECT_LT(silent_from(before), second - (size_t)(5.0 * c.rate));
    }
}

// After a second of the demo phrase at full drive, zeros reach exact +0 output within 5 s at
// every rate (the output coupling high-pass, at 1.59 Hz, sets the time), and from there every
// block takes the path that skips everything. Meanwhile the engine that never skips still
// carries on its limit cycles.
TEST(Silence, ZerosAfterALoudPhraseReachExactZeroAndSkip)
{
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f};
    const float loud[ENGINE_PARAMS] = {100.0f, 50.0f, 50.0f, 100.0f, 100.0f, 0.0f};
    for (float rate : rates) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        size_t played = (size_t)rate;
        std::vector<float> signal(played + (size_t)(8.0f * rate), 0.0f);
        ASSERT_TRUE(demo_at_rate(rate, signal.data(), played));
        Render gated = render(signal, rate, loud, true);
        Render full = render(signal, rate, loud, false);
        expect_gate_rule(gated, full);

        size_t silent = silent_from(gated.out);
        double seconds = (double)(silent - played) / rate;
        RecordProperty(("seconds_to_zero_at_" + std::to_string((int)rate)).c_str(),
                       std::to_string(seconds));
        EXPECT_LT(seconds, 5.0);
        EXPECT_GT(seconds, 1.0); // a tail, not a cut
        size_t block = (silent + BLOCK - 1) / BLOCK;
        for (size_t b = block; b < gated.paths.size(); ++b)
            ASSERT_EQ(gated.paths[b], ENGINE_PATH_SILENT) << "block " << b;
        // the tail runs in full, then the section is gated while the output coupling rings
        EXPECT_EQ(gated.paths[played / BLOCK + 1], ENGINE_PATH_FULL);
        EXPECT_EQ(gated.paths[block - 1], ENGINE_PATH_OUTPUT_ONLY);
        EXPECT_GT(silent_from(full.out), silent);
    }
}

// Smoothers with a pole this close to 1 come to rest a little short of their targets; there a
// step changes nothing, so after knobs have moved the engine still comes to rest, with the
// phrase played meanwhile and without.
TEST(Silence, AfterKnobsMoveTheEngineStillComesToRest)
{
    const float rate = 48000.0f;
    for (bool playing : {false, true}) {
        Engine engine;
        engine_setup(&engine, rate, ENGINE_DEFAULTS);
        engine_set_parameter(&engine, ENGINE_VOLUME, 140.0f);
        engine_set_parameter(&engine, ENGINE_MIX, 40.0f);
        engine_set_parameter(&engine, ENGINE_HEAT, 80.0f);
        engine_set_parameter(&engine, ENGINE_DRIVE, 90.0f);
        std::vector<float> signal(7 * (size_t)rate, 0.0f), out(BLOCK);
        if (playing)
            ASSERT_TRUE(demo_at_rate(rate, signal.data(), (size_t)rate));
        FtzGuard guard = ftz_enter();
        EnginePath path = ENGINE_PATHS;
        for (size_t at = 0; at + BLOCK <= signal.size(); at += BLOCK)
            path = process_counted(&engine, &signal[at], out.data(), BLOCK);
        ftz_leave(guard);
        EXPECT_EQ(path, ENGINE_PATH_SILENT) << playing;
        EXPECT_TRUE(engine_is_silent(&engine)) << playing;
        EXPECT_NE(engine.volume_smoother.state, 0.25f); // it moved
    }
}

// Two engines of a stereo pair, one channel falling silent while the other plays on: each gates
// on its own, the silent one skipping while the other runs in full.
TEST(Silence, EachEngineOfAPairGatesOnItsOwn)
{
    const float rate = 48000.0f;
    Engine left, right;
    engine_setup(&left, rate, ENGINE_DEFAULTS);
    engine_setup(&right, rate, ENGINE_DEFAULTS);
    std::vector<float> phrase(8 * (size_t)rate, 0.0f), zeros(BLOCK, 0.0f), out(BLOCK);
    ASSERT_TRUE(demo_at_rate(2.0f * rate, phrase.data(), phrase.size())); // slower, so it lasts
    FtzGuard guard = ftz_enter();
    size_t played = (size_t)rate;
    EnginePath left_path = ENGINE_PATHS, right_path = ENGINE_PATHS;
    for (size_t at = 0; at + BLOCK <= phrase.size(); at += BLOCK) {
        left_path =
            process_counted(&left, at < played ? &phrase[at] : zeros.data(), out.data(), BLOCK);
        right_path = process_counted(&right, &phrase[at], out.data(), BLOCK);
    }
    ftz_leave(guard);
    EXPECT_EQ(left_path, ENGINE_PATH_SILENT);
    EXPECT_EQ(right_path, ENGINE_PATH_FULL);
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
