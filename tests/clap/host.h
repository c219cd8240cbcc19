// Our CLAP test host, written from the format's documentation: it loads a .clap file as a host
// does (clap_entry, init with the file's path, the plug-in factory), offers the host extensions
// the module asks for, and drives an instance through event lists, processing and the state
// streams. Records are plain; nothing here allocates while a block is processed.
#pragma once

#include <stdint.h>

#include <string>
#include <thread>
#include <vector>

#include "clap/abi.h"

// ---- Module -------------------------------------------------------------------------------------

struct ClapHostModule {
    void *handle = nullptr;
    const clap_plugin_entry_t *entry = nullptr;
    const clap_plugin_factory_t *factory = nullptr;
};

// Loads the file, runs init with its path and finds the factory; false when any step fails.
bool clap_host_load(ClapHostModule *module, const std::string &path);
void clap_host_unload(ClapHostModule *module);

// The shipped module file as the build placed it, in the platform's path form.
std::string clap_host_module_path();

// ---- Host record ----------------------------------------------------------------------------------

// One recorded output event: a gesture begin or end, or a value.
struct ClapHostEvent {
    uint16_t type;
    clap_id id;
    double value;
};

struct ClapTestHost {
    clap_host_t face;
    std::thread::id main_thread;
    bool offer_thread_check = true;
    bool pretend_other_thread = false; // the thread check answers "not the main thread"
    bool offer_fd_support = true;
    bool offer_timer_support = true;
    int flush_requests = 0;
    std::vector<int> fds;           // registered descriptors
    std::vector<clap_id> timers;    // registered timers
    std::vector<std::string> asked; // every extension id the plug-in asked for
};
void clap_test_host_init(ClapTestHost *host);

// ---- Events -----------------------------------------------------------------------------------------

// An input list over a fixed array of value events, in time order.
struct ClapHostInput {
    clap_input_events_t face;
    clap_event_param_value_t events[64];
    uint32_t count = 0;
};
void clap_input_init(ClapHostInput *input);
void clap_input_add(ClapHostInput *input, clap_id id, uint32_t time, double value);

// An output list that records into a fixed array; pushes past its end are refused.
struct ClapHostOutput {
    clap_output_events_t face;
    ClapHostEvent events[256];
    uint32_t count = 0;
};
void clap_output_init(ClapHostOutput *output);

// ---- Instance -------------------------------------------------------------------------------------------

struct ClapHostPlugin {
    const clap_plugin_t *plugin = nullptr;
    const clap_plugin_params_t *params = nullptr;
    const clap_plugin_state_t *state = nullptr;
    const clap_plugin_audio_ports_t *ports = nullptr;
    const clap_plugin_audio_ports_config_t *configs = nullptr;
};

// Creates and initialises an instance and finds its extensions; false on any failure.
bool clap_host_create(ClapHostModule *module, ClapTestHost *host, ClapHostPlugin *instance);
// Activates at the rate and starts processing; false on any failure.
bool clap_host_start(ClapHostPlugin *instance, double sample_rate);
// Stops, deactivates and destroys whatever was reached.
void clap_host_destroy(ClapHostPlugin *instance);

// One block on a main port of `channels` channels (at most 8); allocates nothing. With
// constant_mask, the output port carries that value into the call (what a host's record may
// hold) and the module's mask comes back in it.
clap_process_status clap_host_process(ClapHostPlugin *instance, const float *const *inputs,
                                      float *const *outputs, uint32_t channels, uint32_t frames,
                                      const ClapHostInput *events = nullptr,
                                      ClapHostOutput *out = nullptr,
                                      uint64_t *constant_mask = nullptr);

// A parameter's current value through params.get_value; NaN when it fails.
double clap_host_value(ClapHostPlugin *instance, clap_id id);

// ---- State streams ------------------------------------------------------------------------------------

// Bytes written or read, with an optional cut on every call and an optional error after a number
// of bytes.
struct ClapHostStream {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    int64_t chunk = -1;      // moves at most this many bytes per call when positive
    int64_t fail_after = -1; // answers -1 once this many bytes have moved, when not negative
    clap_istream_t in;
    clap_ostream_t out;
};
void clap_stream_init(ClapHostStream *stream, const std::vector<uint8_t> &bytes = {});

bool clap_host_save(ClapHostPlugin *instance, std::vector<uint8_t> *blob, int64_t chunk = -1);
bool clap_host_load_state(ClapHostPlugin *instance, const std::vector<uint8_t> &blob,
                          int64_t chunk = -1);
