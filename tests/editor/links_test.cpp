// The link filter and the launcher, driven through fake event arguments. The launcher really
// starts a process: the stand-in rundll32.exe beside this test, found first on the search path,
// records each command line it was started with.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/links.h"
#include "tests/editor/task_memory_spy.h"

namespace {

const wchar_t launcher[] = L"rundll32 url.dll,FileProtocolHandler ";

// ---- Fake event arguments: get_Uri and the call that stops WebView2's own handling -------------

struct FakeNavigation {
    ICoreWebView2NavigationStartingEventArgs face; // first: the interface pointer is the record
    const wchar_t *uri;
    HRESULT uri_result;
    int stop_calls;
    BOOL stopped;
};

struct FakeNewWindow {
    ICoreWebView2NewWindowRequestedEventArgs face;
    const wchar_t *uri;
    HRESULT uri_result;
    int stop_calls;
    BOOL stopped;
};

// [test thread] What get_Uri hands out: COM task memory that the handler must free.
HRESULT give_uri(const wchar_t *uri, HRESULT result, LPWSTR *out)
{
    *out = nullptr;
    if (FAILED(result)) {
        return result;
    }
    size_t size = (wcslen(uri) + 1) * sizeof(wchar_t);
    *out = (LPWSTR)CoTaskMemAlloc(size);
    if (*out == nullptr) {
        return E_OUTOFMEMORY;
    }
    memcpy(*out, uri, size);
    return S_OK;
}

// [test thread]
HRESULT WV2_CALL navigation_get_uri(ICoreWebView2NavigationStartingEventArgs *self, LPWSTR *uri)
{
    FakeNavigation *fake = (FakeNavigation *)self;
    return give_uri(fake->uri, fake->uri_result, uri);
}

// [test thread]
HRESULT WV2_CALL navigation_put_cancel(ICoreWebView2NavigationStartingEventArgs *self, BOOL cancel)
{
    FakeNavigation *fake = (FakeNavigation *)self;
    ++fake->stop_calls;
    fake->stopped = cancel;
    return S_OK;
}

// [test thread]
HRESULT WV2_CALL new_window_get_uri(ICoreWebView2NewWindowRequestedEventArgs *self, LPWSTR *uri)
{
    FakeNewWindow *fake = (FakeNewWindow *)self;
    return give_uri(fake->uri, fake->uri_result, uri);
}

// [test thread]
HRESULT WV2_CALL new_window_put_handled(ICoreWebView2NewWindowRequestedEventArgs *self,
                                        BOOL handled)
{
    FakeNewWindow *fake = (FakeNewWindow *)self;
    ++fake->stop_calls;
    fake->stopped = handled;
    return S_OK;
}

// Every other slot stays null: a handler that called one would crash the test.
ICoreWebView2NavigationStartingEventArgsVtbl navigation_table()
{
    ICoreWebView2NavigationStartingEventArgsVtbl table;
    memset(&table, 0, sizeof table);
    table.get_Uri = navigation_get_uri;
    table.put_Cancel = navigation_put_cancel;
    return table;
}

ICoreWebView2NewWindowRequestedEventArgsVtbl new_window_table()
{
    ICoreWebView2NewWindowRequestedEventArgsVtbl table;
    memset(&table, 0, sizeof table);
    table.get_Uri = new_window_get_uri;
    table.put_Handled = new_window_put_handled;
    return table;
}

const ICoreWebView2NavigationStartingEventArgsVtbl navigation_vtbl = navigation_table();
const ICoreWebView2NewWindowRequestedEventArgsVtbl new_window_vtbl = new_window_table();

// ---- The stand-in's record ---------------------------------------------------------------------

// [test thread] The folder of this test's executable, with a trailing separator.
std::wstring executable_folder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

class LinksTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        DWORD attributes = GetFileAttributesW((executable_folder() + L"rundll32.exe").c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the stand-in must sit beside the test";
        wchar_t folder[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
        ASSERT_NE(GetTempFileNameW(folder, L"lnk", 0, log_path), 0u);
        ASSERT_TRUE(SetEnvironmentVariableW(L"TORVIX_RUNDLL32_LOG", log_path));
        spy = task_memory_spy_start();
        ASSERT_NE(spy, nullptr);
    }

    // Every URI that get_Uri handed out was freed.
    void TearDown() override
    {
        if (spy != nullptr) {
            EXPECT_TRUE(task_memory_spy_stop(spy)) << "COM task memory left allocated";
        }
        SetEnvironmentVariableW(L"TORVIX_RUNDLL32_LOG", nullptr);
        DeleteFileW(log_path);
    }

    // [test thread] Every command line the stand-in recorded so far, in order.
    std::vector<std::wstring> launches()
    {
        std::vector<std::wstring> lines;
        HANDLE file = CreateFileW(log_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot read the stand-in's record";
            return lines;
        }
        std::vector<wchar_t> text(64 * 1024);
        DWORD got = 0;
        ReadFile(file, text.data(), (DWORD)(text.size() * sizeof(wchar_t)), &got, nullptr);
        CloseHandle(file);
        std::wstring line;
        for (size_t i = 0; i < got / sizeof(wchar_t); ++i) {
            if (text[i] == L'\0') {
                lines.push_back(line);
                line.clear();
            } else {
                line += text[i];
            }
        }
        return lines;
    }

    wchar_t log_path[MAX_PATH];
    TaskMemorySpy *spy = nullptr;
};

// ---- The filter and the launcher ----------------------------------------------------------------

enum Event { NAVIGATION, NEW_WINDOW };

struct LinkCase {
    const char *name;
    Event event;
    const wchar_t *uri;
    bool stopped;            // cancelled, or marked handled
    const wchar_t *launched; // the URI argument the launcher receives, or null: no process
};

const LinkCase link_cases[] = {
    {"web link goes out", NAVIGATION, L"https://example.invalid/torvix?a=1&b=2", true,
     L"\"https://example.invalid/torvix?a=1&b=2\""},
    {"file link stays", NAVIGATION, L"file:///C:/plugin/Resources/second.html", false, nullptr},
    {"upper-case FILE: goes out", NAVIGATION, L"FILE:///C:/plugin/x.html", true,
     L"\"FILE:///C:/plugin/x.html\""},
    {"new window on the web goes out", NEW_WINDOW, L"https://example.invalid/news", true,
     L"\"https://example.invalid/news\""},
    {"new window on a file stays", NEW_WINDOW, L"file:///C:/plugin/help.html", false, nullptr},
    {"quotation marks are percent-encoded", NAVIGATION,
     L"https://example.invalid/a\" & calc.exe \"b", true,
     L"\"https://example.invalid/a%22 & calc.exe %22b\""},
    {"text outside ASCII arrives intact", NEW_WINDOW, L"https://example.invalid/Gr\u00fc\u00dfe",
     true, L"\"https://example.invalid/Gr\u00fc\u00dfe\""},
    {"newline starts nothing", NAVIGATION, L"https://example.invalid/a\nb", true, nullptr},
    {"tab starts nothing", NEW_WINDOW, L"https://example.invalid/a\tb", true, nullptr},
    {"DEL starts nothing", NAVIGATION, L"https://example.invalid/a\x7f", true, nullptr},
};

// [test thread] Runs one event through its handler; returns the handler's result.
HRESULT run_event(Event event, const wchar_t *uri, HRESULT uri_result, int *stop_calls,
                  BOOL *stopped)
{
    if (event == NAVIGATION) {
        FakeNavigation fake = {{&navigation_vtbl}, uri, uri_result, 0, FALSE};
        HRESULT result = links_navigation_starting(&fake.face);
        *stop_calls = fake.stop_calls;
        *stopped = fake.stopped;
        return result;
    }
    FakeNewWindow fake = {{&new_window_vtbl}, uri, uri_result, 0, FALSE};
    HRESULT result = links_new_window_requested(&fake.face);
    *stop_calls = fake.stop_calls;
    *stopped = fake.stopped;
    return result;
}

TEST_F(LinksTest, FilterStopsAllButFileAndLaunchesOnce)
{
    for (const LinkCase &c : link_cases) {
        SCOPED_TRACE(c.name);
        size_t before = launches().size();
        int stop_calls = 0;
        BOOL stopped = FALSE;
        EXPECT_EQ(run_event(c.event, c.uri, S_OK, &stop_calls, &stopped), S_OK);
        EXPECT_EQ(stop_calls, c.stopped ? 1 : 0);
        EXPECT_EQ(stopped, c.stopped ? TRUE : FALSE);
        // The launcher has waited for the stand-in, so its record is complete on return.
        std::vector<std::wstring> after = launches();
        if (c.launched == nullptr) {
            EXPECT_EQ(after.size(), before);
        } else {
            ASSERT_EQ(after.size(), before + 1);
            EXPECT_EQ(after.back(), std::wstring(launcher) + c.launched);
        }
    }
}

TEST_F(LinksTest, FailingGetUriChangesNothing)
{
    for (Event event : {NAVIGATION, NEW_WINDOW}) {
        int stop_calls = 0;
        BOOL stopped = FALSE;
        EXPECT_EQ(
            run_event(event, L"https://example.invalid/", E_ACCESSDENIED, &stop_calls, &stopped),
            E_ACCESSDENIED);
        EXPECT_EQ(stop_calls, 0);
    }
    EXPECT_TRUE(launches().empty());
}

TEST(LinksCommandLineTest, BuildsTheQuotedArgument)
{
    struct {
        const wchar_t *uri;
        const wchar_t *line; // null: no command line
    } cases[] = {
        {L"https://example.invalid/", L"rundll32 url.dll,FileProtocolHandler "
                                      L"\"https://example.invalid/\""},
        {L"", L"rundll32 url.dll,FileProtocolHandler \"\""},
        {L"\"\"", L"rundll32 url.dll,FileProtocolHandler \"%22%22\""},
        {L"https://example.invalid/\r", nullptr},
        {L"\x1f", nullptr},
        {nullptr, nullptr},
    };
    for (const auto &c : cases) {
        wchar_t *line = links_command_line(c.uri);
        if (c.line == nullptr) {
            EXPECT_EQ(line, nullptr);
        } else {
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(std::wstring(line), std::wstring(c.line));
        }
        free(line);
    }
}

} // namespace
