// The CLAP module's editor in our harness on Windows (under Wine), against the WebView2 test
// double: a test copy of the module with the double as WebView2Loader.dll and the page beside
// it, embedded in a host window. The page's gestures must reach the host as gesture begin, values
// and gesture end through the flush the module asks for, and closing must leave no child window,
// web view object or thread behind.
#include <gtest/gtest.h>

#include "plugin/params.h"
#include "tests/clap/host.h"
#include "tests/vst3/window_host.h"

namespace {

struct ClapWindowsEditorTest : ::testing::Test {
    WhWatchdog watchdog;
    std::wstring root, temp;
    Wv2Double api = {};
    ClapHostModule module;
    ClapTestHost host;
    ClapHostPlugin instance;
    const clap_plugin_gui_t *gui = nullptr;
    HWND parent = nullptr;

    void SetUp() override
    {
        wh_watchdog_start(&watchdog,
                          ::testing::UnitTest::GetInstance()->current_test_info()->name(), 120000);
        temp = wh_private_temp(L"torvix-clap-editor-temp");
        root = wh_scratch_folder(L"torvix-clap-editor");
        std::wstring page = root + L"\\vantle-torvix-overdrive";
        ASSERT_TRUE(wh_make_folders(page));
        ASSERT_TRUE(wh_copy_folder_files(wh_wide(TORVIX_PAGE_FOLDER), page));
        ASSERT_TRUE(wh_copy_file(wh_wide(clap_host_module_path()),
                                 root + L"\\vantle-torvix-overdrive.clap"));
        ASSERT_TRUE(wh_copy_file(wh_wide(TORVIX_WV2_DOUBLE), root + L"\\WebView2Loader.dll"));
        ASSERT_TRUE(clap_host_load(&module, wh_utf8(root) + "\\vantle-torvix-overdrive.clap"));
        ASSERT_TRUE(wh_double_bind(&api, root + L"\\WebView2Loader.dll"));
        api.reset();
        clap_test_host_init(&host);
        ASSERT_TRUE(clap_host_create(&module, &host, &instance));
        gui = (const clap_plugin_gui_t *)instance.plugin->get_extension(instance.plugin,
                                                                        CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
        parent = wh_parent_open();
        ASSERT_NE(parent, nullptr);
    }

    void TearDown() override
    {
        clap_host_destroy(&instance);
        wv2d_unbind(&api);
        clap_host_unload(&module);
        wh_parent_close(parent);
        wh_remove_tree(root);
        wh_remove_tree(temp);
        wh_watchdog_stop(&watchdog);
    }

    bool open()
    {
        const clap_plugin_t *p = instance.plugin;
        clap_window_t window = {CLAP_WINDOW_API_WIN32, {}};
        window.win32 = parent;
        return gui->create(p, CLAP_WINDOW_API_WIN32, false) && gui->set_parent(p, &window) &&
               gui->show(p);
    }

    void gesture(char kind, uint32_t index, float value)
    {
        EXPECT_EQ(wh_page_says(&api, wh_gesture_text(kind, index, value).c_str()), S_OK);
    }
};

TEST_F(ClapWindowsEditorTest, OffersAnEmbeddedWin32EditorOnly)
{
    const clap_plugin_t *p = instance.plugin;
    EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, true));
    EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    const char *api_name = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api_name, &floating));
    EXPECT_STREQ(api_name, CLAP_WINDOW_API_WIN32);
    EXPECT_FALSE(floating);
}

TEST_F(ClapWindowsEditorTest, PageGesturesReachTheHostAsBeginValuesAndEnd)
{
    ASSERT_TRUE(open());
    EXPECT_FALSE(wh_child_classes(parent).empty());
    // The page starts with the instance's values: Drive's default among them.
    EXPECT_FALSE(wh_updates(&api).empty());
    gesture('b', PARAM_DRIVE, 55.0f);
    gesture('s', PARAM_DRIVE, 60.0f);
    gesture('e', PARAM_DRIVE, 65.0f);
    EXPECT_GE(host.flush_requests, 1) << "a host that is not processing is asked for a flush";

    ClapHostOutput out;
    clap_output_init(&out);
    instance.params->flush(instance.plugin, nullptr, &out.face);
    const clap_id drive = ParameterTable[PARAM_DRIVE].vst3_id;
    struct Expected {
        uint16_t type;
        double value;
    } expected[] = {{CLAP_EVENT_PARAM_GESTURE_BEGIN, 0},
                    {CLAP_EVENT_PARAM_VALUE, 55},
                    {CLAP_EVENT_PARAM_VALUE, 60},
                    {CLAP_EVENT_PARAM_VALUE, 65},
                    {CLAP_EVENT_PARAM_GESTURE_END, 0}};
    ASSERT_EQ(out.count, 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(out.events[i].type, expected[i].type) << i;
        EXPECT_EQ(out.events[i].id, drive) << i;
        EXPECT_EQ(out.events[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(clap_host_value(&instance, drive), 65.0);
}

TEST_F(ClapWindowsEditorTest, ClosingLeavesNothingBehind)
{
    ASSERT_TRUE(open());
    gui->destroy(instance.plugin);
    int threads = wh_thread_count();
    for (int cycle = 0; cycle < 10; ++cycle) {
        ASSERT_TRUE(open()) << cycle;
        gesture('b', PARAM_TONE, 10.0f);
        // Destroyed mid-gesture, as a host may do; the instance goes with its editor open once.
        if (cycle == 9)
            break;
        gui->destroy(instance.plugin);
        EXPECT_TRUE(wh_child_classes(parent).empty()) << cycle;
    }
    clap_host_destroy(&instance);
    EXPECT_TRUE(wh_child_classes(parent).empty());
    EXPECT_EQ(api.live_objects(), 0);
    EXPECT_EQ(wh_thread_count(), threads);
}

} // namespace
