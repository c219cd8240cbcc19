// The factory presets through CLAP: a preset-discovery factory with one provider that declares the
// presets as held inside the plug-in (the load key is the preset's key), and the preset-load
// extension that applies one to an instance.
#pragma once

#include "clap/abi.h"

extern const clap_preset_discovery_factory_t clap_preset_discovery_factory;
extern const clap_plugin_preset_load_t clap_preset_load;
