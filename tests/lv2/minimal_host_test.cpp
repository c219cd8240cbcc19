// A host of our own, written against the LV2 headers alone: it loads the built module the
// way the platform loads libraries (under Wine for the Windows module), runs an instance
// and moves its state into a second one.
#include "engine/engine.h"
#include "engine/ftz.h"
#include "module_loader.h"
#include "test_host.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <math.h>
#include <string.h>

// FRAMES sets the length of each audio buffer and the frame count of every run in these tests.
enum { FRAMES = 512 };

// The sixth entry differs between the two tables: the module turns a port value of 1 in that slot
// into an engine parameter of 0, while the other five values pass through unchanged.
static const float settings[PARAM_COUNT] = {80, 35, 60, 90, 120, 1};   // as on the ports
static const float parameters[PARAM_COUNT] = {80, 35, 60, 90, 120, 0}; // as the engine takes them

struct MinimalHost : ::testing::Test {
    LoadedModule module = {nullptr};
    const LV2_Descriptor *descriptor = nullptr;
    TestUridMap map;
    TestLog log;
    // The trailing nullptr ends the feature list, as LV2 expects of a host's feature array.
    const LV2_Feature *features[3] = {&map.feature, &log.feature, nullptr};
    float input[FRAMES];
    float output[FRAMES];

    void SetUp() override
    {
        test_urid_map_init(&map);
        test_log_init(&log);
        for (int i = 0; i < FRAMES; ++i)
            input[i] = 0.8f * sinf((float)i * 0.05f);
        // On failure, the path is added to the assertion message, and the loader has already
        // printed the platform's own error.
        ASSERT_TRUE(module_open(&module, TORVIX_LV2_MODULE_PATH)) << TORVIX_LV2_MODULE_PATH;
        typedef const LV2_Descriptor *(*DescriptorFunction)(uint32_t);
        DescriptorFunction entry = (DescriptorFunction)module_symbol(&module, "lv2_descriptor");
        ASSERT_NE(entry, nullptr);
        // Index 0 must yield the plug-in, and index 1 must yield nullptr, so the module exposes
        // exactly one descriptor.
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(entry(1), nullptr);
    }

    void TearDown() override
    {
        module_close(&module);
        // Any text the module sent through the host's log during the test fails it here.
        EXPECT_EQ(log.text, "");
    }

    // Ports are wired as 0 for input audio, 1 for output audio and 2 onwards for the controls.
    // Passing nullptr for controls leaves every control port unconnected.
    LV2_Handle start(float *controls)
    {
        LV2_Handle instance =
            descriptor->instantiate(descriptor, 44100.0, TORVIX_LV2_BUNDLE_PATH, features);
        EXPECT_NE(instance, nullptr);
        descriptor->connect_port(instance, 0, input);
        descriptor->connect_port(instance, 1, output);
        for (uint32_t i = 0; controls != nullptr && i < PARAM_COUNT; ++i)
            descriptor->connect_port(instance, 2 + i, &controls[i]);
        descriptor->activate(instance);
        return instance;
    }

    const LV2_State_Interface *state() const
    {
        // This returns nullptr when the module has no state interface, so callers check it before
        // use.
        return (const LV2_State_Interface *)descriptor->extension_data(LV2_STATE__interface);
    }
};

TEST_F(MinimalHost, ModuleProcessesLikeTheEngine)
{
    EXPECT_STREQ(descriptor->URI, "https://vantle.audio/torvix-overdrive");
    float controls[PARAM_COUNT];
    memcpy(controls, settings, sizeof controls);
    LV2_Handle instance = start(controls);
    descriptor->run(instance, FRAMES);

    // The reference engine gets the already converted parameters, the same 44.1 kHz rate and a
    // reset, mirroring what activate should leave in the module.
    Engine engine;
    engine_init(&engine);
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        engine_set_parameter(&engine, i, parameters[i]);
    engine_set_sample_rate(&engine, 44100.0f);
    engine_reset(&engine);
    float expected[FRAMES];
    const float *in[1] = {input};
    float *out[1] = {expected};
    // Processing under the flush-to-zero guard matches the module's own handling of denormals,
    // which lets the byte-for-byte comparison below hold.
    FtzGuard ftz = ftz_enter();
    engine_process(&engine, in, out, FRAMES);
    ftz_leave(ftz);
    EXPECT_EQ(memcmp(output, expected, sizeof expected), 0);
    descriptor->cleanup(instance);
}

TEST_F(MinimalHost, StateMovesIntoAFreshInstance)
{
    ASSERT_NE(state(), nullptr);
    float controls[PARAM_COUNT];
    memcpy(controls, settings, sizeof controls);
    LV2_Handle source = start(controls);
    descriptor->run(source, FRAMES);
    TestStore store;
    ASSERT_EQ(state()->save(source, test_store, &store, 0, features), LV2_STATE_SUCCESS);
    // The saved property must carry the atom Chunk type, mapped through this host's own URID
    // table.
    EXPECT_EQ(store.type, test_urid_map(&map, LV2_ATOM__Chunk));
    // The source is freed before the target exists, so the state can only travel through the
    // store.
    descriptor->cleanup(source);

    // With no controls connected, only the restored state can give the target its values.
    LV2_Handle target = start(nullptr);
    ASSERT_EQ(state()->restore(target, test_retrieve, &store, 0, features), LV2_STATE_SUCCESS);
    // The run comes between restore and save so that the second save reports the values the engine
    // actually took up.
    descriptor->run(target, FRAMES);
    TestStore again;
    ASSERT_EQ(state()->save(target, test_store, &again, 0, features), LV2_STATE_SUCCESS);
    descriptor->cleanup(target);

    TestValues values;
    ASSERT_TRUE(test_stored_values(&again, &values));
    // The saved values are compared with the engine-form table, so the sixth slot expects 0, not
    // the port's 1.
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        EXPECT_EQ(values.v[i], parameters[i]) << i;
}
