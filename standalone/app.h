// The standalone program's core, shared by its Linux (JACK) and Windows (WASAPI) rooms: one
// instance of the pedal (the engine behind the instance core every plug-in format shares, with
// its meters and A/B slot), fed by an audio API's callback instead of a host, and the editor's
// page in a top-level window of its own. It knows no audio API and no window system.
//
// Order of use, on the program's main thread: app_init with the settings' values and the
// device's rate; start the audio API, whose callback calls app_process; optionally
// app_editor_open, then app_editor_service whenever the editor's descriptor is readable and on a
// timer of about 30 ms, until app_editor_close; stop the audio API; app_values for the settings
// to save. app_set_sample_rate may come from any thread but the audio thread, while the audio
// runs or not.
//
// Threads: app_process alone runs on the audio thread; it allocates nothing, takes no lock and
// makes no system call. What the user sets reaches it through atomics (the values the main
// thread wants, and a serial number), what it measures comes back the same way. Nothing here
// fails once app_init has run, except app_editor_open (no editor can be shown, said on standard
// error by the editor itself).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "editor/compare.h"
#include "editor/editor.h"
#include "engine/engine.h"
#include "plugin/instance_sync.h"
#include "plugin/level_meter.h"
#include "plugin/params.h"

// The window's size when the settings hold none: the page's own size.
enum { APP_DEFAULT_WIDTH = 800, APP_DEFAULT_HEIGHT = 400 };

typedef struct App {
    Engine engine;
    InstanceSync sync;
    LevelMeter meter;
    // The page's A/B compare slot, for the program's lifetime; no part of the settings.
    CompareSlot compare;

    // main thread -> audio thread: the plain values the user set last, as float bits, and a
    // serial number bumped after each change.
    std::atomic<uint32_t> wanted[PARAM_COUNT];
    std::atomic<uint32_t> wanted_serial;
    uint32_t applied_serial; // audio thread's own: the serial it last applied

    // audio thread -> main thread: the values the engine holds after each locked pass, and each
    // completed meter window's levels (dBFS) with a count of windows.
    std::atomic<uint32_t> published[PARAM_COUNT];
    std::atomic<uint32_t> level_bits[2];
    std::atomic<uint32_t> level_windows;

    // A rate change stops the engine between two callbacks: the changing thread raises paused
    // and waits until no callback is inside; a callback that sees paused outputs silence.
    std::atomic<uint32_t> paused;
    std::atomic<uint32_t> in_process;
    float sample_rate; // the rate the engine is prepared for

    // The editor and its window, main thread only.
    EditorHost *editor;
    const char *module_dir;      // where the editor finds its helper (Linux) or loader (Windows)
    const char *resources_dir;   // the page's folder; both owned by the platform room
    int32_t width, height;       // the window's size, kept in the settings
    uint32_t shown[PARAM_COUNT]; // what the page last received, as bits
    bool editing[PARAM_COUNT];   // a gesture of the page's own is under way
    uint32_t levels_shown;       // the meter window count the page last received
} App;

// [main thread, no audio running] The instance with these plain values (sanitised here), the
// engine prepared for sample_rate (> 0) and reset, so the sound starts at these settings
// without a glide; the window's size is set to the defaults.
void app_init(App *app, const float values[PARAM_COUNT], float sample_rate);

// [audio thread] One block: the user's newest values, then the engine over input into output
// (distinct buffers, or the same one; a null input is silence), the meters beside it. While a
// rate change is under way, silence.
void app_process(App *app, const float *input, float *output, size_t frames);

// [any thread but the audio thread] The device's rate changed: the engine is prepared for it
// and reset while no callback runs (the next ones output silence until it is done). Same rate:
// nothing happens. A rate that is not positive and finite is refused (false).
bool app_set_sample_rate(App *app, float sample_rate);

// [main thread] The user set a parameter (index below PARAM_COUNT, plain value, sanitised here).
void app_set_value(App *app, uint32_t index, float value);

// [main thread] The plain values the user set last, whether or not the audio has applied them:
// what the settings save.
void app_values(const App *app, float values[PARAM_COUNT]);

// [main thread] Opens the page in a top-level window titled "Torvix Overdrive" at the app's
// width and height, showing the current values; the folders are kept, not copied. False when no
// editor can be shown.
bool app_editor_open(App *app, const char *module_dir, const char *resources_dir);

// [main thread] As app_editor_open, but the page is a child of a window of the program's own
// (Windows: an HWND, whose thread is this one), at the app's width and height; the program
// resizes it with editor_resize.
bool app_editor_open_child(App *app, void *parent, const char *module_dir,
                           const char *resources_dir);

// [main thread] What the page sent (gestures, A/B and news messages) is acted on, and the values
// and meter levels the audio thread published since the last call reach the page.
void app_editor_service(App *app);

// [main thread] Closes the window, if open.
void app_editor_close(App *app);
