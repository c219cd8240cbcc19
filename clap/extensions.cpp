// The small extensions: latency, tail and render mode.
#include "clap/plugin.h"

// [main thread] The engine's oversampling filters add no delay the host must compensate.
static uint32_t latency_get(const clap_plugin_t *)
{
    return 0;
}

const clap_plugin_latency_t clap_latency = {latency_get};

// [main thread, audio thread] As the VST 3 processor reports it: no tail worth keeping the
// instance running for once the input is silent.
static uint32_t tail_get(const clap_plugin_t *)
{
    return 0;
}

const clap_plugin_tail_t clap_tail = {tail_get};

// [main thread] The same work in both modes, and nothing that needs a real-time thread.
static bool render_has_hard_realtime_requirement(const clap_plugin_t *)
{
    return false;
}

// [main thread]
static bool render_set(const clap_plugin_t *, int32_t mode)
{
    return mode == CLAP_RENDER_REALTIME || mode == CLAP_RENDER_OFFLINE;
}

const clap_plugin_render_t clap_render = {render_has_hard_realtime_requirement, render_set};
