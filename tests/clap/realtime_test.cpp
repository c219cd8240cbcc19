// What the host calls on the audio thread must not allocate. Every allocation in this process,
// the loaded module's included, goes through the counting stand-ins for the C library's
// (tests/plugin/allocation_count.h).
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "plugin/params.h"
#include "tests/clap/host.h"
#include "tests/plugin/allocation_count.h"

TEST(ClapRealtimeTest, CountingSeesTheModulesAllocations)
{
    ClapHostModule module;
    ASSERT_TRUE(clap_host_load(&module, clap_host_module_path()));
    ClapTestHost host;
    clap_test_host_init(&host);
    const clap_plugin_descriptor_t *d = module.factory->get_plugin_descriptor(module.factory, 0);
    AllocationCount count;
    const clap_plugin_t *plugin = module.factory->create_plugin(module.factory, &host.face, d->id);
    EXPECT_GT(count.stop(), 0u) << "creating an instance allocates its record";
    plugin->destroy(plugin);
    clap_host_unload(&module);
}

// Every path through process and the audio thread's flush, mono and stereo: values at and after
// the block's start, and a restored state being applied.
TEST(ClapRealtimeTest, ProcessAndFlushAllocateNothing)
{
    ClapHostModule module;
    ASSERT_TRUE(clap_host_load(&module, clap_host_module_path()));
    for (clap_id config : {0u, 1u}) {
        ClapTestHost host;
        clap_test_host_init(&host);
        ClapHostPlugin instance;
        ASSERT_TRUE(clap_host_create(&module, &host, &instance));
        ASSERT_TRUE(instance.configs->select(instance.plugin, config));
        std::vector<uint8_t> blob;
        ASSERT_TRUE(clap_host_save(&instance, &blob));
        ASSERT_TRUE(clap_host_start(&instance, 48000.0));
        ASSERT_TRUE(clap_host_load_state(&instance, blob));

        ClapHostInput events;
        clap_input_init(&events);
        for (size_t row = 0; row < PARAM_COUNT; ++row) {
            clap_input_add(&events, ParameterTable[row].vst3_id, 0, ParameterTable[row].max);
            clap_input_add(&events, ParameterTable[row].vst3_id, 100, ParameterTable[row].min);
        }
        ClapHostOutput out;
        clap_output_init(&out);
        float left[512] = {0.5f}, right[512] = {-0.5f};
        const float *ins[2] = {left, right};
        float *outs[2] = {left, right};
        uint32_t channels = config == 1 ? 2 : 1;

        AllocationCount count;
        for (int block = 0; block < 20; ++block)
            clap_host_process(&instance, ins, outs, channels, 512, &events, &out);
        instance.plugin->stop_processing(instance.plugin);
        instance.params->flush(instance.plugin, &events.face, &out.face);
        instance.plugin->reset(instance.plugin);
        instance.plugin->start_processing(instance.plugin);
        clap_host_process(&instance, ins, outs, channels, 0, &events, &out);
        EXPECT_EQ(count.stop(), 0u) << "configuration " << config;
        clap_host_destroy(&instance);
    }
    clap_host_unload(&module);
}
