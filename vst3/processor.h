// The audio processor component: one engine, one mono input and one mono output bus, host
// automation, the state blob moved through host streams, and the level meters reported to the
// host as output parameter changes.
#pragma once

#include "engine/engine.h"
#include "plugin/instance_sync.h"
#include "plugin/level_meter.h"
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
    // One engine per channel of the accepted arrangement. The instance core drives the first;
    // the second follows its parameters after every pass, so a stereo pair glides as one.
    Engine engines[2];
    int32_t channel_count; // 1 (mono, the default) or 2 (stereo), as the host arranged the buses
    float setup_sample_rate;
    // The host's automation as the audio thread sees it, a pending restore, and the lock between
    // the audio thread and the state operations; the audio thread tries it once per pass.
    InstanceSync sync;
    // Input and output peaks over the channels, reported as the meters' output parameters.
    LevelMeter meter;
    uint8_t processing_enabled;
    uint8_t input_bus_active;
    uint8_t output_bus_active;
} Vst3Processor;

// A new processor holding one reference for the caller, through its first face.
tresult vst3_processor_create(void **obj);
