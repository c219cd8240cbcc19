// What the parts of the VST 3 module share: the module's folders, the factory, the constructors
// of the two classes, identifier comparison and the inert connection point both classes expose.
#pragma once

#include <string.h>

#include "vst3/abi.h"

// The folder holding the module file and the bundle's Resources folder, in UTF-8; null outside
// the span between module load and unload.
const char *vst3_module_directory(void);
const char *vst3_resources_directory(void);

IPluginFactory3 *vst3_factory(void);

// [host GUI thread] The context the host last gave the factory's setHostContext, or null.
FUnknown *vst3_factory_host_context(void);

// Each returns a new object holding one reference for the caller, through its first face.
tresult vst3_processor_create(void **obj);
tresult vst3_controller_create(void **obj);

static inline bool vst3_uid_equal(const char *bytes, const Vst3Uid &uid)
{
    return bytes != nullptr && memcmp(bytes, uid.bytes, 16) == 0;
}

// The processor and the controller exchange no messages: the host keeps them in step through
// the component state, so a peer is accepted and forgotten.
static inline tresult VST3_CALL vst3_connection_connect(void *, void *other)
{
    return other != nullptr ? kResultOk : kInvalidArgument;
}

static inline tresult VST3_CALL vst3_connection_disconnect(void *, void *)
{
    return kResultOk;
}

static inline tresult VST3_CALL vst3_connection_notify(void *, void *)
{
    return kResultOk;
}
