#include "clap/presets.h"

#include <stdlib.h>
#include <string.h>

#include "clap/factory.h"
#include "clap/plugin.h"
#include "plugin/presets.h"

static const clap_preset_discovery_provider_descriptor_t provider_descriptor = {
    CLAP_VERSION_OURS,
    "audio.vantle.torvix-overdrive.factory-presets",
    "Torvix Overdrive factory presets",
    "Vantle.AUDIO",
};

typedef struct ClapPresetProvider {
    clap_preset_discovery_provider_t face;
    const clap_preset_discovery_indexer_t *indexer;
} ClapPresetProvider;

// ---- Provider ----------------------------------------------------------------------------------

// [indexer's thread] The one location: the presets the plug-in holds.
static bool provider_init(const clap_preset_discovery_provider_t *face)
{
    const clap_preset_discovery_indexer_t *indexer =
        ((ClapPresetProvider *)face->provider_data)->indexer;
    const clap_preset_discovery_location_t location = {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Torvix Overdrive factory presets",
        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
    return indexer->declare_location(indexer, &location);
}

// [indexer's thread]
static void provider_destroy(const clap_preset_discovery_provider_t *face)
{
    free(face->provider_data);
}

// [indexer's thread] Every preset, until the receiver wants no more.
static bool provider_get_metadata(const clap_preset_discovery_provider_t *, uint32_t kind,
                                  const char *location,
                                  const clap_preset_discovery_metadata_receiver_t *receiver)
{
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr || receiver == nullptr)
        return false;
    const clap_universal_plugin_id_t plugin_id = {"clap", clap_descriptor.id};
    for (const PresetInfo &preset : PresetTable) {
        if (!receiver->begin_preset(receiver, preset.name, preset.key))
            break;
        receiver->add_plugin_id(receiver, &plugin_id);
        receiver->set_flags(receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        receiver->set_description(receiver, preset.description);
    }
    return true;
}

// [indexer's thread]
static const void *provider_get_extension(const clap_preset_discovery_provider_t *, const char *)
{
    return nullptr;
}

// ---- Factory ------------------------------------------------------------------------------------

// [any thread]
static uint32_t discovery_count(const clap_preset_discovery_factory_t *)
{
    return 1;
}

// [any thread]
static const clap_preset_discovery_provider_descriptor_t *
discovery_descriptor(const clap_preset_discovery_factory_t *, uint32_t index)
{
    return index == 0 ? &provider_descriptor : nullptr;
}

// [any thread] Null for another provider's id, a missing indexer or no memory.
static const clap_preset_discovery_provider_t *
discovery_create(const clap_preset_discovery_factory_t *,
                 const clap_preset_discovery_indexer_t *indexer, const char *provider_id)
{
    if (indexer == nullptr || indexer->declare_location == nullptr || provider_id == nullptr ||
        strcmp(provider_id, provider_descriptor.id) != 0)
        return nullptr;
    ClapPresetProvider *provider = (ClapPresetProvider *)calloc(1, sizeof(ClapPresetProvider));
    if (provider == nullptr)
        return nullptr;
    provider->indexer = indexer;
    provider->face = {&provider_descriptor,  provider,
                      provider_init,         provider_destroy,
                      provider_get_metadata, provider_get_extension};
    return &provider->face;
}

const clap_preset_discovery_factory_t clap_preset_discovery_factory = {
    discovery_count, discovery_descriptor, discovery_create};

// ---- Loading a preset into an instance ------------------------------------------------------------

static const PresetInfo *preset_find(const char *key)
{
    for (const PresetInfo &preset : PresetTable) {
        if (strcmp(preset.key, key) == 0)
            return &preset;
    }
    return nullptr;
}

// [main thread] The preset's six values, applied as a restored state is: all at once, at the next
// parameter pass. An unknown key or location changes nothing.
static bool preset_from_location(const clap_plugin_t *face, uint32_t kind, const char *location,
                                 const char *load_key)
{
    ClapPlugin *p = clap_plugin_of(face);
    const PresetInfo *preset = load_key != nullptr ? preset_find(load_key) : nullptr;
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr || preset == nullptr)
        return false;
    const StateTarget target = instance_sync_restore_target(&p->sync);
    float values[PARAM_COUNT];
    target.lock(target.context);
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        values[i] = (float)param_sanitize(i, preset->values[i]);
        target.set_parameter(target.context, i, values[i]);
    }
    target.unlock(target.context);
    clap_gui_show_values(p, values);
    const clap_host_preset_load_t *host =
        (const clap_host_preset_load_t *)p->host->get_extension(p->host, CLAP_EXT_PRESET_LOAD);
    if (host != nullptr && host->loaded != nullptr)
        host->loaded(p->host, kind, location, load_key);
    return true;
}

const clap_plugin_preset_load_t clap_preset_load = {preset_from_location};
