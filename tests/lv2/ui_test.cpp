// The LV2 UI in a minimal UI host of our own (Windows tree, under Wine): the module is loaded
// from a test copy of its bundle, with the WebView2 test double as WebView2Loader.dll in it, and
// reached only through lv2ui_descriptor. The test's thread is the host's UI thread and pumps
// whenever it waits, since the page's gestures reach the UI through its message loop.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include "tests/vst3/window_host.h"

namespace {

// The descriptor's URI is compared with this string character for character.
const char ui_uri[] = "https://vantle.audio/torvix-ovedrive#ui";

// ---- The host's side ----------------------------------------------------------------------------

// What the UI told the host, one line per call: "touch(2, on)", "write(2, 50)".
struct UiHost {
    // Calls are kept in the order the UI made them, and tests compare the whole vector with the
    // expected one.
    std::vector<std::string> calls;
};

// %g prints whole values without a fraction, so 50.0f becomes "50" and 42.5f becomes "42.5", as
// the expected strings need.
std::string number(float value)
{
    char text[32];
    snprintf(text, sizeof text, "%g", (double)value);
    return text;
}

void host_write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                const void *buffer)
{
    UiHost *host = (UiHost *)controller;
    // A write that is not one float in format 0 is recorded as its own line, so it fails the
    // comparison instead of being read as a value.
    if (size != sizeof(float) || format != 0) {
        host->calls.push_back("write with size " + std::to_string(size) + " and format " +
                              std::to_string(format));
        return;
    }
    float value;
    // memcpy makes no assumption that the buffer is aligned for a float.
    memcpy(&value, buffer, sizeof value);
    host->calls.push_back("write(" + std::to_string(port) + ", " + number(value) + ")");
}

void host_touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
{
    ((UiHost *)handle)
        ->calls.push_back("touch(" + std::to_string(port) + ", " + (grabbed ? "on" : "off") + ")");
}

// ---- A test copy of the bundle -------------------------------------------------------------------

// The module, its Turtle files and the page as the build left them, and the double.
bool bundle_copy(const std::wstring &folder)
{
    // Stops at the first step that fails. The double is copied under the loader's name, so the
    // module loads it as WebView2Loader.dll from its own folder.
    return wh_make_folders(folder) && wh_copy_folder_files(wh_wide(TORVIX_LV2_BUNDLE), folder) &&
           wh_copy_file(wh_wide(TORVIX_WV2_DOUBLE), folder + L"\\WebView2Loader.dll");
}

struct TestModule {
    std::wstring root;  // removed again on close
    std::string bundle; // UTF-8, with its trailing separator, as hosts pass it
    HMODULE module = nullptr;
    const LV2UI_Descriptor *(*entry)(uint32_t) = nullptr;
    Wv2Double api = {};
};

bool test_module_open(TestModule *m, const std::wstring &root, const std::wstring &subfolders)
{
    m->root = root;
    std::wstring folder = root + L"\\" + subfolders;
    // Set before the copy, so the bundle path is known even when copying fails.
    m->bundle = wh_utf8(folder) + "\\";
    if (!bundle_copy(folder))
        return false;
    // Loading from the copy lets the module find its Turtle files, its page and the double beside
    // it.
    m->module = LoadLibraryW((folder + L"\\vantle-torvix-overdrive.dll").c_str());
    if (m->module == nullptr)
        return false;
    // The cast through void * turns GetProcAddress's generic function pointer into the entry's
    // type.
    m->entry = (const LV2UI_Descriptor *(*)(uint32_t))(void *)GetProcAddress(m->module,
                                                                             "lv2ui_descriptor");
    // The test binds its view of the double to the same DLL file that the module loads.
    return m->entry != nullptr && wh_double_bind(&m->api, folder + L"\\WebView2Loader.dll");
}

void test_module_close(TestModule *m)
{
    // The double is unbound and the module freed before the tree is removed, because Windows does
    // not delete the file of a loaded DLL.
    wv2d_unbind(&m->api);
    if (m->module != nullptr)
        FreeLibrary(m->module);
    // Cleared, so a second close does not free the module again.
    m->module = nullptr;
    wh_remove_tree(m->root);
}

// One module serves the whole suite and is loaded once in SetUpTestSuite. A test that needs
// another bundle opens its own and switches to it with use_module.
TestModule *shared_module;
// Made in SetUpTestSuite and removed, with its folder tree, in TearDownTestSuite.
std::wstring *private_temp;

// ---- Fixture --------------------------------------------------------------------------------------

struct Lv2UiTest : ::testing::Test {
    // Started in each SetUp with the test's name and a limit of 120000 ms.
    WhWatchdog watchdog;
    TestModule *m = nullptr;
    Wv2Double *api = nullptr;
    const LV2UI_Descriptor *descriptor = nullptr;
    UiHost host;
    HWND parent = nullptr;
    // The touch handle is the same UiHost, so touches and writes land in one calls vector in the
    // order they happened.
    LV2UI_Touch touch = {&host, host_touch};
    // Its data is set in SetUp to the parent window made for that test.
    LV2_Feature parent_feature = {LV2_UI__parent, nullptr};
    LV2_Feature touch_feature = {LV2_UI__touch, &touch};
    // A feature the UI does not know, which shows that unknown features are passed over.
    LV2_Feature other_feature = {"urn:torvix:test:unknown", nullptr};

    static void SetUpTestSuite()
    {
        private_temp = new std::wstring(wh_private_temp(L"torvix-lv2-ui-temp"));
        shared_module = new TestModule;
        // A failed open is only reported here; each test is then stopped by the asserts in
        // use_module.
        if (!test_module_open(shared_module, wh_scratch_folder(L"torvix-lv2-ui"), L"torvix.lv2"))
            ADD_FAILURE() << "could not place and load a test copy of the bundle";
    }

    static void TearDownTestSuite()
    {
        test_module_close(shared_module);
        delete shared_module;
        shared_module = nullptr;
        wh_remove_tree(*private_temp);
        delete private_temp;
        private_temp = nullptr;
    }

    void SetUp() override
    {
        // The watchdog is named after the running test.
        wh_watchdog_start(&watchdog,
                          ::testing::UnitTest::GetInstance()->current_test_info()->name(), 120000);
        use_module(shared_module);
        parent = wh_parent_open();
        ASSERT_NE(parent, nullptr);
        parent_feature.data = parent;
    }

    void TearDown() override
    {
        wh_parent_close(parent);
        wh_watchdog_stop(&watchdog);
    }

    void use_module(TestModule *module)
    {
        m = module;
        api = &module->api;
        ASSERT_NE(api->module, nullptr);
        api->reset();
        // The descriptor is fetched from the module given, so switching modules also switches
        // descriptors.
        descriptor = module->entry(0);
        ASSERT_NE(descriptor, nullptr);
    }

    LV2UI_Handle open(std::vector<const LV2_Feature *> features, LV2UI_Widget *widget = nullptr)
    {
        // LV2 feature arrays end with null. The vector is taken by value, so the caller's list is
        // left unchanged.
        features.push_back(nullptr);
        LV2UI_Widget ignored = nullptr;
        // host is the controller that host_write receives. When the test does not want the widget,
        // it goes into a local that is thrown away.
        LV2UI_Handle ui = descriptor->instantiate(
            descriptor, "https://vantle.audio/torvix-overdrive", m->bundle.c_str(), host_write,
            &host, widget != nullptr ? widget : &ignored, features.data());
        EXPECT_NE(ui, nullptr);
        return ui;
    }

    void port_event(LV2UI_Handle ui, uint32_t port, float value)
    {
        // One float in format 0, the form host_write on the UI's side expects.
        descriptor->port_event(ui, port, sizeof value, 0, &value);
    }

    void gesture(char kind, uint32_t index, float value)
    {
        // wh_gesture_text builds the page's message. The expected calls show 'b' starting a touch,
        // 'e' ending it, and 's' writing between them.
        EXPECT_EQ(wh_page_says(api, wh_gesture_text(kind, index, value).c_str()), S_OK);
    }
};

// ---- Descriptor and extension data ----------------------------------------------------------------

TEST_F(Lv2UiTest, OneDescriptorWithTheIdleInterfaceOnly)
{
    EXPECT_STREQ(descriptor->URI, ui_uri);
    // Only index 0 has a UI descriptor.
    EXPECT_EQ(m->entry(1), nullptr);
    // The same module also exports the plug-in's descriptor.
    EXPECT_NE(GetProcAddress(m->module, "lv2_descriptor"), nullptr);
    EXPECT_EQ(descriptor->extension_data(LV2_STATE__interface), nullptr);
    EXPECT_EQ(descriptor->extension_data(LV2_UI__resize), nullptr);
    auto idle = (const LV2UI_Idle_Interface *)descriptor->extension_data(LV2_UI__idleInterface);
    ASSERT_NE(idle, nullptr);
    LV2UI_Handle ui = open({&parent_feature});
    ASSERT_NE(ui, nullptr);
    // idle returns 0 while the UI is open.
    EXPECT_EQ(idle->idle(ui), 0);
    descriptor->cleanup(ui);
}

// ---- Port events to the page ------------------------------------------------------------------------

TEST_F(Lv2UiTest, PortEventsShowAsParameterValues)
{
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = open({&other_feature, &parent_feature, &touch_feature}, &widget);
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(GetAncestor((HWND)widget, GA_PARENT), parent);
    // Port p shows as parameter p - 2, and port 7 shows inverted as parameter 5 (1 shows as 0).
    // Values are clamped: 250 on port 6 shows as 200, and -1 on port 2 shows as 0.
    struct Case {
        uint32_t port;
        float value;
        WhUpdate shown;
    } cases[] = {
        {7, 1.0f, {5, 0}},      {7, 0.0f, {5, 1}},     {6, 250.0f, {4, 200}}, {2, -1.0f, {0, 0}},
        {3, 42.5f, {1, 42.5f}}, {4, 100.0f, {2, 100}}, {5, 0.0f, {3, 0}},
    };
    for (const Case &c : cases) {
        // The count is taken before each event, so wh_updates sees only what that event posted.
        int before = api->posted_count();
        port_event(ui, c.port, c.value);
        EXPECT_EQ(wh_updates(api, before), std::vector<WhUpdate>{c.shown})
            << "port " << c.port << " value " << c.value;
    }
    int before = api->posted_count();
    // Ports outside 2 to 7 post nothing to the page.
    for (uint32_t port : {0u, 1u, 8u, 100u})
        port_event(ui, port, 1.0f);
    // An event with a null buffer is ignored too.
    descriptor->port_event(ui, 2, 4, 0, nullptr);
    EXPECT_EQ(api->posted_count(), before);
    // Port events never come back to the host as writes.
    EXPECT_TRUE(host.calls.empty());
    descriptor->cleanup(ui);
}

// ---- Gestures to the ports ---------------------------------------------------------------------------

TEST_F(Lv2UiTest, ADragWithTouchIsBracketedAndWritesThePorts)
{
    LV2UI_Handle ui = open({&parent_feature, &touch_feature});
    ASSERT_NE(ui, nullptr);
    // Begin gives touch on and then a write, step gives a write, and end gives a write and then
    // touch off.
    gesture('b', 0, 50.0f);
    gesture('s', 0, 55.0f);
    gesture('e', 0, 60.0f);
    std::vector<std::string> drag = {"touch(2, on)", "write(2, 50)", "write(2, 55)", "write(2, 60)",
                                     "touch(2, off)"};
    EXPECT_EQ(host.calls, drag);

    // The bypass parameter writes the enable port the other way round.
    host.calls.clear();
    // Bypass 1 writes 0 to port 7, and bypass 0 writes 1.
    gesture('b', 5, 1.0f);
    gesture('e', 5, 0.0f);
    // A begin with no end leaves the touch on. 250 is written as 200, so writes are clamped as the
    // display is.
    gesture('b', 4, 250.0f);
    std::vector<std::string> others = {"touch(7, on)",  "write(7, 0)",  "write(7, 1)",
                                       "touch(7, off)", "touch(6, on)", "write(6, 200)"};
    EXPECT_EQ(host.calls, others);
    descriptor->cleanup(ui);
}

TEST_F(Lv2UiTest, WithoutTouchTheWritesComeWithoutBrackets)
{
    LV2UI_Handle ui = open({&parent_feature});
    ASSERT_NE(ui, nullptr);
    // With no touch feature the brackets are left out, but every value is still written.
    gesture('b', 1, 20.0f);
    gesture('s', 1, 25.0f);
    gesture('e', 1, 30.0f);
    std::vector<std::string> writes = {"write(3, 20)", "write(3, 25)", "write(3, 30)"};
    EXPECT_EQ(host.calls, writes);
    descriptor->cleanup(ui);
}

// The page's news requests reach the per-user store through the hook the UI installs.
TEST_F(Lv2UiTest, NewsRequestsFromThePageAreAnswered)
{
    // An empty result means the per-user news data could not be set up.
    std::wstring app_data = wh_news_app_data("torvix-lv2-news", "0000000a Hello");
    ASSERT_FALSE(app_data.empty());
    LV2UI_Handle ui = open({&parent_feature});
    ASSERT_NE(ui, nullptr);
    int before = api->posted_count();
    // One page request brings back two posted messages in order: the news, then the done message.
    EXPECT_EQ(wh_page_says(api, L"m kuvraV1 init torvix-overdrive"), S_OK);
    EXPECT_EQ(wh_posted(api, before), (std::vector<std::string>{"m kuvraV1 initNews 0000000a Hello",
                                                                "m kuvraV1 initDone "}));
    descriptor->cleanup(ui);
    // Removed only after cleanup, so the UI no longer uses the folder.
    wh_remove_tree(app_data);
}

// ---- Window, teardown and folders ---------------------------------------------------------------------

TEST_F(Lv2UiTest, WithoutAParentTheEditorOpensAsItsOwnWindow)
{
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = open({&touch_feature}, &widget);
    ASSERT_NE(ui, nullptr);
    HWND window = (HWND)widget;
    ASSERT_NE(window, nullptr);
    // A window that is its own root has no parent, so it is top-level.
    EXPECT_EQ(GetAncestor(window, GA_ROOT), window);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, 0);
    // Nothing was placed under the parent window that went unused.
    EXPECT_TRUE(wh_child_classes(parent).empty());
    gesture('b', 2, 5.0f);
    gesture('e', 2, 10.0f);
    std::vector<std::string> writes = {"touch(4, on)", "write(4, 5)", "write(4, 10)",
                                       "touch(4, off)"};
    EXPECT_EQ(host.calls, writes);
    descriptor->cleanup(ui);
    // Cleanup destroys the window that the UI made itself.
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(Lv2UiTest, OpeningAndClosingLeavesNothingBehind)
{
    std::vector<std::wstring> folders_before = wh_user_data_names();
    std::vector<std::string> classes;
    // Fifty open and close cycles. The window classes of the first instance are kept, to check
    // afterwards that cleanup unregistered them.
    for (int i = 0; i < 50; ++i) {
        LV2UI_Handle ui = open({&parent_feature, &touch_feature});
        ASSERT_NE(ui, nullptr) << i;
        if (i == 0)
            classes = wh_child_classes(parent);
        // i % 6 walks ports 2 to 7 in turn.
        port_event(ui, 2 + (uint32_t)(i % 6), 1.0f);
        descriptor->cleanup(ui);
    }
    // Every object the double handed out has been released.
    EXPECT_EQ(api->live_objects(), 0);
    // No per-user folders are left beyond the ones there before the loop.
    EXPECT_TRUE(wh_user_data_left(folders_before).empty());
    EXPECT_FALSE(classes.empty());
    for (const std::string &name : classes)
        EXPECT_FALSE(wh_class_registered(name)) << name;
    // Port events in the loop produced no writes.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(Lv2UiTest, OpensFromABundleInAFolderNamedOutsideTheCodePage)
{
    TestModule wide;
    // Opens a second copy under folder names outside the ANSI code page. The bundle path goes to
    // the UI as UTF-8, and the UI must turn it back into a wide path to load its files.
    ASSERT_TRUE(test_module_open(&wide, wh_scratch_folder(L"torvix-lv2-ui-wide"),
                                 L"\u041f\u043e\u043b\u044c\u0437\u043e\u0432\u0430\u0442\u0435"
                                 L"\u043b\u044c\\\u30d7\u30e9\u30b0\u30a4\u30f3\\torvix.lv2"));
    // The fixture's api and descriptor now refer to this copy, while the shared module stays
    // loaded.
    use_module(&wide);
    LV2UI_Handle ui = open({&parent_feature});
    ASSERT_NE(ui, nullptr);
    port_event(ui, 6, 150.0f);
    EXPECT_EQ(wh_updates(api), std::vector<WhUpdate>{(WhUpdate{4, 150})});
    gesture('b', 4, 120.0f);
    // Without the touch feature, a begin on its own gives just the write.
    EXPECT_EQ(host.calls, std::vector<std::string>{"write(6, 120)"});
    descriptor->cleanup(ui);
    EXPECT_EQ(api->live_objects(), 0);
    // Closed here, because TearDownTestSuite closes only the shared module.
    test_module_close(&wide);
}

} // namespace
