// The web view's link handlers and the launcher, driven through fake event arguments. The
// launcher really starts a process. This test runs in a Wine prefix of its own, whose system
// folder's rundll32.exe the suite replaces with the stand-in (and puts back afterwards); a second
// copy of the stand-in is planted beside the test and in its current folder, where a search for
// "rundll32" would find it first. Each copy records its own path and command line.
#include <stdint.h>
#include <string.h>
#include <wctype.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/windows/links.h"
#include "tests/editor/windows/task_memory_spy.h"

namespace {

const wchar_t launcher[] = L"rundll32 url.dll,FileProtocolHandler ";
const wchar_t page_url[] = L"file:///C:/plugin/Resources/index.html";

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

// ---- The stand-ins and their record -----------------------------------------------------------

// [test thread] The folder of this test's executable, with a trailing separator.
std::wstring executable_folder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// [test thread]
std::wstring system_launcher()
{
    wchar_t *path = links_launcher_path();
    std::wstring text = path != nullptr ? path : L"";
    free(path);
    return text;
}

struct Launch {
    std::wstring program; // the path of the copy that ran
    std::wstring line;    // its command line
};

class LinksTest : public ::testing::Test {
  protected:
    // The system folder's launcher becomes the stand-in for the whole suite. Only in a prefix
    // made for this test: anywhere else the system's own file is left alone.
    static void SetUpTestSuite()
    {
        wchar_t own[8];
        if (GetEnvironmentVariableW(L"TORVIX_LINKS_OWN_PREFIX", own, 8) == 0) {
            return;
        }
        std::wstring target = system_launcher();
        std::wstring saved = target + L".torvix-saved";
        if (GetFileAttributesW(saved.c_str()) == INVALID_FILE_ATTRIBUTES) {
            MoveFileExW(target.c_str(), saved.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        installed =
            CopyFileW((executable_folder() + L"rundll32.exe").c_str(), target.c_str(), FALSE) != 0;
        // Wine runs its own built-in program for a system folder's file unless told otherwise.
        static const wchar_t native[] = L"native";
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", L"rundll32.exe", REG_SZ,
                        native, sizeof native);
    }

    static void TearDownTestSuite()
    {
        if (!installed) {
            return;
        }
        std::wstring target = system_launcher();
        std::wstring saved = target + L".torvix-saved";
        DeleteFileW(target.c_str());
        MoveFileExW(saved.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        installed = false;
    }

    void SetUp() override
    {
        ASSERT_TRUE(installed) << "needs its own Wine prefix (TORVIX_LINKS_OWN_PREFIX)";
        planted = executable_folder() + L"rundll32.exe";
        ASSERT_NE(GetFileAttributesW(planted.c_str()), INVALID_FILE_ATTRIBUTES);
        ASSERT_TRUE(SetCurrentDirectoryW(executable_folder().c_str()));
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

    // [test thread] Every record the stand-ins wrote so far, in order.
    std::vector<Launch> launches()
    {
        std::vector<Launch> records;
        HANDLE file = CreateFileW(log_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot read the stand-ins' record";
            return records;
        }
        std::vector<wchar_t> text(64 * 1024);
        DWORD got = 0;
        ReadFile(file, text.data(), (DWORD)(text.size() * sizeof(wchar_t)), &got, nullptr);
        CloseHandle(file);
        std::wstring record;
        for (size_t i = 0; i < got / sizeof(wchar_t); ++i) {
            if (text[i] != L'\0') {
                record += text[i];
                continue;
            }
            size_t tab = record.find(L'\t');
            records.push_back({record.substr(0, tab), record.substr(tab + 1)});
            record.clear();
        }
        return records;
    }

    // [test thread] Waits, at most 20 s, until the record holds count launches.
    std::vector<Launch> launches_when(size_t count)
    {
        std::vector<Launch> records = launches();
        for (DWORD start = GetTickCount(); records.size() < count && GetTickCount() - start < 20000;
             records = launches()) {
            Sleep(20);
        }
        return records;
    }

    void expect_system_copy(const Launch &launch)
    {
        EXPECT_EQ(_wcsicmp(launch.program.c_str(), system_launcher().c_str()), 0)
            << "ran " << std::string(launch.program.begin(), launch.program.end());
    }

    static bool installed;
    std::wstring planted;
    wchar_t log_path[MAX_PATH];
    TaskMemorySpy *spy = nullptr;
};

bool LinksTest::installed = false;

// ---- Which links go where --------------------------------------------------------------------

enum Event { NAVIGATION, NEW_WINDOW };

struct LinkCase {
    Event event;
    const wchar_t *uri;
    LinksRoute route;
    const wchar_t *launched; // for LINKS_OUT: the URI argument the launcher receives
};

const LinkCase link_cases[] = {
    {NAVIGATION, L"https://example.invalid/torvix?a=1&b=2", LINKS_OUT,
     L"\"https://example.invalid/torvix?a=1&b=2\""},
    {NAVIGATION, L"http://example.invalid/", LINKS_OUT, L"\"http://example.invalid/\""},
    {NAVIGATION, L"mailto:support@example.invalid", LINKS_OUT,
     L"\"mailto:support@example.invalid\""},
    {NAVIGATION, L"https://example.invalid/a\"&calc.exe\"b", LINKS_OUT,
     L"\"https://example.invalid/a%22&calc.exe%22b\""},
    {NEW_WINDOW, L"https://example.invalid/Gr\u00fc\u00dfe", LINKS_OUT,
     L"\"https://example.invalid/Gr\u00fc\u00dfe\""},
    {NEW_WINDOW, L"mailto:news@example.invalid", LINKS_OUT, L"\"mailto:news@example.invalid\""},
    {NAVIGATION, L"file:///C:/plugin/Resources/index.html", LINKS_PROCEED, nullptr},
    {NAVIGATION, L"file://localhost/C:/plugin/Resources/second.html", LINKS_PROCEED, nullptr},
    {NEW_WINDOW, L"file:///C:/plugin/Resources/help.html", LINKS_PROCEED, nullptr},
    {NAVIGATION, L"file:///C:/plugin/x.html", LINKS_DROP, nullptr},
    {NAVIGATION, L"file:///C:/plugin/Resources/../x.exe", LINKS_DROP, nullptr},
    {NAVIGATION, L"file:///C:/plugin/Resources%2F..%2Fx.exe", LINKS_DROP, nullptr},
    {NAVIGATION, L"file:///C:/plugin/Resources-other/index.html", LINKS_DROP, nullptr},
    {NAVIGATION, L"file://server/share/index.html", LINKS_DROP, nullptr},
    {NEW_WINDOW, L"file://server/share/x.exe", LINKS_DROP, nullptr},
    {NAVIGATION, L"javascript:alert(1)", LINKS_DROP, nullptr},
    {NEW_WINDOW, L"about:blank", LINKS_DROP, nullptr},
    {NAVIGATION, L"data:text/html,x", LINKS_DROP, nullptr},
    {NEW_WINDOW, L"blob:https://example.invalid/1", LINKS_DROP, nullptr},
    {NAVIGATION, L"vbscript:msgbox(1)", LINKS_DROP, nullptr},
    {NEW_WINDOW, L"ms-msdt:/id%20PCWDiagnostic", LINKS_DROP, nullptr},
    {NAVIGATION, L"https://example.invalid/a\nb", LINKS_DROP, nullptr},
    {NEW_WINDOW, L"https://example.invalid/a\tb", LINKS_DROP, nullptr},
    {NAVIGATION, L"https://example.invalid/a\x7f", LINKS_DROP, nullptr},
    {NAVIGATION, L"https://example.invalid/\xd800", LINKS_DROP, nullptr}, // unpaired surrogate
    {NAVIGATION, L"", LINKS_DROP, nullptr},
};

// [test thread] The scheme, and the host when there is one, in capitals.
std::wstring capitals(const std::wstring &uri)
{
    std::wstring text = uri;
    size_t colon = text.find(L':');
    if (colon == std::wstring::npos) {
        return text;
    }
    size_t end = colon;
    if (text.compare(colon, 3, L"://") == 0) {
        end = text.find_first_of(L"/?#", colon + 3);
        end = end == std::wstring::npos ? text.size() : end;
    }
    for (size_t i = 0; i < end; ++i) {
        text[i] = (wchar_t)towupper(text[i]);
    }
    return text;
}

// [test thread] Runs one event through its handler; returns the handler's result.
HRESULT run_event(Event event, const wchar_t *uri, HRESULT uri_result, int *stop_calls,
                  BOOL *stopped)
{
    if (event == NAVIGATION) {
        FakeNavigation fake = {{&navigation_vtbl}, uri, uri_result, 0, FALSE};
        LinksRoute route = LINKS_OUT;
        HRESULT result = links_navigation_starting(&fake.face, page_url, &route);
        *stop_calls = fake.stop_calls;
        *stopped = fake.stopped;
        return result;
    }
    FakeNewWindow fake = {{&new_window_vtbl}, uri, uri_result, 0, FALSE};
    HRESULT result = links_new_window_requested(&fake.face, page_url);
    *stop_calls = fake.stop_calls;
    *stopped = fake.stopped;
    return result;
}

TEST_F(LinksTest, OnlyWebAndMailLinksStartTheSystemLauncherOnce)
{
    size_t expected = 0;
    for (const LinkCase &c : link_cases) {
        for (const std::wstring &uri : {std::wstring(c.uri), capitals(c.uri)}) {
            SCOPED_TRACE(std::string(uri.begin(), uri.end()));
            int stop_calls = 0;
            BOOL stopped = FALSE;
            EXPECT_EQ(run_event(c.event, uri.c_str(), S_OK, &stop_calls, &stopped), S_OK);
            bool stops = c.route != LINKS_PROCEED;
            EXPECT_EQ(stop_calls, stops ? 1 : 0);
            EXPECT_EQ(stopped, stops ? TRUE : FALSE);
            if (c.route != LINKS_OUT) {
                continue;
            }
            std::vector<Launch> records = launches_when(++expected);
            ASSERT_EQ(records.size(), expected);
            expect_system_copy(records.back());
            std::wstring argument = c.launched;
            std::wstring upper = capitals(argument.substr(1));
            EXPECT_EQ(records.back().line,
                      std::wstring(launcher) + (uri == c.uri ? argument : L"\"" + upper));
        }
    }
    // Nothing else ran: not for the links that stay or are dropped, and not the planted copy.
    Sleep(1000);
    std::vector<Launch> records = launches();
    EXPECT_EQ(records.size(), expected);
    for (const Launch &launch : records) {
        expect_system_copy(launch);
    }
}

TEST_F(LinksTest, TheLauncherIsNeverAwaited)
{
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, L"torvix-links-test-hold");
    ASSERT_NE(hold, nullptr);
    ASSERT_TRUE(SetEnvironmentVariableW(L"TORVIX_RUNDLL32_HOLD", L"torvix-links-test-hold"));
    DWORD start = GetTickCount();
    bool started = open_external(L"https://example.invalid/held");
    DWORD elapsed = GetTickCount() - start;
    std::vector<Launch> records = launches_when(1);
    SetEvent(hold); // lets the stand-in go
    SetEnvironmentVariableW(L"TORVIX_RUNDLL32_HOLD", nullptr);
    CloseHandle(hold);
    EXPECT_TRUE(started);
    // The stand-in holds for 30 s: a launcher that waited for it would take that long.
    EXPECT_LT(elapsed, 10000u);
    ASSERT_EQ(records.size(), 1u);
    expect_system_copy(records[0]);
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
    Sleep(500);
    EXPECT_TRUE(launches().empty());
}

TEST(LinksLauncherTest, IsTheSystemFoldersRundll32ByItsFullPath)
{
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(system_launcher(), std::wstring(folder, length) + L"\\rundll32.exe");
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
