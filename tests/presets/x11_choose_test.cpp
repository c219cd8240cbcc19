// Part of the real hosts' test of the musician's presets (hosts/shared_presets.sh), which saved a
// sound from the bar of the LV2 editor in jalv.gtk3 first: the shipped VST 3 module and CLAP
// module open their real editors in our X11 hosts under the virtual display, and the test works
// each bar as a musician would, with the real pointer and keyboard: a click opens the bar's
// menu, typing the start of the sound's name moves to it (the menu's type-ahead finds only what
// the menu lists) and Enter chooses it. Its values reach the host as one gesture each on the
// host's thread, Bypass untouched.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/params.h"
#include "tests/clap/host.h"
#include "tests/vst3/host.h"
#include "tests/vst3/run_loop.h"
#include "tests/vst3/x11_parent.h"

namespace fs = std::filesystem;

namespace {

// The sound the jalv step saved: Drive 65, Tone 60, Heat 60, Mix 100, Volume 82, Bypass off.
const float chosen[PARAM_COUNT] = {65, 60, 60, 100, 82, 0};

std::string env(const char *name)
{
    const char *value = getenv(name);
    return value != nullptr ? value : "";
}

// A host's loop turned once, for about 20 ms.
using Turn = std::function<void()>;

template <typename Done> bool turn_until(const Turn &turn, int ms, Done done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end)
        turn();
    return done();
}

void turn_for(const Turn &turn, int ms)
{
    turn_until(turn, ms, [] { return false; });
}

// The page's ember paint right of the title at (400, 50), below the bar: the page is shown.
bool pedal_painted(X11Parent *parent)
{
    const int w = 160, h = 40;
    std::vector<uint32_t> pixels(w * h);
    if (!x11_parent_capture(parent, 400, 50, w, h, pixels.data()))
        return false;
    double r = 0, g = 0, b = 0;
    for (uint32_t p : pixels) {
        r += (p >> 16 & 0xff) / 255.0;
        g += (p >> 8 & 0xff) / 255.0;
        b += (p & 0xff) / 255.0;
    }
    r /= pixels.size(), g /= pixels.size(), b /= pixels.size();
    return r > 0.3 && r > g + 0.12 && r > b + 0.15;
}

// The bar's menu opened with a click on its name button (x 128 to 378, y 8 to 34 of the page),
// which asks the module for the folder's list again; "jalv" typed moves the active option to
// the first listed sound so named, and Enter chooses it. The keys go to the editor, which is
// under the pointer.
void choose_jalv_lead(X11Parent *parent, const Turn &turn)
{
    x11_parent_click(parent, 253, 21);
    turn_for(turn, 2000);
    for (const char *key : {"j", "a", "l", "v"}) {
        ASSERT_TRUE(x11_parent_key(parent, key));
        turn_for(turn, 60);
    }
    turn_for(turn, 300);
    ASSERT_TRUE(x11_parent_key(parent, "Return"));
}

// The page painted, then the sound chosen until the host has seen a gesture end for each
// changed value; a try that reached the host with nothing (the page still busy) is repeated
// after Escape closes the menu. Bounded: about two minutes at most.
template <typename Ends> void choose_in_editor(X11Parent *parent, const Turn &turn, Ends ends)
{
    size_t changed = 0;
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        changed += row != PARAM_BYPASS && chosen[row] != ParameterTable[row].default_value;
    ASSERT_TRUE(turn_until(turn, 60000, [&] { return pedal_painted(parent); }))
        << "the page never painted in the host's window";
    turn_for(turn, 1000);
    for (int attempt = 0; attempt < 3 && ends() == 0; ++attempt) {
        if (attempt > 0) {
            x11_parent_key(parent, "Escape");
            turn_for(turn, 1000);
        }
        choose_jalv_lead(parent, turn);
        turn_until(turn, 15000, [&] { return ends() >= changed; });
    }
    // Anything more the page sent after the last end (a second gesture) comes in meanwhile.
    turn_for(turn, 1000);
    EXPECT_GE(ends(), changed) << "choosing \"Jalv Lead\" in the bar's menu reached the host "
                                  "with too few gestures: was it listed?";
}

// One gesture: a begin, values, an end ('b', 'p'..., 'e').
void expect_one_gesture(const std::string &kinds, const char *key)
{
    EXPECT_TRUE(kinds.size() >= 3 && kinds.front() == 'b' && kinds.back() == 'e' &&
                kinds.find_first_not_of('p', 1) == kinds.size() - 1)
        << key << ": " << kinds;
}

// One turn of the CLAP host's loop: the editor's descriptor for at most 20 ms, its timers, and
// the flush it asked for.
void clap_turn(ClapTestHost *host, ClapHostPlugin *instance,
               const clap_plugin_posix_fd_support_t *fd_support,
               const clap_plugin_timer_support_t *timers, ClapHostOutput *out, int *flushes_done)
{
    std::vector<pollfd> entries;
    for (int fd : host->fds)
        entries.push_back({fd, POLLIN, 0});
    poll(entries.data(), entries.size(), 20);
    for (const pollfd &entry : entries)
        if (entry.revents != 0)
            fd_support->on_fd(instance->plugin, entry.fd, CLAP_POSIX_FD_READ);
    for (clap_id timer : std::vector<clap_id>(host->timers))
        timers->on_timer(instance->plugin, timer);
    if (host->flush_requests > *flushes_done) {
        *flushes_done = host->flush_requests;
        instance->params->flush(instance->plugin, nullptr, &out->face);
    }
}

struct ChooseTest : ::testing::Test {
    std::string root;
    X11Parent *parent = nullptr;

    void SetUp() override
    {
        if (env("PRESET_FOLDER").empty())
            GTEST_SKIP() << "run by hosts/shared_presets.sh";
        root = x11_private_user_folders("/tmp/torvix-presets-x11.XXXXXX");
        parent = x11_parent_open(800, 400);
        ASSERT_NE(parent, nullptr) << "no X display (run under xvfb-run -a -s -noreset)";
    }
    void TearDown() override
    {
        if (parent != nullptr)
            x11_parent_close(parent);
        if (!root.empty())
            fs::remove_all(root);
    }
};

TEST_F(ChooseTest, Vst3ViewBarListsTheSoundAndChoosingItReachesTheHostAsGestures)
{
    HostModule module;
    ASSERT_TRUE(host_module_load(&module, env("CHOOSE_VST3_MODULE")));
    HostRunLoop loop;
    HostOffer frame;
    HostEditHandler handler;
    host_run_loop_init(&loop);
    host_offer_init(&frame);
    host_edit_handler_init(&handler);
    frame.loop = &loop;
    IEditController *controller = host_controller_create(&module);
    ASSERT_NE(controller, nullptr);
    controller->vtbl->setComponentHandler(controller, &handler.face);
    IPlugView *view = (IPlugView *)controller->vtbl->createView(controller, "editor");
    ASSERT_NE(view, nullptr);
    view->vtbl->setFrame(view, &frame.face);
    ASSERT_EQ(view->vtbl->attached(view, (void *)x11_parent_id(parent), "X11EmbedWindowID"),
              host_result.ok);
    choose_in_editor(
        parent, [&] { host_run_loop_turn(&loop, 20); },
        [&] {
            size_t ends = 0;
            for (const HostEdit &edit : handler.edits)
                ends += edit.kind == 'e';
            return ends;
        });
    for (size_t row = 0; row < PARAM_COUNT; ++row) {
        const ParamID id = ParameterTable[row].vst3_id;
        std::string kinds;
        for (const HostEdit &edit : handler.edits) {
            if (edit.id != id)
                continue;
            kinds += edit.kind;
            EXPECT_TRUE(pthread_equal(edit.thread, pthread_self()));
        }
        double normalized = controller->vtbl->getParamNormalized(controller, id);
        double expected = (chosen[row] - ParameterTable[row].min) /
                          (ParameterTable[row].max - ParameterTable[row].min);
        if (row == PARAM_BYPASS) {
            EXPECT_EQ(kinds, "") << "choosing a preset touched Bypass";
        } else if (chosen[row] != ParameterTable[row].default_value) {
            expect_one_gesture(kinds, ParameterTable[row].key);
            EXPECT_NEAR(normalized, expected, 1e-6) << ParameterTable[row].key;
        }
    }
    view->vtbl->removed(view);
    host_release(view);
    controller->vtbl->setComponentHandler(controller, nullptr);
    controller->vtbl->terminate(controller);
    host_release(controller);
    host_module_unload(&module);
}

TEST_F(ChooseTest, ClapEditorBarListsTheSoundAndChoosingItReachesTheHostAsGestures)
{
    ClapHostModule module;
    ClapTestHost host;
    ClapHostPlugin instance;
    ClapHostOutput out;
    ASSERT_TRUE(clap_host_load(&module, env("CHOOSE_CLAP_MODULE")));
    clap_test_host_init(&host);
    clap_output_init(&out);
    ASSERT_TRUE(clap_host_create(&module, &host, &instance));
    const clap_plugin_t *p = instance.plugin;
    auto gui = (const clap_plugin_gui_t *)p->get_extension(p, CLAP_EXT_GUI);
    auto fd_support =
        (const clap_plugin_posix_fd_support_t *)p->get_extension(p, CLAP_EXT_POSIX_FD_SUPPORT);
    auto timers = (const clap_plugin_timer_support_t *)p->get_extension(p, CLAP_EXT_TIMER_SUPPORT);
    ASSERT_TRUE(gui != nullptr && fd_support != nullptr && timers != nullptr);
    clap_window_t window = {CLAP_WINDOW_API_X11, {}};
    window.x11 = (unsigned long)x11_parent_id(parent);
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->set_parent(p, &window));
    gui->show(p);
    int flushes_done = 0;
    choose_in_editor(
        parent, [&] { clap_turn(&host, &instance, fd_support, timers, &out, &flushes_done); },
        [&] {
            size_t ends = 0;
            for (uint32_t i = 0; i < out.count; ++i)
                ends += out.events[i].type == CLAP_EVENT_PARAM_GESTURE_END;
            return ends;
        });
    for (size_t row = 0; row < PARAM_COUNT; ++row) {
        const clap_id id = ParameterTable[row].vst3_id;
        std::string kinds;
        for (uint32_t i = 0; i < out.count; ++i) {
            if (out.events[i].id != id)
                continue;
            kinds += out.events[i].type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 'b'
                     : out.events[i].type == CLAP_EVENT_PARAM_GESTURE_END ? 'e'
                                                                          : 'p';
        }
        if (row == PARAM_BYPASS) {
            EXPECT_EQ(kinds, "") << "choosing a preset touched Bypass";
        } else if (chosen[row] != ParameterTable[row].default_value) {
            expect_one_gesture(kinds, ParameterTable[row].key);
            EXPECT_EQ(clap_host_value(&instance, id), chosen[row]) << ParameterTable[row].key;
        }
    }
    gui->destroy(p);
    clap_host_destroy(&instance);
    clap_host_unload(&module);
}

} // namespace
