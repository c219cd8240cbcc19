#include "lv2/plugin.h"

#include "engine/ftz.h"
#include "lv2/uris.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2_util.h>
#include <stdlib.h>
#include <string.h>

static void lv2_plugin_map_uris(Lv2Plugin *plugin)
{
    LV2_URID_Map *map = plugin->map;
    plugin->atom_chunk = map->map(map->handle, LV2_ATOM__Chunk);
    plugin->state_property = map->map(map->handle, TORVIX_LV2_STATE_PROPERTY_URI);
}

// [instantiation thread] Null only when the instance cannot be allocated.
static LV2_Handle lv2_instantiate(const LV2_Descriptor *descriptor, double rate,
                                  const char *bundle_path, const LV2_Feature *const *features)
{
    (void)descriptor;
    (void)bundle_path;
    Lv2Plugin *plugin = (Lv2Plugin *)calloc(1, sizeof(Lv2Plugin));
    if (plugin == nullptr)
        return nullptr;

    LV2_Log_Log *log = nullptr;
    const char *missing = lv2_features_query(features, LV2_LOG__log, &log, false, LV2_URID__map,
                                             &plugin->map, true, nullptr);
    lv2_log_logger_init(&plugin->logger, plugin->map, log);
    // Without the map only the state interface is lost; the effect itself still works.
    if (missing != nullptr)
        lv2_log_error(&plugin->logger, "Missing feature <%s>\n", missing);
    if (plugin->map != nullptr)
        lv2_plugin_map_uris(plugin);

    engine_init(&plugin->engine);
    float defaults[PARAM_COUNT];
    param_defaults(defaults);
    instance_sync_reset(&plugin->sync, &plugin->engine, defaults);
    engine_set_sample_rate(&plugin->engine, (float)rate);
    meter_reset(&plugin->meter, (float)rate);
    return plugin;
}

// [instantiation thread, or audio thread between runs]
static void lv2_connect_port(LV2_Handle instance, uint32_t port, void *data)
{
    Lv2Plugin *plugin = (Lv2Plugin *)instance;
    if (port == LV2_PORT_INPUT)
        plugin->input = (const float *)data;
    else if (port == LV2_PORT_OUTPUT)
        plugin->output = (float *)data;
    else if (port < LV2_PORT_FIRST_METER)
        plugin->controls[port - LV2_PORT_FIRST_CONTROL] = (const float *)data;
    else if (port < LV2_PORT_COUNT)
        plugin->meters[port - LV2_PORT_FIRST_METER] = (float *)data;
}

// [instantiation thread, never during run]
static void lv2_activate(LV2_Handle instance)
{
    Lv2Plugin *plugin = (Lv2Plugin *)instance;
    float values[PARAM_COUNT];
    param_defaults(values);
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        if (plugin->controls[i] != nullptr)
            values[i] = lv2_control_convert(i, *plugin->controls[i]);
    }
    instance_sync_reset(&plugin->sync, &plugin->engine, values);
    meter_reset(&plugin->meter, plugin->engine.sample_rate);
    // Reset after setting, so the port values take effect without a glide.
    engine_reset(&plugin->engine);
}

// A connected port whose converted value differs from what run last saw is a new host value;
// it overrides a restored value applied in the same run.
static void lv2_plugin_read_controls(Lv2Plugin *plugin, bool locked)
{
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        const float *port = plugin->controls[i];
        if (port == nullptr)
            continue;
        float value = lv2_control_convert(i, *port);
        if (lv2_value_changed(value, plugin->sync.host_values[i]))
            instance_sync_set(&plugin->sync, &plugin->engine, i, value, locked);
    }
}

// The output ports hold the last complete window's levels, so a host reading them after any run
// sees at most METER_WINDOWS_PER_SECOND changes a second.
static void lv2_plugin_write_meters(Lv2Plugin *plugin)
{
    if (plugin->meters[METER_INPUT] != nullptr)
        *plugin->meters[METER_INPUT] = plugin->meter.input_db;
    if (plugin->meters[METER_OUTPUT] != nullptr)
        *plugin->meters[METER_OUTPUT] = plugin->meter.output_db;
}

// [audio thread] Never waits, allocates or calls the system.
static void lv2_run(LV2_Handle instance, uint32_t frames)
{
    Lv2Plugin *plugin = (Lv2Plugin *)instance;
    FtzGuard ftz = ftz_enter();

    bool locked = instance_sync_begin(&plugin->sync, &plugin->engine);
    lv2_plugin_read_controls(plugin, locked);
    instance_sync_end(&plugin->sync, locked);

    // Hosts must connect both audio ports before run; one that does not gets no audio
    // rather than a crash.
    if (plugin->input != nullptr && plugin->output != nullptr) {
        meter_process_channel(&plugin->meter, &plugin->engine, plugin->input, plugin->output,
                              frames);
        meter_advance(&plugin->meter, frames);
    }
    lv2_plugin_write_meters(plugin);
    ftz_leave(ftz);
}

// [instantiation thread]
static void lv2_cleanup(LV2_Handle instance)
{
    free(instance);
}

// [any thread]
static const void *lv2_extension_data(const char *uri)
{
    if (strcmp(uri, LV2_STATE__interface) == 0)
        return &lv2_state_interface;
    return nullptr;
}

static const LV2_Descriptor lv2_plugin_descriptor = {
    TORVIX_LV2_URI, lv2_instantiate, lv2_connect_port, lv2_activate,
    lv2_run,        nullptr,         lv2_cleanup,      lv2_extension_data,
};

// [any thread]
LV2_SYMBOL_EXPORT const LV2_Descriptor *lv2_descriptor(uint32_t index)
{
    return index == 0 ? &lv2_plugin_descriptor : nullptr;
}
