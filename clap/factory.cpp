#include "clap/factory.h"

#include <string.h>

#include "clap/plugin.h"

// TORVIX_VERSION comes from the project's one version number.
static const char *const clap_features[] = {"audio-effect", "distortion", "mono", nullptr};

const clap_plugin_descriptor_t clap_descriptor = {
    CLAP_VERSION_OURS,
    "audio.vantle.torvix-overdrive",
    "Torvix Overdrive",
    "Vantle.AUDIO",
    "https://vantle.audio/torvix-overdrive",
    "https://vantle.audio/torvix-overdrive",
    "https://vantle.audio/",
    TORVIX_VERSION,
    "An overdrive pedal: drive, tone, heat, mix and volume",
    clap_features,
};

// [any thread]
static uint32_t factory_count(const clap_plugin_factory_t *)
{
    return 1;
}

// [any thread]
static const clap_plugin_descriptor_t *factory_descriptor(const clap_plugin_factory_t *,
                                                          uint32_t index)
{
    return index == 0 ? &clap_descriptor : nullptr;
}

// [main thread] Null for another plug-in's id or a host record without the calls we make.
static const clap_plugin_t *factory_create(const clap_plugin_factory_t *, const clap_host_t *host,
                                           const char *plugin_id)
{
    if (host == nullptr || host->get_extension == nullptr || plugin_id == nullptr ||
        strcmp(plugin_id, clap_descriptor.id) != 0 || host->clap_version.major < 1)
        return nullptr;
    return clap_plugin_create(host);
}

const clap_plugin_factory_t clap_factory = {factory_count, factory_descriptor, factory_create};
