// The factory presets as LV2 hosts load them: the bundle read by lilv, each preset found as a
// resource related to the plug-in, turned into a state with lilv's preset loading and restored
// onto an instance. What reaches the control ports, and what the instance then saves as its
// own state, must be the preset table's values, with nothing reported to the host's log.
#include "lv2/controls.h"
#include "lv2/uris.h"
#include "plugin/presets.h"
#include "test_host.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <math.h>
#include <string.h>

#include <map>
#include <string>

static const char *const control_symbols[PARAM_COUNT] = {"drive", "tone",   "heat",
                                                         "mix",   "volume", "enable"};

// The values lilv hands to the host for the control ports, by port symbol.
struct PortValues {
    std::map<std::string, float> by_symbol;
    std::string wrong_type;
};

static void collect_port_value(const char *symbol, void *data, const void *value, uint32_t size,
                               uint32_t type)
{
    PortValues *ports = (PortValues *)data;
    (void)type;
    if (size != sizeof(float)) {
        ports->wrong_type = symbol;
        return;
    }
    float v;
    memcpy(&v, value, sizeof v);
    ports->by_symbol[symbol] = v;
}

struct LilvPresetTest : ::testing::Test {
    TestUridMap map;
    TestLog log;
    LilvWorld *world = nullptr;
    const LilvPlugin *plugin = nullptr;

    void SetUp() override
    {
        test_urid_map_init(&map);
        test_log_init(&log);
        world = lilv_world_new();
        std::string path = std::string(TORVIX_LV2_BUNDLE) + "/";
        LilvNode *bundle = lilv_new_file_uri(world, nullptr, path.c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode *uri = lilv_new_uri(world, TORVIX_LV2_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        ASSERT_NE(plugin, nullptr);
    }

    void TearDown() override
    {
        lilv_world_free(world);
    }

    const LV2_Feature *const *features()
    {
        static thread_local const LV2_Feature *list[4];
        list[0] = &map.feature;
        list[1] = &map.unmap_feature;
        list[2] = &log.feature;
        list[3] = nullptr;
        return list;
    }

    // What the instance holds, as its own save reports it; a restore is applied by then.
    TestValues saved_state(LilvInstance *instance)
    {
        const void *data = lilv_instance_get_extension_data(instance, LV2_STATE__interface);
        const LV2_State_Interface *state = (const LV2_State_Interface *)data;
        TestStore store;
        TestValues values;
        memset(&values, 0xff, sizeof values);
        EXPECT_EQ(
            state->save(lilv_instance_get_handle(instance), test_store, &store, 0, features()),
            LV2_STATE_SUCCESS);
        EXPECT_TRUE(test_stored_values(&store, &values));
        return values;
    }

    // Every preset the plug-in lists, loaded as a host loads one, by label.
    std::map<std::string, LilvState *> load_presets()
    {
        std::map<std::string, LilvState *> states;
        LilvNode *preset_class = lilv_new_uri(world, LV2_PRESETS__Preset);
        LilvNodes *presets = lilv_plugin_get_related(plugin, preset_class);
        LILV_FOREACH(nodes, i, presets)
        {
            const LilvNode *preset = lilv_nodes_get(presets, i);
            lilv_world_load_resource(world, preset);
            LilvState *state = lilv_state_new_from_world(world, &map.map, preset);
            EXPECT_NE(state, nullptr) << lilv_node_as_uri(preset);
            if (state != nullptr)
                states[lilv_state_get_label(state)] = state;
        }
        lilv_nodes_free(presets);
        lilv_node_free(preset_class);
        return states;
    }
};

TEST_F(LilvPresetTest, EveryPresetRestoresTheTableValuesOntoAnInstance)
{
    std::map<std::string, LilvState *> states = load_presets();
    EXPECT_EQ(states.size(), (size_t)PRESET_COUNT);

    LilvInstance *instance = lilv_plugin_instantiate(plugin, 48000.0, features());
    ASSERT_NE(instance, nullptr);
    for (const PresetInfo &preset : PresetTable) {
        SCOPED_TRACE(preset.name);
        auto found = states.find(preset.name);
        ASSERT_NE(found, states.end());
        PortValues ports;
        lilv_state_restore(found->second, instance, collect_port_value, &ports, 0, features());
        EXPECT_EQ(ports.wrong_type, "");
        EXPECT_EQ(ports.by_symbol.size(), (size_t)PARAM_COUNT);
        for (size_t i = 0; i < PARAM_COUNT; ++i) {
            auto port = ports.by_symbol.find(control_symbols[i]);
            ASSERT_NE(port, ports.by_symbol.end()) << control_symbols[i];
            // What the plug-in makes of the port's value is the parameter's value.
            EXPECT_EQ(lv2_control_convert(i, port->second), preset.values[i]) << control_symbols[i];
        }
        TestValues saved = saved_state(instance);
        for (size_t i = 0; i < PARAM_COUNT; ++i)
            EXPECT_EQ(saved.v[i], preset.values[i]) << "saved " << control_symbols[i];
        EXPECT_EQ(log.text, "");
    }
    lilv_instance_free(instance);
    for (auto &entry : states)
        lilv_state_free(entry.second);
}

TEST_F(LilvPresetTest, PresetsCarryTheTableDescriptions)
{
    LilvNode *comment = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#comment");
    for (const PresetInfo &preset : PresetTable) {
        SCOPED_TRACE(preset.name);
        std::string uri = std::string(TORVIX_LV2_URI) + "/presets/" + preset.key;
        LilvNode *node = lilv_new_uri(world, uri.c_str());
        lilv_world_load_resource(world, node);
        LilvNode *text = lilv_world_get(world, node, comment, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(lilv_node_as_string(text), preset.description);
        lilv_node_free(text);
        lilv_node_free(node);
    }
    lilv_node_free(comment);
}
