// The page protocol on an editor record filled by hand: recorders in the forwarding entries and
// the hook, a fake controller and web view that record what is posted, and fake message event
// arguments for the receiving side. No window, thread or web view runtime is involved.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/windows/protocol.h"
#include "tests/editor/windows/task_memory_spy.h"

namespace {

// ---- Fake web view: its only live slots are PostWebMessageAsString and Release
// --------------------

struct FakeWebView {
    ICoreWebView2 face; // first: the interface pointer is the record
    ULONG references;
    std::vector<std::wstring> posted;
};

struct FakeController {
    ICoreWebView2Controller face;
    FakeWebView *webview;
    HRESULT result; // what get_CoreWebView2 answers
};

// [test thread]
HRESULT WV2_CALL webview_post_string(ICoreWebView2 *self, LPCWSTR text)
{
    ((FakeWebView *)self)->posted.push_back(text);
    return S_OK;
}

// [test thread]
ULONG WV2_CALL webview_release(ICoreWebView2 *self)
{
    return --((FakeWebView *)self)->references;
}

// [test thread]
HRESULT WV2_CALL controller_get_webview(ICoreWebView2Controller *self, ICoreWebView2 **webview)
{
    FakeController *fake = (FakeController *)self;
    *webview = nullptr;
    if (FAILED(fake->result)) {
        return fake->result;
    }
    ++fake->webview->references;
    *webview = &fake->webview->face;
    return S_OK;
}

// Every other slot stays null: calling one crashes the test.
ICoreWebView2Vtbl webview_table()
{
    ICoreWebView2Vtbl table;
    memset(&table, 0, sizeof table);
    table.PostWebMessageAsString = webview_post_string;
    table.Release = webview_release;
    return table;
}

ICoreWebView2ControllerVtbl controller_table()
{
    ICoreWebView2ControllerVtbl table;
    memset(&table, 0, sizeof table);
    table.get_CoreWebView2 = controller_get_webview;
    return table;
}

const ICoreWebView2Vtbl webview_vtbl = webview_table();
const ICoreWebView2ControllerVtbl controller_vtbl = controller_table();

// ---- Fake message event arguments: TryGetWebMessageAsString only -------------------------------

struct FakeMessage {
    ICoreWebView2WebMessageReceivedEventArgs face;
    std::wstring text;
    HRESULT result;
};

// [test thread] The string in COM task memory, as WebView2 hands it out.
HRESULT WV2_CALL message_try_get_string(ICoreWebView2WebMessageReceivedEventArgs *self,
                                        LPWSTR *text)
{
    FakeMessage *fake = (FakeMessage *)self;
    *text = nullptr;
    if (FAILED(fake->result)) {
        return fake->result;
    }
    size_t size = (fake->text.size() + 1) * sizeof(wchar_t);
    *text = (LPWSTR)CoTaskMemAlloc(size);
    memcpy(*text, fake->text.c_str(), size);
    return S_OK;
}

ICoreWebView2WebMessageReceivedEventArgsVtbl message_table()
{
    ICoreWebView2WebMessageReceivedEventArgsVtbl table;
    memset(&table, 0, sizeof table);
    table.TryGetWebMessageAsString = message_try_get_string;
    return table;
}

const ICoreWebView2WebMessageReceivedEventArgsVtbl message_vtbl = message_table();

// ---- What reaches the module
// -----------------------------------------------------------------------

struct Forwarded {
    char entry; // 'b' begin_edit, 's' edit, 'e' end_edit
    uint32_t index;
    uint32_t bits;
};

struct HookCall {
    EditorHost *editor;
    const char *pointer;
    std::string text;
};

struct Recorder {
    std::vector<Forwarded> forwarded;
    std::vector<HookCall> hook_calls;
};

uint32_t bits_of(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// [test thread]
void record(void *user_data, char entry, uint32_t index, float value)
{
    ((Recorder *)user_data)->forwarded.push_back({entry, index, bits_of(value)});
}

void record_begin(void *user_data, uint32_t index, float value)
{
    record(user_data, 'b', index, value);
}

void record_edit(void *user_data, uint32_t index, float value)
{
    record(user_data, 's', index, value);
}

void record_end(void *user_data, uint32_t index, float value)
{
    record(user_data, 'e', index, value);
}

// [test thread] The recorder rides in forward.user_data, where the real editor keeps itself.
void record_hook(EditorHost *editor, const char *text)
{
    ((Recorder *)editor->forward.user_data)->hook_calls.push_back({editor, text, text});
}

const float sentinel = -12345.0f;

class PageTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        memset(&editor, 0, sizeof editor);
        webview.face.lpVtbl = &webview_vtbl;
        webview.references = 1;
        controller.face.lpVtbl = &controller_vtbl;
        controller.webview = &webview;
        controller.result = S_OK;
        editor.controller = &controller.face;
        editor.forward.user_data = &recorder;
        editor.forward.begin_edit = record_begin;
        editor.forward.edit = record_edit;
        editor.forward.end_edit = record_end;
        editor.hook = record_hook;
        for (float &v : values) {
            v = sentinel;
        }
        editor.values = values;
        memset(open, 0, sizeof open);
        editor.open_gestures = open;
        editor.count = 6;
        spy = task_memory_spy_start();
        ASSERT_NE(spy, nullptr);
    }

    // Every web view that get_CoreWebView2 handed out was released again, and every string that
    // TryGetWebMessageAsString handed out was freed.
    void TearDown() override
    {
        EXPECT_EQ(webview.references, 1u);
        if (spy != nullptr) {
            EXPECT_TRUE(task_memory_spy_stop(spy)) << "COM task memory left allocated";
        }
    }

    // [test thread] One string through the web-message-received path.
    HRESULT receive(const std::wstring &text, HRESULT result = S_OK)
    {
        FakeMessage message = {{&message_vtbl}, text, result};
        return page_receive(&editor, buffer, &message.face);
    }

    void expect_untouched()
    {
        for (float v : values) {
            EXPECT_EQ(v, sentinel);
        }
        EXPECT_TRUE(recorder.forwarded.empty());
        EXPECT_TRUE(recorder.hook_calls.empty());
        EXPECT_TRUE(webview.posted.empty());
    }

    EditorHost editor;
    float values[6];
    uint8_t open[6];
    Recorder recorder;
    FakeWebView webview;
    FakeController controller;
    char buffer[PAGE_RECEIVE_BUFFER];
    TaskMemorySpy *spy = nullptr;
};

// ---- Page to module
// ----------------------------------------------------------------------------------

TEST_F(PageTest, GetAnswersEveryValueInIndexOrder)
{
    const float set[6] = {50.0f, 100.0f, 0.0f, 12.5f, 200.0f, 1.0f};
    memcpy(values, set, sizeof set);
    for (const char *text : {"g", "g anything after the kind"}) {
        webview.posted.clear();
        page_dispatch_editor(&editor, text);
        std::vector<std::wstring> expected = {
            L"s 00000000 42480000", L"s 00000001 42c80000", L"s 00000002 00000000",
            L"s 00000003 41480000", L"s 00000004 43480000", L"s 00000005 3f800000",
        };
        EXPECT_EQ(webview.posted, expected) << text;
    }
    EXPECT_TRUE(recorder.forwarded.empty());
}

// The parsing, the refusals and the pairing rules have tests of their own with the shared
// protocol; here, that the editor record's forward entries, mirror and gesture flags are the
// ones it drives.
TEST_F(PageTest, GesturesReachTheForwardRecordInPairs)
{
    const char *texts[] = {"s 3 42c80000", "b 3 42c80000", "b 3 0",       "s 3 42C80000",
                           "e 3 0",        "e 3 0",        "s 6 42c80000"};
    for (const char *text : texts) {
        page_dispatch_editor(&editor, text);
    }
    ASSERT_EQ(recorder.forwarded.size(), 3u);
    const char entries[] = {'b', 's', 'e'};
    const float forwarded[] = {100.0f, 100.0f, 0.0f};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.forwarded[i].entry, entries[i]);
        EXPECT_EQ(recorder.forwarded[i].index, 3u);
        EXPECT_EQ(recorder.forwarded[i].bits, bits_of(forwarded[i]));
    }
    EXPECT_EQ(values[3], 0.0f);
    EXPECT_EQ(open[3], 0);
    // The page's own edits are not echoed back to it.
    EXPECT_TRUE(webview.posted.empty());
}

TEST_F(PageTest, EndingGesturesClosesWhatThePageLeftOpen)
{
    page_dispatch_editor(&editor, "b 1 42480000");
    page_dispatch_editor(&editor, "b 4 3f800000");
    page_dispatch_editor(&editor, "s 4 40000000");
    recorder.forwarded.clear();
    page_end_editor_gestures(&editor);
    ASSERT_EQ(recorder.forwarded.size(), 2u);
    EXPECT_EQ(recorder.forwarded[0].entry, 'e');
    EXPECT_EQ(recorder.forwarded[0].index, 1u);
    EXPECT_EQ(recorder.forwarded[0].bits, bits_of(50.0f));
    EXPECT_EQ(recorder.forwarded[1].entry, 'e');
    EXPECT_EQ(recorder.forwarded[1].index, 4u);
    EXPECT_EQ(recorder.forwarded[1].bits, bits_of(2.0f));
    recorder.forwarded.clear();
    page_end_editor_gestures(&editor);
    EXPECT_TRUE(recorder.forwarded.empty());
}

TEST_F(PageTest, ModuleMessagesReachTheHookWithoutKindAndSeparator)
{
    struct {
        const char *text;
        const char *hook_text;
    } cases[] = {
        {"m kuvraV1 list", "kuvraV1 list"},
        {"m ", ""},
        {"m:b 1 0", "b 1 0"}, // whatever the separator, and no parameter traffic
    };
    for (const auto &c : cases) {
        recorder.hook_calls.clear();
        page_dispatch_editor(&editor, c.text);
        ASSERT_EQ(recorder.hook_calls.size(), 1u) << c.text;
        EXPECT_EQ(recorder.hook_calls[0].editor, &editor);
        EXPECT_EQ(recorder.hook_calls[0].pointer, c.text + 2);
        EXPECT_EQ(recorder.hook_calls[0].text, c.hook_text);
    }
    EXPECT_TRUE(recorder.forwarded.empty());

    recorder.hook_calls.clear();
    editor.hook = nullptr;
    page_dispatch_editor(&editor, "m kuvraV1 list");
    expect_untouched();
}

// ---- Receiving: UTF-16 from the web view to UTF-8
// ----------------------------------------------------

// [test thread] "m " and text of exactly total UTF-8 bytes, terminator included, built from
// two-byte characters so that its UTF-16 length is about half of that.
std::wstring module_message_of_size(size_t total)
{
    std::wstring text = L"m ";
    size_t bytes = 3; // "m " and the terminator
    while (bytes + 2 <= total) {
        text += L'\u00e9';
        bytes += 2;
    }
    if (bytes < total) {
        text += L'a';
    }
    return text;
}

// [test thread] The same text in UTF-8, as the hook must receive it.
std::string utf8_of(const std::wstring &text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out((size_t)size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    out.resize((size_t)size - 1);
    return out;
}

TEST_F(PageTest, ReceivesUpTo1024BytesInTheFixedBufferAndMoreOnTheHeap)
{
    for (size_t total : {(size_t)1023, (size_t)1024, (size_t)1025, (size_t)3000}) {
        SCOPED_TRACE(total);
        bool fits = total <= PAGE_RECEIVE_BUFFER;
        recorder.hook_calls.clear();
        memset(buffer, 0x55, sizeof buffer);
        std::wstring text = module_message_of_size(total);
        ASSERT_EQ(utf8_of(text).size() + 1, total);

        EXPECT_EQ(receive(text), S_OK);
        ASSERT_EQ(recorder.hook_calls.size(), 1u);
        EXPECT_EQ(recorder.hook_calls[0].text, utf8_of(text).substr(2));
        const char *at = recorder.hook_calls[0].pointer;
        bool in_buffer = at >= buffer && at < buffer + sizeof buffer;
        EXPECT_EQ(in_buffer, fits);
        if (!fits) {
            // A larger text never touches the fixed buffer.
            for (char c : buffer) {
                ASSERT_EQ(c, 0x55);
            }
        }
    }

    // A parameter message padded to either side of the limit dispatches alike.
    for (size_t total : {(size_t)1024, (size_t)1025}) {
        recorder.forwarded.clear();
        open[2] = 1;
        std::wstring text = L"s 2 42c80000";
        text.resize(total - 1, L' ');
        EXPECT_EQ(receive(text), S_OK);
        ASSERT_EQ(recorder.forwarded.size(), 1u) << total;
        EXPECT_EQ(recorder.forwarded[0].entry, 's');
        EXPECT_EQ(recorder.forwarded[0].index, 2u);
        EXPECT_EQ(values[2], 100.0f);
    }
}

TEST_F(PageTest, ReceivesTextOutsideAsciiIncludingSurrogatePairs)
{
    EXPECT_EQ(receive(L"m Gr\u00fc\u00dfe \U0001F3B8"), S_OK);
    ASSERT_EQ(recorder.hook_calls.size(), 1u);
    EXPECT_EQ(recorder.hook_calls[0].text, "Gr\xc3\xbc\xc3\x9f"
                                           "e \xf0\x9f\x8e\xb8");
}

TEST_F(PageTest, InvalidUtf16AndNonStringsAreDropped)
{
    const wchar_t *texts[] = {
        L"m lone high \xd800 surrogate",
        L"m lone low \xdc00",
        L"s 1 42c80000 \xdbff",
    };
    for (const wchar_t *text : texts) {
        EXPECT_TRUE(FAILED(receive(text)));
    }
    // The page posted something other than a string: the getter's error comes back as it is.
    EXPECT_EQ(receive(L"s 1 42c80000", E_INVALIDARG), E_INVALIDARG);
    expect_untouched();
}

// ---- Module to page
// -------------------------------------------------------------------------------------

TEST_F(PageTest, UpdatesAreEightLowerCaseHexDigits)
{
    page_send_update(&editor, 0, 50.0f);
    page_send_update(&editor, 0xABCDEF12u, -0.0f);
    page_send_update(&editor, 5, 1.0e-45f); // the smallest subnormal keeps its bits
    std::vector<std::wstring> expected = {L"s 00000000 42480000", L"s abcdef12 80000000",
                                          L"s 00000005 00000001"};
    EXPECT_EQ(webview.posted, expected);
}

TEST_F(PageTest, ModuleTextsArriveIntactOrNotAtAll)
{
    page_send_module_message(&editor, "kuvraV1 {\"n\":1}");
    page_send_module_message(&editor, "Gr\xc3\xbc\xc3\x9f"
                                      "e \xf0\x9f\x8e\xb8");
    page_send_module_message(&editor, "");
    std::vector<std::wstring> expected = {L"m kuvraV1 {\"n\":1}", L"m Gr\u00fc\u00dfe \U0001F3B8",
                                          L"m "};
    EXPECT_EQ(webview.posted, expected);

    // Invalid UTF-8 is dropped whole, never posted with replacement characters.
    webview.posted.clear();
    for (const char *text :
         {"\xff", "truncated \xc3", "overlong \xc0\xaf", "surrogate \xed\xa0\x80"}) {
        page_send_module_message(&editor, text);
    }
    EXPECT_TRUE(webview.posted.empty());
}

TEST_F(PageTest, UnreachableWebViewDropsWhatIsPosted)
{
    controller.result = E_FAIL;
    page_send_update(&editor, 1, 50.0f);
    page_send_module_message(&editor, "kuvraV1 list");
    page_dispatch_editor(&editor, "g");

    editor.controller = nullptr; // not ready yet
    page_send_update(&editor, 1, 50.0f);
    page_dispatch_editor(&editor, "g");
    EXPECT_TRUE(webview.posted.empty());
}

} // namespace
