// The CLAP plug-in: one record per instance, holding the host's record, the engines (one per
// channel: mono, or stereo as two linked mono engines), the instance core the other formats share
// and the editor's outbox. The callbacks the host calls live in the files named for their
// extension; this header is what they share.
//
// Threads, as the format defines them: init, destroy, activate, deactivate, the audio-ports
// configuration, state and editor calls on the host's main thread; start_processing,
// stop_processing, reset and process on the audio thread; params.flush on the audio thread while
// active, else on the main thread. Nothing the audio thread calls allocates, locks or calls the
// system.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "clap/abi.h"
#include "clap/outbox.h"
#include "editor/compare.h"
#include "engine/engine.h"
#include "plugin/instance_sync.h"
#include "plugin/level_meter.h"

typedef struct ClapGui ClapGui;

enum { CLAP_MAX_CHANNELS = 2 };

typedef struct ClapPlugin {
    clap_plugin_t face; // what the host holds; plugin_data points back here
    const clap_host_t *host;
    const clap_host_params_t *host_params;             // null when the host has none
    const clap_host_thread_check_t *host_thread_check; // null when the host has none
    Engine engines[CLAP_MAX_CHANNELS];
    InstanceSync sync;
    uint32_t channel_count; // 1 or 2, chosen while inactive
    uint8_t active;
    // The editor's gestures on their way to the engine and the host (main thread -> process or
    // flush).
    ClapOutbox outbox;
    // The values the audio thread last applied, as float bits, for the editor to show.
    std::atomic<uint32_t> published[PARAM_COUNT];
    // The meters, measured by the audio thread; each completed window's input and output levels
    // (dBFS as float bits) and a count of windows, so the editor sends the page only new ones.
    LevelMeter meter;
    std::atomic<uint32_t> level_bits[2];
    std::atomic<uint32_t> level_windows;
    // The page's A/B compare slot, kept by the instance so that it outlives the editor; no part
    // of the state.
    CompareSlot compare;
    ClapGui *gui; // while the host has an editor created
} ClapPlugin;

static inline ClapPlugin *clap_plugin_of(const clap_plugin_t *face)
{
    return (ClapPlugin *)face->plugin_data;
}

// [any thread] A new record for host, or null when memory runs out.
const clap_plugin_t *clap_plugin_create(const clap_host_t *host);

// [main thread] False only when the host's thread check says this is not its main thread.
bool clap_on_main_thread(const ClapPlugin *plugin);

// [audio thread, or main thread while inactive] The block's parameter events (the pass picks
// which: those at the block's start, those later in it, or all of them), then the editor's
// gestures, which also go out to the host. Copies the parameters to the second engine.
enum ClapEventPass { CLAP_EVENTS_AT_START, CLAP_EVENTS_LATER, CLAP_EVENTS_ALL };
void clap_plugin_apply_events(ClapPlugin *plugin, const clap_input_events_t *in,
                              const clap_output_events_t *out, ClapEventPass pass);

// The extensions, one record each.
extern const clap_plugin_audio_ports_t clap_audio_ports;
extern const clap_plugin_audio_ports_config_t clap_audio_ports_config;
extern const clap_plugin_params_t clap_params;
extern const clap_plugin_state_t clap_state;
extern const clap_plugin_latency_t clap_latency;
extern const clap_plugin_tail_t clap_tail;
extern const clap_plugin_render_t clap_render;

// The editor's extensions; null where this build has no editor.
extern const clap_plugin_gui_t *const clap_gui;
extern const clap_plugin_posix_fd_support_t *const clap_posix_fd_support;
extern const clap_plugin_timer_support_t *const clap_timer_support;

// [main thread] Closes the editor if one is open (the instance is going).
void clap_gui_close(ClapPlugin *plugin);

// [main thread] An open editor shows these plain values (after a state load).
void clap_gui_show_values(ClapPlugin *plugin, const float values[PARAM_COUNT]);
