// The editor host end to end under the WebView2 test double: start-up order, failures that leave
// nothing behind, the threads and their hand-shakes, and the ways an editor ends.
//
// The double is installed as WebView2Loader.dll in a module folder named with Cyrillic and
// Japanese characters, a space, '#' and '%' (outside ASCII and the ANSI code page, and needing
// escapes in a URL); index.html sits beside it, as in the LV2 bundle.
#include <stdio.h>
#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/windows/editor_host.h"
#include "editor/windows/webview.h"
#include "editor_test_support.h"
#include "tests/editor/windows/webview2_double/webview2_double.h"

namespace {

const wchar_t module_suffix[] = L" торвикс 日本 #%";
const char module_suffix_in_url[] =
    "%20%D1%82%D0%BE%D1%80%D0%B2%D0%B8%D0%BA%D1%81%20%E6%97%A5%E6%9C%AC%20%23%25";

// ---- The installed double and the folders, shared by every test of the process ---------------------

struct Installation {
    std::wstring module_folder;    // the double and index.html
    std::wstring empty_folder;     // no loader at all
    std::wstring no_export_folder; // a WebView2Loader.dll without the factory
    std::string page_url;          // what Navigate must receive
    Wv2Double api;
    bool ready;
};

// [host GUI thread]
bool write_page(const std::wstring &folder)
{
    HANDLE file = CreateFileW((folder + L"\\index.html").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    static const char page[] = "<!doctype html><title>editor</title>";
    DWORD written = 0;
    WriteFile(file, page, sizeof page - 1, &written, nullptr);
    CloseHandle(file);
    return true;
}

// [host GUI thread] "file:///" and the temporary folder with forward slashes; the tests' own
// part of the folder name is spelled out escaped in module_suffix_in_url.
std::string expected_page_url(const std::wstring &base)
{
    std::string url = "file:///";
    for (wchar_t c : base) {
        url += c == L'\\' ? '/' : (char)c;
    }
    return url + module_suffix_in_url + "/index.html";
}

// [host GUI thread] Points this process's temporary folder at a fresh one of its own: the tests
// look for the web views' folders there, and other test processes sharing the Wine prefix (and
// its temporary folder) open editors of their own at the same time.
void use_private_temp_folder()
{
    wchar_t name[48];
    swprintf(name, 48, L"torvix-editor-temp-%lu", GetCurrentProcessId());
    std::wstring folder = test_temp_folder() + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
}

// [host GUI thread]
void install(Installation *installation)
{
    use_private_temp_folder();
    wchar_t pid[32];
    swprintf(pid, 32, L"torvix-editor-%lu", GetCurrentProcessId());
    std::wstring base = test_temp_folder() + pid;
    installation->module_folder = base + module_suffix;
    installation->empty_folder = base + L"-none";
    installation->no_export_folder = base + L"-noexport";
    installation->page_url = expected_page_url(base);
    for (const std::wstring &folder : {installation->module_folder, installation->empty_folder,
                                       installation->no_export_folder}) {
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    std::wstring loader = installation->module_folder + L"\\WebView2Loader.dll";
    bool copied =
        CopyFileW(wh_wide(TORVIX_WV2_DOUBLE).c_str(), loader.c_str(), FALSE) &&
        CopyFileW(wh_wide(TORVIX_LOADER_WITHOUT_EXPORT).c_str(),
                  (installation->no_export_folder + L"\\WebView2Loader.dll").c_str(), FALSE) &&
        write_page(installation->module_folder);
    // Loaded here first, so the failure switches can be set before an editor loads it.
    installation->ready =
        copied && wv2d_bind_module(LoadLibraryW(loader.c_str()), &installation->api);
}

// [any thread] The double's whole log, for failure messages.
std::string double_log(Wv2Double *api)
{
    std::string all;
    for (int i = 0; i < api->log_count(); ++i) {
        char line[1024];
        api->log_line(i, line, sizeof line);
        all += std::string(line) + "\n";
    }
    return all;
}

// ---- Fixture ---------------------------------------------------------------------------------------

class EditorHostTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // Once per process: the double stays loaded (it pins itself), so it cannot be copied
        // over again when the tests repeat.
        if (installation == nullptr) {
            installation = new Installation();
            install(installation);
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(installation->ready) << "double not installed from " << TORVIX_WV2_DOUBLE;
        api = &installation->api;
        api->reset();
        wh_watchdog_start(&watchdog,
                          ::testing::UnitTest::GetInstance()->current_test_info()->name(), 60000);
        ASSERT_TRUE(test_parent_open(&parent))
            << "no window could be created: Wine needs a display (run under xvfb-run -a)";
    }

    void TearDown() override
    {
        test_parent_close(&parent);
        wh_watchdog_stop(&watchdog);
    }

    // [host GUI thread] A module whose folders are the installed double's.
    void module_in(TestModule *module, const std::wstring &folder)
    {
        module->module_dir = wh_utf8(folder);
        module->resources_dir = module->module_dir;
    }

    // [host GUI thread]
    EditorHost *open(TestModule *module, bool child, HWND parent_window)
    {
        if (module->module_dir.empty()) {
            module_in(module, installation->module_folder);
        }
        EditorCallbacks callbacks = test_module_callbacks(module);
        EditorHook hook = test_module_hook;
        module->editor = editor_create(child, parent_window, &callbacks, &hook, 800, 400, 6);
        return module->editor;
    }

    // [any thread] The texts the editor posted to the page, in order, as UTF-8.
    std::vector<std::string> posted()
    {
        std::vector<std::string> texts;
        for (int i = 0; i < api->posted_count(); ++i) {
            char text[512];
            api->posted_utf8(i, text, sizeof text);
            texts.push_back(text);
        }
        return texts;
    }

    // [host GUI thread] Plays the page from another thread (the double's injection waits for the
    // UI thread, which may wait for this one) while this thread pumps.
    HRESULT page_says(const wchar_t *text)
    {
        HRESULT result = E_FAIL;
        TestWorker page;
        test_worker_start(&page, [&] { result = api->inject_message(text); });
        test_worker_join(&page, 20000);
        return result;
    }

    // [host GUI thread] A navigation the page starts, played like page_says; *cancelled gets
    // whether the editor cancelled it.
    HRESULT page_navigates(const std::string &uri, BOOL *cancelled)
    {
        HRESULT result = E_FAIL;
        std::wstring wide(uri.begin(), uri.end());
        TestWorker page;
        test_worker_start(&page, [&] { result = api->inject_navigation(wide.c_str(), cancelled); });
        test_worker_join(&page, 20000);
        return result;
    }

    // [any thread] The module's gestures as one line, "b1:50 e1:50".
    static std::string gesture_line(const TestModule &module)
    {
        std::string line;
        for (const TestGesture &g : module.gestures) {
            char text[48];
            snprintf(text, sizeof text, "%s%c%u:%g", line.empty() ? "" : " ", g.kind, g.index,
                     (double)g.value);
            line += text;
        }
        return line;
    }

    std::string log_dump()
    {
        return double_log(api);
    }

    static Installation *installation;
    Wv2Double *api = nullptr;
    WhWatchdog watchdog;
    TestParent parent;
};

Installation *EditorHostTest::installation = nullptr;

// What remains of one editor after it closed; every field must say "nothing".
struct Remains {
    std::string editor_class;
    std::string relay_class;
    DWORD ui_thread;
    std::wstring folder;
};

// [host GUI thread]
Remains remains_of(EditorHost *editor)
{
    char name[24];
    Remains remains;
    snprintf(name, sizeof name, "c%llX", (unsigned long long)(uintptr_t)editor);
    remains.editor_class = name;
    snprintf(name, sizeof name, "d%llX", (unsigned long long)(uintptr_t)editor);
    remains.relay_class = name;
    remains.ui_thread = GetWindowThreadProcessId(editor->window, nullptr);
    return remains;
}

// [host GUI thread]
void expect_nothing_left(const Remains &remains, Wv2Double *api)
{
    EXPECT_FALSE(test_class_exists(remains.editor_class)) << remains.editor_class;
    EXPECT_FALSE(test_class_exists(remains.relay_class)) << remains.relay_class;
    EXPECT_TRUE(test_thread_ended(remains.ui_thread));
    if (!remains.folder.empty()) {
        EXPECT_EQ(GetFileAttributesW(remains.folder.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetFileAttributesW((remains.folder + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_EQ(api->live_objects(), 0);
    EXPECT_EQ(api->held_references(), 0);
    EXPECT_EQ(api->thread_violations(), 0);
    EXPECT_EQ(api->contract_violations(), 0);
}

// [host GUI thread] The user data folder the double was given, checked against the reserved
// name: the temporary folder, "zed" (the system keeps three characters of the prefix), hex.
std::wstring user_data_folder(Wv2Double *api)
{
    wchar_t folder[MAX_PATH * 2] = L"";
    api->user_data_folder(folder, MAX_PATH * 2);
    std::wstring temp = test_temp_folder();
    std::wstring path = folder;
    EXPECT_EQ(path.compare(0, temp.size(), temp), 0) << wh_utf8(path);
    std::wstring name = path.size() > temp.size() ? path.substr(temp.size()) : L"";
    EXPECT_EQ(name.compare(0, 3, L"zed"), 0) << wh_utf8(name);
    EXPECT_GT(name.size(), 3u);
    EXPECT_EQ(name.find_first_not_of(L"0123456789ABCDEFabcdef", 3), std::wstring::npos)
        << wh_utf8(name);
    return path;
}

// [host GUI thread] The double's log holds the start-up calls in this order (other calls may
// come between them).
void expect_start_up_in_order(Wv2Double *api, const std::wstring &folder,
                              const std::string &page_url)
{
    std::string folder_utf8 = wh_utf8(folder);
    const std::string steps[] = {
        "CreateCoreWebView2EnvironmentWithOptions(browserFolder=null, userDataFolder=" +
            folder_utf8 +
            ", additionalArgs=null, language=null, "
            "targetVersion=131.0.2903.40, sso=0)",
        "Environment.CreateCoreWebView2Controller(",
        "Controller.get_CoreWebView2(",
        "WebView.get_Settings(",
        "Settings.put_AreDefaultContextMenusEnabled(0)",
        "Settings.put_AreDevToolsEnabled(0)",
        "Settings.put_IsStatusBarEnabled(0)",
        "Settings.put_IsZoomControlEnabled(0)",
        "Settings.put_AreDefaultScriptDialogsEnabled(0)",
        "Settings.put_AreBrowserAcceleratorKeysEnabled(0)",
        "Settings.put_IsPasswordAutosaveEnabled(0)",
        "Settings.put_IsGeneralAutofillEnabled(0)",
        "Settings.put_IsPinchZoomEnabled(0)",
        "Settings.put_IsSwipeNavigationEnabled(0)",
        "Controller.put_AllowExternalDrop(0)",
        "Settings.put_AreHostObjectsAllowed(0)",
        "Settings.put_IsScriptEnabled(1)",
        "Controller.put_Bounds(",
        "WebView.add_WebMessageReceived(",
        "WebView.add_NavigationStarting(",
        "WebView.add_NewWindowRequested(",
        "WebView.Navigate(" + page_url + ")",
        "Controller.put_IsVisible(1)",
    };
    int at = 0;
    for (const std::string &step : steps) {
        int found = api->log_find(step.c_str(), at);
        ASSERT_GE(found, 0) << "missing or out of order: " << step << "\n" << double_log(api);
        at = found + 1;
    }
}

// ---- Start-up ---------------------------------------------------------------------------------------

TEST_F(EditorHostTest, ReadyAfterTheStartUpInOrderAndClosesWithoutTrace)
{
    // Shown, as a host's window is: attaching and closing the editor then send the host's
    // window activation and focus messages from the UI thread.
    ShowWindow(parent.window, SW_SHOW);
    TestModule module = {};
    EditorHost *editor = open(&module, true, parent.window);
    ASSERT_NE(editor, nullptr) << log_dump();
    ASSERT_TRUE(IsWindow(editor->window));
    EXPECT_EQ(GetAncestor(editor->window, GA_PARENT), parent.window);
    EXPECT_NE(GetWindowLongPtrW(editor->window, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_EQ(api->parent_window(), editor->window);

    Remains remains = remains_of(editor);
    remains.folder = user_data_folder(api);
    EXPECT_NE(GetFileAttributesW(remains.folder.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(remains.ui_thread, GetCurrentThreadId());
    // The relay window is message-only: nothing the host does to its own windows takes it along.
    EXPECT_TRUE(parent.child_classes.empty());
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, remains.relay_class.c_str(), nullptr),
              editor->relay_window);
    EXPECT_TRUE(test_class_exists(remains.editor_class));
    EXPECT_TRUE(test_class_exists(remains.relay_class));

    expect_start_up_in_order(api, remains.folder, installation->page_url);

    // The page loaded inside the editor: the navigation was a "file:" URL, not cancelled.
    wchar_t source[1024] = L"";
    api->source(source, 1024);
    EXPECT_EQ(wh_utf8(source), installation->page_url);
    for (const char *event : {"WebMessageReceived", "NavigationStarting", "NewWindowRequested"}) {
        EXPECT_EQ(api->handler_count(event), 1) << event;
    }
    // The frame went when the window joined the host's, and the web view followed the size.
    RECT bounds = {};
    EXPECT_TRUE(api->bounds(&bounds));
    EXPECT_EQ(bounds.right - bounds.left, 800);
    EXPECT_EQ(bounds.bottom - bounds.top, 400);
    // A host resizing the editor window: the web view follows.
    SetWindowPos(editor->window, nullptr, 0, 0, 640, 300, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(api->bounds(&bounds));
    EXPECT_EQ(bounds.right - bounds.left, 640);
    EXPECT_EQ(bounds.bottom - bounds.top, 300);
    // The page asks for every value before the module set any: zeros, not garbage.
    ASSERT_EQ(page_says(L"g"), S_OK);
    std::vector<std::string> texts = posted();
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "s 00000000 00000000");
    EXPECT_EQ(texts[5], "s 00000005 00000000");

    editor_destroy(editor);
    expect_nothing_left(remains, api);
}

TEST_F(EditorHostTest, StandaloneWithoutParentIsAnOverlappedWindowShownAtOnce)
{
    TestModule module = {};
    EditorHost *editor = open(&module, false, nullptr);
    ASSERT_NE(editor, nullptr) << log_dump();
    EXPECT_TRUE(IsWindowVisible(editor->window));
    LONG_PTR style = GetWindowLongPtrW(editor->window, GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(GetAncestor(editor->window, GA_PARENT), GetDesktopWindow());
    RECT frame = {};
    GetWindowRect(editor->window, &frame);
    EXPECT_EQ(frame.right - frame.left, 800);
    EXPECT_EQ(frame.bottom - frame.top, 400);
    Remains remains = remains_of(editor);
    remains.folder = user_data_folder(api);
    editor_destroy(editor);
    expect_nothing_left(remains, api);
}

TEST_F(EditorHostTest, RuntimeWithoutTheOptionalInterfacesStillReachesReady)
{
    for (int step : {WV2D_NO_SETTINGS3, WV2D_NO_SETTINGS4, WV2D_NO_SETTINGS5, WV2D_NO_SETTINGS6,
                     WV2D_NO_CONTROLLER4}) {
        api->set_failure(step, 0);
    }
    TestModule module = {};
    EditorHost *editor = open(&module, true, parent.window);
    ASSERT_NE(editor, nullptr) << log_dump();
    EXPECT_LT(api->log_find("Settings.put_IsPinchZoomEnabled", 0), 0);
    EXPECT_LT(api->log_find("Controller.put_AllowExternalDrop", 0), 0);
    EXPECT_GE(api->log_find("Controller.put_IsVisible(1)", 0), 0);
    Remains remains = remains_of(editor);
    remains.folder = user_data_folder(api);
    editor_destroy(editor);
    expect_nothing_left(remains, api);
}

// ---- Failures: null, and nothing left behind ---------------------------------------------------------

enum FailureFolder { FOLDER_DOUBLE, FOLDER_EMPTY, FOLDER_NO_EXPORT, FOLDER_NOT_UTF8 };

struct FailureCase {
    const char *name;
    FailureFolder folder;
    int step;           // a Wv2dStep, or 0
    HRESULT code;       // for step
    const char *method; // a method of the double made to fail, or null
};

const FailureCase failure_cases[] = {
    {"loader missing", FOLDER_EMPTY, 0, S_OK, nullptr},
    {"loader without the factory", FOLDER_NO_EXPORT, 0, S_OK, nullptr},
    {"resources folder not UTF-8", FOLDER_NOT_UTF8, 0, S_OK, nullptr},
    {"environment fails at once", FOLDER_DOUBLE, WV2D_FAIL_ENVIRONMENT_CALL, E_FAIL, nullptr},
    {"environment fails later", FOLDER_DOUBLE, WV2D_FAIL_ENVIRONMENT_COMPLETION,
     HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr},
    {"controller fails at once", FOLDER_DOUBLE, WV2D_FAIL_CONTROLLER_CALL, E_ACCESSDENIED, nullptr},
    {"controller fails later", FOLDER_DOUBLE, WV2D_FAIL_CONTROLLER_COMPLETION, E_FAIL, nullptr},
    {"scripts answer S_FALSE", FOLDER_DOUBLE, WV2D_SCRIPT_ENABLED_RESULT, S_FALSE, nullptr},
    {"navigation refused", FOLDER_DOUBLE, 0, S_OK, "WebView.Navigate"},
    {"web view cannot be shown", FOLDER_DOUBLE, 0, S_OK, "Controller.put_IsVisible"},
};

TEST_F(EditorHostTest, EachFailedStartReturnsNullAndLeavesNothingBehind)
{
    for (const FailureCase &failure : failure_cases) {
        SCOPED_TRACE(failure.name);
        api->reset();
        if (failure.step != 0) {
            api->set_failure(failure.step, failure.code);
        }
        if (failure.method != nullptr) {
            api->fail_method(failure.method, E_FAIL);
        }
        TestModule module = {};
        const std::wstring folders[] = {installation->module_folder, installation->empty_folder,
                                        installation->no_export_folder};
        module_in(&module, folders[failure.folder == FOLDER_NOT_UTF8 ? 0 : failure.folder]);
        if (failure.folder == FOLDER_NOT_UTF8) {
            module.resources_dir += "\\\xff";
        }
        std::vector<std::wstring> reserved_before = test_reserved_names();
        int threads_before = test_thread_count();
        std::vector<std::string> created;
        test_window_watch_start(&created);

        EXPECT_EQ(open(&module, true, parent.window), nullptr);

        test_window_watch_stop();
        EXPECT_EQ(test_reserved_names(), reserved_before);
        EXPECT_EQ(test_thread_count(), threads_before);
        for (const std::string &relay_class : created) {
            EXPECT_FALSE(test_class_exists(relay_class)) << relay_class;
            EXPECT_FALSE(test_class_exists("c" + relay_class.substr(1))) << relay_class;
        }
        EXPECT_EQ(api->live_objects(), 0);
        EXPECT_EQ(api->held_references(), 0);
        EXPECT_EQ(api->contract_violations(), 0) << log_dump();
        EXPECT_TRUE(module.gestures.empty());
    }
}

// ---- Threads ------------------------------------------------------------------------------------------

TEST_F(EditorHostTest, ValuesFromEveryThreadReachTheMirrorAndThePageExactly)
{
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        api->reset();
        TestModule module = {};
        EditorHost *editor = open(&module, true, parent.window);
        ASSERT_NE(editor, nullptr) << log_dump();

        editor_set_parameter(editor, 2, 37.25f);
        EXPECT_EQ(editor->values[2], 37.25f);
        TestWorker automation;
        test_worker_start(&automation, [&] { editor_set_parameter(editor, 3, 0.1f); });
        test_worker_join(&automation, 20000);
        EXPECT_EQ(editor->values[3], 0.1f);
        ASSERT_EQ(page_says(L"m set"), S_OK); // the hook sets 12.5 on the UI thread itself
        EXPECT_EQ(editor->values[4], 12.5f);
        // At and above the count: ignored, from every thread.
        editor_set_parameter(editor, 6, 1.0f);
        test_worker_start(&automation, [&] { editor_set_parameter(editor, 0xffffffffu, 1.0f); });
        test_worker_join(&automation, 20000);

        std::vector<std::string> expected = {"s 00000002 42150000", "s 00000003 3dcccccd",
                                             "s 00000004 41480000"};
        EXPECT_EQ(posted(), expected);
        editor_destroy(editor);
    }
}

// The meters' levels are posted without waiting, yet reach the page in order with the values; a
// closing editor drops them. The hook finds the wrapper's record through the editor.
TEST_F(EditorHostTest, LevelsReachThePageInOrderWithoutWaiting)
{
    api->reset();
    TestModule module = {};
    EditorHost *editor = open(&module, true, parent.window);
    ASSERT_NE(editor, nullptr) << log_dump();
    EXPECT_EQ(editor_user_data(editor), test_module_callbacks(&module).user_data);
    editor_set_levels(editor, -12.0f, -60.0f);
    editor_set_levels(editor, 0.0f, -0.5f);
    editor_set_parameter(editor, 1, 1.0f); // awaited: everything before it has been posted
    std::vector<std::string> expected = {"l c1400000 c2700000", "l 00000000 bf000000",
                                         "s 00000001 3f800000"};
    EXPECT_EQ(posted(), expected);
    Remains remains = remains_of(editor);
    editor_destroy(editor);
    expect_nothing_left(remains, api);
    editor_set_levels(nullptr, 0.0f, 0.0f);
}

TEST_F(EditorHostTest, UpdatesFromInsideAGestureReachThePageInOrderThroughTheHandOff)
{
    const std::vector<std::vector<float>> reflections = {{50.0f}, {1.5f, -2.25f, 100.0f}};
    for (int round = 0; round < 10; ++round) {
        for (const std::vector<float> &reflect : reflections) {
            SCOPED_TRACE(reflect.size());
            api->reset();
            TestModule module = {};
            module.reflect = reflect;
            EditorHost *editor = open(&module, true, parent.window);
            ASSERT_NE(editor, nullptr) << log_dump();

            ASSERT_EQ(page_says(L"b 1 42480000"), S_OK);

            ASSERT_EQ(module.gestures.size(), 1u);
            EXPECT_EQ(module.gestures[0].kind, 'b');
            EXPECT_EQ(module.gestures[0].index, 1u);
            EXPECT_EQ(module.gestures[0].value, 50.0f);
            EXPECT_EQ(module.gestures[0].thread, GetCurrentThreadId());
            std::vector<std::string> expected;
            for (float value : reflect) {
                uint32_t bits;
                memcpy(&bits, &value, sizeof bits);
                char text[32];
                snprintf(text, sizeof text, "s 00000001 %08x", bits);
                expected.push_back(text);
            }
            EXPECT_EQ(posted(), expected);
            EXPECT_EQ(editor->values[1], reflect.back());
            editor_destroy(editor);
        }
    }
}

// A module that reports a message from inside its gesture callback: the message must not wait
// for the UI thread, which waits for the callback; it reaches the page after the gesture.
TEST_F(EditorHostTest, AMessageSentFromInsideAGestureArrivesAfterIt)
{
    for (int round = 0; round < 10; ++round) {
        api->reset();
        TestModule module = {};
        module.reflect = {60.0f};
        module.message_in_gesture = "seen";
        EditorHost *editor = open(&module, true, parent.window);
        ASSERT_NE(editor, nullptr) << log_dump();

        ASSERT_EQ(page_says(L"b 0 42480000"), S_OK);
        editor_set_parameter(editor, 1, 1.0f); // after the message, in the UI thread's queue

        std::vector<std::string> expected = {"s 00000000 42700000", "m seen",
                                             "s 00000001 3f800000"};
        EXPECT_EQ(posted(), expected);
        Remains remains = remains_of(editor);
        editor_destroy(editor);
        expect_nothing_left(remains, api);
    }
}

struct WaitCase {
    const char *name;
    UINT request; // what the host thread has posted when the gesture comes
};

const WaitCase wait_cases[] = {
    {"editor_set_parameter", EDITOR_MSG_SET},
    {"editor_send_message", EDITOR_MSG_SEND},
    {"editor_destroy", EDITOR_MSG_QUIT},
};

TEST_F(EditorHostTest, AGesturePostedWhileTheHostWaitsOnAckCompletes)
{
    for (int round = 0; round < 5; ++round) {
        for (const WaitCase &wait : wait_cases) {
            SCOPED_TRACE(wait.name);
            api->reset();
            TestModule module = {};
            module.await_message = wait.request;
            module.hook_entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            // While editor_destroy waits, the gesture's callback closes the editor once more,
            // as a host whose removed runs again inside performEdit would: that does nothing.
            module.destroy_in = wait.request == EDITOR_MSG_QUIT ? 'b' : 0;
            EditorHost *editor = open(&module, true, parent.window);
            ASSERT_NE(editor, nullptr) << log_dump();

            // The page's "m gesture-after" keeps the UI thread in the hook until the host
            // thread's request is queued behind it, then forwards a gesture.
            TestWorker page;
            test_worker_start(&page, [&] { api->inject_message(L"m gesture-after"); });
            ASSERT_TRUE(wh_pump_until(
                [&] { return WaitForSingleObject(module.hook_entered, 0) == WAIT_OBJECT_0; },
                20000));
            if (wait.request == EDITOR_MSG_SET) {
                editor_set_parameter(editor, 1, 2.0f);
                EXPECT_EQ(editor->values[1], 2.0f);
            } else if (wait.request == EDITOR_MSG_SEND) {
                editor_send_message(editor, "news");
                std::vector<std::string> texts = posted();
                EXPECT_EQ(texts.empty() ? "" : texts.back(), "m news");
            } else {
                editor_destroy(editor);
            }
            test_worker_join(&page, 20000);

            ASSERT_EQ(module.gestures.size(), 1u);
            EXPECT_EQ(module.gestures[0].value, 50.0f);
            if (wait.request != EDITOR_MSG_QUIT) {
                editor_destroy(editor);
            }
            CloseHandle(module.hook_entered);
        }
    }
}

// Several waiters at once: the host thread and an automation thread set values while the page
// keeps gesturing and the module reflects every gesture back.
TEST_F(EditorHostTest, ConcurrentRequestsAndGesturesNeverDeadlock)
{
    TestModule module = {};
    module.reflect = {75.0f};
    EditorHost *editor = open(&module, true, parent.window);
    ASSERT_NE(editor, nullptr) << log_dump();

    TestWorker automation;
    test_worker_start(&automation, [&] {
        for (int i = 1; i <= 300; ++i) {
            editor_set_parameter(editor, 0, (float)i);
        }
    });
    TestWorker page;
    test_worker_start(&page, [&] {
        for (int i = 0; i < 40; ++i) {
            api->inject_message(L"b 1 42480000");
            api->inject_message(L"s 1 42480000");
            api->inject_message(L"e 1 42960000"); // ends where the reflection put it: 75
        }
    });
    for (int i = 1; i <= 300; ++i) {
        editor_set_parameter(editor, 5, (float)i);
        editor_send_message(editor, "tick");
    }
    test_worker_join(&automation, 60000);
    test_worker_join(&page, 60000);

    EXPECT_EQ(editor->values[0], 300.0f);
    EXPECT_EQ(editor->values[5], 300.0f);
    EXPECT_EQ(editor->values[1], 75.0f);
    EXPECT_EQ(module.gestures.size(), 120u);
    Remains remains = remains_of(editor);
    editor_destroy(editor);
    expect_nothing_left(remains, api);
}

TEST_F(EditorHostTest, TwoEditorsHaveTheirOwnClassesThreadsAndFolders)
{
    for (int round = 0; round < 5; ++round) {
        api->reset();
        TestParent second = {};
        ASSERT_TRUE(test_parent_open(&second));
        TestModule first_module = {};
        TestModule second_module = {};
        EditorHost *first = open(&first_module, true, parent.window);
        std::wstring first_folder = user_data_folder(api);
        EditorHost *other = open(&second_module, true, second.window);
        std::wstring second_folder = user_data_folder(api);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(other, nullptr);

        Remains a = remains_of(first);
        Remains b = remains_of(other);
        EXPECT_NE(a.editor_class, b.editor_class);
        EXPECT_NE(a.relay_class, b.relay_class);
        EXPECT_NE(a.ui_thread, b.ui_thread);
        EXPECT_NE(first_folder, second_folder);

        editor_set_parameter(first, 0, 1.0f);
        editor_set_parameter(other, 0, 2.0f);
        ASSERT_EQ(api->posted_count(), 2);
        EXPECT_NE(api->posted_view(0), api->posted_view(1));

        a.folder = first_folder;
        b.folder = second_folder;
        editor_destroy(first);
        EXPECT_TRUE(test_thread_ended(a.ui_thread));
        EXPECT_FALSE(test_thread_ended(b.ui_thread));
        editor_destroy(other);
        expect_nothing_left(a, api);
        expect_nothing_left(b, api);
        test_parent_close(&second);
    }
}

// ---- Ends ------------------------------------------------------------------------------------------------

TEST_F(EditorHostTest, EditorDestroyedWithItsParentStillFreesEverythingOnce)
{
    for (int round = 0; round < 5; ++round) {
        api->reset();
        TestParent host = {};
        ASSERT_TRUE(test_parent_open(&host));
        TestModule module = {};
        EditorHost *editor = open(&module, true, host.window);
        ASSERT_NE(editor, nullptr) << log_dump();
        Remains remains = remains_of(editor);
        remains.folder = user_data_folder(api);

        // Takes the editor window with it; the UI thread gets to it from its own loop.
        test_parent_close(&host);
        ASSERT_TRUE(wh_pump_until([&] { return !IsWindow(editor->window); }, 20000));
        editor_set_parameter(editor, 0, 1.0f); // nobody serves it: returns at once
        editor_send_message(editor, "late");
        editor_destroy(editor);
        expect_nothing_left(remains, api);
    }
}

// ---- Only our page, and gestures in pairs ----------------------------------------------------------

// [any thread] Another file in the page's folder.
std::string neighbour_of(const std::string &page_url)
{
    return page_url.substr(0, page_url.rfind('/') + 1) + "second.html";
}

TEST_F(EditorHostTest, OnlyThePageItselfTalksToThePlugIn)
{
    TestModule module = {};
    EditorHost *editor = open(&module, true, parent.window);
    ASSERT_NE(editor, nullptr) << log_dump();
    const std::string page = installation->page_url;
    BOOL cancelled = TRUE;

    // Elsewhere on this machine or on a server: cancelled, the page stays and still talks.
    for (const std::string &uri :
         {std::string("file:///C:/elsewhere/index.html"),
          page.substr(0, page.rfind('/')) + "-x/index.html",
          std::string("file://server/share/index.html"), std::string("javascript:alert(1)")}) {
        cancelled = FALSE;
        ASSERT_EQ(page_navigates(uri, &cancelled), S_OK);
        EXPECT_TRUE(cancelled) << uri;
    }
    ASSERT_EQ(page_says(L"b 1 42480000"), S_OK);
    EXPECT_EQ(gesture_line(module), "b1:50");

    // A neighbour in the page's folder loads, and ends what the page had open; what it says
    // afterwards is not the page's and reaches nobody.
    ASSERT_EQ(page_navigates(neighbour_of(page), &cancelled), S_OK);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(gesture_line(module), "b1:50 e1:50");
    api->clear_posted();
    for (const wchar_t *text : {L"b 2 42480000", L"e 2 42480000", L"g", L"m set"}) {
        ASSERT_EQ(page_says(text), S_OK);
    }
    EXPECT_EQ(gesture_line(module), "b1:50 e1:50");
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(module.hook_calls, 0);

    // Back on the page itself, it talks again.
    ASSERT_EQ(page_navigates(page, &cancelled), S_OK);
    EXPECT_FALSE(cancelled);
    ASSERT_EQ(page_says(L"b 2 42480000"), S_OK);
    EXPECT_EQ(gesture_line(module), "b1:50 e1:50 b2:50");
    Remains remains = remains_of(editor);
    editor_destroy(editor);
    expect_nothing_left(remains, api);
}

TEST_F(EditorHostTest, GesturesReachTheHostInPairsWhateverThePageDoes)
{
    struct {
        const char *name;
        std::vector<const wchar_t *> texts;
        bool reload; // the page reloads after the texts
        const char *expected;
    } cases[] = {
        {"closed mid-drag", {L"b 1 42480000", L"s 1 42500000"}, false, "b1:50 s1:52 e1:52"},
        {"reloaded mid-drag", {L"b 3 3f800000"}, true, "b3:1 e3:1"},
        {"edits and ends with no gesture open",
         {L"s 1 42480000", L"e 2 42480000", L"b 4 0", L"b 4 3f800000", L"e 4 40000000",
          L"e 4 40000000"},
         false,
         "b4:0 e4:2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        api->reset();
        TestModule module = {};
        EditorHost *editor = open(&module, true, parent.window);
        ASSERT_NE(editor, nullptr) << log_dump();
        for (const wchar_t *text : c.texts) {
            ASSERT_EQ(page_says(text), S_OK);
        }
        if (c.reload) {
            BOOL cancelled = TRUE;
            ASSERT_EQ(page_navigates(installation->page_url, &cancelled), S_OK);
            EXPECT_FALSE(cancelled);
            EXPECT_EQ(gesture_line(module), c.expected);
        }
        Remains remains = remains_of(editor);
        editor_destroy(editor);
        expect_nothing_left(remains, api);
        EXPECT_EQ(gesture_line(module), c.expected);
        for (const TestGesture &g : module.gestures) {
            EXPECT_EQ(g.thread, GetCurrentThreadId()); // every one on the host's thread
        }
    }
}

// The host takes its window down while the UI thread waits for a gesture it posted, then closes
// the editor at once: the gesture's window must still be there to run it (a child of the host's
// window would have gone with it, and the UI thread would wait for it for ever).
TEST_F(EditorHostTest, AHostWindowDestroyedWithAGestureQueuedStillClosesCleanly)
{
    for (bool pump_between : {false, true}) {
        SCOPED_TRACE(pump_between ? "host pumps before closing" : "host closes at once");
        api->reset();
        TestParent host = {};
        ASSERT_TRUE(test_parent_open(&host));
        TestModule module = {};
        EditorHost *editor = open(&module, true, host.window);
        ASSERT_NE(editor, nullptr) << log_dump();
        Remains remains = remains_of(editor);
        remains.folder = user_data_folder(api);

        TestWorker page;
        test_worker_start(&page, [&] { api->inject_message(L"b 1 42480000"); });
        MSG msg;
        DWORD start = GetTickCount();
        while (!PeekMessageA(&msg, editor->relay_window, 0, 0, PM_NOREMOVE)) {
            ASSERT_LT(GetTickCount() - start, 10000u) << "the gesture never reached the relay";
            Sleep(1);
        }
        test_parent_close(&host);
        if (pump_between) {
            ASSERT_TRUE(wh_pump_until([&] { return !module.gestures.empty(); }, 10000));
        }
        editor_destroy(editor);
        test_worker_join(&page, 10000);

        // The page's begin_edit, and the end_edit that closing the editor owes the host when
        // the editor could still reach it.
        ASSERT_GE(module.gestures.size(), 1u);
        ASSERT_LE(module.gestures.size(), 2u);
        EXPECT_EQ(module.gestures[0].kind, 'b');
        EXPECT_EQ(module.gestures[0].value, 50.0f);
        if (module.gestures.size() == 2) {
            EXPECT_EQ(module.gestures[1].kind, 'e');
        }
        expect_nothing_left(remains, api);
    }
}

// A host that closes the editor from inside a gesture callback (removed or release inside
// performEdit): the call returns, and the editor ends as soon as the callback has returned; also
// when the callback runs inside a wait of editor_set_parameter.
struct DestroyInGestureCase {
    const char *name;
    char destroy_in;
    const wchar_t *page; // what the page says; null for the gesture forwarded by the hook
    size_t gestures;     // callbacks the module saw
};

const DestroyInGestureCase destroy_in_gesture_cases[] = {
    {"in begin_edit", 'b', L"b 2 42480000", 1},
    {"in edit", 's', L"s 2 42480000", 2}, // after the begin_edit that opens the gesture
    {"in end_edit", 'e', L"e 2 42480000", 2},
    {"in begin_edit run inside editor_set_parameter's wait", 'b', nullptr, 1},
};

TEST_F(EditorHostTest, DestroyFromInsideAGestureCallbackEndsTheEditorWhenItReturns)
{
    std::vector<std::wstring> reserved_before = test_reserved_names();
    int threads_before = test_thread_count();
    for (int cycle = 0; cycle < 50; ++cycle) {
        const DestroyInGestureCase &c = destroy_in_gesture_cases[cycle % 4];
        SCOPED_TRACE(c.name);
        api->reset();
        TestModule module = {};
        module.destroy_in = c.destroy_in;
        module.reflect.push_back(75.0f); // a hand-off attempted after the editor was closed
        module.await_message = EDITOR_MSG_SET;
        module.hook_entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        EditorHost *editor = open(&module, true, parent.window);
        ASSERT_NE(editor, nullptr) << log_dump();
        Remains remains = remains_of(editor);
        remains.folder = user_data_folder(api);

        if (c.page != nullptr) {
            if (c.destroy_in != 'b') {
                page_says(L"b 2 42400000");
            }
            page_says(c.page);
        } else {
            TestWorker page;
            test_worker_start(&page, [&] { api->inject_message(L"m gesture-after"); });
            ASSERT_TRUE(wh_pump_until(
                [&] { return WaitForSingleObject(module.hook_entered, 0) == WAIT_OBJECT_0; },
                10000));
            editor_set_parameter(editor, 1, 2.0f); // the gesture runs, and ends it, in here
            test_worker_join(&page, 10000);
        }
        EXPECT_EQ(module.gestures.size(), c.gestures);
        EXPECT_EQ(module.editor, nullptr);
        expect_nothing_left(remains, api);
        CloseHandle(module.hook_entered);
    }
    EXPECT_EQ(test_reserved_names(), reserved_before);
    EXPECT_EQ(test_thread_count(), threads_before);
}

// The UI thread stuck in a request (a lock held elsewhere): the host's calls come back within
// their limit, later ones at once while it is still behind, and everything arrives, in order,
// once it is free again.
TEST_F(EditorHostTest, AStuckUiThreadNeverHoldsTheHostLong)
{
    TestModule module = {};
    module.hook_entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    module.stall_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EditorHost *editor = open(&module, true, parent.window);
    ASSERT_NE(editor, nullptr) << log_dump();
    Remains remains = remains_of(editor);
    remains.folder = user_data_folder(api);
    TestWorker page;
    test_worker_start(&page, [&] { api->inject_message(L"m stall"); });
    ASSERT_TRUE(wh_pump_until(
        [&] { return WaitForSingleObject(module.hook_entered, 0) == WAIT_OBJECT_0; }, 10000));

    struct Call {
        const char *name;
        std::function<void()> run;
        DWORD limit_ms;
    } calls[] = {
        {"first value", [&] { editor_set_parameter(editor, 0, 1.0f); }, 1000},
        {"first message", [&] { editor_send_message(editor, "one"); }, 1000},
        {"value while behind", [&] { editor_set_parameter(editor, 0, 2.0f); }, 100},
        {"message while behind", [&] { editor_send_message(editor, "two"); }, 100},
    };
    for (const Call &call : calls) {
        DWORD start = GetTickCount();
        call.run();
        EXPECT_LT(GetTickCount() - start, call.limit_ms) << call.name;
    }
    TestWorker automation; // another thread's wait is bounded too
    DWORD start = GetTickCount();
    test_worker_start(&automation, [&] { editor_set_parameter(editor, 3, 3.0f); });
    test_worker_join(&automation, 10000);
    EXPECT_LT(GetTickCount() - start, 1000u);

    SetEvent(module.stall_release);
    test_worker_join(&page, 10000);
    editor_set_parameter(editor, 5, 5.0f); // waits again once the UI thread has caught up
    EXPECT_EQ(editor->values[5], 5.0f);
    std::vector<std::string> expected = {"s 00000000 3f800000", "m one",
                                         "s 00000000 40000000", "m two",
                                         "s 00000003 40400000", "s 00000005 40a00000"};
    EXPECT_EQ(posted(), expected);
    editor_destroy(editor);
    expect_nothing_left(remains, api);
    CloseHandle(module.hook_entered);
    CloseHandle(module.stall_release);
}

// editor_create and editor_destroy give up on a UI thread that does not answer; the thread then
// ends by itself when it can, and frees everything without the host thread.
TEST_F(EditorHostTest, DestroyGivesUpOnAStuckUiThreadWhichThenCleansUpAlone)
{
    TestModule module = {};
    module.hook_entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    module.stall_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EditorHost *editor = open(&module, true, parent.window);
    ASSERT_NE(editor, nullptr) << log_dump();
    Remains remains = remains_of(editor);
    remains.folder = user_data_folder(api);
    TestWorker page;
    test_worker_start(&page, [&] { api->inject_message(L"m stall"); });
    ASSERT_TRUE(wh_pump_until(
        [&] { return WaitForSingleObject(module.hook_entered, 0) == WAIT_OBJECT_0; }, 10000));

    DWORD start = GetTickCount();
    editor_destroy(editor);
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, (DWORD)EDITOR_END_LIMIT_MS - 100);
    EXPECT_LT(took, (DWORD)EDITOR_END_LIMIT_MS + 2000);
    EXPECT_FALSE(test_thread_ended(remains.ui_thread));
    EXPECT_FALSE(test_class_exists(remains.relay_class)); // the host thread's share went at once

    SetEvent(module.stall_release);
    test_worker_join(&page, 10000);
    ASSERT_TRUE(wh_pump_until([&] { return test_thread_ended(remains.ui_thread); }, 10000));
    expect_nothing_left(remains, api);
    CloseHandle(module.hook_entered);
    CloseHandle(module.stall_release);
}

// A host that unloads the module after editor_destroy gave up on its UI thread: the thread still
// runs the module's code, so the module stays loaded until that thread's very last act.
TEST_F(EditorHostTest, AModuleUnloadedWhileItsUiThreadRunsStaysLoadedUntilTheThreadEnds)
{
    std::wstring path = wh_wide(TORVIX_EDITOR_MODULE);
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    auto open_editor = (EditorHost * (*)(HWND, const char *, HANDLE, HANDLE))(void *)GetProcAddress(
        module, "test_module_editor_open");
    auto close_editor =
        (void (*)(EditorHost *))(void *)GetProcAddress(module, "test_module_editor_close");
    ASSERT_NE(open_editor, nullptr);
    ASSERT_NE(close_editor, nullptr);
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EditorHost *editor =
        open_editor(parent.window, wh_utf8(installation->module_folder).c_str(), entered, release);
    ASSERT_NE(editor, nullptr) << log_dump();
    Remains remains = remains_of(editor);
    remains.folder = user_data_folder(api);
    TestWorker page;
    test_worker_start(&page, [&] { api->inject_message(L"m stall"); });
    ASSERT_TRUE(
        wh_pump_until([&] { return WaitForSingleObject(entered, 0) == WAIT_OBJECT_0; }, 10000));

    close_editor(editor);
    FreeLibrary(module);
    HMODULE still = nullptr;
    EXPECT_TRUE(
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &still));
    EXPECT_FALSE(test_thread_ended(remains.ui_thread));

    SetEvent(release); // the UI thread returns into the module's code, then ends
    test_worker_join(&page, 10000);
    ASSERT_TRUE(wh_pump_until(
        [&] {
            return test_thread_ended(remains.ui_thread) &&
                   GetModuleHandleW(path.c_str()) == nullptr;
        },
        10000));
    expect_nothing_left(remains, api);
    CloseHandle(entered);
    CloseHandle(release);
}

// ---- The page's URL --------------------------------------------------------------------------------------

struct UrlCase {
    const char *folder;
    const char *url;
};

const UrlCase url_cases[] = {
    {"C:\\Program Files\\Common Files\\VST3\\x.vst3\\Contents\\Resources",
     "file:///C:/Program%20Files/Common%20Files/VST3/x.vst3/Contents/Resources/index.html"},
    {"Z:\\a#b\\50%\\c?d", "file:///Z:/a%23b/50%25/c%3Fd/index.html"},
    {"C:\\\xd1\x82\xd0\xbe\xd1\x80 \xe6\x97\xa5",
     "file:///C:/%D1%82%D0%BE%D1%80%20%E6%97%A5/index.html"},
    {"\\\\server\\share\\plug-ins", "file://server/share/plug-ins/index.html"},
    {"D:\\", "file:///D:/index.html"},
    {"C:\\keep-._~!$&'()*+,;=@", "file:///C:/keep-._~!$&'()*+,;=@/index.html"},
};

TEST(EditorPageUrl, IsAFileUrlWithEscapesWhereNeeded)
{
    for (const UrlCase &url_case : url_cases) {
        wchar_t *url = webview_page_url(url_case.folder);
        ASSERT_NE(url, nullptr) << url_case.folder;
        EXPECT_EQ(wh_utf8(url), url_case.url);
        free(url);
    }
    EXPECT_EQ(webview_page_url("C:\\bad\xff"), nullptr);
    EXPECT_EQ(webview_page_url("C:\\overlong\xc0\xaf"), nullptr);
}

} // namespace
