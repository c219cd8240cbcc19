#include "lv2/plugin.h"

#include "lv2/uris.h"
#include "plugin/state.h"

#include <stdlib.h>

// The store flags of the saved chunk: plain old data, portable across machines.
static const uint32_t chunk_flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;

// The chunk is filed under URIDs in both directions, so neither can go ahead without the
// host's map; the host hears why through its log.
static bool lv2_state_has_map(Lv2Plugin *plugin, const char *complaint)
{
    if (plugin->map != nullptr)
        return true;
    lv2_log_error(&plugin->logger, "%s", complaint);
    return false;
}

// [any non-audio thread, also while run is active]
static LV2_State_Status lv2_state_save(LV2_Handle instance, LV2_State_Store_Function store,
                                       LV2_State_Handle handle, uint32_t flags,
                                       const LV2_Feature *const *features)
{
    (void)flags;
    (void)features;
    Lv2Plugin *plugin = (Lv2Plugin *)instance;
    if (!lv2_state_has_map(plugin, "Host is trying to store state but didn't provide URID map\n"))
        return LV2_STATE_ERR_UNKNOWN;
    plugin->store = store;
    plugin->store_handle = handle;

    float sample_rate = plugin->engine.sample_rate;
    float values[PARAM_COUNT];
    instance_sync_snapshot(&plugin->sync, &plugin->engine, values);

    size_t size = 0;
    uint8_t *blob = state_write("lv2", values, sample_rate, &size);
    if (blob == nullptr)
        return LV2_STATE_ERR_UNKNOWN;
    LV2_State_Status status =
        store(handle, plugin->state_property, blob, size, plugin->atom_chunk, chunk_flags);
    free(blob);
    return status == LV2_STATE_SUCCESS ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

// [any non-audio thread, also while run is active]
static LV2_State_Status lv2_state_restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve,
                                          LV2_State_Handle handle, uint32_t flags,
                                          const LV2_Feature *const *features)
{
    (void)flags;
    (void)features;
    Lv2Plugin *plugin = (Lv2Plugin *)instance;
    if (!lv2_state_has_map(plugin, "Host is trying to restore state but didn't provide URID map\n"))
        return LV2_STATE_ERR_UNKNOWN;

    size_t size = 0;
    uint32_t type = 0;
    uint32_t value_flags = 0;
    // Only the bytes count: a host that files the chunk under another type still restores.
    const void *blob = retrieve(handle, plugin->state_property, &size, &type, &value_flags);
    if (blob == nullptr) {
        lv2_log_error(&plugin->logger,
                      "Cannot restore state since property <%s> could not be retrieved\n",
                      TORVIX_LV2_STATE_PROPERTY_URI);
        return LV2_STATE_ERR_NO_PROPERTY;
    }

    const StateTarget target = instance_sync_restore_target(&plugin->sync);
    return state_read(blob, size, &target) == 0 ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

const LV2_State_Interface lv2_state_interface = {lv2_state_save, lv2_state_restore};
