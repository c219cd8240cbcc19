// Save and restore hammered from another thread while run runs, as a host's GUI or session
// thread may do. Built with ThreadSanitizer, this also proves the lock orders every access.
#include "lv2/plugin.h"
#include "test_host.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// The k-th set of values: all six derived from k, so a mix of two sets shows.
static void value_set(int k, float values[PARAM_COUNT])
{
    float base = (float)(k % 101);
    values[PARAM_DRIVE] = values[PARAM_TONE] = values[PARAM_HEAT] = values[PARAM_MIX] = base;
    values[PARAM_VOLUME] = 2.0f * base;
    values[PARAM_BYPASS] = (float)(k & 1);
}

struct ConcurrencyTest : ::testing::Test {
    TestUridMap map;
    const LV2_Descriptor *descriptor = lv2_descriptor(0);
    const LV2_State_Interface *state =
        (const LV2_State_Interface *)descriptor->extension_data(LV2_STATE__interface);
    Lv2Plugin *plugin = nullptr;
    float audio[128] = {};
    std::atomic<bool> stop{false};

    void SetUp() override
    {
        test_urid_map_init(&map);
        const LV2_Feature *features[] = {&map.feature, nullptr};
        plugin = (Lv2Plugin *)descriptor->instantiate(descriptor, 48000.0, "/", features);
        ASSERT_NE(plugin, nullptr);
        descriptor->connect_port(plugin, LV2_PORT_INPUT, audio);
        descriptor->connect_port(plugin, LV2_PORT_OUTPUT, audio);
        descriptor->activate(plugin);
    }

    void TearDown() override
    {
        descriptor->cleanup(plugin);
    }

    bool save(TestValues *values)
    {
        TestStore store;
        return state->save(plugin, test_store, &store, 0, nullptr) == LV2_STATE_SUCCESS &&
               test_stored_values(&store, values);
    }

    bool restore(const float values[PARAM_COUNT])
    {
        TestStore store = test_store_with_blob(&map, "lv2", values);
        return state->restore(plugin, test_retrieve, &store, 0, nullptr) == LV2_STATE_SUCCESS;
    }
};

// With no control port connected the last restore owns every value: a save right after it
// must return exactly that set, whether or not run has picked it up yet.
TEST_F(ConcurrencyTest, SavesAlwaysSeeTheLastRestoreWhole)
{
    std::thread audio_thread([&] {
        while (!stop.load())
            descriptor->run(plugin, 32);
    });
    const int rounds = 2000;
    int bad = 0;
    for (int k = 1; k <= rounds && bad == 0; ++k) {
        float expected[PARAM_COUNT];
        value_set(k, expected);
        TestValues saved;
        if (!restore(expected) || !save(&saved))
            ++bad;
        for (size_t i = 0; i < PARAM_COUNT; ++i) {
            if (saved.v[i] != expected[i]) {
                ADD_FAILURE() << "round " << k << " parameter " << i << ": " << saved.v[i];
                ++bad;
            }
        }
    }
    stop = true;
    audio_thread.join();
    descriptor->run(plugin, 0);
    float last[PARAM_COUNT];
    value_set(rounds, last);
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        EXPECT_EQ(plugin->engine.param_values[i], last[i]) << i;
}

// The host moves the drive control every block while saves keep taking the lock: each
// saved drive is a value the port really held, and the last one reaches the engine.
TEST_F(ConcurrencyTest, ControlChangesDuringSavesAreNotLost)
{
    float controls[PARAM_COUNT] = {0, 50, 50, 100, 100, 1};
    for (uint32_t i = 0; i < PARAM_COUNT; ++i)
        descriptor->connect_port(plugin, LV2_PORT_FIRST_CONTROL + i, &controls[i]);
    descriptor->activate(plugin);

    const int blocks = 20000;
    std::thread audio_thread([&] {
        for (int b = 1; b <= blocks; ++b) {
            controls[PARAM_DRIVE] = (float)(b % 100);
            descriptor->run(plugin, 16);
        }
        stop = true;
    });
    int saves = 0;
    while (!stop.load()) {
        TestValues saved;
        ASSERT_TRUE(save(&saved));
        ASSERT_EQ(saved.v[PARAM_DRIVE], (float)(int)saved.v[PARAM_DRIVE]);
        ASSERT_EQ(saved.v[PARAM_TONE], 50.0f);
        ++saves;
    }
    audio_thread.join();
    descriptor->run(plugin, 0);
    EXPECT_EQ(plugin->engine.param_values[PARAM_DRIVE], (float)(blocks % 100));
    EXPECT_GT(saves, 0);
}
