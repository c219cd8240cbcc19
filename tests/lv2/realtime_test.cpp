// run on the audio thread must not allocate. Every allocation in this process goes through
// the counting stand-ins for the C library's (tests/plugin/allocation_count.h).
#include "lv2/plugin.h"
#include "test_host.h"
#include "tests/plugin/allocation_count.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

TEST(Lv2RealtimeTest, CountingSeesAllocations)
{
    AllocationCount count;
    void *volatile block = malloc(16);
    free(block);
    EXPECT_EQ(count.stop(), 2u);
}

// Every path through run: control changes applied at once, recorded while the lock is
// taken, applied later, and restored values picked up.
TEST(Lv2RealtimeTest, RunAllocatesNothing)
{
    TestUridMap map;
    test_urid_map_init(&map);
    const LV2_Feature *features[] = {&map.feature, nullptr};
    const LV2_Descriptor *descriptor = lv2_descriptor(0);
    Lv2Plugin *plugin = (Lv2Plugin *)descriptor->instantiate(descriptor, 44100.0, "/", features);
    ASSERT_NE(plugin, nullptr);
    float audio[512] = {0.5f};
    float controls[PARAM_COUNT] = {50, 50, 50, 100, 100, 1};
    descriptor->connect_port(plugin, LV2_PORT_INPUT, audio);
    descriptor->connect_port(plugin, LV2_PORT_OUTPUT, audio);
    for (uint32_t i = 0; i < PARAM_COUNT; ++i)
        descriptor->connect_port(plugin, LV2_PORT_FIRST_CONTROL + i, &controls[i]);
    descriptor->activate(plugin);

    const float stored[PARAM_COUNT] = {10, 20, 30, 40, 50, 1};
    TestStore store = test_store_with_blob(&map, "lv2", stored);
    const LV2_State_Interface *state =
        (const LV2_State_Interface *)descriptor->extension_data(LV2_STATE__interface);

    size_t total = 0;
    for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(state->restore(plugin, test_retrieve, &store, 0, nullptr), LV2_STATE_SUCCESS);
        AllocationCount count;
        descriptor->run(plugin, 512);
        controls[PARAM_DRIVE] = 10.0f * round;
        controls[PARAM_BYPASS] = round & 1;
        descriptor->run(plugin, 0);
        instance_lock_spin(&plugin->sync.lock);
        plugin->sync.synced = 0;
        controls[PARAM_VOLUME] = 200.0f - round;
        descriptor->run(plugin, 64);
        instance_lock_release(&plugin->sync.lock);
        descriptor->run(plugin, 512);
        total += count.stop();
    }
    EXPECT_EQ(total, 0u);
    descriptor->cleanup(plugin);
}
