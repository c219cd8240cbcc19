// The plug-in's own callbacks: life cycle, processing and the parameter pass that process and
// flush share.
#include "clap/plugin.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "clap/factory.h"
#include "clap/presets.h"
#include "editor/page_protocol.h"
#include "engine/ftz.h"
#include "plugin/params.h"

// ---- Threads ------------------------------------------------------------------------------------

bool clap_on_main_thread(const ClapPlugin *p)
{
    const clap_host_thread_check_t *check = p->host_thread_check;
    return check == nullptr || check->is_main_thread == nullptr || check->is_main_thread(p->host);
}

// ---- Parameter pass -------------------------------------------------------------------------------

static void clap_publish(ClapPlugin *p, size_t row, float value)
{
    p->published[row].store(editor_bits(value), std::memory_order_relaxed);
}

// What the engine holds after a locked pass (automation, gestures, a restored state) is what the
// editor shows next.
static void clap_publish_engine(ClapPlugin *p)
{
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        clap_publish(p, row, p->engines[0].param_values[row]);
}

// A new plain value for a row, sanitised; reaches the engine now or at the next locked pass.
static void clap_set_value(ClapPlugin *p, size_t row, double value, bool locked)
{
    double plain = param_sanitize(row, value);
    if (plain == (double)p->sync.host_values[row])
        return;
    instance_sync_set(&p->sync, &p->engines[0], row, (float)plain, locked);
}

static bool clap_event_in_pass(const clap_event_header_t *header, ClapEventPass pass)
{
    if (pass == CLAP_EVENTS_ALL)
        return true;
    return pass == CLAP_EVENTS_AT_START ? header->time == 0 : header->time > 0;
}

// Automation is applied at block granularity, as the other formats apply it: values at the
// block's start before it, the last later value of each parameter after it. The engine smooths.
static void clap_apply_input(ClapPlugin *p, const clap_input_events_t *in, ClapEventPass pass,
                             bool locked)
{
    if (in == nullptr || in->size == nullptr || in->get == nullptr)
        return;
    double latest[PARAM_COUNT];
    bool seen[PARAM_COUNT] = {};
    uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t *header = in->get(in, i);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
            header->type != CLAP_EVENT_PARAM_VALUE ||
            header->size < sizeof(clap_event_param_value_t) || !clap_event_in_pass(header, pass))
            continue;
        const clap_event_param_value_t *event = (const clap_event_param_value_t *)header;
        int row = param_find(event->param_id);
        if (row < 0)
            continue;
        latest[row] = event->value;
        seen[row] = true;
    }
    for (size_t row = 0; row < PARAM_COUNT; ++row) {
        if (seen[row])
            clap_set_value(p, row, latest[row], locked);
    }
}

static void clap_push_gesture(const clap_output_events_t *out, uint16_t type, clap_id id)
{
    clap_event_param_gesture_t event = {{sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0}, id};
    out->try_push(out, &event.header);
}

static void clap_push_value(const clap_output_events_t *out, clap_id id, double value)
{
    clap_event_param_value_t event = {};
    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    out->try_push(out, &event.header);
}

// The editor's gestures reach the engine and go out to the host as its begin, value and end
// events. A host that gave no output list still gets the values applied.
static void clap_apply_gestures(ClapPlugin *p, const clap_output_events_t *out, bool locked)
{
    ClapGesture gesture;
    bool can_push = out != nullptr && out->try_push != nullptr;
    while (clap_outbox_pop(&p->outbox, &gesture)) {
        size_t row = gesture.index;
        double plain = param_sanitize(row, (double)gesture.value);
        clap_set_value(p, row, plain, locked);
        if (!can_push)
            continue;
        clap_id id = ParameterTable[row].vst3_id;
        if (gesture.phase == CLAP_GESTURE_BEGIN)
            clap_push_gesture(out, CLAP_EVENT_PARAM_GESTURE_BEGIN, id);
        clap_push_value(out, id, plain);
        if (gesture.phase == CLAP_GESTURE_END)
            clap_push_gesture(out, CLAP_EVENT_PARAM_GESTURE_END, id);
    }
}

void clap_plugin_apply_events(ClapPlugin *p, const clap_input_events_t *in,
                              const clap_output_events_t *out, ClapEventPass pass)
{
    bool locked = instance_sync_begin(&p->sync, &p->engines[0]);
    clap_apply_input(p, in, pass, locked);
    if (pass != CLAP_EVENTS_LATER)
        clap_apply_gestures(p, out, locked);
    if (locked)
        clap_publish_engine(p);
    instance_sync_end(&p->sync, locked);
    if (p->channel_count == 2)
        engine_copy_parameters(&p->engines[1], &p->engines[0]);
}

// ---- Life cycle ----------------------------------------------------------------------------------

// [main thread]
static bool clap_init(const clap_plugin_t *face)
{
    ClapPlugin *p = clap_plugin_of(face);
    const clap_host_t *host = p->host;
    p->host_params = (const clap_host_params_t *)host->get_extension(host, CLAP_EXT_PARAMS);
    p->host_thread_check =
        (const clap_host_thread_check_t *)host->get_extension(host, CLAP_EXT_THREAD_CHECK);
    for (Engine &engine : p->engines)
        engine_init(&engine);
    float defaults[PARAM_COUNT];
    param_defaults(defaults);
    instance_sync_reset(&p->sync, &p->engines[0], defaults);
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        clap_publish(p, row, defaults[row]);
    p->channel_count = 1;
    return true;
}

// [main thread]
static void clap_destroy(const clap_plugin_t *face)
{
    ClapPlugin *p = clap_plugin_of(face);
    clap_gui_close(p);
    free(p);
}

// The engines are part of the record, so activation allocates nothing; every channel starts from
// the first engine's parameters, without a glide.
// [main thread]
static bool clap_activate(const clap_plugin_t *face, double sample_rate, uint32_t, uint32_t)
{
    ClapPlugin *p = clap_plugin_of(face);
    if (p->active || !clap_on_main_thread(p) || !(sample_rate > 0.0) || !isfinite(sample_rate))
        return false;
    for (uint32_t c = 0; c < p->channel_count; ++c) {
        engine_copy_parameters(&p->engines[c], &p->engines[0]);
        engine_set_sample_rate(&p->engines[c], (float)sample_rate);
        engine_reset(&p->engines[c]);
    }
    meter_reset(&p->meter, (float)sample_rate);
    p->active = 1;
    return true;
}

// [main thread]
static void clap_deactivate(const clap_plugin_t *face)
{
    ClapPlugin *p = clap_plugin_of(face);
    if (clap_on_main_thread(p))
        p->active = 0;
}

// [audio thread]
static bool clap_start_processing(const clap_plugin_t *)
{
    return true;
}

// [audio thread]
static void clap_stop_processing(const clap_plugin_t *)
{
}

// [audio thread]
static void clap_reset(const clap_plugin_t *face)
{
    ClapPlugin *p = clap_plugin_of(face);
    for (uint32_t c = 0; c < p->channel_count; ++c)
        engine_reset(&p->engines[c]);
}

// ---- Processing -------------------------------------------------------------------------------------

// Channel c of the first port, or null when the host gave none.
static float *clap_channel(const clap_audio_buffer_t *ports, uint32_t count, uint32_t c)
{
    if (ports == nullptr || count == 0 || ports[0].data32 == nullptr || c >= ports[0].channel_count)
        return nullptr;
    return ports[0].data32[c];
}

static void clap_render_block(ClapPlugin *p, const clap_process_t *process)
{
    size_t frames = process->frames_count;
    if (frames == 0)
        return;
    for (uint32_t c = 0; c < p->channel_count; ++c)
        meter_process_channel(&p->meter, &p->engines[c],
                              clap_channel(process->audio_inputs, process->audio_inputs_count, c),
                              clap_channel(process->audio_outputs, process->audio_outputs_count, c),
                              frames);
}

// A completed meter window is published for the editor, which shows it on the main thread.
static void clap_publish_levels(ClapPlugin *p, size_t frames)
{
    if (frames == 0 || !meter_advance(&p->meter, frames))
        return;
    const float levels[2] = {p->meter.input_db, p->meter.output_db};
    for (int side = 0; side < 2; ++side)
        p->level_bits[side].store(editor_bits(levels[side]), std::memory_order_relaxed);
    p->level_windows.fetch_add(1, std::memory_order_release);
}

// Bit c set where channel c of the port's block holds only zeros (of either sign), as the
// samples say whatever the host's mask claimed; a missing channel counts as quiet.
static uint64_t clap_zero_mask(const clap_audio_buffer_t *ports, uint32_t count, size_t frames)
{
    if (ports == nullptr || count == 0 || ports[0].data32 == nullptr)
        return ~(uint64_t)0;
    uint64_t mask = 0;
    for (uint32_t c = 0; c < ports[0].channel_count && c < 64; ++c) {
        const float *x = ports[0].data32[c];
        uint32_t any = 0;
        for (size_t i = 0; x != nullptr && i < frames; ++i)
            any |= fast_bits(x[i]) << 1;
        if (any == 0)
            mask |= (uint64_t)1 << c;
    }
    for (uint32_t c = ports[0].channel_count; c < 64; ++c)
        mask |= (uint64_t)1 << c;
    return mask;
}

// Tells the host which output channels are quiet (their constant mask), and lets the instance
// sleep once input and output are quiet and every engine has come to rest: a block of zeros
// would then change nothing, so a later block that is not quiet gives exactly what processing
// all along would have given.
static clap_process_status clap_quiet_status(ClapPlugin *p, const clap_process_t *process)
{
    size_t frames = process->frames_count;
    if (frames == 0)
        return CLAP_PROCESS_CONTINUE;
    uint64_t out = clap_zero_mask(process->audio_outputs, process->audio_outputs_count, frames);
    if (process->audio_outputs_count > 0 && process->audio_outputs != nullptr) {
        uint32_t channels = process->audio_outputs[0].channel_count;
        process->audio_outputs[0].constant_mask =
            channels >= 64 ? out : out & (((uint64_t)1 << channels) - 1);
    }
    uint64_t in = clap_zero_mask(process->audio_inputs, process->audio_inputs_count, frames);
    uint64_t ours = ((uint64_t)1 << p->channel_count) - 1;
    if ((in & out & ours) != ours)
        return CLAP_PROCESS_CONTINUE;
    for (uint32_t c = 0; c < p->channel_count; ++c) {
        if (!engine_is_silent(&p->engines[c]))
            return CLAP_PROCESS_CONTINUE;
    }
    return CLAP_PROCESS_SLEEP;
}

// [audio thread] Never waits, allocates or calls the system.
static clap_process_status clap_process(const clap_plugin_t *face, const clap_process_t *process)
{
    ClapPlugin *p = clap_plugin_of(face);
    if (process == nullptr || !p->active)
        return CLAP_PROCESS_ERROR;
    FtzGuard guard = ftz_enter();
    clap_plugin_apply_events(p, process->in_events, process->out_events, CLAP_EVENTS_AT_START);
    clap_render_block(p, process);
    clap_publish_levels(p, process->frames_count);
    clap_plugin_apply_events(p, process->in_events, process->out_events, CLAP_EVENTS_LATER);
    clap_process_status status = clap_quiet_status(p, process); // after the block's last change
    ftz_leave(guard);
    return status;
}

// [any thread]
static const void *clap_get_extension(const clap_plugin_t *, const char *id)
{
    if (id == nullptr)
        return nullptr;
    struct Extension {
        const char *id;
        const void *record;
    };
    const Extension extensions[] = {
        {CLAP_EXT_AUDIO_PORTS, &clap_audio_ports},
        {CLAP_EXT_AUDIO_PORTS_CONFIG, &clap_audio_ports_config},
        {CLAP_EXT_PARAMS, &clap_params},
        {CLAP_EXT_STATE, &clap_state},
        {CLAP_EXT_LATENCY, &clap_latency},
        {CLAP_EXT_TAIL, &clap_tail},
        {CLAP_EXT_RENDER, &clap_render},
        {CLAP_EXT_PRESET_LOAD, &clap_preset_load},
        {CLAP_EXT_PRESET_LOAD_COMPAT, &clap_preset_load},
        {CLAP_EXT_GUI, clap_gui},
        {CLAP_EXT_POSIX_FD_SUPPORT, clap_posix_fd_support},
        {CLAP_EXT_TIMER_SUPPORT, clap_timer_support},
    };
    for (const Extension &extension : extensions) {
        if (strcmp(id, extension.id) == 0)
            return extension.record;
    }
    return nullptr;
}

// [main thread]
static void clap_on_main_thread_call(const clap_plugin_t *)
{
}

const clap_plugin_t *clap_plugin_create(const clap_host_t *host)
{
    ClapPlugin *p = (ClapPlugin *)calloc(1, sizeof(ClapPlugin));
    if (p == nullptr)
        return nullptr;
    p->host = host;
    p->face = {&clap_descriptor,
               p,
               clap_init,
               clap_destroy,
               clap_activate,
               clap_deactivate,
               clap_start_processing,
               clap_stop_processing,
               clap_reset,
               clap_process,
               clap_get_extension,
               clap_on_main_thread_call};
    return &p->face;
}
