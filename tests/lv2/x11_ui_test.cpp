// The Linux X11 UI in a minimal UI host of our own: the module of a test bundle, holding the UI
// and the editor double (tests/vst3/editor_double.h), reached only through lv2ui_descriptor. The
// test's thread is the host's UI thread; the page's gestures arrive when the host calls idle.
#include <dirent.h>
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <math.h>
#include <lv2/ui/ui.h>

#include "tests/vst3/editor_double.h"

namespace {

const char ui_uri[] = "https://vantle.audio/torvix-ovedrive#ui";
void *const parent_window = (void *)(uintptr_t)0x3C00011;

// ---- The host's side ----------------------------------------------------------------------------

// What the UI told the host, one line per call: "touch(2, on)", "write(2, 50)", "size(800, 400)".
struct UiHost {
    std::vector<std::string> calls;
};

std::string number(float value)
{
    char text[32];
    snprintf(text, sizeof text, "%g", (double)value);
    return text;
}

void host_write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                const void *buffer)
{
    float value = 0;
    if (size == sizeof value && format == 0)
        memcpy(&value, buffer, sizeof value);
    ((UiHost *)controller)
        ->calls.push_back("write(" + std::to_string(port) + ", " + number(value) + ")");
}

void host_touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
{
    ((UiHost *)handle)
        ->calls.push_back("touch(" + std::to_string(port) + ", " + (grabbed ? "on" : "off") + ")");
}

int host_size(LV2UI_Feature_Handle handle, int width, int height)
{
    ((UiHost *)handle)
        ->calls.push_back("size(" + std::to_string(width) + ", " + std::to_string(height) + ")");
    return 0;
}

int open_descriptors()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    while (readdir(dir) != nullptr)
        ++count;
    closedir(dir);
    return count;
}

// ---- Fixture ----------------------------------------------------------------------------------

struct X11UiTest : ::testing::Test {
    void *module = nullptr;
    const LV2UI_Descriptor *descriptor = nullptr;
    EditorDoubleStateFn state = nullptr;
    EditorDoubleModeFn mode = nullptr;
    UiHost host;
    LV2UI_Touch touch = {&host, host_touch};
    LV2UI_Resize resize = {&host, host_size};
    LV2_Feature parent_feature = {LV2_UI__parent, parent_window};
    LV2_Feature touch_feature = {LV2_UI__touch, &touch};
    LV2_Feature resize_feature = {LV2_UI__resize, &resize};

    void SetUp() override
    {
        module = dlopen(TORVIX_LV2_X11_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto entry = (const LV2UI_Descriptor *(*)(uint32_t))dlsym(module, "lv2ui_descriptor");
        state = (EditorDoubleStateFn)dlsym(module, "editor_double_state");
        mode = (EditorDoubleModeFn)dlsym(module, "editor_double_mode");
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(state, nullptr);
        ASSERT_NE(mode, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        ASSERT_STREQ(descriptor->URI, ui_uri);
        mode(EDITOR_DOUBLE_NORMAL);
    }

    void TearDown() override
    {
        if (module != nullptr)
            dlclose(module);
    }

    LV2UI_Handle open(std::vector<const LV2_Feature *> features, LV2UI_Widget *widget)
    {
        features.push_back(nullptr);
        return descriptor->instantiate(descriptor, "https://vantle.audio/torvix-overdrive",
                                       TORVIX_LV2_X11_BUNDLE, host_write, &host, widget,
                                       features.data());
    }

    void page_gesture(char phase, uint32_t index, float value)
    {
        EditorDoubleGesture gesture = {phase, {0, 0, 0}, index, value};
        ASSERT_GE(state()->peer, 0);
        ASSERT_EQ(write(state()->peer, &gesture, sizeof gesture), (ssize_t)sizeof gesture);
    }

    int idle(LV2UI_Handle ui)
    {
        auto interface =
            (const LV2UI_Idle_Interface *)descriptor->extension_data(LV2_UI__idleInterface);
        return interface->idle(ui);
    }
};

// ---- Tests ------------------------------------------------------------------------------------------

// Embedded in the host's window, the widget is the editor's X11 window; a host offering
// ui:resize learns the editor's size, and its resizing reaches the editor.
TEST_F(X11UiTest, WidgetIsTheEditorWindowAndSizeIsNegotiated)
{
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = open({&parent_feature, &resize_feature}, &widget);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(state()->parent, (uintptr_t)parent_window);
    EXPECT_EQ((uintptr_t)widget, state()->window);
    EXPECT_NE(widget, nullptr);
    EXPECT_EQ(host.calls, std::vector<std::string>{"size(800, 400)"});
    auto host_resizes = (const LV2UI_Resize *)descriptor->extension_data(LV2_UI__resize);
    ASSERT_NE(host_resizes, nullptr);
    EXPECT_EQ(host_resizes->ui_resize(ui, 1024, 512), 0);
    EXPECT_EQ(state()->width, 1024);
    EXPECT_EQ(state()->height, 512);
    EXPECT_NE(host_resizes->ui_resize(ui, 0, 512), 0) << "an empty size was accepted";
    EXPECT_EQ(state()->width, 1024);
    descriptor->cleanup(ui);
    EXPECT_EQ(state()->open, 0);
}

// The page's gestures arrive inside idle, as port writes in the port's own terms (the enable port
// reads the other way round from bypass), bracketed by touch when the host offers it.
TEST_F(X11UiTest, GesturesBecomePortWritesInsideIdle)
{
    struct Case {
        bool with_touch;
        uint32_t index;
        std::vector<std::string> calls;
    } cases[] = {
        {true,
         0,
         {"touch(2, on)", "write(2, 10)", "write(2, 20)", "write(2, 30)", "touch(2, off)"}},
        {false, 0, {"write(2, 10)", "write(2, 20)", "write(2, 30)"}},
        {true, 5, {"touch(7, on)", "write(7, 0)", "write(7, 0)", "write(7, 0)", "touch(7, off)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.calls.front());
        host.calls.clear();
        LV2UI_Widget widget = nullptr;
        std::vector<const LV2_Feature *> features = {&parent_feature};
        if (c.with_touch)
            features.push_back(&touch_feature);
        LV2UI_Handle ui = open(features, &widget);
        ASSERT_NE(ui, nullptr);
        float bypass_or_value = c.index == 5 ? 1.0f : 0.0f;
        page_gesture('b', c.index, c.index == 5 ? bypass_or_value : 10.0f);
        page_gesture('s', c.index, c.index == 5 ? bypass_or_value : 20.0f);
        page_gesture('e', c.index, c.index == 5 ? bypass_or_value : 30.0f);
        EXPECT_TRUE(host.calls.empty()) << "a gesture reached the host outside idle";
        EXPECT_EQ(idle(ui), 0);
        EXPECT_EQ(host.calls, c.calls);
        descriptor->cleanup(ui);
    }
}

// The host's port values reach the editor as parameter values.
TEST_F(X11UiTest, PortEventsReachTheEditor)
{
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = open({&parent_feature}, &widget);
    ASSERT_NE(ui, nullptr);
    float drive = 64.0f, enabled = 0.0f;
    descriptor->port_event(ui, 2, sizeof drive, 0, &drive);
    descriptor->port_event(ui, 7, sizeof enabled, 0, &enabled);
    EXPECT_EQ(state()->values[0], 64.0f);
    EXPECT_EQ(state()->values[5], 1.0f) << "a disabled plug-in is a bypassed one";
    descriptor->cleanup(ui);
}

// The meters' output ports reach the editor as one pair once both arrived; anything outside the
// meters' range is clamped, a NaN shows the floor.
TEST_F(X11UiTest, MeterPortEventsReachTheEditorAsPairs)
{
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = open({&parent_feature}, &widget);
    ASSERT_NE(ui, nullptr);
    mode(EDITOR_DOUBLE_NORMAL); // counts from here
    float in = -12.0f, out = -3.5f, nan = NAN, loud = 6.0f;
    descriptor->port_event(ui, 8, sizeof in, 0, &in);
    EXPECT_EQ(state()->level_updates, 0);
    descriptor->port_event(ui, 9, sizeof out, 0, &out);
    EXPECT_EQ(state()->level_updates, 1);
    EXPECT_EQ(state()->levels[0], -12.0f);
    EXPECT_EQ(state()->levels[1], -3.5f);
    descriptor->port_event(ui, 9, sizeof nan, 0, &nan);
    descriptor->port_event(ui, 8, sizeof loud, 0, &loud);
    EXPECT_EQ(state()->level_updates, 2);
    EXPECT_EQ(state()->levels[0], 0.0f);
    EXPECT_EQ(state()->levels[1], -60.0f);
    // Ports past the meters and short buffers are not read.
    descriptor->port_event(ui, 10, sizeof in, 0, &in);
    descriptor->port_event(ui, 9, 2, 0, &in);
    descriptor->port_event(ui, 8, sizeof in, 0, &in);
    EXPECT_EQ(state()->level_updates, 2);
    descriptor->cleanup(ui);
}

// An editor that cannot open gives the host no UI and no widget, and leaves nothing behind; a
// hundred open/close cycles leave no descriptor.
TEST_F(X11UiTest, FailureAndCyclesLeaveNothing)
{
    int before = open_descriptors();
    mode(EDITOR_DOUBLE_FAIL);
    LV2UI_Widget widget = (LV2UI_Widget)1;
    EXPECT_EQ(open({&parent_feature}, &widget), nullptr);
    EXPECT_EQ(widget, nullptr);
    mode(EDITOR_DOUBLE_NORMAL);
    for (int cycle = 0; cycle < 100; ++cycle) {
        LV2UI_Handle ui = open({&parent_feature, &touch_feature}, &widget);
        ASSERT_NE(ui, nullptr) << cycle;
        idle(ui);
        descriptor->cleanup(ui);
    }
    EXPECT_EQ(state()->open, 0);
    EXPECT_EQ(open_descriptors(), before);
}

} // namespace
