// The edit controller: presents the parameter table to the host, keeps its own copy of the
// values and follows the processor's state when the host hands it over. All of it runs on the
// host's user-interface thread.
#pragma once

#include "plugin/params.h"
#include "vst3/abi.h"

typedef struct Vst3Controller {
    // One table pointer per face; the first also answers for the unknown and plug-in base.
    const IEditControllerVtbl *edit;
    const IMidiMappingVtbl *midi;
    const IConnectionPointVtbl *connection;
    int32_t ref_count;
    FUnknown *host_context;               // kept without a reference; never called
    double plain_values[PARAM_COUNT];     // always sanitised before they are stored
    IComponentHandler *component_handler; // holds one reference
} Vst3Controller;
