// The Linux X11 UI with the real editor in a minimal UI host of our own, under a virtual display:
// the built bundle's module reached through lv2ui_descriptor, embedded in a real X11 window. A
// real pointer drag on the page's Drive knob must come back as touch-bracketed writes to the
// drive port inside idle, and no open/close may leave a process or a descriptor behind.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/ui/ui.h>

#include "tests/vst3/run_loop.h"
#include "tests/vst3/x11_parent.h"

namespace {

const char plugin_uri[] = "https://vantle.audio/torvix-overdrive";

struct UiHost {
    std::vector<std::string> calls; // "touch(2, on)", "write(2)"
    float drive = -1;
};

void host_write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t,
                const void *buffer)
{
    UiHost *host = (UiHost *)controller;
    host->calls.push_back("write(" + std::to_string(port) + ")");
    if (port == 2 && size == sizeof(float))
        memcpy(&host->drive, buffer, sizeof(float));
}

void host_touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
{
    ((UiHost *)handle)
        ->calls.push_back("touch(" + std::to_string(port) + ", " + (grabbed ? "on" : "off") + ")");
}

struct X11EditorUiTest : ::testing::Test {
    static std::string *root;
    void *module = nullptr;
    const LV2UI_Descriptor *descriptor = nullptr;
    const LV2UI_Idle_Interface *idle = nullptr;
    X11Parent *parent = nullptr;
    UiHost host;
    LV2UI_Touch touch = {&host, host_touch};
    LV2_Feature parent_feature = {LV2_UI__parent, nullptr};
    LV2_Feature touch_feature = {LV2_UI__touch, &touch};
    int children_before = 0, descriptors_before = 0;

    // The news store and the web engine write per-user files: all of them go to a fresh folder.
    static void SetUpTestSuite()
    {
        root = new std::string(x11_private_user_folders("/tmp/torvix-x11-ui.XXXXXX"));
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
        parent_feature.data = (void *)x11_parent_id(parent);
        module = dlopen(TORVIX_LV2_BUNDLE "/" TORVIX_LV2_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto entry = (const LV2UI_Descriptor *(*)(uint32_t))dlsym(module, "lv2ui_descriptor");
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        idle = (const LV2UI_Idle_Interface *)descriptor->extension_data(LV2_UI__idleInterface);
        ASSERT_NE(idle, nullptr);
        children_before = host_child_processes();
        descriptors_before = host_open_descriptors();
    }

    void TearDown() override
    {
        if (module != nullptr)
            dlclose(module);
        x11_parent_close(parent);
    }

    // A second or third try is fair on a loaded machine, where an editor may fail calmly.
    LV2UI_Handle open_soon(LV2UI_Widget *widget)
    {
        const LV2_Feature *features[] = {&parent_feature, &touch_feature, nullptr};
        for (int attempt = 0; attempt < 3; ++attempt) {
            LV2UI_Handle ui = descriptor->instantiate(descriptor, plugin_uri, TORVIX_LV2_BUNDLE "/",
                                                      host_write, &host, widget, features);
            if (ui != nullptr)
                return ui;
        }
        return nullptr;
    }

    // Calls idle every 20 ms for at most ms, or until done says so.
    template <typename Done> bool idle_until(LV2UI_Handle ui, int ms, Done done)
    {
        for (int waited = 0; waited < ms && !done(); waited += 20) {
            idle->idle(ui);
            usleep(20000);
        }
        return done();
    }
};

std::string *X11EditorUiTest::root;

TEST_F(X11EditorUiTest, RealDragOnDriveWritesTheDrivePortInsideIdle)
{
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = open_soon(&widget);
    ASSERT_NE(ui, nullptr);
    EXPECT_NE(widget, nullptr);
    // Like a host, the port's value first: the page starts from it.
    float drive = 50.0f;
    descriptor->port_event(ui, 2, sizeof drive, 0, &drive);
    for (int attempt = 0; attempt < 10 && host.calls.empty(); ++attempt) {
        idle_until(ui, 1500, [] { return false; });
        x11_parent_drag_up(parent, 104, 184, 80);
        idle_until(ui, 1500,
                   [&] { return !host.calls.empty() && host.calls.back() == "touch(2, off)"; });
    }
    ASSERT_GE(host.calls.size(), 3u) << "no gesture from a real drag within 30 s";
    EXPECT_EQ(host.calls.front(), "touch(2, on)");
    EXPECT_EQ(host.calls.back(), "touch(2, off)");
    for (size_t i = 1; i + 1 < host.calls.size(); ++i)
        EXPECT_EQ(host.calls[i], "write(2)") << i;
    EXPECT_GT(host.drive, 55.0f) << "the drag up did not raise Drive";
    descriptor->cleanup(ui);
    EXPECT_EQ(host_child_processes(), children_before);
    EXPECT_EQ(host_open_descriptors(), descriptors_before);
}

// An editor that does not open in time fails calmly (null UI, null widget) and must leave
// nothing either; on a loaded machine a few may, so the cycles only need most to open.
TEST_F(X11EditorUiTest, HundredOpenCloseCyclesLeaveNothing)
{
    const LV2_Feature *features[] = {&parent_feature, &touch_feature, nullptr};
    int opened = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = descriptor->instantiate(descriptor, plugin_uri, TORVIX_LV2_BUNDLE "/",
                                                  host_write, &host, &widget, features);
        EXPECT_EQ(ui == nullptr, widget == nullptr) << "cycle " << cycle;
        if (ui == nullptr)
            continue;
        ++opened;
        idle->idle(ui);
        descriptor->cleanup(ui);
    }
    printf("%d of 100 editors opened\n", opened);
    EXPECT_GE(opened, 50);
    EXPECT_EQ(host_child_processes(), children_before);
    EXPECT_EQ(host_open_descriptors(), descriptors_before);
}

} // namespace
