#include "clap/presets.h"

#include <stdlib.h>
#include <string.h>

#include "clap/factory.h"
#include "clap/plugin.h"
#include "plugin/presets.h"
#include "presets/names.h"
#include "presets/store.h"

static const clap_preset_discovery_filetype_t user_file_type = {
    "VST 3 preset", "A Torvix Overdrive sound saved from its preset bar", "vstpreset"};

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

// [indexer's thread] The presets the plug-in holds, and the per-user folder when there is one
// (declared whether or not it exists yet, so a host's later scan finds the first sound saved).
static bool provider_init(const clap_preset_discovery_provider_t *face)
{
    const clap_preset_discovery_indexer_t *indexer =
        ((ClapPresetProvider *)face->provider_data)->indexer;
    const clap_preset_discovery_location_t location = {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Torvix Overdrive factory presets",
        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
    if (!indexer->declare_location(indexer, &location))
        return false;
    char *folder = preset_store_folder();
    if (folder != nullptr && indexer->declare_filetype != nullptr &&
        indexer->declare_filetype(indexer, &user_file_type)) {
        const clap_preset_discovery_location_t user = {CLAP_PRESET_DISCOVERY_IS_USER_CONTENT,
                                                       "Your Torvix Overdrive presets",
                                                       CLAP_PRESET_DISCOVERY_LOCATION_FILE, folder};
        indexer->declare_location(indexer, &user);
    }
    free(folder);
    return true;
}

// [indexer's thread]
static void provider_destroy(const clap_preset_discovery_provider_t *face)
{
    free(face->provider_data);
}

// The name a preset file shows under: its file name without the folder and ".vstpreset"
// (heap; caller frees), or null when the path names no such file.
static char *file_preset_name(const char *path)
{
    static const char suffix[] = ".vstpreset";
    const char *name = path;
    for (const char *at = path; *at != '\0'; ++at) {
        if (*at == '/' || *at == '\\')
            name = at + 1;
    }
    size_t length = strlen(name);
    if (length <= sizeof suffix - 1 || strcmp(name + length - (sizeof suffix - 1), suffix) != 0)
        return nullptr;
    length -= sizeof suffix - 1;
    char *copy = (char *)malloc(length + 1);
    if (copy != nullptr) {
        memcpy(copy, name, length);
        copy[length] = '\0';
    }
    return copy;
}

// [indexer's thread] One of the musician's preset files, which must be whole and ours: a damaged
// one is reported to the receiver and listed as nothing. A file under a factory preset's name
// (the install step may put the factory files into the same folder) is listed once, from the
// plug-in.
static bool provider_file_metadata(const char *path,
                                   const clap_preset_discovery_metadata_receiver_t *receiver)
{
    float values[PARAM_COUNT];
    char *name = file_preset_name(path);
    bool ours = name != nullptr && preset_store_read_file(path, values) == 0;
    if (!ours && receiver->on_error != nullptr)
        receiver->on_error(receiver, 0, "not a Torvix Overdrive preset file, or a damaged one");
    if (ours && !preset_name_is_factory(name) && receiver->begin_preset(receiver, name, nullptr)) {
        const clap_universal_plugin_id_t plugin_id = {"clap", clap_descriptor.id};
        receiver->add_plugin_id(receiver, &plugin_id);
        receiver->set_flags(receiver, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    }
    free(name);
    return ours;
}

// [indexer's thread] Every factory preset, until the receiver wants no more, or one file of the
// musician's.
static bool provider_get_metadata(const clap_preset_discovery_provider_t *, uint32_t kind,
                                  const char *location,
                                  const clap_preset_discovery_metadata_receiver_t *receiver)
{
    if (receiver == nullptr)
        return false;
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr)
        return provider_file_metadata(location, receiver);
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr)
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

// [main thread] The six values, applied as a restored state is: all at once, at the next
// parameter pass.
static void preset_apply(ClapPlugin *p, const float preset_values[PARAM_COUNT])
{
    const StateTarget target = instance_sync_restore_target(&p->sync);
    float values[PARAM_COUNT];
    target.lock(target.context);
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        values[i] = (float)param_sanitize(i, preset_values[i]);
        target.set_parameter(target.context, i, values[i]);
    }
    target.unlock(target.context);
    clap_gui_show_values(p, values);
}

// [main thread] A factory preset by its key, or a preset file by its path (the key is ignored).
// An unknown key, a damaged or foreign file, or any other location changes nothing; the host
// hears of a file that could not be loaded through its on_error.
static bool preset_from_location(const clap_plugin_t *face, uint32_t kind, const char *location,
                                 const char *load_key)
{
    ClapPlugin *p = clap_plugin_of(face);
    const clap_host_preset_load_t *host =
        (const clap_host_preset_load_t *)p->host->get_extension(p->host, CLAP_EXT_PRESET_LOAD);
    float values[PARAM_COUNT];
    const PresetInfo *preset = load_key != nullptr ? preset_find(load_key) : nullptr;
    bool loaded = false;
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && location == nullptr && preset != nullptr) {
        memcpy(values, preset->values, sizeof values);
        loaded = true;
    } else if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr) {
        loaded = preset_store_read_file(location, values) == 0;
        if (!loaded && host != nullptr && host->on_error != nullptr)
            host->on_error(p->host, kind, location, load_key, 0,
                           "not a Torvix Overdrive preset file, or a damaged one");
    }
    if (!loaded)
        return false;
    preset_apply(p, values);
    if (host != nullptr && host->loaded != nullptr)
        host->loaded(p->host, kind, location, load_key);
    return true;
}

const clap_plugin_preset_load_t clap_preset_load = {preset_from_location};
