#include "vst3/processor.h"

#include <stdlib.h>
#include <string.h>

#include "engine/ftz.h"
#include "plugin/presets.h"
#include "plugin/state.h"
#include "vst3/ids.h"
#include "vst3/connection.h"
#include "vst3/object.h"
#include "vst3/stream.h"
#include "vst3/uid.h"

// ---- Faces and reference counting -------------------------------------------------------------

#define PROCESSOR_FROM(face, self) VST3_RECORD_FROM(Vst3Processor, face, self)

static tresult processor_query(Vst3Processor *p, const char *iid, void **obj)
{
    if (vst3_uid_equal(iid, kFUnknownIid) || vst3_uid_equal(iid, kIPluginBaseIid) ||
        vst3_uid_equal(iid, kIComponentIid))
        *obj = &p->component;
    else if (vst3_uid_equal(iid, kIAudioProcessorIid))
        *obj = &p->audio;
    else if (vst3_uid_equal(iid, kIProcessContextRequirementsIid))
        *obj = &p->context_requirements;
    else if (vst3_uid_equal(iid, kIConnectionPointIid))
        *obj = &p->connection;
    else {
        *obj = nullptr;
        return kNoInterface;
    }
    ++p->ref_count;
    return kResultOk;
}

static uint32_t processor_add_ref(Vst3Processor *p)
{
    return (uint32_t)++p->ref_count;
}

static uint32_t processor_release(Vst3Processor *p)
{
    int32_t count = --p->ref_count;
    if (count == 0)
        free(p);
    return (uint32_t)count;
}

#define PROCESSOR_UNKNOWN_SLOTS(face)                                                              \
    VST3_FACE_SLOTS(Vst3Processor, face, processor_query, processor_add_ref, processor_release)

PROCESSOR_UNKNOWN_SLOTS(component)
PROCESSOR_UNKNOWN_SLOTS(audio)
PROCESSOR_UNKNOWN_SLOTS(context_requirements)
PROCESSOR_UNKNOWN_SLOTS(connection)

// ---- Component ----------------------------------------------------------------------------------

// [host main thread, while not processing]
static tresult VST3_CALL component_initialize(void *self, FUnknown *context)
{
    Vst3Processor *p = PROCESSOR_FROM(component, self);
    if (p->host_context != nullptr)
        return kResultFalse;
    p->host_context = context;
    for (Engine &engine : p->engines)
        engine_init(&engine);
    p->channel_count = 1;
    p->setup_sample_rate = 0.0f;
    meter_reset(&p->meter, 0.0f);
    float defaults[PARAM_COUNT];
    param_defaults(defaults);
    instance_sync_reset(&p->sync, &p->engines[0], defaults);
    p->processing_enabled = 0;
    p->input_bus_active = 0;
    p->output_bus_active = 0;
    return kResultOk;
}

// [host main thread, while not processing]
static tresult VST3_CALL component_terminate(void *self)
{
    PROCESSOR_FROM(component, self)->host_context = nullptr;
    return kResultOk;
}

// [host main thread, while not processing]
static tresult VST3_CALL component_get_controller_class_id(void *, char *class_id)
{
    if (class_id == nullptr)
        return kResultFalse;
    memcpy(class_id, controller_class_id.bytes, 16);
    return kResultOk;
}

// [host main thread, while not processing]
static tresult VST3_CALL component_set_io_mode(void *, IoMode)
{
    return kNotImplemented;
}

// [host main thread, while not processing]
static int32_t VST3_CALL component_get_bus_count(void *, MediaType type, BusDirection dir)
{
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

static void bus_name(String128 name, const char *text)
{
    memset(name, 0, sizeof(String128));
    for (size_t i = 0; text[i] != '\0'; ++i)
        name[i] = (TChar)text[i];
}

// [host main thread, while not processing]
static tresult VST3_CALL component_get_bus_info(void *self, MediaType type, BusDirection dir,
                                                int32_t index, BusInfo *bus)
{
    if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput))
        return kInvalidArgument;
    bus->mediaType = kAudio;
    bus->direction = dir;
    bus->channelCount = PROCESSOR_FROM(component, self)->channel_count;
    bus_name(bus->name, dir == kInput ? "Input" : "Output");
    bus->busType = kMain;
    bus->flags = kDefaultActive;
    return kResultOk;
}

// [host main thread, while not processing]
static tresult VST3_CALL component_get_routing_info(void *, RoutingInfo *, RoutingInfo *)
{
    return kNotImplemented;
}

// [host main thread, while not processing]
static tresult VST3_CALL component_activate_bus(void *self, MediaType type, BusDirection dir,
                                                int32_t index, TBool state)
{
    Vst3Processor *p = PROCESSOR_FROM(component, self);
    if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput))
        return kInvalidArgument;
    if (dir == kInput)
        p->input_bus_active = state;
    else
        p->output_bus_active = state;
    return kResultOk;
}

// Bus activation and the sample rate are fixed here, when processing starts; the host does not
// call process while the processor is inactive, so deactivation changes nothing.
// [host main thread, while not processing]
static tresult VST3_CALL component_set_active(void *self, TBool state)
{
    Vst3Processor *p = PROCESSOR_FROM(component, self);
    if (state != 0) {
        p->processing_enabled = p->input_bus_active != 0 && p->output_bus_active != 0;
        for (int32_t c = 0; c < p->channel_count; ++c) {
            engine_copy_parameters(&p->engines[c], &p->engines[0]);
            engine_set_sample_rate(&p->engines[c], p->setup_sample_rate);
            engine_reset(&p->engines[c]);
        }
        meter_reset(&p->meter, p->setup_sample_rate);
    }
    return kResultOk;
}

// ---- State ----------------------------------------------------------------------------------------

// [any non-audio thread, also while processing]
static tresult VST3_CALL component_set_state(void *self, IBStream *stream)
{
    StateTarget target = instance_sync_restore_target(&PROCESSOR_FROM(component, self)->sync);
    return stream_read_state(stream, &target);
}

// A restored state that no block has applied yet is saved as restored: a host that loads a
// project while the plug-in is not processing, and saves it again, keeps what it loaded.
// [any non-audio thread, also while processing]
static tresult VST3_CALL component_get_state(void *self, IBStream *stream)
{
    Vst3Processor *p = PROCESSOR_FROM(component, self);
    if (stream == nullptr)
        return kResultFalse;
    float sample_rate = p->engines[0].sample_rate;
    float values[PARAM_COUNT];
    instance_sync_snapshot(&p->sync, &p->engines[0], values);

    size_t size = 0;
    uint8_t *blob = state_write("vst3", values, sample_rate, &size);
    if (blob == nullptr)
        return kResultFalse;
    int result = stream_write_all(stream, blob, size);
    free(blob);
    return result == 0 ? kResultOk : kResultFalse;
}

// ---- Audio processor ------------------------------------------------------------------------------

// Mono in and out (the default), or stereo in and out as two linked mono channels; anything
// else is refused and the arrangement stays as it was. The engines are part of the record, so
// a change allocates nothing.
// [host main thread, while not processing]
static tresult VST3_CALL audio_set_bus_arrangements(void *self, SpeakerArrangement *inputs,
                                                    int32_t num_ins, SpeakerArrangement *outputs,
                                                    int32_t num_outs)
{
    if (num_ins < 0 || num_outs < 0)
        return kInvalidArgument;
    if (num_ins != 1 || num_outs != 1 || inputs == nullptr || outputs == nullptr ||
        inputs[0] != outputs[0] || (inputs[0] != kMono && inputs[0] != kStereo))
        return kResultFalse;
    PROCESSOR_FROM(audio, self)->channel_count = inputs[0] == kStereo ? 2 : 1;
    return kResultOk;
}

// [host main thread, while not processing]
static tresult VST3_CALL audio_get_bus_arrangement(void *self, BusDirection dir, int32_t index,
                                                   SpeakerArrangement *arr)
{
    if (index != 0 || (dir != kInput && dir != kOutput) || arr == nullptr)
        return kInvalidArgument;
    *arr = PROCESSOR_FROM(audio, self)->channel_count == 2 ? kStereo : kMono;
    return kResultOk;
}

// [host main thread, while not processing]
static tresult VST3_CALL audio_can_process_sample_size(void *, int32_t size)
{
    return size == kSample32 ? kResultOk : kNotImplemented;
}

// [host main thread, while not processing]
static uint32_t VST3_CALL audio_get_latency_samples(void *)
{
    return 0;
}

// [host main thread, while not processing]
static tresult VST3_CALL audio_setup_processing(void *self, ProcessSetup *setup)
{
    if (setup == nullptr)
        return kInvalidArgument;
    PROCESSOR_FROM(audio, self)->setup_sample_rate = (float)setup->sampleRate;
    return kResultOk;
}

// [host main thread, while not processing]
static tresult VST3_CALL audio_set_processing(void *, TBool)
{
    return kNotImplemented;
}

// [host main thread, while not processing]
static uint32_t VST3_CALL audio_get_tail_samples(void *)
{
    return 0;
}

enum ParameterPass { PASS_BLOCK_START, PASS_BLOCK_END };

static void processor_set(Vst3Processor *p, size_t row, double plain, bool locked)
{
    if (plain != (double)p->sync.host_values[row])
        instance_sync_set(&p->sync, &p->engines[0], row, (float)plain, locked);
}

// A program from the factory list: the preset's values, as the controller shows them. The host
// set only the program, so the values go back to it as output changes at the block's start,
// where hosts update their controls from (a host may not call back into the plug-in from
// within its program change).
static void processor_select_program(Vst3Processor *p, size_t program, bool locked,
                                     IParameterChanges *out)
{
    for (size_t row = 0; row < PARAM_COUNT; ++row) {
        if (!preset_recalls(row))
            continue;
        double plain = param_sanitize(row, PresetTable[program].values[row]);
        processor_set(p, row, plain, locked);
        int32_t index = 0;
        IParamValueQueue *queue =
            out != nullptr ? out->vtbl->addParameterData(out, &ParameterTable[row].vst3_id, &index)
                           : nullptr;
        if (queue != nullptr)
            queue->vtbl->addPoint(queue, 0, param_to_normalized(row, plain), &index);
    }
}

// Automation is applied at block granularity: a queue's point at offset 0 before the block, its
// last point after the block when that lies later in the block. Points between are skipped.
static void processor_apply_queue(Vst3Processor *p, IParamValueQueue *queue, ParameterPass pass,
                                  bool locked, IParameterChanges *out)
{
    int32_t count = queue->vtbl->getPointCount(queue);
    if (count <= 0)
        return;
    int32_t offset = 0;
    ParamValue value = 0.0;
    int32_t point = pass == PASS_BLOCK_START ? 0 : count - 1;
    if (queue->vtbl->getPoint(queue, point, &offset, &value) != kResultOk)
        return;
    if (pass == PASS_BLOCK_START ? offset != 0 : offset <= 0)
        return;
    ParamID id = queue->vtbl->getParameterId(queue);
    if (id == ProgramRow.vst3_id) {
        processor_select_program(p, program_from_normalized(value), locked, out);
        return;
    }
    int row = param_find(id);
    if (row >= 0)
        processor_set(p, (size_t)row,
                      param_sanitize((size_t)row, param_to_plain((size_t)row, value)), locked);
}

static void processor_apply_parameter_changes(Vst3Processor *p, ProcessData *data,
                                              ParameterPass pass)
{
    bool locked = instance_sync_begin(&p->sync, &p->engines[0]);
    IParameterChanges *changes = data->inputParameterChanges;
    if (changes != nullptr) {
        int32_t queues = changes->vtbl->getParameterCount(changes);
        for (int32_t q = 0; q < queues; ++q) {
            IParamValueQueue *queue = changes->vtbl->getParameterData(changes, q);
            if (queue != nullptr)
                processor_apply_queue(p, queue, pass, locked, data->outputParameterChanges);
        }
    }
    instance_sync_end(&p->sync, locked);
    if (p->channel_count == 2)
        engine_copy_parameters(&p->engines[1], &p->engines[0]);
}

// The first bus that has a channel; null when there is none.
static AudioBusBuffers *first_bus(AudioBusBuffers *buses, int32_t count)
{
    if (buses == nullptr)
        return nullptr;
    for (int32_t b = 0; b < count; ++b) {
        if (buses[b].numChannels >= 1)
            return &buses[b];
    }
    return nullptr;
}

// A bus's channel c; null when the bus is missing or has no such buffer.
static float *bus_channel(AudioBusBuffers *bus, int32_t c)
{
    if (bus == nullptr || c >= bus->numChannels || bus->channelBuffers32 == nullptr)
        return nullptr;
    return bus->channelBuffers32[c];
}

// Inactive buses may come with a channel array of null buffers, so each one is checked.
static void silence_outputs(ProcessData *data, size_t frames)
{
    if (data->outputs == nullptr || frames == 0)
        return;
    size_t sample_size =
        data->symbolicSampleSize == kSample64 ? sizeof(Sample64) : sizeof(Sample32);
    for (int32_t b = 0; b < data->numOutputs; ++b) {
        AudioBusBuffers *bus = &data->outputs[b];
        if (bus->channelBuffers32 == nullptr)
            continue;
        for (int32_t c = 0; c < bus->numChannels; ++c) {
            if (bus->channelBuffers32[c] != nullptr)
                memset(bus->channelBuffers32[c], 0, frames * sample_size);
        }
        bus->silenceFlags =
            bus->numChannels >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << bus->numChannels) - 1;
    }
}

// Tells the host which output channels hold nothing but zeros, as the samples say, so that it
// may skip work after them; a flag clears with the first block of its channel that is not.
// The input's flags are not trusted: the engine looks at the samples itself.
static void flag_silent_outputs(AudioBusBuffers *bus, size_t frames)
{
    if (bus == nullptr || bus->channelBuffers32 == nullptr)
        return;
    uint64_t flags = 0;
    for (int32_t c = 0; c < bus->numChannels && c < 64; ++c) {
        const float *x = bus->channelBuffers32[c];
        uint32_t any = 0;
        for (size_t i = 0; x != nullptr && i < frames; ++i)
            any |= fast_bits(x[i]) << 1; // +0 and -0 alike
        if (x != nullptr && any == 0)
            flags |= (uint64_t)1 << c;
    }
    bus->silenceFlags = flags;
}

static void processor_render(Vst3Processor *p, ProcessData *data, size_t frames)
{
    if (!p->processing_enabled || data->symbolicSampleSize != kSample32) {
        silence_outputs(data, frames);
        return;
    }
    if (frames == 0)
        return;
    AudioBusBuffers *in_bus = first_bus(data->inputs, data->numInputs);
    AudioBusBuffers *out_bus = first_bus(data->outputs, data->numOutputs);
    for (int32_t c = 0; c < p->channel_count; ++c)
        meter_process_channel(&p->meter, &p->engines[c], bus_channel(in_bus, c),
                              bus_channel(out_bus, c), frames);
    flag_silent_outputs(out_bus, frames);
}

// A completed meter window goes to the host as one point per meter at the block's start; the
// host hands the points to the controller, which shows them in the open editor.
static void processor_report_levels(Vst3Processor *p, ProcessData *data, size_t frames)
{
    if (!p->processing_enabled || frames == 0 || !meter_advance(&p->meter, frames))
        return;
    IParameterChanges *changes = data->outputParameterChanges;
    if (changes == nullptr)
        return;
    const float levels[METER_COUNT] = {p->meter.input_db, p->meter.output_db};
    for (int m = 0; m < METER_COUNT; ++m) {
        int32_t index = 0;
        IParamValueQueue *queue =
            changes->vtbl->addParameterData(changes, &MeterTable[m].vst3_id, &index);
        if (queue != nullptr)
            queue->vtbl->addPoint(queue, 0, meter_to_normalized(levels[m]), &index);
    }
}

// [audio thread, while processing] Never waits, allocates or calls the system.
static tresult VST3_CALL audio_process(void *self, ProcessData *data)
{
    Vst3Processor *p = PROCESSOR_FROM(audio, self);
    if (data == nullptr)
        return kResultOk;
    FtzGuard guard = ftz_enter();
    size_t frames = data->numSamples > 0 ? (size_t)data->numSamples : 0;
    processor_apply_parameter_changes(p, data, PASS_BLOCK_START);
    processor_render(p, data, frames);
    processor_apply_parameter_changes(p, data, PASS_BLOCK_END);
    processor_report_levels(p, data, frames);
    ftz_leave(guard);
    return kResultOk;
}

// ---- Remaining faces ------------------------------------------------------------------------------

// [host main thread, while not processing]
static uint32_t VST3_CALL context_requirements_get(void *)
{
    return 0;
}

static const IComponentVtbl component_vtbl = {
    component_query_interface,  component_add_ref,       component_release,
    component_initialize,       component_terminate,     component_get_controller_class_id,
    component_set_io_mode,      component_get_bus_count, component_get_bus_info,
    component_get_routing_info, component_activate_bus,  component_set_active,
    component_set_state,        component_get_state,
};

static const IAudioProcessorVtbl audio_vtbl = {
    audio_query_interface,
    audio_add_ref,
    audio_release,
    audio_set_bus_arrangements,
    audio_get_bus_arrangement,
    audio_can_process_sample_size,
    audio_get_latency_samples,
    audio_setup_processing,
    audio_set_processing,
    audio_process,
    audio_get_tail_samples,
};

static const IProcessContextRequirementsVtbl context_requirements_vtbl = {
    context_requirements_query_interface,
    context_requirements_add_ref,
    context_requirements_release,
    context_requirements_get,
};

static const IConnectionPointVtbl connection_vtbl = {
    connection_query_interface, connection_add_ref,         connection_release,
    vst3_connection_connect,    vst3_connection_disconnect, vst3_connection_notify,
};

tresult vst3_processor_create(void **obj)
{
    Vst3Processor *p = (Vst3Processor *)calloc(1, sizeof(Vst3Processor));
    if (p == nullptr)
        return kOutOfMemory;
    p->component = &component_vtbl;
    p->audio = &audio_vtbl;
    p->context_requirements = &context_requirements_vtbl;
    p->connection = &connection_vtbl;
    p->ref_count = 1;
    p->host_context = nullptr;
    *obj = &p->component;
    return kResultOk;
}
