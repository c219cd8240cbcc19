// Our own declarations of the CLAP records and identifiers this module uses, written from the
// format's public documentation: exactly what the module and our test host touch, nothing more.
// Every record is plain C, shared with the host byte for byte; the assertions at the end pin the
// sizes and offsets for both of our targets (x86_64 Linux and Windows), where pointers are 8
// bytes and bool is one.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Ids are plain 32-bit numbers; parameter, port, configuration and timer records all carry one.
typedef uint32_t clap_id;
// The largest clap_id, 4294967295; any id a record hands out must therefore stay below it if it is
// to differ from this constant.
static const clap_id CLAP_INVALID_ID = UINT32_MAX;

// Fixed text lengths inside records: 256 bytes for each name array, 1024 for the module array of a
// parameter record. They set the later offsets, e.g. a port record's flags come at 4 + 256 = 260.
enum { CLAP_NAME_SIZE = 256, CLAP_PATH_SIZE = 1024 };

// Three 4-byte fields, 12 bytes and no padding. Every record that starts with a version is padded
// from 12 to 16 before its first pointer, which is why host_data and a descriptor's id sit at 16.
typedef struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

// The version of the interface these declarations follow; hosts accept any 1.x.
static const clap_version_t CLAP_VERSION_OURS = {1, 2, 2};

// ---- Identifiers -------------------------------------------------------------------------------

#define CLAP_PLUGIN_FACTORY_ID      "clap.plugin-factory"
// Extension identifiers, passed as the id argument of the plug-in's or the host's get_extension.
// Each names one of the function tables declared further down.
#define CLAP_EXT_AUDIO_PORTS        "clap.audio-ports"
#define CLAP_EXT_AUDIO_PORTS_CONFIG "clap.audio-ports-config"
#define CLAP_EXT_PARAMS             "clap.params"
#define CLAP_EXT_STATE              "clap.state"
#define CLAP_EXT_LATENCY            "clap.latency"
#define CLAP_EXT_TAIL               "clap.tail"
#define CLAP_EXT_RENDER             "clap.render"
#define CLAP_EXT_THREAD_CHECK       "clap.thread-check"
#define CLAP_EXT_GUI                "clap.gui"
#define CLAP_EXT_POSIX_FD_SUPPORT   "clap.posix-fd-support"
#define CLAP_EXT_TIMER_SUPPORT      "clap.timer-support"

// Port type strings, pointed to by port_type of a port record and by the main input and output
// type pointers of a configuration record.
#define CLAP_PORT_MONO   "mono"
#define CLAP_PORT_STEREO "stereo"

// Window interface names, stored in the api field of clap_window and passed to the editor table's
// API checks; they say which member of the window union is meant.
#define CLAP_WINDOW_API_WIN32 "win32"
#define CLAP_WINDOW_API_X11   "x11"

// ---- Host ---------------------------------------------------------------------------------------

typedef struct clap_host {
    // Layout: version 0 to 11, 4 bytes of padding, then nine 8-byte pointers from 16 (host_data)
    // to 80 (request_callback), so 88 bytes in all; get_extension lands at 16 + 5 × 8 = 56.
    clap_version_t clap_version;
    void *host_data;
    const char *name;
    const char *vendor;
    const char *url;
    const char *version;
    // The host answers an extension id with an untyped pointer; the caller casts it to the
    // matching host table below, such as clap_host_params or clap_host_gui.
    const void *(*get_extension)(const struct clap_host *host, const char *extension_id);
    void (*request_restart)(const struct clap_host *host);
    void (*request_process)(const struct clap_host *host);
    void (*request_callback)(const struct clap_host *host);
} clap_host_t;

// ---- Events ---------------------------------------------------------------------------------------

enum { CLAP_CORE_EVENT_SPACE_ID = 0 };

// Bit flags combined in the header's flags field; bits 0 and 1 are the only ones declared.
enum {
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Values of the header's type field for parameter events; only these four types are declared, so
// any other type has no record here to read it as.
enum {
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
};

// Sixteen bytes with no padding: 4 + 4 + 2 + 2 + 4. Because size covers the whole event, a reader
// can check it against the record its type implies, 56 for a value event and 20 for a gesture,
// before reading past the header.
typedef struct clap_event_header {
    uint32_t size; // of the whole event, header included
    uint32_t time; // sample offset within the block
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

// Layout traced: header 0 to 15, param_id 16 to 19, 4 bytes of padding so the pointer cookie sits
// 8-aligned at 24, note_id 32, then three 2-byte fields at 36, 38 and 40, padding again to put the
// double at 48, 56 bytes total.
typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    void *cookie;
    int32_t note_id; // -1 (and -1 below) for a value that applies to every voice
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value; // plain value, within the parameter's range
} clap_event_param_value_t;

// Header plus one 4-byte id. The largest member is 4 bytes, so nothing pads the end and the record
// is 20 bytes, as asserted.
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// Read-only event list: size gives the count, and get takes indices from 0 to count − 1 and
// returns a header that the reader casts by its type; ctx belongs to whoever built the list.
typedef struct clap_input_events {
    void *ctx;
    uint32_t (*size)(const struct clap_input_events *list);
    const clap_event_header_t *(*get)(const struct clap_input_events *list, uint32_t index);
} clap_input_events_t;

// Write side of an event list; try_push reports with its bool whether the event was taken.
typedef struct clap_output_events {
    void *ctx;
    bool (*try_push)(const struct clap_output_events *list, const clap_event_header_t *event);
} clap_output_events_t;

// ---- Processing -----------------------------------------------------------------------------------

typedef struct clap_audio_buffer {
    // One pointer per channel array for each sample width, then two 4-byte counts, so
    // constant_mask starts 8-aligned at 24 and the record is 32 bytes.
    float **data32;
    double **data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
} clap_audio_buffer_t;

// Layout: steady_time 0, frames_count 8 with 4 bytes of padding, then transport, inputs and
// outputs pointers at 16, 24 and 32, the two 4-byte counts at 40 and 44, and the event lists at 48
// and 56, 64 bytes.
typedef struct clap_process {
    int64_t steady_time;
    uint32_t frames_count;
    const void *transport; // not read
    const clap_audio_buffer_t *audio_inputs;
    clap_audio_buffer_t *audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t *in_events;
    const clap_output_events_t *out_events;
} clap_process_t;

// The process entry returns one of these as a 32-bit signed value; 0 is the error code.
typedef int32_t clap_process_status;
enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// ---- Plug-in, factory and entry -------------------------------------------------------------------

typedef struct clap_plugin_descriptor {
    // Version 0 to 11, padding to 16, then nine pointers: id 16, name 24, vendor 32, url 40,
    // manual_url 48, support_url 56, version 64, description 72, features 80; 88 bytes.
    clap_version_t clap_version;
    const char *id;
    const char *name;
    const char *vendor;
    const char *url;
    const char *manual_url;
    const char *support_url;
    const char *version;
    const char *description;
    const char *const *features; // null-terminated
} clap_plugin_descriptor_t;

// Two data pointers at 0 and 8, then ten function pointers from 16 to 88, 96 bytes in all. The
// host calls these through the record itself, so their order here is part of the shared layout.
typedef struct clap_plugin {
    const clap_plugin_descriptor_t *desc;
    void *plugin_data;
    bool (*init)(const struct clap_plugin *plugin);
    void (*destroy)(const struct clap_plugin *plugin);
    // Takes the sample rate as a double and the least and greatest frame counts a later process
    // call may carry.
    bool (*activate)(const struct clap_plugin *plugin, double sample_rate,
                     uint32_t min_frames_count, uint32_t max_frames_count);
    void (*deactivate)(const struct clap_plugin *plugin);
    bool (*start_processing)(const struct clap_plugin *plugin);
    void (*stop_processing)(const struct clap_plugin *plugin);
    void (*reset)(const struct clap_plugin *plugin);
    // The pointer passed describes one block: frames_count samples per channel, the audio buffers
    // and the two event lists.
    clap_process_status (*process)(const struct clap_plugin *plugin, const clap_process_t *process);
    const void *(*get_extension)(const struct clap_plugin *plugin, const char *id);
    void (*on_main_thread)(const struct clap_plugin *plugin);
} clap_plugin_t;

// Factory functions: how many plug-ins, the descriptor at an index, and an instance made from a
// descriptor id for a given host.
typedef struct clap_plugin_factory {
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory *factory);
    const clap_plugin_descriptor_t *(*get_plugin_descriptor)(
        const struct clap_plugin_factory *factory, uint32_t index);
    const clap_plugin_t *(*create_plugin)(const struct clap_plugin_factory *factory,
                                          const clap_host_t *host, const char *plugin_id);
} clap_plugin_factory_t;

// The one symbol a module exports, named clap_entry.
typedef struct clap_plugin_entry {
    // Version 0 to 11, padding, then init at 16, deinit at 24 and get_factory at 32, 40 bytes.
    // get_factory takes a factory id string such as the plug-in factory or preset discovery ids
    // declared here.
    clap_version_t clap_version;
    bool (*init)(const char *plugin_path);
    void (*deinit)(void);
    const void *(*get_factory)(const char *factory_id);
} clap_plugin_entry_t;

// ---- Audio ports ----------------------------------------------------------------------------------

enum {
    // Port flag bit 0 is the only port flag declared.
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
};

// id 0, name 4 to 259, flags 260, channel_count 264, 4 bytes of padding so port_type is 8-aligned
// at 272, in_place_pair 280, then padding to a multiple of 8, 288.
typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char *port_type;
    clap_id in_place_pair;
} clap_audio_port_info_t;

// count answers per direction, and get fills the caller's record for an index within that count
// and direction.
typedef struct clap_plugin_audio_ports {
    uint32_t (*count)(const clap_plugin_t *plugin, bool is_input);
    bool (*get)(const clap_plugin_t *plugin, uint32_t index, bool is_input,
                clap_audio_port_info_t *info);
} clap_plugin_audio_ports_t;

// Each bool is one byte yet the next field is 4-aligned, so has_main_input at 268 leaves 269 to
// 271 empty and the channel count lands at 272; the pointer then waits until 280, has_main_output
// is 288, its count 292 and its pointer 296, 304 bytes. Reordering any field shifts all of these.
typedef struct clap_audio_ports_config {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char *main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char *main_output_port_type;
} clap_audio_ports_config_t;

// Configurations are listed by index but chosen by the id found in the listed record.
typedef struct clap_plugin_audio_ports_config {
    uint32_t (*count)(const clap_plugin_t *plugin);
    bool (*get)(const clap_plugin_t *plugin, uint32_t index, clap_audio_ports_config_t *config);
    bool (*select)(const clap_plugin_t *plugin, clap_id config_id);
} clap_plugin_audio_ports_config_t;

// ---- Parameters -----------------------------------------------------------------------------------

enum {
    // Parameter flag bits 0, 4 and 5; bits 1 to 3 are not declared here.
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
};

// id 0, flags 4, cookie 8, name 16 to 271, module 272 to 1295, then three doubles at 1296, 1304
// and 1312, 1320 bytes; no padding is needed anywhere since 1296 is already a multiple of 8.
typedef struct clap_param_info {
    clap_id id;
    uint32_t flags;
    void *cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

// get_info goes by index from 0 to count − 1, while get_value and the two text conversions go by
// parameter id.
typedef struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin_t *plugin);
    bool (*get_info)(const clap_plugin_t *plugin, uint32_t param_index, clap_param_info_t *info);
    bool (*get_value)(const clap_plugin_t *plugin, clap_id param_id, double *out_value);
    bool (*value_to_text)(const clap_plugin_t *plugin, clap_id param_id, double value,
                          char *out_buffer, uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t *plugin, clap_id param_id, const char *text,
                          double *out_value);
    // flush receives an input and an output event list, the same two list kinds a process call
    // carries.
    void (*flush)(const clap_plugin_t *plugin, const clap_input_events_t *in,
                  const clap_output_events_t *out);
} clap_plugin_params_t;

// Host side of parameters; rescan and clear take a flags word whose bits are not declared here.
typedef struct clap_host_params {
    void (*rescan)(const clap_host_t *host, uint32_t flags);
    void (*clear)(const clap_host_t *host, clap_id param_id, uint32_t flags);
    void (*request_flush)(const clap_host_t *host);
} clap_host_params_t;

// ---- State ----------------------------------------------------------------------------------------

// read and write return how many bytes they moved, which may be fewer than asked: 0 at the end of
// the input, -1 on an error.
typedef struct clap_istream {
    void *ctx;
    // Since a call may move fewer bytes than asked, a reader must loop until it has its total,
    // stopping on 0 or −1; size is unsigned 64-bit while the result is signed so −1 can be
    // returned.
    int64_t (*read)(const struct clap_istream *stream, void *buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
    void *ctx;
    int64_t (*write)(const struct clap_ostream *stream, const void *buffer, uint64_t size);
} clap_ostream_t;

// Saving and loading go through the stream records above; each reports success with its bool.
typedef struct clap_plugin_state {
    bool (*save)(const clap_plugin_t *plugin, const clap_ostream_t *stream);
    bool (*load)(const clap_plugin_t *plugin, const clap_istream_t *stream);
} clap_plugin_state_t;

// ---- Latency, tail, render, thread check -----------------------------------------------------------

typedef struct clap_plugin_latency {
    // Answers a plain count with no failure value.
    uint32_t (*get)(const clap_plugin_t *plugin);
} clap_plugin_latency_t;

typedef struct clap_plugin_tail {
    uint32_t (*get)(const clap_plugin_t *plugin);
} clap_plugin_tail_t;

// The two modes passed as a signed 32-bit value to the render table's set.
enum { CLAP_RENDER_REALTIME = 0, CLAP_RENDER_OFFLINE = 1 };

typedef struct clap_plugin_render {
    bool (*has_hard_realtime_requirement)(const clap_plugin_t *plugin);
    bool (*set)(const clap_plugin_t *plugin, int32_t mode);
} clap_plugin_render_t;

// Host tables the plug-in can get through the host's get_extension, each a bool query about the
// calling thread.
typedef struct clap_host_thread_check {
    bool (*is_main_thread)(const clap_host_t *host);
    bool (*is_audio_thread)(const clap_host_t *host);
} clap_host_thread_check_t;

// ---- Editor -----------------------------------------------------------------------------------------

typedef struct clap_window {
    // api pointer at 0, then an 8-byte union at 8, 16 bytes. On Windows unsigned long is 4 bytes,
    // so x11 fills only half of the union there; the pointer members keep its size at 8 on both
    // targets.
    const char *api;
    union {
        unsigned long x11;
        void *win32;
        void *ptr;
    };
} clap_window_t;

// Three one-byte bools at 0, 1 and 2, one byte of padding, then the two ratio terms at 4 and 8, 12
// bytes.
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// Fifteen editor entries; create, set_parent and show take a window interface name or window
// record from the declarations above.
typedef struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin_t *plugin, const char *api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t *plugin, const char **api, bool *is_floating);
    bool (*create)(const clap_plugin_t *plugin, const char *api, bool is_floating);
    void (*destroy)(const clap_plugin_t *plugin);
    bool (*set_scale)(const clap_plugin_t *plugin, double scale);
    bool (*get_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
    bool (*can_resize)(const clap_plugin_t *plugin);
    bool (*get_resize_hints)(const clap_plugin_t *plugin, clap_gui_resize_hints_t *hints);
    bool (*adjust_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
    bool (*set_size)(const clap_plugin_t *plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t *plugin, const clap_window_t *window);
    bool (*set_transient)(const clap_plugin_t *plugin, const clap_window_t *window);
    void (*suggest_title)(const clap_plugin_t *plugin, const char *title);
    bool (*show)(const clap_plugin_t *plugin);
    bool (*hide)(const clap_plugin_t *plugin);
} clap_plugin_gui_t;

// Host side of the editor, including closed with a bool telling whether the editor was destroyed.
typedef struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host_t *host);
    bool (*request_resize)(const clap_host_t *host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t *host);
    bool (*request_hide)(const clap_host_t *host);
    void (*closed)(const clap_host_t *host, bool was_destroyed);
} clap_host_gui_t;

// Three bits, combined when a descriptor is registered or changed and reported back to on_fd.
enum {
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};

typedef struct clap_plugin_posix_fd_support {
    void (*on_fd)(const clap_plugin_t *plugin, int fd, uint32_t flags);
} clap_plugin_posix_fd_support_t;

// File descriptors are registered with a flag set, changed with modify_fd and removed by
// descriptor alone.
typedef struct clap_host_posix_fd_support {
    bool (*register_fd)(const clap_host_t *host, int fd, uint32_t flags);
    bool (*modify_fd)(const clap_host_t *host, int fd, uint32_t flags);
    bool (*unregister_fd)(const clap_host_t *host, int fd);
} clap_host_posix_fd_support_t;

typedef struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin_t *plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support {
    // The host writes the new timer's id through timer_id; on_timer later receives that id.
    bool (*register_timer)(const clap_host_t *host, uint32_t period_ms, clap_id *timer_id);
    bool (*unregister_timer)(const clap_host_t *host, clap_id timer_id);
} clap_host_timer_support_t;

// ---- Preset discovery and preset load ------------------------------------------------------------

#define CLAP_PRESET_DISCOVERY_FACTORY_ID        "clap.preset-discovery-factory/2"
// Each of these two identifiers has a second text; code that should answer under either must
// compare against both of each pair.
#define CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT "clap.preset-discovery-factory/draft-2"
#define CLAP_EXT_PRESET_LOAD                    "clap.preset-load"
#define CLAP_EXT_PRESET_LOAD_COMPAT             "clap.preset-load.draft-2"

// Location kinds, passed as uint32 in location records, to get_metadata and to the preset-load
// functions.
enum {
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1, // presets inside the plug-in; no location text
};

// Content flags for a location record's flags field and the receiver's set_flags.
enum {
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
};

// Three pointers, 24 bytes.
typedef struct clap_preset_discovery_filetype {
    const char *name;
    const char *description;    // may be null
    const char *file_extension; // without the dot; "" or null for any file
} clap_preset_discovery_filetype_t;

typedef struct clap_universal_plugin_id {
    const char *abi; // "clap"
    const char *id;
} clap_universal_plugin_id_t;

// receiver_data at 0 and ten function pointers from 8 to 80, 88 bytes. The provider reports each
// preset by calling begin_preset and then the setters.
typedef struct clap_preset_discovery_metadata_receiver {
    void *receiver_data;
    void (*on_error)(const struct clap_preset_discovery_metadata_receiver *receiver,
                     int32_t os_error, const char *error_message);
    bool (*begin_preset)(const struct clap_preset_discovery_metadata_receiver *receiver,
                         const char *name, const char *load_key);
    void (*add_plugin_id)(const struct clap_preset_discovery_metadata_receiver *receiver,
                          const clap_universal_plugin_id_t *plugin_id);
    void (*set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver *receiver,
                             const char *soundpack_id);
    void (*set_flags)(const struct clap_preset_discovery_metadata_receiver *receiver,
                      uint32_t flags);
    void (*add_creator)(const struct clap_preset_discovery_metadata_receiver *receiver,
                        const char *creator);
    void (*set_description)(const struct clap_preset_discovery_metadata_receiver *receiver,
                            const char *description);
    void (*set_timestamps)(const struct clap_preset_discovery_metadata_receiver *receiver,
                           uint64_t creation_time, uint64_t modification_time);
    void (*add_feature)(const struct clap_preset_discovery_metadata_receiver *receiver,
                        const char *feature);
    void (*add_extra_info)(const struct clap_preset_discovery_metadata_receiver *receiver,
                           const char *key, const char *value);
} clap_preset_discovery_metadata_receiver_t;

// flags 0, 4 bytes of padding, name 8, kind 16, padding again, location 24, 32 bytes.
typedef struct clap_preset_discovery_location {
    uint32_t flags;
    const char *name;
    uint32_t kind;
    const char *location; // null for presets inside the plug-in
} clap_preset_discovery_location_t;

// Version 0 to 11, padding, then four text pointers at 16 to 40, indexer_data at 48 and four
// functions from 56 to 80, 88 bytes.
typedef struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char *name;
    const char *vendor;
    const char *url;
    const char *version;
    void *indexer_data;
    bool (*declare_filetype)(const struct clap_preset_discovery_indexer *indexer,
                             const clap_preset_discovery_filetype_t *filetype);
    bool (*declare_location)(const struct clap_preset_discovery_indexer *indexer,
                             const clap_preset_discovery_location_t *location);
    bool (*declare_soundpack)(const struct clap_preset_discovery_indexer *indexer,
                              const void *soundpack);
    const void *(*get_extension)(const struct clap_preset_discovery_indexer *indexer,
                                 const char *extension_id);
} clap_preset_discovery_indexer_t;

// Version, padding, then id, name and vendor at 16, 24 and 32, 40 bytes.
typedef struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    const char *id;
    const char *name;
    const char *vendor;
} clap_preset_discovery_provider_descriptor_t;

// Two data pointers and four functions, 48 bytes.
typedef struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor_t *desc;
    void *provider_data;
    bool (*init)(const struct clap_preset_discovery_provider *provider);
    void (*destroy)(const struct clap_preset_discovery_provider *provider);
    bool (*get_metadata)(const struct clap_preset_discovery_provider *provider,
                         uint32_t location_kind, const char *location,
                         const clap_preset_discovery_metadata_receiver_t *metadata_receiver);
    const void *(*get_extension)(const struct clap_preset_discovery_provider *provider,
                                 const char *extension_id);
} clap_preset_discovery_provider_t;

// Same shape as the plug-in factory: a count, a descriptor by index, and a provider made for an
// indexer from a provider id.
typedef struct clap_preset_discovery_factory {
    uint32_t (*count)(const struct clap_preset_discovery_factory *factory);
    const clap_preset_discovery_provider_descriptor_t *(*get_descriptor)(
        const struct clap_preset_discovery_factory *factory, uint32_t index);
    const clap_preset_discovery_provider_t *(*create)(
        const struct clap_preset_discovery_factory *factory,
        const clap_preset_discovery_indexer_t *indexer, const char *provider_id);
} clap_preset_discovery_factory_t;

// The location kind and location follow the discovery declarations; load_key is the text a
// provider gave begin_preset.
typedef struct clap_plugin_preset_load {
    bool (*from_location)(const clap_plugin_t *plugin, uint32_t location_kind, const char *location,
                          const char *load_key);
} clap_plugin_preset_load_t;

// The host reports either an error with the system error code and a message, or a finished load,
// for the same three location arguments.
typedef struct clap_host_preset_load {
    void (*on_error)(const clap_host_t *host, uint32_t location_kind, const char *location,
                     const char *load_key, int32_t os_error, const char *msg);
    void (*loaded)(const clap_host_t *host, uint32_t location_kind, const char *location,
                   const char *load_key);
} clap_host_preset_load_t;

} // extern "C"

// ---- The layout both targets share -------------------------------------------------------------------

static_assert(sizeof(void *) == 8 && sizeof(bool) == 1, "a 64-bit target");
// Each assertion below fails the build if a field above is added, removed, retyped or moved, so
// module and host can never disagree silently about where a field lies.
static_assert(sizeof(clap_version_t) == 12, "version record");
static_assert(offsetof(clap_host_t, host_data) == 16 &&
                  offsetof(clap_host_t, get_extension) == 56 && sizeof(clap_host_t) == 88,
              "host record");
static_assert(sizeof(clap_event_header_t) == 16, "event header");
static_assert(offsetof(clap_event_param_value_t, param_id) == 16 &&
                  offsetof(clap_event_param_value_t, cookie) == 24 &&
                  offsetof(clap_event_param_value_t, note_id) == 32 &&
                  offsetof(clap_event_param_value_t, port_index) == 36 &&
                  offsetof(clap_event_param_value_t, channel) == 38 &&
                  offsetof(clap_event_param_value_t, key) == 40 &&
                  offsetof(clap_event_param_value_t, value) == 48 &&
                  sizeof(clap_event_param_value_t) == 56,
              "parameter value event");
// 16-byte header plus a 4-byte id with no trailing padding.
static_assert(sizeof(clap_event_param_gesture_t) == 20, "gesture event");
static_assert(offsetof(clap_audio_buffer_t, channel_count) == 16 &&
                  offsetof(clap_audio_buffer_t, constant_mask) == 24 &&
                  sizeof(clap_audio_buffer_t) == 32,
              "audio buffer");
static_assert(offsetof(clap_process_t, frames_count) == 8 &&
                  offsetof(clap_process_t, audio_inputs) == 24 &&
                  offsetof(clap_process_t, audio_inputs_count) == 40 &&
                  offsetof(clap_process_t, in_events) == 48 && sizeof(clap_process_t) == 64,
              "process record");
static_assert(offsetof(clap_plugin_descriptor_t, id) == 16 &&
                  offsetof(clap_plugin_descriptor_t, features) == 80 &&
                  sizeof(clap_plugin_descriptor_t) == 88,
              "descriptor");
// Two pointers and ten function pointers, twelve times 8.
static_assert(sizeof(clap_plugin_t) == 96, "plug-in record");
static_assert(offsetof(clap_plugin_entry_t, init) == 16 && sizeof(clap_plugin_entry_t) == 40,
              "entry record");
static_assert(offsetof(clap_audio_port_info_t, flags) == 260 &&
                  offsetof(clap_audio_port_info_t, channel_count) == 264 &&
                  offsetof(clap_audio_port_info_t, port_type) == 272 &&
                  offsetof(clap_audio_port_info_t, in_place_pair) == 280 &&
                  sizeof(clap_audio_port_info_t) == 288,
              "audio port record");
static_assert(offsetof(clap_audio_ports_config_t, input_port_count) == 260 &&
                  offsetof(clap_audio_ports_config_t, has_main_input) == 268 &&
                  offsetof(clap_audio_ports_config_t, main_input_channel_count) == 272 &&
                  offsetof(clap_audio_ports_config_t, main_input_port_type) == 280 &&
                  offsetof(clap_audio_ports_config_t, has_main_output) == 288 &&
                  offsetof(clap_audio_ports_config_t, main_output_channel_count) == 292 &&
                  offsetof(clap_audio_ports_config_t, main_output_port_type) == 296 &&
                  sizeof(clap_audio_ports_config_t) == 304,
              "audio ports configuration record");
static_assert(offsetof(clap_param_info_t, cookie) == 8 && offsetof(clap_param_info_t, name) == 16 &&
                  offsetof(clap_param_info_t, module) == 272 &&
                  offsetof(clap_param_info_t, min_value) == 1296 &&
                  sizeof(clap_param_info_t) == 1320,
              "parameter record");
// Holds on both targets even though x11 is 4 bytes on Windows, because the union takes its size
// from the pointers.
static_assert(offsetof(clap_window_t, x11) == 8 && sizeof(clap_window_t) == 16, "window record");
static_assert(sizeof(clap_gui_resize_hints_t) == 12, "resize hints");
// receiver_data plus ten function pointers: 8 + 80.
static_assert(sizeof(clap_preset_discovery_metadata_receiver_t) == 88, "metadata receiver");
static_assert(sizeof(clap_preset_discovery_filetype_t) == 24, "preset file type");
static_assert(offsetof(clap_preset_discovery_location_t, kind) == 16 &&
                  sizeof(clap_preset_discovery_location_t) == 32,
              "preset location");
static_assert(offsetof(clap_preset_discovery_indexer_t, indexer_data) == 48 &&
                  sizeof(clap_preset_discovery_indexer_t) == 88,
              "preset indexer");
static_assert(sizeof(clap_preset_discovery_provider_descriptor_t) == 40, "provider descriptor");
// desc, provider_data and four function pointers: six times 8.
static_assert(sizeof(clap_preset_discovery_provider_t) == 48, "preset provider");
