// The plug-in instance driven directly through its descriptor, with the instance record in
// view: what reaches the engine from the control ports, and when.
#include "lv2/plugin.h"

#include "engine/ftz.h"
#include "lv2/uris.h"
#include "test_host.h"

#include <gtest/gtest.h>
#include <lv2/ui/ui.h>
#include <math.h>
#include <string.h>
#include <thread>
#include <vector>
#include <xmmintrin.h>

static const float host_defaults[PARAM_COUNT] = {50, 50, 50, 100, 100, 1};
static const float parameter_defaults[PARAM_COUNT] = {50, 50, 50, 100, 100, 0};

struct PluginTest : ::testing::Test {
    TestUridMap map;
    TestLog log;
    const LV2_Descriptor *descriptor = lv2_descriptor(0);
    Lv2Plugin *plugin = nullptr;
    float controls[PARAM_COUNT];
    float input[256];
    float output[256];

    void SetUp() override
    {
        test_urid_map_init(&map);
        test_log_init(&log);
        memcpy(controls, host_defaults, sizeof controls);
        for (size_t i = 0; i < 256; ++i)
            input[i] = 0.6f * sinf((float)i * 0.07f);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            descriptor->cleanup(plugin);
    }

    void instantiate(const LV2_Feature *const *features)
    {
        plugin = (Lv2Plugin *)descriptor->instantiate(descriptor, 48000.0, "/bundle/", features);
        ASSERT_NE(plugin, nullptr);
    }

    void instantiate()
    {
        const LV2_Feature *features[] = {&log.feature, &map.feature, nullptr};
        instantiate(features);
    }

    void connect_audio()
    {
        descriptor->connect_port(plugin, LV2_PORT_INPUT, input);
        descriptor->connect_port(plugin, LV2_PORT_OUTPUT, output);
    }

    void connect_controls()
    {
        for (uint32_t i = 0; i < PARAM_COUNT; ++i)
            descriptor->connect_port(plugin, LV2_PORT_FIRST_CONTROL + i, &controls[i]);
    }

    void start()
    {
        instantiate();
        connect_audio();
        connect_controls();
        descriptor->activate(plugin);
    }

    void run(uint32_t frames)
    {
        descriptor->run(plugin, frames);
    }

    float applied(size_t index) const
    {
        return plugin->engine.param_values[index];
    }

    void expect_applied(const float expected[PARAM_COUNT]) const
    {
        for (size_t i = 0; i < PARAM_COUNT; ++i)
            EXPECT_EQ(applied(i), expected[i]) << "parameter " << i;
    }
};

TEST(Lv2DescriptorTest, OnePluginWithTheStateInterfaceOnly)
{
    const LV2_Descriptor *descriptor = lv2_descriptor(0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->URI, "https://vantle.audio/torvix-overdrive");
    EXPECT_EQ(lv2_descriptor(1), nullptr);
    EXPECT_EQ(descriptor->deactivate, nullptr);

    const LV2_State_Interface *state =
        (const LV2_State_Interface *)descriptor->extension_data(LV2_STATE__interface);
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->save, nullptr);
    EXPECT_NE(state->restore, nullptr);
    for (const char *other : {LV2_UI__idleInterface, LV2_STATE__makePath, LV2_STATE_PREFIX})
        EXPECT_EQ(descriptor->extension_data(other), nullptr) << other;
}

struct ConversionCase {
    size_t row;
    float port_value;
    float parameter;
};

static const ConversionCase conversion_cases[] = {
    {PARAM_BYPASS, 1.0f, 0.0f},  {PARAM_BYPASS, 0.25f, 0.0f},    {PARAM_BYPASS, 0.0f, 1.0f},
    {PARAM_BYPASS, -0.5f, 1.0f}, {PARAM_BYPASS, NAN, 1.0f},      {PARAM_DRIVE, 150.0f, 100.0f},
    {PARAM_DRIVE, -3.0f, 0.0f},  {PARAM_VOLUME, 250.0f, 200.0f}, {PARAM_VOLUME, 150.0f, 150.0f},
    {PARAM_MIX, 100.0f, 100.0f}, {PARAM_TONE, 37.5f, 37.5f},     {PARAM_HEAT, -0.0f, 0.0f},
    {PARAM_DRIVE, NAN, 0.0f},    {PARAM_VOLUME, NAN, 0.0f},
};

// Activate and run convert a port value by the same rule; run picks the change up even when
// it processes no frames.
TEST_F(PluginTest, ControlPortValuesAreConvertedAtActivateAndInRun)
{
    for (const ConversionCase &c : conversion_cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " value " << c.port_value);
        memcpy(controls, host_defaults, sizeof controls);
        controls[c.row] = c.port_value;
        start();
        EXPECT_EQ(applied(c.row), c.parameter);

        memcpy(controls, host_defaults, sizeof controls);
        descriptor->activate(plugin);
        controls[c.row] = c.port_value;
        run(0);
        EXPECT_EQ(applied(c.row), c.parameter);
        descriptor->cleanup(plugin);
        plugin = nullptr;
    }
}

// One block of a control that is not a number must not leave the instance producing NaN once
// the host sends proper values again.
TEST_F(PluginTest, ControlThatIsNotANumberDoesNotPoisonTheSound)
{
    for (size_t row = 0; row < PARAM_BYPASS; ++row) {
        SCOPED_TRACE(row);
        memcpy(controls, host_defaults, sizeof controls);
        start();
        run(256);
        controls[row] = NAN;
        run(256);
        controls[row] = host_defaults[row];
        for (int block = 0; block < 40; ++block)
            run(256);
        for (float y : output)
            ASSERT_TRUE(isfinite(y));
        descriptor->cleanup(plugin);
        plugin = nullptr;
    }
}

// activate applies the ports and resets the engine, the first time and every time after, so
// the next block sounds exactly like a fresh engine with those settings: no glide, no tail.
TEST_F(PluginTest, ActivateStartsFromAResetEngineWithThePortValues)
{
    const float settings[PARAM_COUNT] = {90, 25, 75, 80, 130, 1};
    const float parameters[PARAM_COUNT] = {90, 25, 75, 80, 130, 0};
    Engine reference;
    engine_init(&reference);
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        engine_set_parameter(&reference, i, parameters[i]);
    engine_set_sample_rate(&reference, 48000.0f);
    engine_reset(&reference);
    float expected[256];
    const float *in[1] = {input};
    float *out[1] = {expected};
    FtzGuard ftz = ftz_enter();
    engine_process(&reference, in, out, 256);
    ftz_leave(ftz);

    memcpy(controls, settings, sizeof controls);
    start();
    run(256);
    EXPECT_EQ(memcmp(output, expected, sizeof expected), 0);

    controls[PARAM_DRIVE] = 5.0f;
    for (int block = 0; block < 4; ++block)
        run(256);
    controls[PARAM_DRIVE] = settings[PARAM_DRIVE];
    descriptor->activate(plugin);
    run(256);
    EXPECT_EQ(memcmp(output, expected, sizeof expected), 0);
}

TEST_F(PluginTest, UnconnectedControlsKeepTheDefaults)
{
    instantiate();
    connect_audio();
    float stray = 75.0f;
    descriptor->connect_port(plugin, LV2_PORT_COUNT, &stray);
    descriptor->activate(plugin);
    for (int i = 0; i < 3; ++i)
        run(64);
    expect_applied(parameter_defaults);
}

TEST_F(PluginTest, ReconnectingAControlAppliesItsValueOnTheNextRun)
{
    start();
    float other = 12.0f;
    descriptor->connect_port(plugin, LV2_PORT_FIRST_CONTROL + PARAM_HEAT, &other);
    run(16);
    EXPECT_EQ(applied(PARAM_HEAT), 12.0f);
}

TEST_F(PluginTest, RunReturnsWhileAnotherThreadHoldsTheLock)
{
    start();
    std::atomic<int> stage{0};
    std::thread holder([&] {
        instance_lock_spin(&plugin->sync.lock);
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        plugin->sync.synced = 0;
        instance_lock_release(&plugin->sync.lock);
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    controls[PARAM_TONE] = 10.0f;
    run(64); // would never return if run waited for the lock
    EXPECT_EQ(applied(PARAM_TONE), 50.0f);
    stage = 2;
    holder.join();
    run(64);
    EXPECT_EQ(applied(PARAM_TONE), 10.0f);
}

TEST_F(PluginTest, InPlaceProcessingMatchesSeparateBuffers)
{
    const float settings[PARAM_COUNT] = {85, 30, 70, 60, 140, 1};
    memcpy(controls, settings, sizeof controls);
    start();

    float shared[256];
    float shared_controls[PARAM_COUNT];
    memcpy(shared_controls, settings, sizeof shared_controls);
    const LV2_Feature *features[] = {&map.feature, nullptr};
    LV2_Handle in_place = descriptor->instantiate(descriptor, 48000.0, "/bundle/", features);
    ASSERT_NE(in_place, nullptr);
    descriptor->connect_port(in_place, LV2_PORT_INPUT, shared);
    descriptor->connect_port(in_place, LV2_PORT_OUTPUT, shared);
    for (uint32_t i = 0; i < PARAM_COUNT; ++i)
        descriptor->connect_port(in_place, LV2_PORT_FIRST_CONTROL + i, &shared_controls[i]);
    descriptor->activate(in_place);

    for (int block = 0; block < 8; ++block) {
        if (block == 4)
            controls[PARAM_DRIVE] = shared_controls[PARAM_DRIVE] = 20.0f;
        memcpy(shared, input, sizeof shared);
        run(256);
        descriptor->run(in_place, 256);
        ASSERT_EQ(memcmp(shared, output, sizeof output), 0) << "block " << block;
    }
    descriptor->cleanup(in_place);
}

// Denormal input must not reach the filters: inside run the processor flushes it, and the
// caller gets its own rounding modes back.
TEST_F(PluginTest, RunFlushesDenormalsAndRestoresTheCallersModes)
{
    const unsigned int ftz_daz = 0x8040;
    controls[PARAM_BYPASS] = 0.0f; // bypassed: the output is the raw input when not flushed
    start();
    for (unsigned int caller : {0u, ftz_daz}) {
        SCOPED_TRACE(caller);
        for (float &x : input)
            x = 1e-40f;
        const unsigned int saved = _mm_getcsr();
        _mm_setcsr((saved & ~ftz_daz) | caller);
        run(256);
        const unsigned int after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(after & ftz_daz, caller);
        for (float y : output)
            ASSERT_EQ(y, 0.0f);
    }
}

struct FeatureCase {
    const char *name;
    bool map;
    bool log;
    bool array;
    const char *message;
};

static const char missing_map[] = "Missing feature <http://lv2plug.in/ns/ext/urid#map>\n";

static const FeatureCase feature_cases[] = {
    {"map and log", true, true, true, ""},
    {"map only", true, false, true, ""},
    {"log only", false, true, true, missing_map},
    {"neither", false, false, true, missing_map},
    {"no feature array", false, false, false, missing_map},
};

// Without the URID map the instance still works; the host hears about it through its log, or
// on standard error when it has none.
TEST_F(PluginTest, MissingMapIsLoggedWhereTheHostCanSeeIt)
{
    for (const FeatureCase &c : feature_cases) {
        SCOPED_TRACE(c.name);
        log.text.clear();
        log.types.clear();
        const LV2_Feature *features[3] = {nullptr, nullptr, nullptr};
        size_t count = 0;
        if (c.log)
            features[count++] = &log.feature;
        if (c.map)
            features[count++] = &map.feature;

        testing::internal::CaptureStderr();
        instantiate(c.array ? features : nullptr);
        std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(c.log ? log.text : err, c.message);
        if (c.log && *c.message != '\0') {
            EXPECT_EQ(log.types, std::vector<LV2_URID>{0}); // no map, so no Error URID
        }
        connect_audio();
        descriptor->activate(plugin);
        run(64);
        expect_applied(parameter_defaults);
        descriptor->cleanup(plugin);
        plugin = nullptr;
    }
}

TEST_F(PluginTest, MessagesCarryTheErrorType)
{
    const LV2_Feature *features[] = {&log.feature, &map.feature, nullptr};
    instantiate(features);
    const LV2_State_Interface *state =
        (const LV2_State_Interface *)descriptor->extension_data(LV2_STATE__interface);
    TestStore store;
    store.answer_retrieve = false;
    EXPECT_EQ(state->restore(plugin, test_retrieve, &store, 0, nullptr), LV2_STATE_ERR_NO_PROPERTY);
    EXPECT_EQ(log.types, std::vector<LV2_URID>{test_urid_map(&map, LV2_LOG__Error)});
}

// State operations against the instance record: what a restore leaves for run, and what a
// save reads.
struct PluginStateTest : PluginTest {
    const LV2_State_Interface *state = nullptr;
    TestStore store;

    void SetUp() override
    {
        PluginTest::SetUp();
        state = (const LV2_State_Interface *)descriptor->extension_data(LV2_STATE__interface);
    }

    void restore(const float values[PARAM_COUNT])
    {
        store = test_store_with_blob(&map, "lv2", values);
        ASSERT_EQ(state->restore(plugin, test_retrieve, &store, 0, nullptr), LV2_STATE_SUCCESS);
    }

    TestValues save()
    {
        TestStore saved_store;
        TestValues saved;
        memset(&saved, 0xff, sizeof saved);
        EXPECT_EQ(state->save(plugin, test_store, &saved_store, 0, nullptr), LV2_STATE_SUCCESS);
        EXPECT_TRUE(test_stored_values(&saved_store, &saved));
        return saved;
    }
};

TEST_F(PluginStateTest, RestoredValuesAreClampedWhenTheyReachTheEngine)
{
    const float stored[PARAM_COUNT] = {150, INFINITY, -1, 250, -5, 0.4f};
    const float expected[PARAM_COUNT] = {100, 100, 0, 100, 0, 0};
    instantiate();
    connect_audio();
    descriptor->activate(plugin);
    restore(stored);
    expect_applied(parameter_defaults); // not before run
    run(0);
    expect_applied(expected);

    const float bypassed[PARAM_COUNT] = {50, 50, 50, 100, 100, 0.5f};
    restore(bypassed);
    run(0);
    EXPECT_EQ(applied(PARAM_BYPASS), 1.0f);
}

// The host restores its port values beside the plug-in's property; a connected port whose
// value differs from the restored one wins in the same run.
TEST_F(PluginStateTest, ConnectedPortsThatDifferOverrideRestoredValues)
{
    const float stored[PARAM_COUNT] = {80, 20, 10, 30, 40, 1};
    start();
    controls[PARAM_TONE] = 20.0f; // the host put the restored tone on its port too
    restore(stored);
    run(0);
    const float expected[PARAM_COUNT] = {50, 20, 50, 100, 100, 0};
    expect_applied(expected);
}

// run that finds the lock taken only records a control change. The save that held the lock
// makes the next run that gets it apply the change; the hold is played by hand here, since a
// real save holds the lock for a few instructions only.
TEST_F(PluginStateTest, ControlChangeMissedDuringASaveReachesTheEngineNextRun)
{
    start();
    instance_lock_spin(&plugin->sync.lock);
    controls[PARAM_DRIVE] = 80.0f;
    controls[PARAM_BYPASS] = 0.0f;
    run(16);
    instance_lock_release(&plugin->sync.lock);
    EXPECT_EQ(applied(PARAM_DRIVE), 50.0f);
    EXPECT_EQ(applied(PARAM_BYPASS), 0.0f);

    TestValues saved = save();
    EXPECT_EQ(saved.v[PARAM_DRIVE], 50.0f); // what the engine holds
    run(16);
    EXPECT_EQ(applied(PARAM_DRIVE), 80.0f);
    EXPECT_EQ(applied(PARAM_BYPASS), 1.0f);
}

TEST_F(PluginStateTest, SaveBeforeTheFirstActivateStoresTheDefaults)
{
    instantiate();
    TestValues saved = save();
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        EXPECT_EQ(saved.v[i], parameter_defaults[i]) << i;
}

TEST_F(PluginStateTest, RestoreBeforeTheFirstActivateHasNoLastingEffect)
{
    const float stored[PARAM_COUNT] = {80, 20, 10, 30, 40, 1};
    instantiate();
    connect_audio();
    restore(stored);
    descriptor->activate(plugin);
    run(16);
    expect_applied(parameter_defaults);
}

// A host that loads a preset and saves its project before processing another block must
// get the preset back, not the values from before the restore.
TEST_F(PluginStateTest, SaveRightAfterRestoreStoresTheRestoredValues)
{
    const float stored[PARAM_COUNT] = {80, 20, 10, 30, 40, 1};
    start();
    restore(stored);
    TestValues saved = save();
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        EXPECT_EQ(saved.v[i], stored[i]) << i;
    run(0);
    const float expected[PARAM_COUNT] = {50, 50, 50, 100, 100, 0}; // the ports win in run
    expect_applied(expected);
}

TEST_F(PluginStateTest, SaveRestoreAndRunWithoutControlsChangeNothing)
{
    const float bypassed[PARAM_COUNT] = {33, 44, 55, 66, 77, 1};
    instantiate();
    connect_audio();
    descriptor->activate(plugin);
    restore(bypassed);
    run(16);
    expect_applied(bypassed);
    restore(save().v);
    run(16);
    expect_applied(bypassed);
}

// The meters' output ports: a -12 dBFS sine through a clean, dry setting (Drive 0, Mix 0,
// Volume 50) reads -12 dBFS in and the peak the host received out; a port changes only when a
// window (1600 frames at 48 kHz) completes, and silence brings both to the floor.
TEST_F(PluginTest, MeterPortsShowTheLevelsAWindowAtATime)
{
    start();
    float meters[METER_COUNT] = {1, 1};
    for (uint32_t m = 0; m < METER_COUNT; ++m)
        descriptor->connect_port(plugin, LV2_PORT_FIRST_METER + m, &meters[m]);
    controls[PARAM_DRIVE] = 0;
    controls[PARAM_MIX] = 0;
    controls[PARAM_VOLUME] = 50;
    const float amplitude = powf(10.0f, -12.0f / 20.0f);
    float window_peak = 0.0f, last_window_peak = 0.0f;
    int changes = 0;
    float previous = meters[METER_INPUT];
    for (int block = 0; block < 200; ++block) {
        for (size_t i = 0; i < 256; ++i)
            input[i] =
                amplitude * sinf(2.0f * 3.14159265f * 441.0f * (float)(block * 256 + i) / 48000.0f);
        run(256);
        for (size_t i = 0; i < 256; ++i)
            window_peak = fmaxf(window_peak, fabsf(output[i]));
        // Windows end on every seventh block: 7 * 256 frames are the first to reach 1600.
        if (block % 7 == 6) {
            last_window_peak = window_peak;
            window_peak = 0.0f;
        }
        changes += meters[METER_INPUT] != previous;
        previous = meters[METER_INPUT];
    }
    EXPECT_LE(changes, 30);
    EXPECT_NEAR(meters[METER_INPUT], -12.0f, 0.1f);
    EXPECT_NEAR(meters[METER_OUTPUT], 20.0f * log10f(last_window_peak), 0.1f);
    EXPECT_LT(meters[METER_OUTPUT], -1.0f);

    memset(input, 0, sizeof input);
    for (int block = 0; block < 14; ++block)
        run(256);
    EXPECT_EQ(meters[METER_INPUT], METER_FLOOR_DB);
    EXPECT_EQ(meters[METER_OUTPUT], METER_FLOOR_DB);
}
