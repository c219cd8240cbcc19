// The standalone program's instance: the audio callback's pass over the instance core, the rate
// change between two callbacks, and the editor's glue, as the plug-in formats do it for a host.
#include "standalone/app.h"

#include <math.h>
#include <string.h>

#include <thread>

#include "editor/page_protocol.h"
#include "engine/ftz.h"
#include "presets/editor_hook.h"

// ---- Instance --------------------------------------------------------------------------------

// [audio thread, or main thread while no audio runs]
static void app_publish_engine(App *app)
{
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        app->published[row].store(editor_bits(app->engine.param_values[row]),
                                  std::memory_order_relaxed);
}

void app_init(App *app, const float values[PARAM_COUNT], float sample_rate)
{
    float plain[PARAM_COUNT];
    for (size_t row = 0; row < PARAM_COUNT; ++row) {
        plain[row] = (float)param_sanitize(row, (double)values[row]);
        app->wanted[row].store(editor_bits(plain[row]), std::memory_order_relaxed);
    }
    app->wanted_serial.store(0, std::memory_order_relaxed);
    app->applied_serial = 0;
    // The values go in before the reset, so the sound starts at them instead of gliding there.
    engine_init(&app->engine);
    instance_sync_reset(&app->sync, &app->engine, plain);
    engine_set_sample_rate(&app->engine, sample_rate);
    engine_reset(&app->engine);
    meter_reset(&app->meter, sample_rate);
    app->sample_rate = sample_rate;
    compare_reset(&app->compare);
    app_publish_engine(app);
    for (int side = 0; side < 2; ++side)
        app->level_bits[side].store(editor_bits(METER_FLOOR_DB), std::memory_order_relaxed);
    app->level_windows.store(0, std::memory_order_relaxed);
    app->paused.store(0);
    app->in_process.store(0);
    app->editor = nullptr;
    app->width = APP_DEFAULT_WIDTH;
    app->height = APP_DEFAULT_HEIGHT;
}

// [audio thread] The user's newest values reach the instance core as a host's would: at once
// when the pass holds the lock, else at the next pass that does.
static void app_apply_values(App *app)
{
    bool locked = instance_sync_begin(&app->sync, &app->engine);
    uint32_t serial = app->wanted_serial.load(std::memory_order_acquire);
    if (serial != app->applied_serial) {
        app->applied_serial = serial;
        for (size_t row = 0; row < PARAM_COUNT; ++row) {
            float value = editor_value(app->wanted[row].load(std::memory_order_relaxed));
            if (value != app->sync.host_values[row])
                instance_sync_set(&app->sync, &app->engine, row, value, locked);
        }
    }
    if (locked)
        app_publish_engine(app);
    instance_sync_end(&app->sync, locked);
}

// [audio thread] A completed meter window goes to the main thread, which shows it.
static void app_publish_levels(App *app, size_t frames)
{
    if (!meter_advance(&app->meter, frames))
        return;
    app->level_bits[0].store(editor_bits(app->meter.input_db), std::memory_order_relaxed);
    app->level_bits[1].store(editor_bits(app->meter.output_db), std::memory_order_relaxed);
    app->level_windows.fetch_add(1, std::memory_order_release);
}

void app_process(App *app, const float *input, float *output, size_t frames)
{
    // Announce the callback before looking at paused: with both sequentially consistent, either
    // the rate change sees this callback inside, or this callback sees the change under way.
    app->in_process.store(1, std::memory_order_seq_cst);
    if (app->paused.load(std::memory_order_seq_cst) != 0) {
        if (output != nullptr)
            memset(output, 0, frames * sizeof *output);
        app->in_process.store(0, std::memory_order_release);
        return;
    }
    if (frames > 0 && output != nullptr) {
        FtzGuard guard = ftz_enter();
        app_apply_values(app);
        meter_process_channel(&app->meter, &app->engine, input, output, frames);
        app_publish_levels(app, frames);
        ftz_leave(guard);
    }
    app->in_process.store(0, std::memory_order_release);
}

bool app_set_sample_rate(App *app, float sample_rate)
{
    if (!(sample_rate > 0.0f) || !isfinite(sample_rate))
        return false;
    if (sample_rate == app->sample_rate)
        return true;
    app->paused.store(1, std::memory_order_seq_cst);
    while (app->in_process.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield(); // a callback is short; it leaves within one block
    engine_set_sample_rate(&app->engine, sample_rate);
    engine_reset(&app->engine);
    meter_reset(&app->meter, sample_rate);
    app->sample_rate = sample_rate;
    app->paused.store(0, std::memory_order_seq_cst);
    return true;
}

void app_set_value(App *app, uint32_t index, float value)
{
    if (index >= PARAM_COUNT)
        return;
    float plain = (float)param_sanitize(index, (double)value);
    app->wanted[index].store(editor_bits(plain), std::memory_order_relaxed);
    app->wanted_serial.fetch_add(1, std::memory_order_release);
}

void app_values(const App *app, float values[PARAM_COUNT])
{
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        values[row] = editor_value(app->wanted[row].load(std::memory_order_relaxed));
}

// ---- Editor ----------------------------------------------------------------------------------

// [main thread: inside editor_idle on Linux, the editor's relay on Windows] The page's A/B slot
// is the app's, so it outlives a window; the preset bar's texts are served by the preset store
// (the same folder every plug-in format lists), the news messages by the news store.
static void app_page_message(EditorHost *editor, const char *text)
{
    App *app = (App *)editor_user_data(editor);
    preset_hook_serve(editor, text, app != nullptr ? &app->compare : nullptr, PARAM_COUNT);
}

static const EditorHook app_hook = app_page_message;

// [main thread] The page shows its own gesture; the values the audio thread publishes meanwhile
// are not sent back to it.
static void app_gesture(App *app, uint32_t index, float value, bool ending)
{
    if (index >= PARAM_COUNT)
        return;
    app->editing[index] = !ending;
    float plain = (float)param_sanitize(index, (double)value);
    app->shown[index] = editor_bits(plain);
    app_set_value(app, index, plain);
}

static void app_begin(void *user_data, uint32_t index, float value)
{
    app_gesture((App *)user_data, index, value, false);
}

static void app_change(void *user_data, uint32_t index, float value)
{
    app_gesture((App *)user_data, index, value, false);
}

static void app_end(void *user_data, uint32_t index, float value)
{
    app_gesture((App *)user_data, index, value, true);
}

static const char *app_module_dir(void *user_data)
{
    return ((App *)user_data)->module_dir;
}

static const char *app_resources_dir(void *user_data)
{
    return ((App *)user_data)->resources_dir;
}

// [main thread] The page top-level (parent null) or inside the program's window.
static bool app_editor_start(App *app, void *parent, const char *module_dir,
                             const char *resources_dir)
{
    if (app->editor != nullptr)
        return true;
    app->module_dir = module_dir;
    app->resources_dir = resources_dir;
    EditorCallbacks callbacks = {app,       "standalone", app_module_dir, app_resources_dir,
                                 app_begin, app_change,   app_end};
    app->editor = editor_create(parent != nullptr, parent, &callbacks, &app_hook, app->width,
                                app->height, PARAM_COUNT);
    if (app->editor == nullptr)
        return false;
    float values[PARAM_COUNT];
    app_values(app, values);
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) {
        app->shown[i] = editor_bits(values[i]);
        app->editing[i] = false;
        editor_set_parameter(app->editor, i, values[i]);
    }
    app->levels_shown = app->level_windows.load(std::memory_order_acquire);
    return true;
}

bool app_editor_open(App *app, const char *module_dir, const char *resources_dir)
{
    return app_editor_start(app, nullptr, module_dir, resources_dir);
}

bool app_editor_open_child(App *app, void *parent, const char *module_dir,
                           const char *resources_dir)
{
    return parent != nullptr && app_editor_start(app, parent, module_dir, resources_dir);
}

// [main thread] What the audio thread applied since the last call reaches the page.
static void app_show_published(App *app)
{
    for (uint32_t i = 0; i < PARAM_COUNT && app->editor != nullptr; ++i) {
        uint32_t bits = app->published[i].load(std::memory_order_relaxed);
        if (app->editing[i] || bits == app->shown[i])
            continue;
        app->shown[i] = bits;
        editor_set_parameter(app->editor, i, editor_value(bits));
    }
}

// [main thread] At most one message per completed meter window.
static void app_show_levels(App *app)
{
    uint32_t windows = app->level_windows.load(std::memory_order_acquire);
    if (app->editor == nullptr || windows == app->levels_shown)
        return;
    app->levels_shown = windows;
    editor_set_levels(app->editor, editor_value(app->level_bits[0].load(std::memory_order_relaxed)),
                      editor_value(app->level_bits[1].load(std::memory_order_relaxed)));
}

void app_editor_service(App *app)
{
    if (app->editor == nullptr)
        return;
    editor_idle(app->editor);
    app_show_published(app);
    app_show_levels(app);
}

void app_editor_close(App *app)
{
    EditorHost *editor = app->editor;
    app->editor = nullptr;
    if (editor != nullptr)
        editor_destroy(editor);
}
