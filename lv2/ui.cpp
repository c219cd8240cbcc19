// The LV2 UI: the web editor wrapped as an LV2 UI, speaking to the plug-in through its control
// ports only.
#include "lv2/ui.h"

#include <stdlib.h>
#include <string.h>

#include "lv2/controls.h"
#include "presets/editor_hook.h"

enum { UI_WIDTH = 800, UI_HEIGHT = 400 };

// Which control port shows each parameter.
static const uint32_t ui_parameter_ports[PARAM_COUNT] = {2, 3, 4, 5, 6, 7};

// [editor UI thread on Windows, host UI thread on Linux] The page's A/B slot is kept by the UI
// instance, so it outlives a page reload while the UI is open; the preset bar's texts are served
// by the preset store, the news messages by the news store.
static void ui_page_message(EditorHost *editor, const char *text)
{
    Lv2Ui *ui = (Lv2Ui *)editor_user_data(editor);
    preset_hook_serve(editor, text, ui != nullptr ? &ui->compare : nullptr, PARAM_COUNT);
}

static const EditorHook ui_hook = ui_page_message;

// The Windows UI is sized by its own window; the X11 UI is an X window that suil and the hosts
// size through ui:resize, in both directions, as its bundle declares.
#ifdef _WIN32
static const bool ui_negotiates_size = false;
#else
static const bool ui_negotiates_size = true;
#endif

// ---- Values between parameters and ports ------------------------------------------------------

// The enable port reads the other way round from the bypass parameter, in both directions.
// [host UI thread]
static float ui_flip_enable(uint32_t port, float value)
{
    if (port != LV2_PORT_FIRST_CONTROL + PARAM_BYPASS)
        return value;
    return value > 0 ? 0.0f : 1.0f;
}

// Into the port's range; a NaN becomes 0 like a value below the range.
// [host UI thread]
static float ui_clamp(uint32_t port, float value)
{
    float maximum = (float)ParameterTable[port - LV2_PORT_FIRST_CONTROL].max;
    if (!(value >= 0))
        return 0;
    return value > maximum ? maximum : value;
}

// ---- Editor callbacks ----------------------------------------------------------------------------

// [host UI thread, inside editor_create]
static const char *ui_bundle_dir(void *user_data)
{
    return ((Lv2Ui *)user_data)->bundle_path;
}

enum UiPhase { UI_BEGIN, UI_CHANGE, UI_END };

// [host UI thread] Frees what instantiate built, the editor excepted.
static void ui_free(Lv2Ui *ui)
{
    free(ui->bundle_path);
    free(ui);
}

// [host UI thread: the editor's relay window on Windows, editor_idle on Linux] One gesture step as
// a port write, with the touch brackets around the whole gesture when the host offers them. The
// host may clean the UI up from inside any of its calls; nothing of the UI is touched after that
// but its release.
static void ui_gesture(void *user_data, uint32_t index, float value, UiPhase phase)
{
    Lv2Ui *ui = (Lv2Ui *)user_data;
    if (index >= PARAM_COUNT)
        return;
    uint32_t port = ui_parameter_ports[index];
    float port_value = ui_clamp(port, ui_flip_enable(port, value));
    ui->in_gesture = 1;
    if (phase == UI_BEGIN && ui->has_touch)
        ui->touch.touch(ui->touch.handle, port, true);
    if (!ui->cleanup_pending)
        ui->write(ui->controller, port, sizeof port_value, 0, &port_value);
    if (phase == UI_END && ui->has_touch && !ui->cleanup_pending)
        ui->touch.touch(ui->touch.handle, port, false);
    ui->in_gesture = 0;
    if (ui->cleanup_pending)
        ui_free(ui);
}

// [host UI thread]
static void ui_gesture_begin(void *user_data, uint32_t index, float value)
{
    ui_gesture(user_data, index, value, UI_BEGIN);
}

// [host UI thread]
static void ui_gesture_change(void *user_data, uint32_t index, float value)
{
    ui_gesture(user_data, index, value, UI_CHANGE);
}

// [host UI thread]
static void ui_gesture_end(void *user_data, uint32_t index, float value)
{
    ui_gesture(user_data, index, value, UI_END);
}

// ---- Descriptor ------------------------------------------------------------------------------------

// The host hands the bundle path with its trailing separator; the editor appends its own.
// [host UI thread]
static char *ui_copy_folder(const char *bundle_path)
{
    size_t length = strlen(bundle_path);
    while (length > 1 && (bundle_path[length - 1] == '\\' || bundle_path[length - 1] == '/'))
        --length;
    char *copy = (char *)malloc(length + 1);
    if (copy != nullptr) {
        memcpy(copy, bundle_path, length);
        copy[length] = '\0';
    }
    return copy;
}

// [host UI thread] ui:parent, ui:touch and ui:resize; a later duplicate overrides an earlier one.
static void *ui_read_features(Lv2Ui *ui, const LV2_Feature *const *features, bool *has_parent)
{
    void *parent = nullptr;
    *has_parent = false;
    for (size_t i = 0; features != nullptr && features[i] != nullptr; ++i) {
        const LV2_Feature *feature = features[i];
        if (strcmp(feature->URI, LV2_UI__parent) == 0) {
            parent = feature->data;
            *has_parent = true;
        } else if (strcmp(feature->URI, LV2_UI__touch) == 0 && feature->data != nullptr) {
            ui->touch = *(const LV2UI_Touch *)feature->data;
            ui->has_touch = ui->touch.touch != nullptr;
        } else if (ui_negotiates_size && strcmp(feature->URI, LV2_UI__resize) == 0 &&
                   feature->data != nullptr) {
            ui->resize = *(const LV2UI_Resize *)feature->data;
            ui->has_resize = ui->resize.ui_resize != nullptr;
        }
    }
    return parent;
}

// [host UI thread] Blocks until the editor is ready or has failed.
static LV2UI_Handle ui_instantiate(const LV2UI_Descriptor *, const char *, const char *bundle_path,
                                   LV2UI_Write_Function write, LV2UI_Controller controller,
                                   LV2UI_Widget *widget, const LV2_Feature *const *features)
{
    if (widget == nullptr)
        return nullptr;
    *widget = nullptr;
    if (bundle_path == nullptr || write == nullptr)
        return nullptr;
    Lv2Ui *ui = (Lv2Ui *)calloc(1, sizeof(Lv2Ui));
    if (ui == nullptr)
        return nullptr;
    level_pair_reset(&ui->meters);
    ui->bundle_path = ui_copy_folder(bundle_path);
    if (ui->bundle_path == nullptr) {
        free(ui);
        return nullptr;
    }
    bool has_parent;
    void *parent = ui_read_features(ui, features, &has_parent);
    EditorCallbacks callbacks = {ui,
                                 "lv2",
                                 ui_bundle_dir,
                                 ui_bundle_dir,
                                 ui_gesture_begin,
                                 ui_gesture_change,
                                 ui_gesture_end};
    ui->write = write;
    ui->controller = controller;
    ui->editor =
        editor_create(has_parent, parent, &callbacks, &ui_hook, UI_WIDTH, UI_HEIGHT, PARAM_COUNT);
    if (ui->editor == nullptr) {
        ui_free(ui);
        return nullptr;
    }
    *widget = (LV2UI_Widget)editor_window(ui->editor);
    if (ui->has_resize) {
        ui->resize.ui_resize(ui->resize.handle, UI_WIDTH, UI_HEIGHT);
        ui->size_reminders = 30;
    }
    return ui;
}

// [host UI thread]
static void ui_cleanup(LV2UI_Handle handle)
{
    Lv2Ui *ui = (Lv2Ui *)handle;
    editor_destroy(ui->editor);
    ui->editor = nullptr;
    if (ui->in_gesture)
        ui->cleanup_pending = 1; // the gesture step still runs; it frees the rest
    else
        ui_free(ui);
}

// [host UI thread]
static void ui_show_levels(void *context, float input_db, float output_db)
{
    editor_set_levels(((Lv2Ui *)context)->editor, input_db, output_db);
}

// [host UI thread] Only a control value (format 0, one float) is read; events and buffers of any
// other size are not ours to interpret, and reading four bytes of a shorter one over-reads it.
static void ui_port_event(LV2UI_Handle handle, uint32_t port, uint32_t buffer_size, uint32_t format,
                          const void *buffer)
{
    Lv2Ui *ui = (Lv2Ui *)handle;
    if (port < LV2_PORT_FIRST_CONTROL || port >= LV2_PORT_COUNT || buffer == nullptr ||
        format != 0 || buffer_size != sizeof(float))
        return;
    float value;
    memcpy(&value, buffer, sizeof value);
    if (port >= LV2_PORT_FIRST_METER) {
        level_pair_receive(&ui->meters, (int)(port - LV2_PORT_FIRST_METER), value, ui_show_levels,
                           ui);
        return;
    }
    value = ui_clamp(port, ui_flip_enable(port, value));
    editor_set_parameter(ui->editor, port - LV2_PORT_FIRST_CONTROL, value);
}

// [host UI thread] The editor serves itself on its own thread; 0 keeps the UI open.
// A host that wrapped the window may have read its size before the helper had settled it: in
// its first idle calls the UI tells the size again, which has the host read it once more.
static int ui_idle(LV2UI_Handle handle)
{
    Lv2Ui *ui = (Lv2Ui *)handle;
    editor_idle(ui->editor);
    if (ui->size_reminders > 0 && --ui->size_reminders % 10 == 0)
        ui->resize.ui_resize(ui->resize.handle, UI_WIDTH, UI_HEIGHT);
    return 0;
}

static const LV2UI_Idle_Interface ui_idle_interface = {ui_idle};

// [host UI thread] The host gave the UI's window a new size; the page scales to it.
static int ui_host_resized(LV2UI_Feature_Handle handle, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 1;
    ((Lv2Ui *)handle)->size_reminders = 0; // the host has chosen a size of its own
    editor_resize(((Lv2Ui *)handle)->editor, width, height);
    return 0;
}

static const LV2UI_Resize ui_resize_interface = {nullptr, ui_host_resized};

// [any thread] The idle interface, and on Linux the resize interface: the state interface belongs
// to the plug-in side.
static const void *ui_extension_data(const char *uri)
{
    if (uri != nullptr && strcmp(uri, LV2_UI__idleInterface) == 0)
        return &ui_idle_interface;
    if (ui_negotiates_size && uri != nullptr && strcmp(uri, LV2_UI__resize) == 0)
        return &ui_resize_interface;
    return nullptr;
}

static const LV2UI_Descriptor ui_descriptor = {
    TORVIX_LV2_UI_URI, ui_instantiate, ui_cleanup, ui_port_event, ui_extension_data,
};

// [any thread]
LV2_SYMBOL_EXPORT const LV2UI_Descriptor *lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &ui_descriptor : nullptr;
}
