// The editor inside the host's window: the same web editor the other formats show, through
// editor/editor.h. On Linux the host's X11 window id is the parent, and the host's run loop
// services the editor through the descriptor it watches (posix-fd-support) or, failing that, a
// timer (timer-support); a host that offers neither gets no editor and keeps its generic
// controls. On Windows the parent is an HWND and the editor keeps its own timer.
//
// The user's gestures are queued for the next parameter pass, which applies them and sends the
// host its gesture begin, value and end events; the host is asked for a flush each time, so they
// arrive while it is not processing too. Values the host sets, and the meters' levels, reach the
// page on the timer.
#include <stdlib.h>
#include <string.h>

#include "clap/folders.h"
#include "clap/plugin.h"
#include "editor/editor.h"
#include "editor/page_protocol.h"
#include "plugin/params.h"
#include "presets/editor_hook.h"

#ifdef _WIN32
#define CLAP_GUI_API CLAP_WINDOW_API_WIN32
#else
#include <poll.h>
#define CLAP_GUI_API CLAP_WINDOW_API_X11
#endif

enum { GUI_WIDTH = 800, GUI_HEIGHT = 400, GUI_TIMER_MS = 30 };

// [main thread on Linux, the editor's UI thread on Windows] The page's A/B slot is kept by the
// plug-in instance, so it outlives this editor; the preset bar's texts are served by the preset
// store, the news messages by the news store. An instance has one editor at a time, so the slot
// has one caller at a time.
static void gui_page_message(EditorHost *editor, const char *text)
{
    ClapPlugin *p = (ClapPlugin *)editor_user_data(editor);
    preset_hook_serve(editor, text, p != nullptr ? &p->compare : nullptr, PARAM_COUNT);
}

static const EditorHook gui_hook = gui_page_message;

struct ClapGui {
    EditorHost *editor; // once the host gave a parent
    const clap_host_posix_fd_support_t *host_fd;
    const clap_host_timer_support_t *host_timer;
    int fd;        // registered with the host, or -1
    clap_id timer; // registered with the host, or CLAP_INVALID_ID
    uint32_t width, height;
    uint32_t shown[PARAM_COUNT]; // the published values the page last received, as bits
    bool editing[PARAM_COUNT];   // a gesture of the page's own is under way
    uint32_t levels_shown;       // the meter window count the page last received
};

// ---- Gestures ---------------------------------------------------------------------------------

// [main thread, inside editor_idle on Linux, the editor's relay on Windows]
static void gui_gesture(ClapPlugin *p, uint32_t index, float value, ClapGesturePhase phase)
{
    ClapGui *gui = p->gui;
    if (gui == nullptr || index >= PARAM_COUNT)
        return;
    // The page shows its own gesture; the values the pass publishes meanwhile are not sent back.
    gui->editing[index] = phase != CLAP_GESTURE_END;
    float plain = (float)param_sanitize(index, (double)value);
    gui->shown[index] = editor_bits(plain);
    clap_outbox_push(&p->outbox, ClapGesture{(uint8_t)phase, (uint8_t)index, value});
    if (p->host_params != nullptr && p->host_params->request_flush != nullptr)
        p->host_params->request_flush(p->host);
}

static void gui_begin(void *user_data, uint32_t index, float value)
{
    gui_gesture((ClapPlugin *)user_data, index, value, CLAP_GESTURE_BEGIN);
}

static void gui_change(void *user_data, uint32_t index, float value)
{
    gui_gesture((ClapPlugin *)user_data, index, value, CLAP_GESTURE_CHANGE);
}

static void gui_end(void *user_data, uint32_t index, float value)
{
    gui_gesture((ClapPlugin *)user_data, index, value, CLAP_GESTURE_END);
}

static const char *gui_module_dir(void *)
{
    return clap_module_directory();
}

static const char *gui_resources_dir(void *)
{
    return clap_resources_directory();
}

// ---- Showing values ---------------------------------------------------------------------------

void clap_gui_show_values(ClapPlugin *p, const float values[PARAM_COUNT])
{
    if (p->gui == nullptr || p->gui->editor == nullptr)
        return;
    for (uint32_t i = 0; i < PARAM_COUNT && p->gui != nullptr && p->gui->editor != nullptr; ++i)
        editor_set_parameter(p->gui->editor, i, values[i]);
}

// [main thread] What the audio thread applied since the last call reaches the page.
static void gui_show_published(ClapPlugin *p)
{
    for (uint32_t i = 0; i < PARAM_COUNT && p->gui != nullptr && p->gui->editor != nullptr; ++i) {
        uint32_t bits = p->published[i].load(std::memory_order_relaxed);
        if (p->gui->editing[i] || bits == p->gui->shown[i])
            continue;
        p->gui->shown[i] = bits;
        editor_set_parameter(p->gui->editor, i, editor_value(bits));
    }
}

// [main thread] A meter window completed since the last call reaches the page: at most one
// message per window, so no more than the meters' window rate.
static void gui_show_levels(ClapPlugin *p)
{
    uint32_t windows = p->level_windows.load(std::memory_order_acquire);
    if (p->gui == nullptr || p->gui->editor == nullptr || windows == p->gui->levels_shown)
        return;
    p->gui->levels_shown = windows;
    float levels[2];
    for (int side = 0; side < 2; ++side)
        levels[side] = editor_value(p->level_bits[side].load(std::memory_order_relaxed));
    editor_set_levels(p->gui->editor, levels[0], levels[1]);
}

// ---- Service ------------------------------------------------------------------------------------

// [main thread] The host's run loop stops watching and timing the editor.
static void gui_stop_service(ClapPlugin *p)
{
    ClapGui *gui = p->gui;
    if (gui->fd >= 0 && gui->host_fd != nullptr)
        gui->host_fd->unregister_fd(p->host, gui->fd);
    gui->fd = -1;
    if (gui->timer != CLAP_INVALID_ID && gui->host_timer != nullptr)
        gui->host_timer->unregister_timer(p->host, gui->timer);
    gui->timer = CLAP_INVALID_ID;
}

// [main thread] The descriptor when the host watches descriptors, and the timer when it has one;
// on Linux one of the two must serve the editor.
static bool gui_start_service(ClapPlugin *p)
{
    ClapGui *gui = p->gui;
    int fd = editor_fd(gui->editor);
    if (fd >= 0 && gui->host_fd != nullptr &&
        gui->host_fd->register_fd(p->host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
        gui->fd = fd;
    clap_id timer = CLAP_INVALID_ID;
    if (gui->host_timer != nullptr &&
        gui->host_timer->register_timer(p->host, GUI_TIMER_MS, &timer))
        gui->timer = timer;
#ifdef _WIN32
    return true;
#else
    return gui->fd >= 0 || gui->timer != CLAP_INVALID_ID;
#endif
}

// [main thread]
static void gui_close_editor(ClapPlugin *p)
{
    ClapGui *gui = p->gui;
    if (gui == nullptr || gui->editor == nullptr)
        return;
    gui_stop_service(p);
    EditorHost *editor = gui->editor;
    gui->editor = nullptr;
    editor_destroy(editor);
}

#ifndef _WIN32
// [main thread] A helper that died leaves its socket hung up and readable for good, and the
// host would call again at once, forever: the descriptor leaves the host's watch.
static void gui_drop_hung_up(ClapPlugin *p)
{
    ClapGui *gui = p->gui;
    pollfd entry = {gui->fd, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0 || (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
        return;
    gui->host_fd->unregister_fd(p->host, gui->fd);
    gui->fd = -1;
}
#endif

// [main thread]
static void gui_on_fd(const clap_plugin_t *face, int fd, uint32_t)
{
    ClapPlugin *p = clap_plugin_of(face);
    if (p->gui == nullptr || p->gui->editor == nullptr || fd != p->gui->fd)
        return;
    editor_idle(p->gui->editor);
#ifndef _WIN32
    if (p->gui != nullptr && p->gui->editor != nullptr && p->gui->fd >= 0)
        gui_drop_hung_up(p);
#endif
}

// [main thread]
static void gui_on_timer(const clap_plugin_t *face, clap_id timer)
{
    ClapPlugin *p = clap_plugin_of(face);
    if (p->gui == nullptr || p->gui->editor == nullptr || timer != p->gui->timer)
        return;
    if (p->gui->fd < 0)
        editor_idle(p->gui->editor);
    gui_show_published(p);
    gui_show_levels(p);
}

static const clap_plugin_posix_fd_support_t gui_fd_support = {gui_on_fd};
static const clap_plugin_timer_support_t gui_timer_support = {gui_on_timer};

// ---- The host's editor calls ----------------------------------------------------------------------

// [main thread] Embedded only; on Linux only where the host can service the editor.
static bool gui_is_api_supported(const clap_plugin_t *face, const char *api, bool is_floating)
{
    if (api == nullptr || is_floating || strcmp(api, CLAP_GUI_API) != 0)
        return false;
#ifdef _WIN32
    (void)face;
    return true;
#else
    ClapPlugin *p = clap_plugin_of(face);
    const clap_host_t *host = p->host;
    return host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT) != nullptr ||
           host->get_extension(host, CLAP_EXT_TIMER_SUPPORT) != nullptr;
#endif
}

// [main thread]
static bool gui_get_preferred_api(const clap_plugin_t *, const char **api, bool *is_floating)
{
    if (api == nullptr || is_floating == nullptr)
        return false;
    *api = CLAP_GUI_API;
    *is_floating = false;
    return true;
}

// [main thread] The record only; the editor opens when the host gives the parent window.
static bool gui_create(const clap_plugin_t *face, const char *api, bool is_floating)
{
    ClapPlugin *p = clap_plugin_of(face);
    if (p->gui != nullptr || !clap_on_main_thread(p) ||
        !gui_is_api_supported(face, api, is_floating))
        return false;
    ClapGui *gui = (ClapGui *)calloc(1, sizeof(ClapGui));
    if (gui == nullptr)
        return false;
    const clap_host_t *host = p->host;
    gui->host_fd =
        (const clap_host_posix_fd_support_t *)host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT);
    gui->host_timer =
        (const clap_host_timer_support_t *)host->get_extension(host, CLAP_EXT_TIMER_SUPPORT);
    gui->fd = -1;
    gui->timer = CLAP_INVALID_ID;
    gui->width = GUI_WIDTH;
    gui->height = GUI_HEIGHT;
    p->gui = gui;
    return true;
}

void clap_gui_close(ClapPlugin *p)
{
    if (p->gui == nullptr)
        return;
    gui_close_editor(p);
    free(p->gui);
    p->gui = nullptr;
}

// [main thread]
static void gui_destroy(const clap_plugin_t *face)
{
    clap_gui_close(clap_plugin_of(face));
}

// [main thread] The web view follows the system's scale by itself.
static bool gui_set_scale(const clap_plugin_t *, double)
{
    return false;
}

// [main thread]
static bool gui_get_size(const clap_plugin_t *face, uint32_t *width, uint32_t *height)
{
    ClapGui *gui = clap_plugin_of(face)->gui;
    if (gui == nullptr || width == nullptr || height == nullptr)
        return false;
    *width = gui->width;
    *height = gui->height;
    return true;
}

// [main thread]
static bool gui_can_resize(const clap_plugin_t *)
{
    return true;
}

// [main thread] The page scales to any size.
static bool gui_get_resize_hints(const clap_plugin_t *, clap_gui_resize_hints_t *hints)
{
    if (hints == nullptr)
        return false;
    *hints = {true, true, false, 0, 0};
    return true;
}

// [main thread] Every size is accepted as it is.
static bool gui_adjust_size(const clap_plugin_t *, uint32_t *width, uint32_t *height)
{
    return width != nullptr && height != nullptr;
}

// [main thread]
static bool gui_set_size(const clap_plugin_t *face, uint32_t width, uint32_t height)
{
    ClapGui *gui = clap_plugin_of(face)->gui;
    if (gui == nullptr || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    gui->width = width;
    gui->height = height;
    if (gui->editor != nullptr)
        editor_resize(gui->editor, (int32_t)width, (int32_t)height);
    return true;
}

// [main thread] Blocks until the page is ready, for a bounded time; the page starts with the
// instance's current values.
static bool gui_set_parent(const clap_plugin_t *face, const clap_window_t *window)
{
    ClapPlugin *p = clap_plugin_of(face);
    ClapGui *gui = p->gui;
    if (gui == nullptr || gui->editor != nullptr || window == nullptr || window->api == nullptr ||
        strcmp(window->api, CLAP_GUI_API) != 0)
        return false;
#ifdef _WIN32
    void *parent = window->win32;
#else
    void *parent = (void *)(uintptr_t)window->x11;
#endif
    if (parent == nullptr)
        return false;
    EditorCallbacks callbacks = {p,         "clap",     gui_module_dir, gui_resources_dir,
                                 gui_begin, gui_change, gui_end};
    gui->editor = editor_create(true, parent, &callbacks, &gui_hook, (int32_t)gui->width,
                                (int32_t)gui->height, PARAM_COUNT);
    if (gui->editor == nullptr)
        return false;
    if (!gui_start_service(p)) {
        gui_close_editor(p);
        return false;
    }
    float values[PARAM_COUNT];
    instance_sync_snapshot(&p->sync, &p->engines[0], values);
    for (uint32_t i = 0; i < PARAM_COUNT; ++i)
        gui->shown[i] = p->published[i].load(std::memory_order_relaxed);
    gui->levels_shown = p->level_windows.load(std::memory_order_acquire);
    clap_gui_show_values(p, values);
    return true;
}

// [main thread] Floating windows are not offered.
static bool gui_set_transient(const clap_plugin_t *, const clap_window_t *)
{
    return false;
}

// [main thread]
static void gui_suggest_title(const clap_plugin_t *, const char *)
{
}

// [main thread] The embedded editor shows and hides with the host's window.
static bool gui_show(const clap_plugin_t *face)
{
    return clap_plugin_of(face)->gui != nullptr;
}

// [main thread]
static bool gui_hide(const clap_plugin_t *face)
{
    return clap_plugin_of(face)->gui != nullptr;
}

static const clap_plugin_gui_t gui_record = {
    gui_is_api_supported,
    gui_get_preferred_api,
    gui_create,
    gui_destroy,
    gui_set_scale,
    gui_get_size,
    gui_can_resize,
    gui_get_resize_hints,
    gui_adjust_size,
    gui_set_size,
    gui_set_parent,
    gui_set_transient,
    gui_suggest_title,
    gui_show,
    gui_hide,
};

const clap_plugin_gui_t *const clap_gui = &gui_record;
const clap_plugin_posix_fd_support_t *const clap_posix_fd_support = &gui_fd_support;
const clap_plugin_timer_support_t *const clap_timer_support = &gui_timer_support;
