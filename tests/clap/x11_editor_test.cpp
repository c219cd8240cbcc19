// The editor of the shipped CLAP module embedded in a real X11 window under a virtual display,
// serviced by our host's run loop: the descriptor it registered is polled with bounded waits, its
// timer fired, and the flushes it asks for run. A real pointer drag on the page's Drive knob must
// reach the host as a gesture begin, values and a gesture end, and closing must leave no process
// or descriptor behind.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/params.h"
#include "tests/clap/host.h"
#include "tests/vst3/run_loop.h"
#include "tests/vst3/x11_parent.h"

namespace {

struct ClapX11EditorTest : ::testing::Test {
    static std::string *root;
    X11Parent *parent = nullptr;
    ClapHostModule module;
    ClapTestHost host;
    ClapHostPlugin instance;
    const clap_plugin_gui_t *gui = nullptr;
    const clap_plugin_posix_fd_support_t *fd_support = nullptr;
    const clap_plugin_timer_support_t *timer_support = nullptr;
    ClapHostOutput out;
    int flushes_done = 0;
    bool processing = false; // the host runs a block every turn
    int children_before = 0, descriptors_before = 0;

    // The news store and the web engine write per-user files: all of them go to a fresh folder.
    static void SetUpTestSuite()
    {
        root = new std::string(x11_private_user_folders("/tmp/torvix-clap-x11.XXXXXX"));
    }

    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(*root);
        delete root;
    }

    void SetUp() override
    {
        parent = x11_parent_open(800, 400);
        ASSERT_NE(parent, nullptr) << "no X display (run under xvfb-run -a -s -noreset)";
        ASSERT_TRUE(clap_host_load(&module, clap_host_module_path()));
        clap_test_host_init(&host);
        clap_output_init(&out);
        children_before = host_child_processes();
        descriptors_before = host_open_descriptors();
    }

    void TearDown() override
    {
        clap_host_destroy(&instance);
        clap_host_unload(&module);
        x11_parent_close(parent);
    }

    void create()
    {
        ASSERT_TRUE(clap_host_create(&module, &host, &instance));
        const clap_plugin_t *p = instance.plugin;
        gui = (const clap_plugin_gui_t *)p->get_extension(p, CLAP_EXT_GUI);
        fd_support =
            (const clap_plugin_posix_fd_support_t *)p->get_extension(p, CLAP_EXT_POSIX_FD_SUPPORT);
        timer_support =
            (const clap_plugin_timer_support_t *)p->get_extension(p, CLAP_EXT_TIMER_SUPPORT);
        ASSERT_NE(gui, nullptr);
        ASSERT_NE(fd_support, nullptr);
        ASSERT_NE(timer_support, nullptr);
    }

    // A second or third try is fair on a loaded machine, where an editor may fail calmly.
    bool open_soon()
    {
        const clap_plugin_t *p = instance.plugin;
        clap_window_t window = {CLAP_WINDOW_API_X11, {}};
        window.x11 = (unsigned long)x11_parent_id(parent);
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!gui->create(p, CLAP_WINDOW_API_X11, false))
                return false;
            uint32_t width = 0, height = 0;
            gui->get_size(p, &width, &height);
            if (gui->set_parent(p, &window) && gui->show(p))
                return true;
            gui->destroy(p);
        }
        return false;
    }

    // One turn of the host's loop: the registered descriptors for at most 20 ms, every timer,
    // and the flush the plug-in asked for.
    void turn()
    {
        std::vector<pollfd> entries;
        for (int fd : host.fds)
            entries.push_back({fd, POLLIN, 0});
        if (entries.empty())
            usleep(20000);
        else
            poll(entries.data(), entries.size(), 20);
        for (const pollfd &entry : entries) {
            if (entry.revents != 0)
                fd_support->on_fd(instance.plugin, entry.fd, CLAP_POSIX_FD_READ);
        }
        std::vector<clap_id> timers = host.timers;
        for (clap_id timer : timers)
            timer_support->on_timer(instance.plugin, timer);
        if (processing) {
            // A processing host passes its output list to every block instead.
            float silence[64] = {}, output[64];
            const float *in = silence;
            float *o = output;
            clap_host_process(&instance, &in, &o, 1, 64, nullptr, &out);
        } else if (host.flush_requests > flushes_done) {
            flushes_done = host.flush_requests;
            instance.params->flush(instance.plugin, nullptr, &out.face);
        }
    }

    template <typename Done> bool turn_until(int ms, Done done)
    {
        for (int waited = 0; waited < ms && !done(); waited += 20)
            turn();
        return done();
    }

    bool drive_gesture_ended()
    {
        return out.count > 0 && out.events[out.count - 1].type == CLAP_EVENT_PARAM_GESTURE_END;
    }

    // Drags Drive up until the host has seen a whole gesture, for at most about 30 s.
    void drag_drive()
    {
        for (int attempt = 0; attempt < 10 && out.count == 0; ++attempt) {
            turn_until(1500, [] { return false; });
            x11_parent_drag_up(parent, 104, 184, 80);
            turn_until(1500, [&] { return drive_gesture_ended(); });
        }
    }

    void expect_drive_gesture()
    {
        const clap_id drive = ParameterTable[PARAM_DRIVE].vst3_id;
        ASSERT_GE(out.count, 3u) << "no gesture from a real drag within 30 s";
        EXPECT_EQ(out.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(out.events[out.count - 1].type, CLAP_EVENT_PARAM_GESTURE_END);
        for (uint32_t i = 0; i < out.count; ++i)
            EXPECT_EQ(out.events[i].id, drive) << i;
        for (uint32_t i = 1; i + 1 < out.count; ++i)
            EXPECT_EQ(out.events[i].type, CLAP_EVENT_PARAM_VALUE) << i;
        EXPECT_GT(out.events[out.count - 2].value, 55.0) << "the drag up did not raise Drive";
        // The instance holds what it told the host.
        EXPECT_EQ(clap_host_value(&instance, drive), out.events[out.count - 2].value);
    }

    void expect_nothing_left()
    {
        EXPECT_TRUE(host.fds.empty());
        EXPECT_TRUE(host.timers.empty());
        EXPECT_EQ(host_child_processes(), children_before);
        EXPECT_EQ(host_open_descriptors(), descriptors_before);
    }
};

std::string *ClapX11EditorTest::root;

TEST_F(ClapX11EditorTest, RealDragOnDriveReachesTheHostAsAGesture)
{
    create();
    ASSERT_TRUE(open_soon());
    EXPECT_EQ(host.fds.size(), 1u) << "the editor's socket is watched by the host";
    int width = 0, height = 0;
    EXPECT_TRUE(turn_until(4000, [&] { return x11_parent_child_size(parent, &width, &height); }));
    drag_drive();
    expect_drive_gesture();
    gui->destroy(instance.plugin);
    expect_nothing_left();
}

// While the host processes, the gesture leaves through the blocks' output lists.
TEST_F(ClapX11EditorTest, WhileProcessingTheGestureLeavesThroughProcess)
{
    create();
    ASSERT_TRUE(clap_host_start(&instance, 48000.0));
    processing = true;
    ASSERT_TRUE(open_soon());
    drag_drive();
    expect_drive_gesture();
    gui->destroy(instance.plugin);
    expect_nothing_left();
}

// A host with a timer but no descriptor support still gets a working editor.
TEST_F(ClapX11EditorTest, ATimerAloneServesTheEditor)
{
    host.offer_fd_support = false;
    create();
    ASSERT_TRUE(open_soon());
    EXPECT_TRUE(host.fds.empty());
    EXPECT_EQ(host.timers.size(), 1u);
    drag_drive();
    expect_drive_gesture();
    gui->destroy(instance.plugin);
    expect_nothing_left();
}

// A host that can service neither gets no editor; floating windows and other systems' windows
// are not offered.
TEST_F(ClapX11EditorTest, OnlyAnEmbeddedX11EditorAHostCanService)
{
    create();
    const clap_plugin_t *p = instance.plugin;
    EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(gui->is_api_supported(p, "wayland", false));
    EXPECT_FALSE(gui->create(p, "cocoa", false));
    host.offer_fd_support = false;
    host.offer_timer_support = false;
    EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->create(p, CLAP_WINDOW_API_X11, false));
}

// A host may destroy the instance with its editor open, after values it set reached the page on
// the timer; the editor and its service go with the instance.
TEST_F(ClapX11EditorTest, DestroyingTheInstanceClosesItsEditor)
{
    create();
    ASSERT_TRUE(open_soon());
    ClapHostInput in;
    clap_input_init(&in);
    clap_input_add(&in, ParameterTable[PARAM_TONE].vst3_id, 0, 80.0);
    instance.params->flush(instance.plugin, &in.face, nullptr);
    turn_until(200, [] { return false; });
    clap_host_destroy(&instance);
    expect_nothing_left();
}

} // namespace
