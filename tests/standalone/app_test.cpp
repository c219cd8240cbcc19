// The standalone program's instance, reached as its audio callback and main thread reach it: its
// sound is the engine's for the same values however the callback splits the blocks, the user's
// values arrive at the next block, a rate change prepares the engine afresh, and the callback
// allocates nothing on any of these paths.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "editor/page_protocol.h"
#include "engine/ftz.h"
#include "standalone/app.h"
#include "tests/plugin/allocation_count.h"

namespace {

std::vector<float> test_signal(size_t frames)
{
    std::vector<float> signal(frames);
    uint32_t seed = 12345;
    for (float &sample : signal) {
        seed = seed * 1664525u + 1013904223u;
        sample = (float)(int32_t)seed / 4294967296.0f;
    }
    return signal;
}

// The plain engine, as the render tool runs it: values before the reset, one call.
std::vector<float> engine_output(const float values[PARAM_COUNT], float rate,
                                 const std::vector<float> &input)
{
    Engine *engine = (Engine *)calloc(1, sizeof(Engine));
    engine_init(engine);
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        engine_set_parameter(engine, i, values[i]);
    engine_set_sample_rate(engine, rate);
    engine_reset(engine);
    std::vector<float> output(input.size());
    const float *in = input.data();
    float *out = output.data();
    FtzGuard guard = ftz_enter();
    engine_process(engine, &in, &out, input.size());
    ftz_leave(guard);
    free(engine);
    return output;
}

struct AppFixture {
    App *app = (App *)calloc(1, sizeof(App));
    ~AppFixture()
    {
        free(app);
    }
};

void run_blocks(App *app, const std::vector<float> &input, std::vector<float> *output,
                const std::vector<size_t> &blocks)
{
    output->assign(input.size(), -1.0f);
    size_t at = 0, b = 0;
    while (at < input.size()) {
        size_t frames = std::min(blocks[b++ % blocks.size()], input.size() - at);
        app_process(app, input.data() + at, output->data() + at, frames);
        at += frames;
    }
}

} // namespace

TEST(StandaloneAppTest, SoundIsTheEnginesForAnyBlockSplit)
{
    const float values[PARAM_COUNT] = {80, 30, 65, 90, 120, 0};
    std::vector<float> input = test_signal(48000);
    std::vector<float> expected = engine_output(values, 48000.0f, input);
    const std::vector<std::vector<size_t>> splits = {{4096}, {64}, {1, 255, 1024, 7}};
    for (const std::vector<size_t> &blocks : splits) {
        AppFixture f;
        app_init(f.app, values, 48000.0f);
        std::vector<float> output;
        run_blocks(f.app, input, &output, blocks);
        EXPECT_EQ(0, memcmp(output.data(), expected.data(), input.size() * sizeof(float)))
            << "first block " << blocks[0];
    }
}

// Values set on the main thread reach the engine at the next block and are what a save stores;
// out-of-range and unknown rows are sanitised or ignored.
TEST(StandaloneAppTest, UserValuesReachTheNextBlock)
{
    AppFixture f;
    float values[PARAM_COUNT];
    param_defaults(values);
    app_init(f.app, values, 48000.0f);
    app_set_value(f.app, PARAM_DRIVE, 75.0f);
    app_set_value(f.app, PARAM_VOLUME, 1e9f);
    app_set_value(f.app, PARAM_COUNT, 1.0f);
    float wanted[PARAM_COUNT];
    app_values(f.app, wanted);
    EXPECT_EQ(75.0f, wanted[PARAM_DRIVE]);
    EXPECT_EQ((float)ParameterTable[PARAM_VOLUME].max, wanted[PARAM_VOLUME]);
    EXPECT_EQ(values[PARAM_DRIVE], f.app->engine.param_values[PARAM_DRIVE]) << "not before a block";
    float block[64] = {};
    app_process(f.app, block, block, 64);
    EXPECT_EQ(75.0f, f.app->engine.param_values[PARAM_DRIVE]);
    EXPECT_EQ(75.0f, editor_value(f.app->published[PARAM_DRIVE].load()));
}

// A new rate prepares the engine afresh: the sound from then on is the plain engine's at that
// rate. The same rate again changes nothing; a rate that is no rate is refused.
TEST(StandaloneAppTest, RateChangePreparesTheEngine)
{
    const float values[PARAM_COUNT] = {60, 50, 50, 100, 100, 0};
    std::vector<float> input = test_signal(4096);
    AppFixture f;
    app_init(f.app, values, 48000.0f);
    std::vector<float> output;
    run_blocks(f.app, input, &output, {256});
    EXPECT_TRUE(app_set_sample_rate(f.app, 48000.0f));
    EXPECT_FALSE(app_set_sample_rate(f.app, 0.0f));
    EXPECT_FALSE(app_set_sample_rate(f.app, -1.0f / 0.0f));
    EXPECT_TRUE(app_set_sample_rate(f.app, 44100.0f));
    EXPECT_EQ(44100.0f, f.app->engine.sample_rate);
    run_blocks(f.app, input, &output, {256});
    std::vector<float> expected = engine_output(values, 44100.0f, input);
    EXPECT_EQ(0, memcmp(output.data(), expected.data(), input.size() * sizeof(float)));
}

// While a rate change holds the engine, a callback outputs silence and leaves the engine alone.
TEST(StandaloneAppTest, PausedCallbackIsSilent)
{
    AppFixture f;
    float values[PARAM_COUNT];
    param_defaults(values);
    app_init(f.app, values, 48000.0f);
    f.app->paused.store(1);
    std::vector<float> input = test_signal(128), output(128, 1.0f);
    app_process(f.app, input.data(), output.data(), output.size());
    for (float sample : output)
        ASSERT_EQ(0.0f, sample);
    EXPECT_EQ(0u, f.app->in_process.load());
}

TEST(StandaloneAppTest, CallbackAllocatesNothing)
{
    AppFixture f;
    float values[PARAM_COUNT];
    param_defaults(values);
    app_init(f.app, values, 48000.0f);
    std::vector<float> input = test_signal(48000), output(48000);
    AllocationCount count;
    for (size_t at = 0; at < input.size(); at += 480) {
        if (at % 4800 == 0)
            app_set_value(f.app, PARAM_DRIVE, (float)(at % 100));
        app_process(f.app, input.data() + at, output.data() + at, 480);
    }
    app_process(f.app, nullptr, output.data(), 480);
    EXPECT_EQ(0u, count.stop());
    EXPECT_GT(f.app->level_windows.load(), 20u) << "the meters published their windows";
}
