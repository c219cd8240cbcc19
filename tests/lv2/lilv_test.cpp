// The built bundle loaded by lilv, the host library most LV2 hosts use: its description
// against the code, and state moved through lilv's snapshots and through the state interface.
#include "lv2/controls.h"
#include "lv2/uris.h"
#include "test_host.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <math.h>
#include <string.h>

// In parameter order: entry i is port LV2_PORT_FIRST_CONTROL + i, and the last entry is the enable
// port in the bypass slot.
static const char *const control_symbols[PARAM_COUNT] = {"drive", "tone",   "heat",
                                                         "mix",   "volume", "enable"};
// The key save must file the blob under and restore looks up.
static const char property_uri[] = "https://vantle.audio/torvix-overdrive#state_data";

struct Controls {
    // Host-side control values; index 5 is the enable port, so 1 means processing.
    float values[PARAM_COUNT] = {50, 50, 50, 100, 100, 1};
};

// Loads the built bundle into a fresh lilv world and finds the plug-in by URI; every instance
// start creates is freed in TearDown before the world.
struct LilvTest : ::testing::Test {
    TestUridMap map;
    TestLog log;
    LilvWorld *world = nullptr;
    const LilvPlugin *plugin = nullptr;
    std::vector<LilvInstance *> instances;
    float input[64] = {};
    float output[64] = {};

    void SetUp() override
    {
        test_urid_map_init(&map);
        test_log_init(&log);
        world = lilv_world_new();
        // The bundle directory's URI is given with a trailing slash.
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
        for (LilvInstance *instance : instances)
            lilv_instance_free(instance);
        lilv_world_free(world);
    }

    const LV2_Feature *const *features()
    {
        // static thread_local so the returned list outlives the call; each call refills it with
        // the map, unmap and log features and the null terminator.
        static thread_local const LV2_Feature *list[4];
        list[0] = &map.feature;
        list[1] = &map.unmap_feature;
        list[2] = &log.feature;
        list[3] = nullptr;
        return list;
    }

    // An activated instance; controls may be null to leave the control ports unconnected.
    LilvInstance *start(Controls *controls, const LV2_Feature *const *with = nullptr)
    {
        // Always 48 kHz; with replaces the whole feature list, as the refusal tests do to withhold
        // the URID map.
        LilvInstance *instance = lilv_plugin_instantiate(plugin, 48000.0, with ? with : features());
        EXPECT_NE(instance, nullptr);
        if (instance == nullptr)
            return nullptr;
        // Recorded before any later check can fail, so TearDown still frees it.
        instances.push_back(instance);
        lilv_instance_connect_port(instance, LV2_PORT_INPUT, input);
        lilv_instance_connect_port(instance, LV2_PORT_OUTPUT, output);
        // With controls null no control port is connected, and the instance keeps its own values.
        for (uint32_t i = 0; controls != nullptr && i < PARAM_COUNT; ++i)
            lilv_instance_connect_port(instance, LV2_PORT_FIRST_CONTROL + i, &controls->values[i]);
        lilv_instance_activate(instance);
        return instance;
    }

    static const LV2_State_Interface *state_interface(LilvInstance *instance)
    {
        const void *data = lilv_instance_get_extension_data(instance, LV2_STATE__interface);
        return (const LV2_State_Interface *)data;
    }

    // What the instance holds, as its own save reports it.
    TestValues saved(LilvInstance *instance)
    {
        TestStore store;
        TestValues values;
        // Every byte 0xff, so a value that test_stored_values leaves unwritten cannot equal any
        // expected number.
        memset(&values, 0xff, sizeof values);
        EXPECT_EQ(state_interface(instance)->save(lilv_instance_get_handle(instance), test_store,
                                                  &store, 0, features()),
                  LV2_STATE_SUCCESS);
        // Besides the values, a save must use the state key, the Chunk type and the POD and
        // portable flags.
        EXPECT_EQ(store.key, test_urid_map(&map, property_uri));
        EXPECT_EQ(store.type, test_urid_map(&map, LV2_ATOM__Chunk));
        EXPECT_EQ(store.flags, (uint32_t)(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
        EXPECT_TRUE(test_stored_values(&store, &values));
        return values;
    }

    LV2_State_Status restore(LilvInstance *instance, TestStore *store)
    {
        return state_interface(instance)->restore(lilv_instance_get_handle(instance), test_retrieve,
                                                  store, 0, features());
    }

    TestStore blob_store(const char *format, const float values[PARAM_COUNT])
    {
        return test_store_with_blob(&map, format, values);
    }
};

// Exact equality for each parameter, reporting its index.
static void expect_values(const TestValues &actual, const float expected[PARAM_COUNT])
{
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        EXPECT_EQ(actual.v[i], expected[i]) << "parameter " << i;
}

// The description carries the project's version in LV2's two numbers, both even: an odd one
// would mark the bundle a development build, which hosts may pass over.
TEST_F(LilvTest, DescriptionCarriesTheProjectVersionAsARelease)
{
    struct Number {
        const char *predicate;
        int expected;
    };
    const Number numbers[] = {{LV2_CORE__minorVersion, TORVIX_LV2_MINOR_VERSION},
                              {LV2_CORE__microVersion, TORVIX_LV2_MICRO_VERSION}};
    for (const Number &number : numbers) {
        SCOPED_TRACE(number.predicate);
        LilvNode *predicate = lilv_new_uri(world, number.predicate);
        LilvNodes *values = lilv_plugin_get_value(plugin, predicate);
        lilv_node_free(predicate);
        ASSERT_NE(values, nullptr);
        ASSERT_EQ(lilv_nodes_size(values), 1u);
        const LilvNode *value = lilv_nodes_get_first(values);
        ASSERT_TRUE(lilv_node_is_int(value));
        EXPECT_EQ(lilv_node_as_int(value), number.expected);
        // Each number must also be even.
        EXPECT_EQ(lilv_node_as_int(value) % 2, 0);
        lilv_nodes_free(values);
    }
}

TEST_F(LilvTest, BundleDescribesWhatTheCodeImplements)
{
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), (uint32_t)LV2_PORT_COUNT);
    LilvNode *name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Torvix Overdrive");
    lilv_node_free(name);

    float min[LV2_PORT_COUNT], max[LV2_PORT_COUNT], def[LV2_PORT_COUNT];
    lilv_plugin_get_port_ranges_float(plugin, min, max, def);
    LilvNode *input_class = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode *control_class = lilv_new_uri(world, LV2_CORE__ControlPort);
    // For each control row: symbol, input and control classes, then range and default against
    // ParameterTable.
    for (uint32_t row = 0; row < PARAM_COUNT; ++row) {
        const uint32_t index = LV2_PORT_FIRST_CONTROL + row;
        SCOPED_TRACE(control_symbols[row]);
        const LilvPort *port = lilv_plugin_get_port_by_index(plugin, index);
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), control_symbols[row]);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, input_class));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, control_class));
        const ParameterInfo &info = ParameterTable[row];
        EXPECT_EQ(min[index], (float)info.min);
        EXPECT_EQ(max[index], (float)info.max);
        // The enable port is the inverse of the bypass parameter: it defaults to processing.
        EXPECT_EQ(def[index], info.toggle ? 1.0f : (float)info.default_value);
    }

    LilvNode *enabled = lilv_new_uri(world, LV2_CORE__enabled);
    // The port designated lv2:enabled must be the one in the bypass slot.
    const LilvPort *enable = lilv_plugin_get_port_by_designation(plugin, input_class, enabled);
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(lilv_port_get_index(plugin, enable), LV2_PORT_FIRST_CONTROL + PARAM_BYPASS);

    LilvNodes *required = lilv_plugin_get_required_features(plugin);
    // Exactly one required feature, the URID map; the log is only optional.
    EXPECT_EQ(lilv_nodes_size(required), 1u);
    LilvNode *urid_map = lilv_new_uri(world, LV2_URID__map);
    EXPECT_TRUE(lilv_nodes_contains(required, urid_map));
    LilvNodes *optional = lilv_plugin_get_optional_features(plugin);
    LilvNode *log_feature = lilv_new_uri(world, LV2_LOG__log);
    EXPECT_TRUE(lilv_nodes_contains(optional, log_feature));
    LilvNode *state_iface = lilv_new_uri(world, LV2_STATE__interface);
    EXPECT_TRUE(lilv_plugin_has_extension_data(plugin, state_iface));

    for (LilvNode *node : {input_class, control_class, enabled, urid_map, log_feature, state_iface})
        lilv_node_free(node);
    lilv_nodes_free(required);
    lilv_nodes_free(optional);
}

struct PortValues {
    TestUridMap *map;
    Controls *controls;
};

// Lilv's port-value callback: hands out a pointer into the Controls for a known symbol, typed as a
// Float atom; an unknown symbol gives null with size and type 0.
static const void *get_port_value(const char *symbol, void *user_data, uint32_t *size,
                                  uint32_t *type)
{
    PortValues *ports = (PortValues *)user_data;
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        if (strcmp(symbol, control_symbols[i]) == 0) {
            *size = sizeof(float);
            *type = test_urid_map(ports->map, LV2_ATOM__Float);
            return &ports->controls->values[i];
        }
    }
    *size = 0;
    *type = 0;
    return nullptr;
}

static void set_port_value(const char *symbol, void *user_data, const void *value, uint32_t size,
                           uint32_t type)
{
    PortValues *ports = (PortValues *)user_data;
    // Anything other than a 4-byte Float atom is ignored; otherwise the value is copied into the
    // slot whose symbol matches.
    if (size != sizeof(float) || type != test_urid_map(ports->map, LV2_ATOM__Float))
        return;
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        if (strcmp(symbol, control_symbols[i]) == 0)
            memcpy(&ports->controls->values[i], value, sizeof(float));
    }
}

// A host's preset or session round trip: snapshot, Turtle text, snapshot, restore into a
// fresh instance. With its control ports unconnected only the plug-in's own property can
// carry the values; with them connected, the host restores the ports too.
TEST_F(LilvTest, StateSurvivesALilvSnapshotIntoAFreshInstance)
{
    const float settings[PARAM_COUNT] = {80, 20, 65, 40, 150, 0};
    // Same as settings except the last slot: enable 0 on the port is bypass 1 in the saved values.
    const float applied[PARAM_COUNT] = {80, 20, 65, 40, 150, 1};
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "controls connected" : "controls unconnected");
        Controls source_controls;
        memcpy(source_controls.values, settings, sizeof settings);
        LilvInstance *source = start(&source_controls);
        // One run so the instance takes up the control values before the snapshot.
        lilv_instance_run(source, 64);
        PortValues source_ports = {&map, &source_controls};
        LilvState *snapshot = lilv_state_new_from_instance(
            plugin, source, &map.map, nullptr, nullptr, nullptr, nullptr, get_port_value,
            &source_ports, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features());
        ASSERT_NE(snapshot, nullptr);
        // Serialised to Turtle text; the plug-in's property must appear in it before the text is
        // parsed back.
        char *text = lilv_state_to_string(world, &map.map, &map.unmap, snapshot,
                                          "urn:torvix:test-state", nullptr);
        lilv_state_free(snapshot);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(strstr(text, "state_data"), nullptr) << text;
        LilvState *loaded = lilv_state_new_from_string(world, &map.map, text);
        lilv_free(text);
        ASSERT_NE(loaded, nullptr);

        Controls target_controls;
        PortValues target_ports = {&map, &target_controls};
        LilvInstance *target = start(connected ? &target_controls : nullptr);
        // Port values are written back only when the target's controls are connected.
        lilv_state_restore(loaded, target, connected ? set_port_value : nullptr, &target_ports, 0,
                           features());
        lilv_state_free(loaded);
        // A run so the restored values reach the instance before its save is read.
        lilv_instance_run(target, 64);
        expect_values(saved(target), applied);
        if (connected) {
            // With the ports connected, the host also put the original settings back on them.
            EXPECT_EQ(memcmp(target_controls.values, settings, sizeof settings), 0);
        }
    }
    // Neither round logged anything.
    EXPECT_EQ(log.text, "");
}

TEST_F(LilvTest, StateWrittenByTheOtherFormatRestores)
{
    const float values[PARAM_COUNT] = {10, 90, 0, 55, 200, 1};
    LilvInstance *instance = start(nullptr);
    // A blob tagged with the other format's name restores just the same.
    TestStore store = blob_store("vst3", values);
    EXPECT_EQ(restore(instance, &store), LV2_STATE_SUCCESS);
    // A run of zero frames is enough to apply the restored values.
    lilv_instance_run(instance, 0);
    expect_values(saved(instance), values);
}

// Only the chunk's bytes count; the type the host filed it under is not checked.
TEST_F(LilvTest, ChunkFiledUnderAnotherTypeStillRestores)
{
    const float values[PARAM_COUNT] = {1, 2, 3, 4, 5, 0};
    LilvInstance *instance = start(nullptr);
    TestStore store = blob_store("lv2", values);
    // Filed under String rather than Chunk.
    store.type = test_urid_map(&map, LV2_ATOM__String);
    EXPECT_EQ(restore(instance, &store), LV2_STATE_SUCCESS);
    lilv_instance_run(instance, 0);
    expect_values(saved(instance), values);
}

// One refused call: whether the instance got a URID map, save or restore, and the status and log
// text expected.
struct Refusal {
    const char *name;
    bool host_map;
    bool save;
    LV2_State_Status status;
    const char *message;
};

// The last row has a map but a store that fails; it returns an unknown error and logs nothing.
static const Refusal refusals[] = {
    {"save without map", false, true, LV2_STATE_ERR_UNKNOWN,
     "Host is trying to store state but didn't provide URID map\n"},
    {"restore without map", false, false, LV2_STATE_ERR_UNKNOWN,
     "Host is trying to restore state but didn't provide URID map\n"},
    {"property not retrieved", true, false, LV2_STATE_ERR_NO_PROPERTY,
     "Cannot restore state since property "
     "<https://vantle.audio/torvix-overdrive#state_data> could not be retrieved\n"},
    {"store fails", true, true, LV2_STATE_ERR_UNKNOWN, ""},
};

// Each refusal answers with its status and message and leaves the instance as it was.
TEST_F(LilvTest, StateRefusalsReportStatusAndMessage)
{
    const float settings[PARAM_COUNT] = {70, 30, 20, 90, 120, 1};
    // Save and restore always get this list, so in the rows with a map the map the instance uses
    // is the one it was instantiated with.
    const LV2_Feature *log_only[] = {&log.feature, nullptr};
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        Controls controls;
        memcpy(controls.values, settings, sizeof settings);
        LilvInstance *instance = start(&controls, r.host_map ? features() : log_only);
        lilv_instance_run(instance, 16);
        // Clears anything logged while starting, so only the refused call's message is compared.
        log.text.clear();

        TestStore store;
        // Any store answers NO_SPACE and any retrieve finds nothing; the store failure still comes
        // back as an unknown error.
        store.store_status = LV2_STATE_ERR_NO_SPACE;
        store.answer_retrieve = false;
        LV2_Handle handle = lilv_instance_get_handle(instance);
        LV2_State_Status status =
            r.save ? state_interface(instance)->save(handle, test_store, &store, 0, log_only)
                   : state_interface(instance)->restore(handle, test_retrieve, &store, 0, log_only);
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(log.text, r.message);
        // Nothing is stored, whichever call was refused.
        EXPECT_FALSE(store.has_value);
        if (r.host_map) {
            lilv_instance_run(instance, 16);
            // The settings with enable 1 read back as bypass 0: the refusal left them as they
            // were.
            const float expected[PARAM_COUNT] = {70, 30, 20, 90, 120, 0};
            expect_values(saved(instance), expected);
        }
    }
}

// Takes the store by value and returns its blob cut to half its bytes.
static std::vector<uint8_t> truncated_blob(TestStore store)
{
    store.value.resize(store.value.size() / 2);
    return store.value;
}

// A blob that state_read refuses is reported as an unknown error, silently, and nothing of
// it reaches the instance.
TEST_F(LilvTest, RefusedBlobChangesNothing)
{
    // The instance's values with no control ports connected and nothing restored, bypass 0.
    const float defaults[PARAM_COUNT] = {50, 50, 50, 100, 100, 0};
    const float with_nan[PARAM_COUNT] = {NAN, 20, 20, 20, 20, 1};
    const float good[PARAM_COUNT] = {20, 20, 20, 20, 20, 1};
    LilvInstance *instance = start(nullptr);
    // Three refused blobs: one with a NaN value, one truncated, and one of full length with every
    // byte overwritten by one fill value.
    TestStore cases[3] = {blob_store("lv2", with_nan), blob_store("lv2", good), TestStore()};
    cases[1].value = truncated_blob(cases[1]);
    cases[2] = blob_store("lv2", good);
    cases[2].value.assign(cases[2].value.size(), 0xA5);
    for (TestStore &store : cases) {
        // Each must return an unknown error and leave the defaults, and none may log.
        EXPECT_EQ(restore(instance, &store), LV2_STATE_ERR_UNKNOWN);
        lilv_instance_run(instance, 0);
        expect_values(saved(instance), defaults);
    }
    EXPECT_EQ(log.text, "");
}
