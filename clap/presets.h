// The presets through CLAP: a preset-discovery factory with one provider that declares two
// locations, the factory presets held inside the plug-in (the load key is the preset's key) and
// the musician's own, the VST 3 preset files in the per-user folder the editors' preset bar
// writes (presets/store.h; a file location the host crawls for the ".vstpreset" file type, each
// file one preset named after its file, no load key), and the preset-load extension that applies
// either to an instance. Loading one is a state restore: all six values, Bypass included, as a
// saved project's state sets them (the editor's preset bar, unlike a host, keeps Bypass).
#pragma once

#include "clap/abi.h"

extern const clap_preset_discovery_factory_t clap_preset_discovery_factory;
extern const clap_plugin_preset_load_t clap_preset_load;
