// The audio processor component: one engine, one mono input and one mono output bus, host
// automation, and the state blob moved through host streams.
#pragma once

#include "engine/engine.h"
#include "plugin/instance_sync.h"
#include "plugin/params.h"
#include "vst3/abi.h"

typedef struct Vst3Processor {
    // One table pointer per face; the first also answers for the unknown and plug-in base.
    const IComponentVtbl *component;
    const IAudioProcessorVtbl *audio;
    const IProcessContextRequirementsVtbl *context_requirements;
    const IConnectionPointVtbl *connection;
    int32_t ref_count;
    FUnknown *host_context; // kept without a reference; never called
    Engine engine;
    float setup_sample_rate;
    // The host's automation as the audio thread sees it, a pending restore, and the lock between
    // the audio thread and the state operations; the audio thread tries it once per pass.
    InstanceSync sync;
    float *input_channel;
    float *output_channel;
    uint8_t processing_enabled;
    uint8_t input_bus_active;
    uint8_t output_bus_active;
} Vst3Processor;

// A new processor holding one reference for the caller, through its first face.
tresult vst3_processor_create(void **obj);
