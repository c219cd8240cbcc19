// The plug-in factory the module hands to hosts, and the constructors of its two classes.
#pragma once

#include "vst3/abi.h"

// The one static factory object; it is not counted, so every call gives the same object.
IPluginFactory3 *vst3_factory(void);

// [host GUI thread] The context the host last gave the factory's setHostContext, or null.
FUnknown *vst3_factory_host_context(void);
