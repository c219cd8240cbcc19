// The audio processor component: one engine, one mono input and one mono output bus, host
// automation, and the state blob moved through host streams.
#pragma once

#include "engine/engine.h"
#include "plugin/instance_lock.h"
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
    // What the host's automation has set, as the audio thread sees it.
    float host_values[PARAM_COUNT];
    // What the engine last received, or a restored state waiting for the audio thread.
    float synced_values[PARAM_COUNT];
    // Guards synced_values, synced, restored and the engine's parameters. The audio thread tries
    // it once per pass; state operations spin on it.
    InstanceLock lock;
    uint8_t synced;   // the engine holds host_values
    uint8_t restored; // synced_values holds a restored state not yet applied
    float *input_channel;
    float *output_channel;
    uint8_t processing_enabled;
    uint8_t input_bus_active;
    uint8_t output_bus_active;
} Vst3Processor;
