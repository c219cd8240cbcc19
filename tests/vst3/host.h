// The host side the VST 3 tests share: loading a module file as a host does, the interface
// identifiers and result codes as hosts spell them, an in-memory stream, parameter-change
// queues, a mono process call and a reader for values inside a saved state.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "plugin/params.h"
#include "vst3/abi.h"

// ---- Identifiers and results, byte for byte as hosts use them ----------------------------------

struct HostIids {
    const char *funknown, *plugin_base, *factory, *factory2, *factory3, *component,
        *audio_processor, *context_requirements, *edit_controller, *midi_mapping, *connection_point,
        *bstream, *component_handler, *unit_info;
};
extern const HostIids host_iid;

struct HostResults {
    tresult ok, false_, no_interface, invalid_argument, not_implemented, out_of_memory;
};
extern const HostResults host_result;

// ---- Module loading -------------------------------------------------------------------------

struct HostModule {
    void *handle = nullptr;
    IPluginFactory3 *factory = nullptr;
};

// Loads the module and runs its entry (ModuleEntry on Linux); false when any step fails.
bool host_module_load(HostModule *module, const std::string &path);
void host_module_unload(HostModule *module);
void *host_module_symbol(HostModule *module, const char *name);

// A path the build wrote down, in the form the platform's loader takes: under Wine the build
// machine's file system is drive Z:.
std::string host_native_path(const char *path);

// The module files under test, as the build placed them (native path form).
std::string host_shipped_module_path();
std::string host_probe_module_path();

// ---- Objects ----------------------------------------------------------------------------------

template <typename T> T *host_query(void *object, const char *iid)
{
    void *face = nullptr;
    FUnknown *unknown = (FUnknown *)object;
    return unknown->vtbl->queryInterface(unknown, iid, &face) == host_result.ok ? (T *)face
                                                                                : nullptr;
}

uint32_t host_release(void *object);

// A processor that is initialised, set up at the rate, with both buses active and processing on.
struct HostProcessor {
    IComponent *component = nullptr;
    IAudioProcessor *audio = nullptr;
};
bool host_processor_create(HostModule *module, HostProcessor *processor);
void host_processor_start(HostProcessor *processor, double sample_rate, bool activate_buses = true);
void host_processor_destroy(HostProcessor *processor);

IEditController *host_controller_create(HostModule *module);

// ---- Memory stream -------------------------------------------------------------------------------

struct HostStream {
    IBStream face;
    int32_t ref_count = 1;
    std::vector<uint8_t> bytes;
    int64_t position = 0;
    int32_t read_limit = -1;  // cuts every read to this many bytes when not negative
    int32_t write_limit = -1; // cuts every write likewise
};
void host_stream_init(HostStream *stream, const std::vector<uint8_t> &bytes = {});

// ---- Parameter changes and processing ------------------------------------------------------------

struct HostPoint {
    int32_t offset;
    double value;
};
struct HostQueue {
    IParamValueQueue face;
    ParamID id;
    std::vector<HostPoint> points;
};
struct HostChanges {
    IParameterChanges face;
    std::vector<HostQueue> queues;
};
void host_changes_init(HostChanges *changes);
void host_changes_add(HostChanges *changes, ParamID id, std::vector<HostPoint> points);

// One mono block: input to output, with optional changes in and a record for the changes the
// plug-in writes out (initialised by the caller; up to 16 identifiers a block); frames may be 0.
void host_process(HostProcessor *processor, const float *input, float *output, int32_t frames,
                  HostChanges *changes = nullptr, HostChanges *output_changes = nullptr);
// One block on buses of `channels` channels each (at most 8); allocates nothing, so tests that
// count allocations can call it. With silence_flags, the output bus carries that value into the
// call (what a host's buffer may hold) and the module's flags come back in it.
void host_process_channels(HostProcessor *processor, const float *const *inputs,
                           float *const *outputs, int32_t channels, int32_t frames,
                           HostChanges *changes = nullptr, HostChanges *output_changes = nullptr,
                           uint64_t *silence_flags = nullptr);

// ---- Saved state ---------------------------------------------------------------------------------

std::vector<uint8_t> host_get_state(IComponent *component);
tresult host_set_state(IComponent *component, const std::vector<uint8_t> &blob);

// The 4-byte value stored under a key of the state's maps; false when the key is missing.
bool host_state_float(const std::vector<uint8_t> &blob, const char *key, float *value);
// Overwrites that value in place; false when the key is missing.
bool host_state_set_float(std::vector<uint8_t> *blob, const char *key, float value);

// The six plain values of a state, in table order; NaN where a key is missing.
std::vector<float> host_state_values(const std::vector<uint8_t> &blob);

extern const char *const host_parameter_keys[PARAM_COUNT];
extern const ParamID host_parameter_ids[PARAM_COUNT];
