// The LV2 host side of the end-to-end run (Windows, under Wine): loads the LV2 module from a test
// copy of its bundle, runs the plug-in and opens its UI in a window of its own, then pumps
// messages and calls the UI's idle interface. The page shows in a real browser that the test
// driver runs, through the WebView2 test double's bridge mode.
//
//     e2e_lv2_host MODULE SCRATCH
//
// MODULE is the bundle's .dll (WebView2Loader.dll and the page beside it), SCRATCH a folder of
// the driver's in which a fresh "appdata" folder becomes the process's APPDATA. Lines on standard
// output: "appdata PATH", "launcher PATH" when one was installed, "ready", "touch PORT on|off"
// and "write PORT VALUE" for the UI's calls, the answers to the commands, "bye", and
// "error WHAT" on failure. Each write goes to the plug-in's control port, which then runs.
// Commands, one a line on standard input: "port PORT VALUE" (a port event to the UI), "state"
// (the plug-in's parameter values as its state saves them: "state V0 V1 ..."), "quit".
#include <stdio.h>
#include <string.h>

#include <string>

#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include "lv2/controls.h"
#include "lv2/uris.h"
#include "tests/e2e/e2e_common.h"
#include "tests/lv2/test_host.h"
#include "tests/vst3/window_host.h"

namespace {

constexpr DWORD kLifetimeMs = 150000; // the driver ends us well before this
constexpr uint32_t kFrames = 64;

struct Session {
    const LV2_Descriptor *plugin = nullptr;
    LV2_Handle instance = nullptr;
    const LV2UI_Descriptor *ui = nullptr;
    LV2UI_Handle ui_handle = nullptr;
    const LV2UI_Idle_Interface *idle = nullptr;
    float controls[LV2_PORT_COUNT] = {};
    float input[kFrames] = {};
    float output[kFrames] = {};
    TestUridMap map;
};

// [host GUI thread]
void run_plugin(Session *s)
{
    s->plugin->run(s->instance, kFrames);
}

// [host GUI thread] The UI's write_function: a control value goes to the plug-in's port.
void ui_write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
              const void *buffer)
{
    Session *s = (Session *)controller;
    if (size != sizeof(float) || format != 0 || port < LV2_PORT_FIRST_CONTROL ||
        port >= LV2_PORT_FIRST_METER) {
        e2e_say("write %u with size %u and format %u", port, size, format);
        return;
    }
    memcpy(&s->controls[port], buffer, sizeof(float));
    e2e_say("write %u %.9g", port, (double)s->controls[port]);
    run_plugin(s);
}

// [host GUI thread]
void ui_touch(LV2UI_Feature_Handle, uint32_t port, bool grabbed)
{
    e2e_say("touch %u %s", port, grabbed ? "on" : "off");
}

// [host GUI thread] The values the plug-in's own state holds after a run.
void say_state(Session *s)
{
    run_plugin(s);
    const LV2_State_Interface *state =
        (const LV2_State_Interface *)s->plugin->extension_data(LV2_STATE__interface);
    TestStore store;
    TestValues values;
    if (state == nullptr ||
        state->save(s->instance, test_store, &store, LV2_STATE_IS_POD, nullptr) !=
            LV2_STATE_SUCCESS ||
        !test_stored_values(&store, &values)) {
        e2e_say("error no state");
        return;
    }
    std::string line = "state";
    for (float v : values.v) {
        char item[32];
        snprintf(item, sizeof item, " %.9g", (double)v);
        line += item;
    }
    e2e_say("%s", line.c_str());
}

// [host GUI thread] One command; false for "quit".
bool run_command(void *context, const std::string &command)
{
    Session *s = (Session *)context;
    unsigned port;
    float value;
    if (command == "quit")
        return false;
    if (command == "state") {
        say_state(s);
    } else if (sscanf(command.c_str(), "port %u %f", &port, &value) == 2) {
        s->ui->port_event(s->ui_handle, port, sizeof value, 0, &value);
        e2e_say("port %u %.9g", port, (double)value);
    } else {
        e2e_say("error unknown command: %s", command.c_str());
    }
    return true;
}

// [host GUI thread]
void idle(void *context)
{
    Session *s = (Session *)context;
    if (s->idle != nullptr)
        s->idle->idle(s->ui_handle);
}

// [host GUI thread] The plug-in, its ports at their defaults and connected, activated.
bool plugin_start(Session *s, HMODULE module, const std::string &bundle)
{
    auto entry =
        (const LV2_Descriptor *(*)(uint32_t))(void *)GetProcAddress(module, "lv2_descriptor");
    s->plugin = entry != nullptr ? entry(0) : nullptr;
    if (s->plugin == nullptr)
        return false;
    test_urid_map_init(&s->map);
    const LV2_Feature *features[] = {&s->map.feature, nullptr};
    s->instance = s->plugin->instantiate(s->plugin, 48000.0, bundle.c_str(), features);
    if (s->instance == nullptr)
        return false;
    s->plugin->connect_port(s->instance, LV2_PORT_INPUT, s->input);
    s->plugin->connect_port(s->instance, LV2_PORT_OUTPUT, s->output);
    for (uint32_t p = LV2_PORT_FIRST_CONTROL; p < LV2_PORT_FIRST_METER; ++p) {
        s->controls[p] = lv2_control_port_default(p - LV2_PORT_FIRST_CONTROL);
        s->plugin->connect_port(s->instance, p, &s->controls[p]);
    }
    for (uint32_t p = LV2_PORT_FIRST_METER; p < LV2_PORT_COUNT; ++p)
        s->plugin->connect_port(s->instance, p, &s->controls[p]);
    if (s->plugin->activate != nullptr)
        s->plugin->activate(s->instance);
    run_plugin(s);
    return true;
}

// [host GUI thread] The UI in the parent window, with touch, told every port's value as hosts do.
bool ui_open(Session *s, HMODULE module, const std::string &bundle, HWND parent, LV2UI_Touch *touch)
{
    auto entry =
        (const LV2UI_Descriptor *(*)(uint32_t))(void *)GetProcAddress(module, "lv2ui_descriptor");
    s->ui = entry != nullptr ? entry(0) : nullptr;
    if (s->ui == nullptr)
        return false;
    LV2_Feature parent_feature = {LV2_UI__parent, parent};
    LV2_Feature touch_feature = {LV2_UI__touch, touch};
    const LV2_Feature *features[] = {&parent_feature, &touch_feature, &s->map.feature, nullptr};
    LV2UI_Widget widget = nullptr;
    s->ui_handle =
        s->ui->instantiate(s->ui, TORVIX_LV2_URI, bundle.c_str(), ui_write, s, &widget, features);
    if (s->ui_handle == nullptr)
        return false;
    s->idle = (const LV2UI_Idle_Interface *)s->ui->extension_data(LV2_UI__idleInterface);
    for (uint32_t p = LV2_PORT_FIRST_CONTROL; p < LV2_PORT_FIRST_METER; ++p)
        s->ui->port_event(s->ui_handle, p, sizeof(float), 0, &s->controls[p]);
    return true;
}

// [host GUI thread] The folder of the module, with its trailing separator, as hosts pass it.
std::string bundle_of(const char *module)
{
    std::string path = module;
    return path.substr(0, path.find_last_of("\\/") + 1);
}

} // namespace

// [host GUI thread]
int main(int argc, char **argv)
{
    if (argc != 3)
        return e2e_fail("usage: e2e_lv2_host MODULE SCRATCH");
    WhWatchdog watchdog;
    wh_watchdog_start(&watchdog, "e2e_lv2_host", kLifetimeMs);
    if (!e2e_appdata_make(argv[2]))
        return e2e_fail("cannot make the APPDATA folder");
    if (!e2e_install_launcher())
        return e2e_fail("cannot install the launcher stand-in");
    HMODULE module = LoadLibraryW(wh_wide(argv[1]).c_str());
    std::string bundle = bundle_of(argv[1]);
    Session *s = new Session;
    if (module == nullptr || !plugin_start(s, module, bundle))
        return e2e_fail("cannot load the module or start the plug-in");
    HWND parent = wh_parent_open();
    LV2UI_Touch touch = {s, ui_touch};
    if (parent == nullptr || !ui_open(s, module, bundle, parent, &touch))
        return e2e_fail("cannot open the UI");
    e2e_say("ready");
    if (!e2e_read_commands())
        return e2e_fail("cannot read commands");
    e2e_pump(run_command, idle, s);
    s->ui->cleanup(s->ui_handle);
    wh_parent_close(parent);
    if (s->plugin->deactivate != nullptr)
        s->plugin->deactivate(s->instance);
    s->plugin->cleanup(s->instance);
    delete s;
    FreeLibrary(module);
    e2e_say("bye");
    wh_watchdog_stop(&watchdog);
    return 0;
}
