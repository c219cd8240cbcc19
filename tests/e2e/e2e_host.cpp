// The host side of the end-to-end run (Windows, under Wine): loads the VST 3 module from a test
// copy of its bundle, as a host does, opens its editor in a window of its own and then only pumps
// messages. The page shows in a real browser that the test driver runs, through the WebView2 test
// double's bridge mode; this program is the plug-in host the page talks to.
//
//     e2e_host MODULE SCRATCH
//
// MODULE is the .vst3 module file (WebView2Loader.dll beside it), SCRATCH a folder of the driver's
// in which a fresh "appdata" folder becomes the process's APPDATA. Lines on standard output:
// "appdata PATH", "ready", "beginEdit KEY", "performEdit KEY VALUE", "endEdit KEY" for the
// component handler's calls, the answers to the commands, "bye", and "error WHAT" on failure.
// Commands, one a line on standard input: "set KEY VALUE" (setParamNormalized on the controller),
// "state" (the processor's saved values: "state KEY=VALUE ..."), "quit" (also at end of input).
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "tests/e2e/e2e_common.h"
#include "tests/vst3/host.h"
#include "tests/vst3/window_host.h"

namespace {

const char plug_view_iid[] = "\x07\x25\xC3\x5B\x60\xD0\xEA\x49\xA6\x15\x1B\x52\x2B\x75\x5B\x29";
constexpr DWORD kLifetimeMs = 150000; // the driver ends us well before this

// [any thread] The row of a state key, or -1.
int param_index_of_key(const char *key)
{
    for (int i = 0; i < PARAM_COUNT; ++i)
        if (strcmp(host_parameter_keys[i], key) == 0)
            return i;
    return -1;
}

// [any thread] The state key of a VST 3 parameter identifier, "?" for a foreign one.
const char *param_key_of_id(ParamID id)
{
    for (int i = 0; i < PARAM_COUNT; ++i)
        if (host_parameter_ids[i] == id)
            return host_parameter_keys[i];
    return "?";
}

// ---- The host's component handler ----------------------------------------------------------------

// Notes every edit on standard output and, as a host does, hands each performEdit to the
// processor as a parameter change in the next process call (made at once here).
struct Handler {
    IComponentHandler face;
    HostProcessor *processor;
};

// [any thread]
tresult VST3_CALL handler_query(void *, const char *, void **obj)
{
    *obj = nullptr;
    return host_result.no_interface;
}

// [any thread]
uint32_t VST3_CALL handler_count(void *)
{
    return 1; // lives on main's stack for the whole run
}

// [host GUI thread]
tresult VST3_CALL handler_begin(void *, ParamID id)
{
    e2e_say("beginEdit %s", param_key_of_id(id));
    return host_result.ok;
}

// [host GUI thread]
tresult VST3_CALL handler_perform(void *self, ParamID id, ParamValue value)
{
    e2e_say("performEdit %s %.17g", param_key_of_id(id), value);
    HostChanges changes;
    host_changes_init(&changes);
    host_changes_add(&changes, id, {{0, value}});
    float input[64] = {}, output[64];
    host_process(((Handler *)self)->processor, input, output, 64, &changes);
    return host_result.ok;
}

// [host GUI thread]
tresult VST3_CALL handler_end(void *, ParamID id)
{
    e2e_say("endEdit %s", param_key_of_id(id));
    return host_result.ok;
}

// [host GUI thread]
tresult VST3_CALL handler_restart(void *, int32_t)
{
    return host_result.ok;
}

const IComponentHandlerVtbl handler_vtbl = {handler_query,  handler_count,   handler_count,
                                            handler_begin,  handler_perform, handler_end,
                                            handler_restart};

// ---- Commands ------------------------------------------------------------------------------------

struct Session {
    HostProcessor processor;
    IEditController *controller = nullptr;
};

// [host GUI thread] One command; false for "quit".
bool run_command(void *context, const std::string &command)
{
    Session *s = (Session *)context;
    char key[32];
    double value;
    if (command == "quit")
        return false;
    if (command == "state") {
        std::vector<float> values = host_state_values(host_get_state(s->processor.component));
        std::string line = "state";
        for (int i = 0; i < PARAM_COUNT; ++i) {
            char item[64];
            snprintf(item, sizeof item, " %s=%.9g", host_parameter_keys[i], (double)values[i]);
            line += item;
        }
        e2e_say("%s", line.c_str());
    } else if (sscanf(command.c_str(), "set %31s %lf", key, &value) == 2 &&
               param_index_of_key(key) >= 0) {
        ParamID id = host_parameter_ids[param_index_of_key(key)];
        tresult result = s->controller->vtbl->setParamNormalized(s->controller, id, value);
        e2e_say("set %s %.17g %d", key, value, (int)result);
    } else {
        e2e_say("error unknown command: %s", command.c_str());
    }
    return true;
}

// ---- Set-up --------------------------------------------------------------------------------------

// [host GUI thread] The editor in the parent window; null on failure.
IPlugView *view_open(IEditController *controller, HWND parent)
{
    void *object = controller->vtbl->createView(controller, "editor");
    IPlugView *view = object ? host_query<IPlugView>(object, plug_view_iid) : nullptr;
    if (object != nullptr)
        host_release(object);
    if (view != nullptr && view->vtbl->attached(view, parent, "HWND") != host_result.ok) {
        host_release(view);
        view = nullptr;
    }
    return view;
}

} // namespace

// [host GUI thread]
int main(int argc, char **argv)
{
    if (argc != 3)
        return e2e_fail("usage: e2e_host MODULE SCRATCH");
    WhWatchdog watchdog;
    wh_watchdog_start(&watchdog, "e2e_host", kLifetimeMs);
    if (!e2e_appdata_make(argv[2]))
        return e2e_fail("cannot make the APPDATA folder");
    if (!e2e_install_launcher())
        return e2e_fail("cannot install the launcher stand-in");
    HostModule module;
    Session s;
    if (!host_module_load(&module, argv[1]) || !host_processor_create(&module, &s.processor))
        return e2e_fail("cannot load the module or create its processor");
    host_processor_start(&s.processor, 48000.0);
    s.controller = host_controller_create(&module);
    if (s.controller == nullptr)
        return e2e_fail("cannot create the controller");
    Handler handler = {{&handler_vtbl}, &s.processor};
    s.controller->vtbl->setComponentHandler(s.controller, &handler.face);
    HWND parent = wh_parent_open();
    IPlugView *view = parent ? view_open(s.controller, parent) : nullptr;
    if (view == nullptr)
        return e2e_fail("cannot open the editor");
    e2e_say("ready");
    if (!e2e_read_commands())
        return e2e_fail("cannot read commands");
    e2e_pump(run_command, nullptr, &s);
    view->vtbl->removed(view);
    host_release(view);
    wh_parent_close(parent);
    s.controller->vtbl->setComponentHandler(s.controller, nullptr);
    s.controller->vtbl->terminate(s.controller);
    host_release(s.controller);
    host_processor_destroy(&s.processor);
    host_module_unload(&module);
    e2e_say("bye");
    wh_watchdog_stop(&watchdog);
    return 0;
}
