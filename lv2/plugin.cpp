#include "lv2/plugin.h"

#include "engine/ftz.h"
#include "lv2/features.h"
#include "lv2/uris.h"

#include <lv2/atom/atom.h>
#include <stdlib.h>
#include <string.h>

static void lv2_plugin_map_uris(Lv2Plugin *plugin)
{
    LV2_URID_Map *map = plugin->map;
    plugin->atom_chunk = map->map(map->handle, LV2_ATOM__Chunk);
    plugin->state_property = map->map(map->handle, TORVIX_LV2_STATE_PROPERTY_URI);
}

static void lv2_plugin_set_parameter(Lv2Plugin *plugin, size_t index, float value)
{
    plugin->port_values[index] = value;
    plugin->synced_values[index] = value;
    engine_set_parameter(&plugin->engine, index, value);
}

static void lv2_plugin_apply_defaults(Lv2Plugin *plugin)
{
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        lv2_plugin_set_parameter(plugin, i, ControlPortTable[i].default_value);
}

static LV2_Handle lv2_instantiate(const LV2_Descriptor *descriptor, double rate,
                                  const char *bundle_path, const LV2_Feature *const *features)
{
    (void)descriptor;
    (void)bundle_path;
    Lv2Plugin *plugin = (Lv2Plugin *)calloc(1, sizeof(Lv2Plugin));
    if (plugin == NULL)
        return NULL;

    LV2_Log_Log *log = NULL;
    const Lv2FeatureRequest requests[] = {
        {LV2_LOG__log, (void **)&log, false},
        {LV2_URID__map, (void **)&plugin->map, true},
    };
    size_t count = sizeof requests / sizeof requests[0];
    const char *missing = lv2_features_query(features, requests, count);
    lv2_log_init(&plugin->logger, log, plugin->map);
    // Without the map only the state interface is lost; the effect itself still works.
    if (missing != NULL)
        lv2_log_error(&plugin->logger, "Missing feature <%s>\n", missing);
    if (plugin->map != NULL)
        lv2_plugin_map_uris(plugin);

    engine_init(&plugin->engine);
    lv2_plugin_apply_defaults(plugin);
    engine_set_sample_rate(&plugin->engine, (float)rate);

    instance_lock_release(&plugin->lock);
    plugin->synced = 1;
    plugin->restored = 0;
    return plugin;
}

static void lv2_connect_port(LV2_Handle instance, uint32_t port, void *data)
{
    Lv2Plugin *plugin = (Lv2Plugin *)instance;
    if (port == LV2_PORT_INPUT)
        plugin->input = (const float *)data;
    else if (port == LV2_PORT_OUTPUT)
        plugin->output = (float *)data;
    else if (port < LV2_PORT_COUNT)
        plugin->controls[port - LV2_PORT_FIRST_CONTROL] = (const float *)data;
}

static void lv2_activate(LV2_Handle instance)
{
    Lv2Plugin *plugin = (Lv2Plugin *)instance;
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        const float *port = plugin->controls[i];
        float value = ControlPortTable[i].default_value;
        if (port != NULL)
            value = lv2_control_convert(i, *port);
        lv2_plugin_set_parameter(plugin, i, value);
    }
    instance_lock_release(&plugin->lock);
    plugin->synced = 1;
    plugin->restored = 0;
    // Reset after setting, so the port values take effect without a glide.
    engine_reset(&plugin->engine);
}

// Under the lock: bring the engine up to date with whatever a state operation left behind,
// a restore's values or control changes that earlier runs could only record.
static void lv2_plugin_apply_pending(Lv2Plugin *plugin)
{
    if (plugin->synced)
        return;
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        if (plugin->restored) {
            plugin->port_values[i] = plugin->synced_values[i];
            engine_set_parameter(&plugin->engine, i, plugin->port_values[i]);
        } else if (lv2_value_changed(plugin->port_values[i], plugin->synced_values[i])) {
            plugin->synced_values[i] = plugin->port_values[i];
            engine_set_parameter(&plugin->engine, i, plugin->port_values[i]);
        }
    }
}

// Without the lock a change is only recorded in port_values; the state operation holding
// the lock has cleared synced, so the next run that gets the lock applies it.
static void lv2_plugin_read_controls(Lv2Plugin *plugin, bool locked)
{
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        const float *port = plugin->controls[i];
        if (port == NULL)
            continue;
        float value = lv2_control_convert(i, *port);
        if (!lv2_value_changed(value, plugin->port_values[i]))
            continue;
        if (locked)
            lv2_plugin_set_parameter(plugin, i, value);
        else
            plugin->port_values[i] = value;
    }
}

static void lv2_run(LV2_Handle instance, uint32_t frames)
{
    Lv2Plugin *plugin = (Lv2Plugin *)instance;
    FtzGuard ftz = ftz_enter();

    bool locked = instance_lock_try(&plugin->lock);
    if (locked) {
        lv2_plugin_apply_pending(plugin);
        plugin->synced = 1;
        plugin->restored = 0;
    }
    lv2_plugin_read_controls(plugin, locked);
    if (locked)
        instance_lock_release(&plugin->lock);

    // Hosts must connect both audio ports before run; one that does not gets no audio
    // rather than a crash.
    if (plugin->input != NULL && plugin->output != NULL) {
        const float *inputs[1] = {plugin->input};
        float *outputs[1] = {plugin->output};
        engine_process(&plugin->engine, inputs, outputs, frames);
    }
    ftz_leave(ftz);
}

static void lv2_cleanup(LV2_Handle instance)
{
    free(instance);
}

static const void *lv2_extension_data(const char *uri)
{
    if (strcmp(uri, LV2_STATE__interface) == 0)
        return &lv2_state_interface;
    return NULL;
}

static const LV2_Descriptor lv2_plugin_descriptor = {
    TORVIX_LV2_URI, lv2_instantiate, lv2_connect_port, lv2_activate,
    lv2_run,        NULL,            lv2_cleanup,      lv2_extension_data,
};

LV2_SYMBOL_EXPORT const LV2_Descriptor *lv2_descriptor(uint32_t index)
{
    return index == 0 ? &lv2_plugin_descriptor : NULL;
}
