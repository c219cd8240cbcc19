// The plug-in factory with its one descriptor.
#pragma once

#include "clap/abi.h"

extern const clap_plugin_descriptor_t clap_descriptor;
extern const clap_plugin_factory_t clap_factory;
