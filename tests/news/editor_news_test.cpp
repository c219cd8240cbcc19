// The news requests as the page sends them: through the real editor's page dispatcher and hook,
// with the WebView2 test double standing in for the runtime. The replies are what the editor
// posted to the page.
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "news/protocol.h"
#include "tests/editor/windows/editor_test_support.h"
#include "tests/editor/windows/webview2_double/webview2_double.h"
#include "tests/news/child_process.h"
#include "tests/news/fixture.h"

namespace {

// The double and a page in a module folder of the process's own: the double pins itself once
// loaded, so it is installed once and every editor of the process loads the same copy.
fs::path installed_module_folder()
{
    static fs::path folder;
    if (folder.empty()) {
        folder = fresh_temp_folder() / "module";
        fs::create_directories(folder);
        fs::copy_file(fs::path(wh_wide(TORVIX_WV2_DOUBLE)), folder / "WebView2Loader.dll");
        put_file(folder / "index.html", "<!doctype html><title>editor</title>");
    }
    return folder;
}

class NewsThroughTheEditor : public NewsTest {
  protected:
    void SetUp() override
    {
        NewsTest::SetUp();
        wh_watchdog_start(&watchdog, "NewsThroughTheEditor", 60000);
        fs::path module_folder = installed_module_folder();
        ASSERT_TRUE(test_parent_open(&parent)) << "Wine needs a display (run under xvfb-run -a)";
        module.module_dir = wh_utf8(module_folder.wstring());
        module.resources_dir = module.module_dir;
        EditorCallbacks callbacks = test_module_callbacks(&module);
        EditorHook hook = kuvra_handle_message;
        editor = editor_create(true, parent.window, &callbacks, &hook, 800, 400, 6);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(wv2d_bind_module(GetModuleHandleW(L"WebView2Loader.dll"), &api));
    }

    void TearDown() override
    {
        if (editor != nullptr)
            editor_destroy(editor);
        test_parent_close(&parent);
        wh_watchdog_stop(&watchdog);
        wv2d_unbind(&api);
        NewsTest::TearDown();
    }

    // [host GUI thread] Plays the page from another thread while this one pumps, and returns
    // what the editor posted to the page meanwhile.
    std::vector<std::string> page_says(const wchar_t *text)
    {
        api.clear_posted();
        HRESULT result = E_FAIL;
        TestWorker page;
        test_worker_start(&page, [&] { result = api.inject_message(text); });
        test_worker_join(&page, 20000);
        EXPECT_EQ(result, S_OK);
        std::vector<std::string> texts;
        for (int i = 0; i < api.posted_count(); ++i) {
            char posted[1024];
            api.posted_utf8(i, posted, sizeof posted);
            texts.push_back(posted);
        }
        return texts;
    }

    WhWatchdog watchdog;
    TestParent parent;
    TestModule module = {};
    EditorHost *editor = nullptr;
    Wv2Double api = {};
};

using Replies = std::vector<std::string>;

TEST_F(NewsThroughTheEditor, InitAnswersEveryStoredTextInOrderThenDone)
{
    put_file(vendor() / "kuvra-system", "5f3a9c0e11d2b7a4");
    put_file(vendor() / "kuvra-news", "0000000a Strings are on sale");
    put_file(vendor() / "torvix-overdrive" / "latest", "0000000a");
    EXPECT_EQ(page_says(L"m kuvraV1 init torvix-overdrive"),
              (Replies{"m kuvraV1 initSid 5f3a9c0e11d2b7a4",
                       "m kuvraV1 initNews 0000000a Strings are on sale",
                       "m kuvraV1 initLatest 0000000a", "m kuvraV1 initDone "}));
}

// Two editors that last saw the same tag: the first write wins, the second hears the first's.
TEST_F(NewsThroughTheEditor, ASyncFromAStaleTagGetsTheOtherEditorsText)
{
    put_file(vendor() / "kuvra-news", "0000000a old");
    EXPECT_EQ(page_says(L"m kuvraV1 syncNews 0000000a 0000000b first"), Replies{});
    EXPECT_EQ(page_says(L"m kuvraV1 syncNews 0000000a 0000000c second"),
              Replies{"m kuvraV1 syncNewsConflict 0000000b first"});
    EXPECT_EQ(file_bytes(vendor() / "kuvra-news"), "0000000b first");
}

// A folder name that is not a plain name reaches nothing: no reply, no file anywhere.
TEST_F(NewsThroughTheEditor, AHostileFolderNameTouchesNothing)
{
    std::map<std::string, std::string> before = tree_listing(app_data);
    EXPECT_EQ(page_says(L"m kuvraV1 syncLatestForce ..\\..\\x owned"), Replies{});
    EXPECT_EQ(page_says(L"m kuvraV1 init ..\\x"), Replies{});
    EXPECT_EQ(tree_listing(app_data), before);
}

// Another process keeps the news file locked for 30 s. The page's requests on it get their
// failure answers (none at all), nothing is written, and meanwhile every editor_set_parameter
// and editor_send_message from the host thread returns within 1 s.
TEST_F(NewsThroughTheEditor, AHeldNewsFileNeverHoldsUpTheHost)
{
    put_file(vendor() / "kuvra-system", "sid");
    put_file(vendor() / "kuvra-news", "0000000a held news");
    ChildProcess holder;
    ASSERT_TRUE(child_hold_lock(&holder, app_data, {"kuvra-news"}));
    const std::map<std::string, std::string> before = tree_listing(vendor());
    const wchar_t *const requests[] = {L"m kuvraV1 init page",
                                       L"m kuvraV1 getNews ",
                                       L"m kuvraV1 syncNews 0000000a 0000000b x",
                                       L"m kuvraV1 syncNewsForce 0000000c y",
                                       L"m kuvraV1 init page",
                                       L"m kuvraV1 getNews "};

    api.clear_posted();
    std::atomic<bool> page_done{false};
    std::vector<HRESULT> results;
    TestWorker page;
    test_worker_start(&page, [&] {
        for (const wchar_t *request : requests) {
            results.push_back(api.inject_message(request));
        }
        page_done = true;
    });
    ULONGLONG slowest_set = 0, slowest_send = 0;
    int calls = 0;
    while (!page_done || calls == 0) {
        ULONGLONG start = GetTickCount64();
        editor_set_parameter(editor, 0, 0.25f);
        ULONGLONG between = GetTickCount64();
        editor_send_message(editor, "host ping");
        ULONGLONG end = GetTickCount64();
        slowest_set = std::max(slowest_set, between - start);
        slowest_send = std::max(slowest_send, end - between);
        ++calls;
        wh_pump_until([&] { return page_done.load(); }, 20);
    }
    test_worker_join(&page, 20000);
    child_kill(&holder);

    EXPECT_EQ(results, std::vector<HRESULT>(std::size(requests), S_OK));
    EXPECT_LT(slowest_set, 1000u) << "of " << calls << " calls";
    EXPECT_LT(slowest_send, 1000u) << "of " << calls << " calls";
    for (int i = 0; i < api.posted_count(); ++i) {
        char posted[1024];
        api.posted_utf8(i, posted, sizeof posted);
        EXPECT_NE(std::string(posted).rfind("m kuvraV1 ", 0), 0u) << "a reply: " << posted;
    }
    EXPECT_EQ(tree_listing(vendor()), before);
    printf("[held news file] %zu page requests failed; %d host calls, slowest "
           "editor_set_parameter %llu ms, slowest editor_send_message %llu ms\n",
           std::size(requests), calls, slowest_set, slowest_send);
}

} // namespace
