/*
 * Implements the test host: it loads a module through the platform's library calls, answers the
 * plug-in's host calls from a ClapTestHost record, builds fixed-array event lists, drives an
 * instance through create, start, process and destroy, and moves state through in-memory streams.
 * Every callback table finds its record through a context pointer (host_data for the host, ctx for
 * event lists and streams), so a record must stay at its address while the plug-in can call
 * through it. The expected order is clap_host_load, clap_test_host_init, clap_host_create,
 * clap_host_start, any number of clap_host_process calls, clap_host_destroy and clap_host_unload.
 */
#include "tests/clap/host.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// ---- Module -------------------------------------------------------------------------------------

#ifdef _WIN32
std::string clap_host_module_path()
{
    // The build's forward-slash path is put under drive Z: with backslashes; for example
    // /build/x.clap becomes Z:\build\x.clap.
    std::string windows = std::string("Z:") + TORVIX_CLAP_MODULE;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

static void *library_open(const std::string &path)
{
    return LoadLibraryA(path.c_str());
}
static void *library_symbol(void *library, const char *name)
{
    return (void *)GetProcAddress((HMODULE)library, name);
}
static void library_close(void *library)
{
    FreeLibrary((HMODULE)library);
}
#else
std::string clap_host_module_path()
{
    return TORVIX_CLAP_MODULE;
}

static void *library_open(const std::string &path)
{
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than on first
    // use. RTLD_LOCAL keeps the module's symbols out of the global namespace.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
static void *library_symbol(void *library, const char *name)
{
    return dlsym(library, name);
}
static void library_close(void *library)
{
    dlclose(library);
}
#endif

bool clap_host_load(ClapHostModule *module, const std::string &path)
{
    module->handle = library_open(path);
    if (module->handle == nullptr)
        return false;
    module->entry = (const clap_plugin_entry_t *)library_symbol(module->handle, "clap_entry");
    // The || short-circuits, so init runs only on an entry whose major version is 1. On any
    // failure the library is closed and the record zeroed, so a later clap_host_unload does
    // nothing.
    if (module->entry == nullptr || module->entry->clap_version.major != 1 ||
        !module->entry->init(path.c_str())) {
        library_close(module->handle);
        *module = {};
        return false;
    }
    module->factory =
        (const clap_plugin_factory_t *)module->entry->get_factory(CLAP_PLUGIN_FACTORY_ID);
    // A missing factory leaves the module loaded and initialised; the caller still owes
    // clap_host_unload, which then runs deinit.
    return module->factory != nullptr;
}

void clap_host_unload(ClapHostModule *module)
{
    // entry is non-null only after init succeeded, because every earlier failure zeroes the
    // record, so deinit never follows a failed init.
    if (module->entry != nullptr)
        module->entry->deinit();
    if (module->handle != nullptr)
        library_close(module->handle);
    *module = {};
}

// ---- Host record ----------------------------------------------------------------------------------

static ClapTestHost *host_of(const clap_host_t *face)
{
    return (ClapTestHost *)face->host_data;
}

static void host_request_flush(const clap_host_t *face)
{
    // Counts request_flush calls so a test can check that the plug-in asked for one.
    ++host_of(face)->flush_requests;
}
static void host_rescan(const clap_host_t *, uint32_t)
{
}
static void host_clear(const clap_host_t *, clap_id, uint32_t)
{
}
// Positional, in the params host extension's order: rescan, clear, request_flush. Rescan and clear
// are no-ops.
static const clap_host_params_t host_params = {host_rescan, host_clear, host_request_flush};

static bool host_is_main_thread(const clap_host_t *face)
{
    ClapTestHost *host = host_of(face);
    // pretend_other_thread makes even the main thread answer false. The audio check is the plain
    // negation, so any thread other than main counts as audio, and pretending flips both answers.
    return !host->pretend_other_thread && std::this_thread::get_id() == host->main_thread;
}
static bool host_is_audio_thread(const clap_host_t *face)
{
    return !host_is_main_thread(face);
}
static const clap_host_thread_check_t host_thread_check = {host_is_main_thread,
                                                           host_is_audio_thread};

static bool host_register_fd(const clap_host_t *face, int fd, uint32_t)
{
    // Registration always succeeds and a duplicate descriptor is recorded twice. Unregister
    // removes only the first match and returns false for one never registered.
    host_of(face)->fds.push_back(fd);
    return true;
}
static bool host_modify_fd(const clap_host_t *, int, uint32_t)
{
    return true;
}
static bool host_unregister_fd(const clap_host_t *face, int fd)
{
    std::vector<int> &fds = host_of(face)->fds;
    auto found = std::find(fds.begin(), fds.end(), fd);
    if (found == fds.end())
        return false;
    fds.erase(found);
    return true;
}
static const clap_host_posix_fd_support_t host_fd_support = {host_register_fd, host_modify_fd,
                                                             host_unregister_fd};

static bool host_register_timer(const clap_host_t *face, uint32_t, clap_id *id)
{
    // The counter is shared by every host record in the process, so ids start at 1 and keep
    // growing across instances and tests. The period is ignored: a timer fires only when a test
    // calls on_timer with its id.
    static clap_id next = 1;
    *id = next++;
    host_of(face)->timers.push_back(*id);
    return true;
}
static bool host_unregister_timer(const clap_host_t *face, clap_id id)
{
    std::vector<clap_id> &timers = host_of(face)->timers;
    auto found = std::find(timers.begin(), timers.end(), id);
    if (found == timers.end())
        return false;
    timers.erase(found);
    return true;
}
static const clap_host_timer_support_t host_timer_support = {host_register_timer,
                                                             host_unregister_timer};

static const void *host_get_extension(const clap_host_t *face, const char *id)
{
    ClapTestHost *host = host_of(face);
    // Every asked id is recorded, including refused ones. Params is always offered; the other
    // three only while their offer flag is set, so a test can withhold an extension.
    host->asked.push_back(id);
    if (strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &host_params;
    if (strcmp(id, CLAP_EXT_THREAD_CHECK) == 0 && host->offer_thread_check)
        return &host_thread_check;
    if (strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0 && host->offer_fd_support)
        return &host_fd_support;
    if (strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 && host->offer_timer_support)
        return &host_timer_support;
    return nullptr;
}

// request_restart, request_process and request_callback all point here and do nothing.
static void host_request(const clap_host_t *)
{
}

void clap_test_host_init(ClapTestHost *host)
{
    // Positional clap_host_t fields: version, host_data, name, vendor, url, version string,
    // get_extension and the three requests. host_data is this record, and the calling thread
    // becomes the main thread.
    host->face = {CLAP_VERSION_OURS,
                  host,
                  "Torvix test host",
                  "Vantle.AUDIO",
                  "https://vantle.audio/",
                  "1",
                  host_get_extension,
                  host_request,
                  host_request,
                  host_request};
    host->main_thread = std::this_thread::get_id();
}

// ---- Events -------------------------------------------------------------------------------------------

static uint32_t input_size(const clap_input_events_t *list)
{
    return ((const ClapHostInput *)list->ctx)->count;
}

static const clap_event_header_t *input_get(const clap_input_events_t *list, uint32_t index)
{
    const ClapHostInput *input = (const ClapHostInput *)list->ctx;
    // An index at or past count yields null rather than reading past the filled events.
    return index < input->count ? &input->events[index].header : nullptr;
}

void clap_input_init(ClapHostInput *input)
{
    input->face = {input, input_size, input_get};
    input->count = 0;
}

void clap_input_add(ClapHostInput *input, clap_id id, uint32_t time, double value)
{
    // Events keep the order they were added in; the caller adds them in time order and within the
    // 64 slots. memset zeroes the flags and padding, and -1 for note, port, channel and key is the
    // CLAP wildcard, so the value applies to every voice.
    clap_event_param_value_t &event = input->events[input->count++];
    memset(&event, 0, sizeof event);
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
}

static bool output_push(const clap_output_events_t *list, const clap_event_header_t *header)
{
    ClapHostOutput *output = (ClapHostOutput *)list->ctx;
    // A push is refused when the array is full or the event is outside the core space. Values and
    // gesture begin or end are recorded only after their size is checked against the struct they
    // are cast to; any other type is refused without being counted.
    if (output->count == sizeof output->events / sizeof output->events[0] ||
        header->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return false;
    ClapHostEvent &event = output->events[output->count];
    event.type = header->type;
    if (header->type == CLAP_EVENT_PARAM_VALUE &&
        header->size >= sizeof(clap_event_param_value_t)) {
        const clap_event_param_value_t *value = (const clap_event_param_value_t *)header;
        event.id = value->param_id;
        event.value = value->value;
    } else if ((header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                header->type == CLAP_EVENT_PARAM_GESTURE_END) &&
               header->size >= sizeof(clap_event_param_gesture_t)) {
        event.id = ((const clap_event_param_gesture_t *)header)->param_id;
        event.value = 0.0;
    } else {
        return false;
    }
    ++output->count;
    return true;
}

void clap_output_init(ClapHostOutput *output)
{
    output->face = {output, output_push};
    output->count = 0;
}

// ---- Instance -------------------------------------------------------------------------------------------

template <typename T> static const T *extension(const clap_plugin_t *plugin, const char *id)
{
    return (const T *)plugin->get_extension(plugin, id);
}

bool clap_host_create(ClapHostModule *module, ClapTestHost *host, ClapHostPlugin *instance)
{
    const clap_plugin_descriptor_t *descriptor =
        module->factory->get_plugin_descriptor(module->factory, 0);
    if (descriptor == nullptr)
        return false;
    instance->plugin = module->factory->create_plugin(module->factory, &host->face, descriptor->id);
    if (instance->plugin == nullptr)
        return false;
    if (!instance->plugin->init(instance->plugin)) {
        instance->plugin->destroy(instance->plugin);
        instance->plugin = nullptr;
        return false;
    }
    // Each extension is fetched once. If any is missing, create returns false but the instance
    // stays, so clap_host_destroy must still be called.
    instance->params = extension<clap_plugin_params_t>(instance->plugin, CLAP_EXT_PARAMS);
    instance->state = extension<clap_plugin_state_t>(instance->plugin, CLAP_EXT_STATE);
    instance->ports = extension<clap_plugin_audio_ports_t>(instance->plugin, CLAP_EXT_AUDIO_PORTS);
    instance->configs =
        extension<clap_plugin_audio_ports_config_t>(instance->plugin, CLAP_EXT_AUDIO_PORTS_CONFIG);
    return instance->params != nullptr && instance->state != nullptr &&
           instance->ports != nullptr && instance->configs != nullptr;
}

bool clap_host_start(ClapHostPlugin *instance, double sample_rate)
{
    const clap_plugin_t *plugin = instance->plugin;
    // Activates for blocks of 1 to 4096 frames, so clap_host_process must stay within 4096.
    // start_processing runs only when activate succeeded.
    return plugin->activate(plugin, sample_rate, 1, 4096) && plugin->start_processing(plugin);
}

void clap_host_destroy(ClapHostPlugin *instance)
{
    const clap_plugin_t *plugin = instance->plugin;
    // A null plugin, never created, failed in create or already destroyed, returns at once, and
    // the record is zeroed after destroy, so calling this twice does nothing more.
    if (plugin == nullptr)
        return;
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    *instance = {};
}

static const ClapHostInput no_events = [] {
    ClapHostInput input;
    clap_input_init(&input);
    return input;
}();

clap_process_status clap_host_process(ClapHostPlugin *instance, const float *const *inputs,
                                      float *const *outputs, uint32_t channels, uint32_t frames,
                                      const ClapHostInput *events, ClapHostOutput *out,
                                      uint64_t *constant_mask)
{
    // The buffer struct takes non-const float pointers, so the pointers are copied into local
    // arrays, dropping const on the inputs. Only the first 8 channels are copied.
    float *in_channels[8] = {};
    float *out_channels[8] = {};
    for (uint32_t c = 0; c < channels && c < 8; ++c) {
        in_channels[c] = (float *)inputs[c];
        out_channels[c] = outputs[c];
    }
    // Fields in order: data32, data64, channel_count, latency, constant_mask.
    clap_audio_buffer_t in_port = {in_channels, nullptr, channels, 0, 0};
    clap_audio_buffer_t out_port = {out_channels, nullptr, channels, 0,
                                    constant_mask != nullptr ? *constant_mask : 0};
    // Without an out list, the plug-in's pushes go to a local list that is dropped after the call.
    ClapHostOutput discard;
    if (out == nullptr) {
        clap_output_init(&discard);
        out = &discard;
    }
    if (events == nullptr)
        events = &no_events;
    // The list's context is the list itself, so a copy made by value still reads its own events.
    clap_input_events_t in_face = {(void *)events, events->face.size, events->face.get};
    // Fields: steady_time 0 on every call, frames_count, no transport, one input and one output
    // port, then the two event lists.
    clap_process_t process = {0, frames, nullptr, &in_port, &out_port, 1, 1, &in_face, &out->face};
    clap_process_status status = instance->plugin->process(instance->plugin, &process);
    if (constant_mask != nullptr)
        *constant_mask = out_port.constant_mask;
    return status;
}

double clap_host_value(ClapHostPlugin *instance, clap_id id)
{
    // A failed get_value gives NaN, whatever value it may have written.
    double value = NAN;
    if (!instance->params->get_value(instance->plugin, id, &value))
        return NAN;
    return value;
}

// ---- State streams ----------------------------------------------------------------------------------------

static int64_t stream_allowance(ClapHostStream *stream, uint64_t size)
{
    // Once position reaches fail_after, every call returns -1 before moving a byte. With
    // fail_after 10 and chunk 4, calls move 4, 4 and 4 (position 8 is still below 10), then fail
    // at 12. Each call is also capped at 2^30 bytes.
    if (stream->fail_after >= 0 && (int64_t)stream->position >= stream->fail_after)
        return -1;
    int64_t allowed = (int64_t)std::min<uint64_t>(size, 1u << 30);
    if (stream->chunk > 0)
        allowed = std::min(allowed, stream->chunk);
    return allowed;
}

static int64_t stream_read(const clap_istream_t *face, void *buffer, uint64_t size)
{
    ClapHostStream *stream = (ClapHostStream *)face->ctx;
    int64_t allowed = stream_allowance(stream, size);
    if (allowed < 0)
        return -1;
    // left is the unread remainder; at the end a read returns 0.
    int64_t left = (int64_t)(stream->bytes.size() - stream->position);
    int64_t count = std::min(allowed, left);
    if (count > 0)
        memcpy(buffer, stream->bytes.data() + stream->position, (size_t)count);
    stream->position += (size_t)count;
    return count;
}

static int64_t stream_write(const clap_ostream_t *face, const void *buffer, uint64_t size)
{
    ClapHostStream *stream = (ClapHostStream *)face->ctx;
    int64_t count = stream_allowance(stream, size);
    if (count < 0)
        return -1;
    const uint8_t *bytes = (const uint8_t *)buffer;
    // Writes always append, whatever position holds; position just counts the bytes written.
    stream->bytes.insert(stream->bytes.end(), bytes, bytes + count);
    stream->position += (size_t)count;
    return count;
}

void clap_stream_init(ClapHostStream *stream, const std::vector<uint8_t> &bytes)
{
    stream->bytes = bytes;
    stream->position = 0;
    stream->in = {stream, stream_read};
    stream->out = {stream, stream_write};
}

bool clap_host_save(ClapHostPlugin *instance, std::vector<uint8_t> *blob, int64_t chunk)
{
    ClapHostStream stream;
    clap_stream_init(&stream);
    stream.chunk = chunk;
    // The blob receives whatever was written even when save fails, so a test can inspect a partial
    // write.
    bool saved = instance->state->save(instance->plugin, &stream.out);
    *blob = stream.bytes;
    return saved;
}

bool clap_host_load_state(ClapHostPlugin *instance, const std::vector<uint8_t> &blob, int64_t chunk)
{
    ClapHostStream stream;
    clap_stream_init(&stream, blob);
    // Only chunk is set here; fail_after keeps its -1, so the load itself never meets a stream
    // error.
    stream.chunk = chunk;
    return instance->state->load(instance->plugin, &stream.in);
}
