// The module's one exported symbol, clap_entry: what the host calls first and last. init takes
// the module file's path, from which the editor's folders are found.
#include "clap/abi.h"
#include "clap/factory.h"
#include "clap/folders.h"
#include "clap/presets.h"

#include <string.h>

#ifdef _WIN32
#define CLAP_EXPORT extern "C" __declspec(dllexport)
#else
#define CLAP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Hosts may initialise a module more than once; only the first init and the last deinit count.
static int init_count;

// [main thread] A path without a folder still loads the effect; only the editor cannot open.
static bool entry_init(const char *plugin_path)
{
    if (init_count++ == 0)
        clap_folders_set(plugin_path);
    return true;
}

// [main thread]
static void entry_deinit(void)
{
    if (init_count > 0 && --init_count == 0)
        clap_folders_free();
}

// [any thread]
static const void *entry_get_factory(const char *factory_id)
{
    if (factory_id == nullptr)
        return nullptr;
    if (strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &clap_factory;
    if (strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &clap_preset_discovery_factory;
    return nullptr;
}

CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_OURS, entry_init, entry_deinit,
                                                    entry_get_factory};
