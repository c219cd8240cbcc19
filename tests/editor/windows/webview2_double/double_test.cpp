// Self-test of the WebView2 test double: drives WebView2Loader.dll (the double) through its export
// and the declarations of editor/windows/webview2_abi.h the way the editor does, on this thread
// with its own message loop, and checks the double's bookkeeping, failure switches and threading
// rules. Before windows.h: the driver's end of the bridge.
#include <winsock2.h>

#include "editor/windows/webview2_abi.h"
#include "tests/editor/windows/webview2_double/webview2_double.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- The test's own WebView2 caller objects -----------------------------------------------------

// One object with the five handler interfaces, like the editor's WV2Handler. It records what it
// was given; navigations and new windows to anything but "file:" are stopped, as the editor does.
struct Faces {
    // The five vtable pointers sit side by side in the order of the IID list in handler_query,
    // which picks a face as the address of faces plus i * sizeof(void *). Reordering, inserting or
    // removing a field breaks that lookup and every handler_of offset.
    const ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl *environment;
    const ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl *controller;
    const ICoreWebView2WebMessageReceivedEventHandlerVtbl *message;
    const ICoreWebView2NavigationStartingEventHandlerVtbl *navigation;
    const ICoreWebView2NewWindowRequestedEventHandlerVtbl *new_window;
};

// Counts Handler objects made by handler_new and not yet deleted by handler_release. TearDown
// expects zero, so each test must give back every handler reference it holds, including ones the
// double returned at Close.
std::atomic<int> g_handlers_alive{0};

// One reference-counted object behind all five faces. refs starts at 1 for the creator, and all
// faces share that count. thread is the creating thread, so callbacks can be checked against it.
struct Handler {
    // Must stay the first member: handler_of turns a face address into a Handler pointer by
    // subtracting the field's offset within Faces, which only lands on the Handler when faces is
    // at offset zero.
    Faces faces;
    // Atomic so AddRef and Release stay consistent if they arrive from threads other than the
    // test's.
    std::atomic<long> refs{1};
    DWORD thread = GetCurrentThreadId();
    int wrong_thread = 0;
    int environment_calls = 0;
    // E_PENDING means the completion has not been called yet; environment_invoke overwrites it
    // with the result it is given.
    HRESULT environment_result = E_PENDING;
    ICoreWebView2Environment *environment = nullptr; // one reference, once completed
    int controller_calls = 0;
    HRESULT controller_result = E_PENDING;
    ICoreWebView2Controller *controller = nullptr; // one reference, once completed
    std::vector<std::wstring> messages;
    // Holds the result of TryGetWebMessageAsString from the latest message, so a test can see a
    // non-string message fail (E_INVALIDARG) even though nothing is added to messages.
    HRESULT last_message_result = S_OK;
    std::vector<std::wstring> navigations;
    std::vector<std::wstring> new_windows;

    // Each as_ method returns the address of one face field. Because that field's first word is a
    // vtable pointer, the address works as a COM interface pointer of that type.
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *as_environment()
    {
        return (ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *)&faces.environment;
    }
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *as_controller()
    {
        return (ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *)&faces.controller;
    }
    ICoreWebView2WebMessageReceivedEventHandler *as_message()
    {
        return (ICoreWebView2WebMessageReceivedEventHandler *)&faces.message;
    }
    ICoreWebView2NavigationStartingEventHandler *as_navigation()
    {
        return (ICoreWebView2NavigationStartingEventHandler *)&faces.navigation;
    }
    ICoreWebView2NewWindowRequestedEventHandler *as_new_window()
    {
        return (ICoreWebView2NewWindowRequestedEventHandler *)&faces.new_window;
    }
    // Counts, rather than fails on, callbacks that arrive on a thread other than the one that
    // created the handler; tests later expect wrong_thread to be zero.
    void note_thread()
    {
        if (GetCurrentThreadId() != thread)
            ++wrong_thread;
    }
};

// face points at one field of faces; subtracting that field's offset gives the address of faces,
// and so of the Handler. For example, on a 64-bit build the navigation face is at offset 24, and
// subtracting 24 gives the Handler.
template <size_t Offset> Handler *handler_of(void *face)
{
    return (Handler *)((char *)face - Offset);
}

// QueryInterface shared by every face. Whichever face is queried, it hands out the face for any of
// the five handler IIDs, or the Handler itself for IUnknown. Each success adds one to the shared
// count. A null out gives E_POINTER, and an unknown IID gives E_NOINTERFACE with *out cleared.
template <class I, size_t Offset> HRESULT WV2_CALL handler_query(I *face, REFIID riid, void **out)
{
    if (!out)
        return E_POINTER;
    Handler *h = handler_of<Offset>(face);
    const IID *ids[] = {&IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                        &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                        &IID_ICoreWebView2WebMessageReceivedEventHandler,
                        &IID_ICoreWebView2NavigationStartingEventHandler,
                        &IID_ICoreWebView2NewWindowRequestedEventHandler};
    for (size_t i = 0; i < 5; ++i)
        if (IsEqualGUID(riid, *ids[i])) {
            *out = (char *)&h->faces + i * sizeof(void *);
            ++h->refs;
            return S_OK;
        }
    // The IUnknown answer is h, the address of the first face, so every face gives the same
    // identity pointer.
    if (IsEqualGUID(riid, IID_WV2_IUnknown)) {
        *out = h;
        ++h->refs;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

template <class I, size_t Offset> ULONG WV2_CALL handler_add_ref(I *face)
{
    // Every face adds to the one shared count, so references taken through any face add up
    // together.
    return (ULONG)++handler_of<Offset>(face)->refs;
}

// Drops one reference from the shared count. On the last one it also releases the environment and
// controller references taken in the completions. That is how a test frees those two just by
// releasing the handler.
template <class I, size_t Offset> ULONG WV2_CALL handler_release(I *face)
{
    Handler *h = handler_of<Offset>(face);
    long n = --h->refs;
    if (n == 0) {
        if (h->environment)
            h->environment->lpVtbl->Release(h->environment);
        if (h->controller)
            h->controller->lpVtbl->Release(h->controller);
        delete h;
        // Decremented only when a Handler is actually deleted, matching the increment in
        // handler_new.
        --g_handlers_alive;
    }
    return (ULONG)n;
}

// Completion for environment creation. It counts calls and records the result. It keeps its own
// AddRef'd environment only when the result succeeded and the pointer is non-null, so a failed
// completion leaves environment null. It always returns S_OK to the caller.
HRESULT WV2_CALL
environment_invoke(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *face, HRESULT result,
                   ICoreWebView2Environment *environment)
{
    Handler *h = handler_of<offsetof(Faces, environment)>(face);
    h->note_thread();
    ++h->environment_calls;
    h->environment_result = result;
    // On failure the environment argument is ignored even if non-null, so no reference is taken
    // that handler_release would later release.
    if (SUCCEEDED(result) && environment) {
        environment->lpVtbl->AddRef(environment);
        h->environment = environment;
    }
    return S_OK;
}

// Same pattern as environment_invoke. The AddRef'd controller is held until handler_release, or
// until a test takes it out of the handler.
HRESULT WV2_CALL controller_invoke(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *face,
                                   HRESULT result, ICoreWebView2Controller *controller)
{
    Handler *h = handler_of<offsetof(Faces, controller)>(face);
    h->note_thread();
    ++h->controller_calls;
    h->controller_result = result;
    if (SUCCEEDED(result) && controller) {
        controller->lpVtbl->AddRef(controller);
        h->controller = controller;
    }
    return S_OK;
}

// The sender argument is not used. A failing TryGetWebMessageAsString is stored in
// last_message_result and returned, so the double's injection reports that result. On success the
// text is copied into messages and its CoTaskMem buffer freed.
HRESULT WV2_CALL message_invoke(ICoreWebView2WebMessageReceivedEventHandler *face, ICoreWebView2 *,
                                ICoreWebView2WebMessageReceivedEventArgs *args)
{
    Handler *h = handler_of<offsetof(Faces, message)>(face);
    h->note_thread();
    LPWSTR text = nullptr;
    HRESULT hr = args->lpVtbl->TryGetWebMessageAsString(args, &text);
    h->last_message_result = hr;
    if (FAILED(hr))
        return hr;
    // The wstring copies the text before the buffer is freed on the next line.
    h->messages.push_back(text);
    CoTaskMemFree(text);
    return S_OK;
}

HRESULT WV2_CALL navigation_invoke(ICoreWebView2NavigationStartingEventHandler *face,
                                   ICoreWebView2 *, ICoreWebView2NavigationStartingEventArgs *args)
{
    Handler *h = handler_of<offsetof(Faces, navigation)>(face);
    h->note_thread();
    LPWSTR uri = nullptr;
    HRESULT hr = args->lpVtbl->get_Uri(args, &uri);
    if (FAILED(hr))
        return hr;
    h->navigations.push_back(uri);
    // wcsncmp stops at the terminator, so a URI shorter than five characters also counts as not
    // "file:" and is cancelled.
    if (wcsncmp(uri, L"file:", 5) != 0)
        args->lpVtbl->put_Cancel(args, TRUE);
    CoTaskMemFree(uri);
    return S_OK;
}

// Mirrors navigation_invoke, but marks a non-"file:" request as handled instead of cancelling it.
// That is the value the tests read back from inject_new_window.
HRESULT WV2_CALL new_window_invoke(ICoreWebView2NewWindowRequestedEventHandler *face,
                                   ICoreWebView2 *, ICoreWebView2NewWindowRequestedEventArgs *args)
{
    Handler *h = handler_of<offsetof(Faces, new_window)>(face);
    h->note_thread();
    LPWSTR uri = nullptr;
    HRESULT hr = args->lpVtbl->get_Uri(args, &uri);
    if (FAILED(hr))
        return hr;
    h->new_windows.push_back(uri);
    if (wcsncmp(uri, L"file:", 5) != 0)
        args->lpVtbl->put_Handled(args, TRUE);
    CoTaskMemFree(uri);
    return S_OK;
}

// Builds one const vtable per handler interface. The three IUnknown entries are the shared
// templates, bound to that face's offset in Faces; the last entry is its Invoke. The order must
// match the Vtbl layout declared in webview2_abi.h.
#define FACE_TABLE(Type, field, invoke)                                                            \
    const Type##Vtbl field##_table = {handler_query<Type, offsetof(Faces, field)>,                 \
                                      handler_add_ref<Type, offsetof(Faces, field)>,               \
                                      handler_release<Type, offsetof(Faces, field)>, invoke}
FACE_TABLE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, environment,
           environment_invoke);
FACE_TABLE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, controller,
           controller_invoke);
FACE_TABLE(ICoreWebView2WebMessageReceivedEventHandler, message, message_invoke);
FACE_TABLE(ICoreWebView2NavigationStartingEventHandler, navigation, navigation_invoke);
FACE_TABLE(ICoreWebView2NewWindowRequestedEventHandler, new_window, new_window_invoke);
#undef FACE_TABLE

// Points each face at its table. refs is already 1 from its initializer, and the live count goes
// up here and back down in handler_release.
Handler *handler_new()
{
    Handler *h = new Handler;
    h->faces = {&environment_table, &controller_table, &message_table, &navigation_table,
                &new_window_table};
    ++g_handlers_alive;
    return h;
}

// The environment options, like the editor's WV2EnvironmentOptions (strings only as needed here).
struct Options {
    // Must stay the first member: an Options pointer is cast directly to
    // ICoreWebView2EnvironmentOptions *, so its first word has to be the vtable pointer.
    const ICoreWebView2EnvironmentOptionsVtbl *table;
    std::atomic<long> refs{1};
    // These two values come back through the getters, and the bring-up test expects them in the
    // double's log line for the environment call.
    std::wstring arguments = L"--allow-file-access-from-files";
    std::wstring version = L"131.0.2903.40";
};

// Answers only for the options interface and IUnknown, both with This itself, so the object has
// one identity.
HRESULT WV2_CALL options_query(ICoreWebView2EnvironmentOptions *This, REFIID riid, void **out)
{
    if (!out)
        return E_POINTER;
    if (IsEqualGUID(riid, IID_ICoreWebView2EnvironmentOptions) ||
        IsEqualGUID(riid, IID_WV2_IUnknown)) {
        *out = This;
        ++((Options *)This)->refs;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG WV2_CALL options_add_ref(ICoreWebView2EnvironmentOptions *This)
{
    return (ULONG)++((Options *)This)->refs;
}

ULONG WV2_CALL options_release(ICoreWebView2EnvironmentOptions *This)
{
    long n = --((Options *)This)->refs;
    if (n == 0)
        delete (Options *)This;
    return (ULONG)n;
}

// The buffer comes from CoTaskMemAlloc, so the receiver frees it with CoTaskMemFree. It copies
// size + 1 wide characters so the terminator is included; "abc", for example, gives 4 wchar_t,
// which is 8 bytes. A failed allocation gives E_OUTOFMEMORY.
HRESULT copy_string(const std::wstring &s, LPWSTR *out)
{
    if (!out)
        return E_POINTER;
    *out = (LPWSTR)CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t));
    if (!*out)
        return E_OUTOFMEMORY;
    memcpy(*out, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    return S_OK;
}

HRESULT WV2_CALL options_get_arguments(ICoreWebView2EnvironmentOptions *This, LPWSTR *out)
{
    return copy_string(((Options *)This)->arguments, out);
}

// Returns S_OK with a null string, which the double logs as "null", as with language in the
// bring-up test.
HRESULT WV2_CALL options_get_null(ICoreWebView2EnvironmentOptions *, LPWSTR *out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return S_OK;
}

HRESULT WV2_CALL options_get_version(ICoreWebView2EnvironmentOptions *This, LPWSTR *out)
{
    return copy_string(((Options *)This)->version, out);
}

// Shared by every put slot in the table; the double is only expected to read these options.
HRESULT WV2_CALL options_put_string(ICoreWebView2EnvironmentOptions *, LPCWSTR)
{
    return E_NOTIMPL;
}

// Always reports FALSE; the double logs this as sso=0.
HRESULT WV2_CALL options_get_sso(ICoreWebView2EnvironmentOptions *, BOOL *out)
{
    if (!out)
        return E_POINTER;
    *out = FALSE;
    return S_OK;
}

HRESULT WV2_CALL options_put_sso(ICoreWebView2EnvironmentOptions *, BOOL)
{
    return E_NOTIMPL;
}

// Slot order follows ICoreWebView2EnvironmentOptionsVtbl. After the IUnknown trio, the fourth slot
// returns arguments, the sixth returns null and the eighth returns version. Every put slot gives
// E_NOTIMPL, and the last two handle the BOOL.
const ICoreWebView2EnvironmentOptionsVtbl options_table = {
    options_query,      options_add_ref,  options_release,    options_get_arguments,
    options_put_string, options_get_null, options_put_string, options_get_version,
    options_put_string, options_get_sso,  options_put_sso};

// Hands out the creator's reference (refs 1); create and the bring-up test release it right after
// the environment call.
ICoreWebView2EnvironmentOptions *options_new()
{
    Options *o = new Options;
    o->table = &options_table;
    return (ICoreWebView2EnvironmentOptions *)o;
}

// ---- Helpers ------------------------------------------------------------------------------------

// Runs this thread's message loop, the way the editor's UI thread does, until done() or timeout.
template <class F> bool pump_until(F done, DWORD timeout_ms = 2000)
{
    DWORD start = GetTickCount();
    while (!done()) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done())
            break;
        // Unsigned DWORD subtraction keeps the elapsed time right even if GetTickCount wraps
        // during the wait.
        if (GetTickCount() - start > timeout_ms)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void pump_briefly()
{
    // The condition is never true, so this just runs the loop for about 50 ms and ignores the
    // false result. That gives queued deliveries and releases a chance to run.
    pump_until([] { return false; }, 50);
}

// Folder of the test executable, used to find the double's DLL beside it. If the path has no
// separator, npos keeps the whole path.
std::wstring module_folder()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

// Joins every log line of the double, one per text line, for use as a failure message. Each line
// is read into a 1024-byte buffer.
std::string log_text(const Wv2Double &api)
{
    std::string all;
    char line[1024];
    for (int i = 0; i < api.log_count(); ++i) {
        api.log_line(i, line, sizeof line);
        all += line;
        all += '\n';
    }
    return all;
}

// What a bring-up gives: the references the test holds.
struct WebViewSet {
    // The handler's reference belongs to the test. Its own environment and controller references
    // go when that reference is released.
    Handler *handler = nullptr; // the test's reference
    // A reference of its own, AddRef'd in create, apart from the one the handler keeps.
    ICoreWebView2Controller *controller = nullptr;
    ICoreWebView2 *webview = nullptr;
    ICoreWebView2Settings *settings = nullptr;
};

// Shared fixture. The DLL, its export and the double's API are bound once per suite. Each test
// then gets a fresh single-threaded apartment, reset bookkeeping and a parent window. TearDown
// checks that nothing the test created is still alive or referenced.
class DoubleTest : public ::testing::Test {
  protected:
    static HMODULE module;
    static CreateCoreWebView2EnvironmentWithOptionsFn create_environment;
    static Wv2Double api;
    HWND window = nullptr;

    static void SetUpTestSuite()
    {
        // Loaded from the executable's folder, so the double, not an installed runtime, answers.
        module = LoadLibraryW((module_folder() + L"\\WebView2Loader.dll").c_str());
        ASSERT_NE(module, nullptr);
        create_environment = (CreateCoreWebView2EnvironmentWithOptionsFn)(void *)GetProcAddress(
            module, WV2_LOADER_EXPORT_NAME);
        ASSERT_NE(create_environment, nullptr);
        // The very instance a loader of the same DLL would reach.
        ASSERT_TRUE(wv2d_bind(&api));
    }

    // The apartment must be single-threaded, because the double refuses other threads' apartments
    // (see EnvironmentNeedsASingleThreadedApartment). api.reset runs before each test so counts,
    // logs and failure switches start from the double's reset state.
    void SetUp() override
    {
        ASSERT_TRUE(module && create_environment);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        api.reset();
        // A plain STATIC window is enough as the parent the controller records (see
        // parent_window).
        window = CreateWindowExW(0, L"STATIC", L"editor", WS_OVERLAPPEDWINDOW, 0, 0, 800, 400,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override
    {
        // Lets late deliveries queued on this thread run before the window and apartment go, so
        // they cannot be counted as leaks or reach a destroyed window.
        pump_briefly();
        DestroyWindow(window);
        CoUninitialize();
        // The full log is printed on failure to show which object was left alive.
        EXPECT_EQ(api.live_objects(), 0) << log_text(api);
        EXPECT_EQ(api.outstanding_references(), 0);
        EXPECT_EQ(api.held_references(), 0);
        EXPECT_EQ(g_handlers_alive.load(), 0);
    }

    // Environment and controller, through the message loop.
    void create(WebViewSet &set)
    {
        set.handler = handler_new();
        ICoreWebView2EnvironmentOptions *options = options_new();
        ASSERT_EQ(create_environment(nullptr, nullptr, options, set.handler->as_environment()),
                  S_OK);
        // Released right after the call; the test keeps no reference to the options.
        options->lpVtbl->Release(options);
        ASSERT_TRUE(pump_until([&] { return set.handler->environment_calls == 1; }));
        ASSERT_EQ(set.handler->environment_result, S_OK);
        ICoreWebView2Environment *env = set.handler->environment;
        ASSERT_EQ(
            env->lpVtbl->CreateCoreWebView2Controller(env, window, set.handler->as_controller()),
            S_OK);
        ASSERT_TRUE(pump_until([&] { return set.handler->controller_calls == 1; }));
        ASSERT_EQ(set.handler->controller_result, S_OK);
        set.controller = set.handler->controller;
        // Separate from the handler's own controller reference, so close_and_release and the
        // handler each release exactly one.
        set.controller->lpVtbl->AddRef(set.controller);
        ICoreWebView2Controller *c = set.controller;
        // get_CoreWebView2 and get_Settings each return a reference the set owns.
        ASSERT_EQ(c->lpVtbl->get_CoreWebView2(c, &set.webview), S_OK);
        ASSERT_EQ(set.webview->lpVtbl->get_Settings(set.webview, &set.settings), S_OK);
    }

    // Closes first, while every reference is still live, then releases settings, web view and
    // controller in that order. The handler reference goes last, and it also drops the handler's
    // environment and controller. Close gives back the references the double held for
    // registrations, so g_handlers_alive can reach zero.
    void close_and_release(WebViewSet &set)
    {
        if (set.controller) {
            EXPECT_EQ(set.controller->lpVtbl->Close(set.controller), S_OK);
        }
        if (set.settings)
            set.settings->lpVtbl->Release(set.settings);
        if (set.webview)
            set.webview->lpVtbl->Release(set.webview);
        if (set.controller)
            set.controller->lpVtbl->Release(set.controller);
        Handler *h = set.handler;
        // Cleared before the handler is released, so set never points at a deleted Handler.
        set = WebViewSet();
        if (h)
            h->as_environment()->lpVtbl->Release(h->as_environment());
    }
};

// Static members shared by the whole suite, filled once in SetUpTestSuite.
HMODULE DoubleTest::module = nullptr;
CreateCoreWebView2EnvironmentWithOptionsFn DoubleTest::create_environment = nullptr;
Wv2Double DoubleTest::api;

// ---- Tests --------------------------------------------------------------------------------------

TEST(WebView2Abi, IidBytesMatchTheFactsSheet)
{
    const unsigned char environment[16] = {0x5E, 0x75, 0x6D, 0xB9, 0x19, 0x03, 0x92, 0x4E,
                                           0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC};
    const unsigned char controller4[16] = {0xD5, 0x18, 0xD4, 0x97, 0x26, 0xA4, 0x49, 0x4E,
                                           0xA1, 0x51, 0xE1, 0xA1, 0x0F, 0x32, 0x7D, 0x9E};
    const unsigned char settings6[16] = {0xCD, 0x3A, 0xCB, 0x11, 0xC8, 0x9B, 0xB8, 0x43,
                                         0x83, 0xBF, 0xF4, 0x07, 0x53, 0x71, 0x4F, 0x87};
    const unsigned char new_window_args[16] = {0x1C, 0xB1, 0xAC, 0x34, 0x37, 0xFC, 0x18, 0x44,
                                               0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9};
    const unsigned char unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    // Compares each IID's raw 16-byte layout from webview2_abi.h with the expected bytes, so a
    // mistyped GUID fails here rather than as an E_NOINTERFACE deep inside a test.
    EXPECT_EQ(memcmp(&IID_ICoreWebView2Environment, environment, 16), 0);
    EXPECT_EQ(memcmp(&IID_ICoreWebView2Controller4, controller4, 16), 0);
    EXPECT_EQ(memcmp(&IID_ICoreWebView2Settings6, settings6, 16), 0);
    EXPECT_EQ(memcmp(&IID_ICoreWebView2NewWindowRequestedEventArgs, new_window_args, 16), 0);
    EXPECT_EQ(memcmp(&IID_WV2_IUnknown, unknown, 16), 0);
}

TEST_F(DoubleTest, BringUpNavigateMessageAndTearDown)
{
    Handler *h = handler_new();
    ICoreWebView2EnvironmentOptions *options = options_new();
    ASSERT_EQ(create_environment(nullptr, L"C:\\nowhere\\udf", options, h->as_environment()), S_OK);
    options->lpVtbl->Release(options);
    // Like the runtime: nothing completes before this thread's message loop runs.
    Sleep(20);
    EXPECT_EQ(h->environment_calls, 0);
    // While the completion is pending, the double holds one handler reference.
    EXPECT_EQ(api.held_references(), 1);
    // log_find gives a non-negative index when the line is found. The line shows that the null
    // browser folder, the user data folder and the option getters all reached the double.
    EXPECT_GE(api.log_find("CreateCoreWebView2EnvironmentWithOptions(browserFolder=null, "
                           "userDataFolder=C:\\nowhere\\udf, additionalArgs=--allow-file-access-"
                           "from-files, language=null, targetVersion=131.0.2903.40, sso=0)",
                           0),
              0)
        << log_text(api);
    ASSERT_TRUE(pump_until([&] { return h->environment_calls == 1; }));
    ASSERT_EQ(h->environment_result, S_OK);

    ICoreWebView2Environment *env = h->environment;
    ASSERT_EQ(env->lpVtbl->CreateCoreWebView2Controller(env, window, h->as_controller()), S_OK);
    // Controller creation is asynchronous too: nothing has arrived before the loop runs.
    EXPECT_EQ(h->controller_calls, 0);
    ASSERT_TRUE(pump_until([&] { return h->controller_calls == 1; }));
    ASSERT_EQ(h->controller_result, S_OK);
    ICoreWebView2Controller *c = h->controller;
    EXPECT_EQ(api.parent_window(), window);

    // Configure as the editor does.
    ICoreWebView2 *w = nullptr;
    ICoreWebView2Settings *s = nullptr;
    ASSERT_EQ(c->lpVtbl->get_CoreWebView2(c, &w), S_OK);
    ASSERT_EQ(w->lpVtbl->get_Settings(w, &s), S_OK);
    EXPECT_EQ(s->lpVtbl->put_AreDevToolsEnabled(s, FALSE), S_OK);
    EXPECT_EQ(s->lpVtbl->put_IsScriptEnabled(s, TRUE), S_OK);
    EXPECT_EQ(s->lpVtbl->put_AreHostObjectsAllowed(s, TRUE), S_OK);
    ICoreWebView2Settings6 *s6 = nullptr;
    // Optional interfaces are queried and released at once, as the editor does; the double logs
    // the query (checked below).
    ASSERT_EQ(s->lpVtbl->QueryInterface(s, IID_ICoreWebView2Settings6, (void **)&s6), S_OK);
    EXPECT_EQ(s6->lpVtbl->put_IsSwipeNavigationEnabled(s6, FALSE), S_OK);
    EXPECT_EQ(s6->lpVtbl->put_IsPasswordAutosaveEnabled(s6, FALSE), S_OK);
    s6->lpVtbl->Release(s6);
    ICoreWebView2Controller4 *c4 = nullptr;
    ASSERT_EQ(c->lpVtbl->QueryInterface(c, IID_ICoreWebView2Controller4, (void **)&c4), S_OK);
    EXPECT_EQ(c4->lpVtbl->put_AllowExternalDrop(c4, FALSE), S_OK);
    c4->lpVtbl->Release(c4);
    EXPECT_EQ(c->lpVtbl->put_Bounds(c, RECT{0, 0, 800, 400}), S_OK);
    EXPECT_EQ(c->lpVtbl->put_IsVisible(c, TRUE), S_OK);
    EXPECT_EQ(c->lpVtbl->MoveFocus(c, COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC), S_OK);

    EventRegistrationToken message_token, navigation_token, window_token;
    ASSERT_EQ(w->lpVtbl->add_WebMessageReceived(w, h->as_message(), &message_token), S_OK);
    ASSERT_EQ(w->lpVtbl->add_NavigationStarting(w, h->as_navigation(), &navigation_token), S_OK);
    ASSERT_EQ(w->lpVtbl->add_NewWindowRequested(w, h->as_new_window(), &window_token), S_OK);
    EXPECT_EQ(api.handler_count("WebMessageReceived"), 1);

    // Navigate: NavigationStarting comes later, through the loop.
    ASSERT_EQ(w->lpVtbl->Navigate(w, L"file:///Z:/page/index.html"), S_OK);
    EXPECT_TRUE(h->navigations.empty());
    // api.sync() lets the queued navigation event run, so the handler has seen it once sync
    // returns.
    ASSERT_EQ(api.sync(), S_OK);
    ASSERT_EQ(h->navigations.size(), 1u);
    wchar_t text[256];
    ASSERT_EQ(api.source(text, 256), 26);
    EXPECT_STREQ(text, L"file:///Z:/page/index.html");
    // Preset to TRUE so that the FALSE read back proves navigation() filled it in.
    BOOL cancelled = TRUE;
    ASSERT_EQ(api.navigation_count(), 1);
    api.navigation(0, text, 256, &cancelled);
    EXPECT_FALSE(cancelled);

    // Host to page, in order.
    EXPECT_EQ(w->lpVtbl->PostWebMessageAsString(w, L"s 00000000 42480000"), S_OK);
    // \x00e9 is é. posted_utf8 must turn each é into the two UTF-8 bytes C3 A9.
    EXPECT_EQ(w->lpVtbl->PostWebMessageAsString(w, L"m \x00e9t\x00e9"), S_OK);
    ASSERT_EQ(api.posted_count(), 2);
    api.posted(0, text, 256);
    EXPECT_STREQ(text, L"s 00000000 42480000");
    char narrow[64];
    api.posted_utf8(1, narrow, sizeof narrow);
    EXPECT_STREQ(narrow, "m \xc3\xa9t\xc3\xa9");
    // Each post is tagged with the serial of the view it went to, here the only, newest one.
    EXPECT_EQ(api.posted_view(1), api.view_serial());

    // Page to host: strings (an unpaired surrogate included) and a non-string.
    EXPECT_EQ(api.inject_message(L"g"), S_OK);
    // A lone high surrogate must reach the handler unchanged rather than be dropped or replaced.
    EXPECT_EQ(api.inject_message(L"m \xD800x"), S_OK);
    ASSERT_EQ(h->messages.size(), 2u);
    EXPECT_EQ(h->messages[0], L"g");
    EXPECT_EQ(h->messages[1], std::wstring(L"m \xD800x"));
    // A JSON number is not a string, so TryGetWebMessageAsString fails with E_INVALIDARG.
    // message_invoke returns that, and the injection reports it.
    EXPECT_EQ(api.inject_json(L"1.2"), E_INVALIDARG);
    EXPECT_EQ(h->last_message_result, E_INVALIDARG);

    // Navigations and new windows: the handler's decision comes back.
    EXPECT_EQ(api.inject_navigation(L"https://example.com/", &cancelled), S_OK);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(api.inject_navigation(L"file:///Z:/page/second.html", &cancelled), S_OK);
    EXPECT_FALSE(cancelled);
    BOOL handled = FALSE;
    EXPECT_EQ(api.inject_new_window(L"https://example.com/", &handled), S_OK);
    EXPECT_TRUE(handled);
    EXPECT_EQ(api.inject_new_window(L"file:///Z:/page/x.html", &handled), S_OK);
    EXPECT_FALSE(handled);

    // The double's record of it all.
    RECT bounds;
    ASSERT_TRUE(api.bounds(&bounds));
    EXPECT_EQ(bounds.right, 800);
    EXPECT_EQ(bounds.bottom, 400);
    EXPECT_EQ(api.is_visible(), 1);
    EXPECT_EQ(api.focus_count(), 1);
    EXPECT_EQ(api.setting("IsScriptEnabled"), 1);
    EXPECT_EQ(api.setting("AreDevToolsEnabled"), 0);
    EXPECT_EQ(api.setting("IsSwipeNavigationEnabled"), 0);
    EXPECT_EQ(api.setting("AllowExternalDrop"), 0);
    // Never set by the test, so it shows the double's default of 1; an unknown name gives -1.
    EXPECT_EQ(api.setting("IsStatusBarEnabled"), 1);
    EXPECT_EQ(api.setting("NoSuchThing"), -1);
    EXPECT_GE(api.log_find("Settings.put_IsScriptEnabled(1)", 0), 0);
    EXPECT_GE(api.log_find("Controller.put_Bounds(0,0,800,400)", 0), 0);
    EXPECT_GE(api.log_find("WebView.Navigate(file:///Z:/page/index.html)", 0), 0);
    EXPECT_GE(api.log_find("Settings.QueryInterface(ICoreWebView2Settings6)", 0), 0);
    // The registration must come before the first navigation in the log, the order the editor
    // relies on so it does not miss the first NavigationStarting.
    EXPECT_LT(api.log_find("WebView.add_WebMessageReceived", 0),
              api.log_find("WebView.Navigate", 0));
    EXPECT_EQ(h->wrong_thread, 0);

    // Removing a registration gives its reference back.
    long before = h->refs;
    EXPECT_EQ(w->lpVtbl->remove_NewWindowRequested(w, window_token), S_OK);
    EXPECT_EQ(h->refs, before - 1);
    EXPECT_EQ(api.handler_count("NewWindowRequested"), 0);
    // With no NewWindowRequested handler left, injection reports WV2D_E_NO_HANDLER instead of
    // succeeding silently.
    EXPECT_EQ(api.inject_new_window(L"https://example.com/", &handled), WV2D_E_NO_HANDLER);

    // Close: every handler reference goes, and the web view refuses work.
    EXPECT_EQ(c->lpVtbl->Close(c), S_OK);
    EXPECT_EQ(api.held_references(), 0);
    ICoreWebView2 *again = nullptr;
    // After Close, asking for the web view fails with ERROR_INVALID_STATE, and the double counts
    // it as one contract violation.
    EXPECT_EQ(c->lpVtbl->get_CoreWebView2(c, &again), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    EXPECT_EQ(api.contract_violations(), 1);
    EXPECT_EQ(api.inject_message(L"late"), WV2D_E_NO_VIEW);
    s->lpVtbl->Release(s);
    w->lpVtbl->Release(w);
    h->as_environment()->lpVtbl->Release(h->as_environment()); // also drops controller, env
    EXPECT_EQ(api.thread_violations(), 0);
}

TEST_F(DoubleTest, InjectionFromAnotherThreadRunsOnTheViewThread)
{
    WebViewSet set;
    create(set);
    EventRegistrationToken token;
    ASSERT_EQ(
        set.webview->lpVtbl->add_WebMessageReceived(set.webview, set.handler->as_message(), &token),
        S_OK);
    ASSERT_EQ(set.webview->lpVtbl->add_NavigationStarting(set.webview, set.handler->as_navigation(),
                                                          &token),
              S_OK);
    std::atomic<bool> done{false};
    HRESULT message_result = E_PENDING, navigation_result = E_PENDING;
    BOOL cancelled = FALSE;
    // The injecting thread hands each event to the view's thread and waits for its answer. The
    // main thread therefore has to pump until done, or the injections could not run.
    std::thread page([&] {
        message_result = api.inject_message(L"b 3 42c80000");
        navigation_result = api.inject_navigation(L"https://example.com/", &cancelled);
        done = true;
    });
    EXPECT_TRUE(pump_until([&] { return done.load(); }));
    page.join();
    EXPECT_EQ(message_result, S_OK);
    EXPECT_EQ(navigation_result, S_OK);
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(set.handler->messages.size(), 1u);
    EXPECT_EQ(set.handler->messages[0], L"b 3 42c80000");
    EXPECT_EQ(set.handler->wrong_thread, 0);
    // The view thread is the one that created the controller, which is this test thread.
    EXPECT_EQ(api.view_thread(), GetCurrentThreadId());

    // A thread that does not pump: the injection gives up after its bounded wait.
    std::thread stuck([&] { message_result = api.inject_message(L"x"); });
    stuck.join(); // this thread does not pump meanwhile
    EXPECT_EQ(message_result, WV2D_E_TIMEOUT);
    // The timed-out message is still queued; pumping delivers it, giving a second message.
    pump_briefly(); // the late delivery runs now, harmlessly
    EXPECT_EQ(set.handler->messages.size(), 2u);
    close_and_release(set);
    EXPECT_EQ(api.thread_violations(), 0);
}

TEST_F(DoubleTest, CallsFromAnotherThreadAreViolations)
{
    WebViewSet set;
    create(set);
    HRESULT hr = E_PENDING;
    // The call still succeeds and takes effect; the double only counts and logs the wrong thread.
    std::thread other([&] { hr = set.controller->lpVtbl->put_IsVisible(set.controller, FALSE); });
    other.join();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(api.thread_violations(), 1);
    EXPECT_GE(api.log_find("!! wrong thread: Controller.put_IsVisible", 0), 0);
    close_and_release(set);
}

// A thread with no COM apartment gets CO_E_NOTINITIALIZED, and a multithreaded one gets
// RPC_E_CHANGED_MODE. Both fail at the call, and the handler keeps only the test's reference.
TEST_F(DoubleTest, EnvironmentNeedsASingleThreadedApartment)
{
    Handler *h = handler_new();
    HRESULT none = E_PENDING, multi = E_PENDING;
    std::thread([&] {
        none = create_environment(nullptr, nullptr, nullptr, h->as_environment());
    }).join();
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        multi = create_environment(nullptr, nullptr, nullptr, h->as_environment());
        CoUninitialize();
    }).join();
    EXPECT_EQ(none, CO_E_NOTINITIALIZED);
    EXPECT_EQ(multi, RPC_E_CHANGED_MODE);
    EXPECT_EQ(h->refs, 1);
    h->as_environment()->lpVtbl->Release(h->as_environment());
}

TEST_F(DoubleTest, EnvironmentCallFailsAtOnce)
{
    Handler *h = handler_new();
    // A result of 0 makes the failing call return E_FAIL; a non-zero value is returned as it is,
    // as the next call shows.
    api.set_failure(WV2D_FAIL_ENVIRONMENT_CALL, 0);
    EXPECT_EQ(create_environment(nullptr, nullptr, nullptr, h->as_environment()), E_FAIL);
    api.set_failure(WV2D_FAIL_ENVIRONMENT_CALL, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(create_environment(nullptr, nullptr, nullptr, h->as_environment()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    pump_briefly();
    // A call that fails at once never queues a completion, and takes no handler reference.
    EXPECT_EQ(h->environment_calls, 0);
    EXPECT_EQ(h->refs, 1);
    h->as_environment()->lpVtbl->Release(h->as_environment());
}

TEST_F(DoubleTest, EnvironmentCompletionFails)
{
    Handler *h = handler_new();
    // The call itself succeeds; the chosen failure arrives later through the completion, with no
    // environment.
    api.set_failure(WV2D_FAIL_ENVIRONMENT_COMPLETION, E_ACCESSDENIED);
    EXPECT_EQ(create_environment(nullptr, nullptr, nullptr, h->as_environment()), S_OK);
    EXPECT_EQ(h->environment_calls, 0);
    ASSERT_TRUE(pump_until([&] { return h->environment_calls == 1; }));
    EXPECT_EQ(h->environment_result, E_ACCESSDENIED);
    EXPECT_EQ(h->environment, nullptr);
    h->as_environment()->lpVtbl->Release(h->as_environment());
}

TEST_F(DoubleTest, ControllerCallAndCompletionFail)
{
    Handler *h = handler_new();
    ASSERT_EQ(create_environment(nullptr, nullptr, nullptr, h->as_environment()), S_OK);
    ASSERT_TRUE(pump_until([&] { return h->environment_calls == 1; }));
    ICoreWebView2Environment *env = h->environment;
    // The call failure is switched on after the environment already exists, so only
    // CreateCoreWebView2Controller is hit.
    api.set_failure(WV2D_FAIL_CONTROLLER_CALL, 0);
    EXPECT_EQ(env->lpVtbl->CreateCoreWebView2Controller(env, window, h->as_controller()), E_FAIL);
    // Reset between the two cases, so the call failure no longer applies when the completion
    // failure is set.
    api.reset();
    api.set_failure(WV2D_FAIL_CONTROLLER_COMPLETION, E_ABORT);
    EXPECT_EQ(env->lpVtbl->CreateCoreWebView2Controller(env, window, h->as_controller()), S_OK);
    ASSERT_TRUE(pump_until([&] { return h->controller_calls == 1; }));
    EXPECT_EQ(h->controller_result, E_ABORT);
    EXPECT_EQ(h->controller, nullptr);
    // Releasing the handler also drops its environment reference; no controller was ever stored.
    h->as_environment()->lpVtbl->Release(h->as_environment());
}

TEST_F(DoubleTest, ScriptSwitchAndMethodFailures)
{
    // With this switch set, put_IsScriptEnabled answers S_FALSE. That lets the test check that the
    // caller copes with a non-S_OK success.
    api.set_failure(WV2D_SCRIPT_ENABLED_RESULT, 0);
    // fail_method makes the named call return the given HRESULT without taking effect.
    api.fail_method("Settings.put_AreHostObjectsAllowed", E_FAIL);
    WebViewSet set;
    create(set);
    ICoreWebView2Settings *s = set.settings;
    EXPECT_EQ(s->lpVtbl->put_IsScriptEnabled(s, TRUE), S_FALSE);
    EXPECT_EQ(s->lpVtbl->put_AreHostObjectsAllowed(s, TRUE), E_FAIL);
    EXPECT_EQ(api.setting("AreHostObjectsAllowed"), 1); // unchanged default: the call did nothing
    close_and_release(set);
}

TEST_F(DoubleTest, OptionalInterfacesCanBeMissing)
{
    api.set_failure(WV2D_NO_CONTROLLER4, 0);
    api.set_failure(WV2D_NO_SETTINGS3, 0);
    api.set_failure(WV2D_NO_SETTINGS4, 0);
    api.set_failure(WV2D_NO_SETTINGS5, 0);
    api.set_failure(WV2D_NO_SETTINGS6, 0);
    WebViewSet set;
    create(set);
    // out is preset to a non-null value so the test proves a failed QueryInterface writes null.
    void *out = &out;
    EXPECT_EQ(
        set.controller->lpVtbl->QueryInterface(set.controller, IID_ICoreWebView2Controller4, &out),
        E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    const IID *missing[] = {&IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                            &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6};
    for (const IID *iid : missing) {
        out = &out;
        EXPECT_EQ(set.settings->lpVtbl->QueryInterface(set.settings, *iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    // Interfaces not switched off stay available: Settings2 and Controller3 still answer.
    ICoreWebView2Settings2 *s2 = nullptr;
    EXPECT_EQ(set.settings->lpVtbl->QueryInterface(set.settings, IID_ICoreWebView2Settings2,
                                                   (void **)&s2),
              S_OK);
    if (s2)
        s2->lpVtbl->Release(s2);
    ICoreWebView2Controller3 *c3 = nullptr;
    EXPECT_EQ(set.controller->lpVtbl->QueryInterface(set.controller, IID_ICoreWebView2Controller3,
                                                     (void **)&c3),
              S_OK);
    if (c3)
        c3->lpVtbl->Release(c3);
    close_and_release(set);
}

TEST_F(DoubleTest, LastReleaseWithoutCloseClosesAndDropsHandlers)
{
    WebViewSet set;
    create(set);
    EventRegistrationToken token;
    set.webview->lpVtbl->add_WebMessageReceived(set.webview, set.handler->as_message(), &token);
    set.webview->lpVtbl->add_NavigationStarting(set.webview, set.handler->as_navigation(), &token);
    // One handler reference per event registration.
    EXPECT_EQ(api.held_references(), 2);
    set.settings->lpVtbl->Release(set.settings);
    set.webview->lpVtbl->Release(set.webview);
    set.controller->lpVtbl->Release(set.controller);
    set.settings = nullptr;
    set.webview = nullptr;
    set.controller = nullptr;
    // The handler's controller reference is now the last one. It is taken out of the handler first
    // so handler_release does not release it a second time.
    ICoreWebView2Controller *held = set.handler->controller;
    set.handler->controller = nullptr;
    held->lpVtbl->Release(held); // the last reference: an implicit Close
    EXPECT_EQ(api.held_references(), 0);
    EXPECT_GE(api.log_find("Controller.<Close on the last Release>", 0), 0);
    // Only the handler is left in set, so this just releases it.
    close_and_release(set);
}

TEST_F(DoubleTest, UseAfterReleaseIsReportedNotFatal)
{
    WebViewSet set;
    create(set);
    ICoreWebView2Settings *s = set.settings;
    set.settings = nullptr;
    s->lpVtbl->Release(s); // the web view keeps its own
    close_and_release(set);
    ASSERT_EQ(api.live_objects(), 0);
    // Once every object is gone, a call through the stale pointer is reported, not fatal. It
    // answers E_UNEXPECTED, the extra Release returns 0, and the call and the Release count as two
    // violations.
    EXPECT_EQ(s->lpVtbl->put_IsScriptEnabled(s, TRUE), E_UNEXPECTED);
    EXPECT_EQ(s->lpVtbl->Release(s), 0u);
    EXPECT_EQ(api.contract_violations(), 2);
}

TEST_F(DoubleTest, UserDataFolderIsCreatedAndAFileInTheWayFails)
{
    wchar_t temp[MAX_PATH], file[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    // GetTempFileNameW creates an empty file with a unique name. Appending ".udf" gives a folder
    // path that does not exist yet, while the file itself is used below as an obstacle.
    ASSERT_NE(GetTempFileNameW(temp, L"wv2", 0, file), 0u);
    std::wstring folder = std::wstring(file) + L".udf";
    Handler *h = handler_new();
    ASSERT_EQ(create_environment(nullptr, folder.c_str(), nullptr, h->as_environment()), S_OK);
    ASSERT_TRUE(pump_until([&] { return h->environment_calls == 1; }));
    EXPECT_EQ(h->environment_result, S_OK);
    // The double creates this file inside the user data folder, so its presence shows the folder
    // was made.
    DWORD attributes = GetFileAttributesW((folder + L"\\EBWebView\\Local State").c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    wchar_t given[MAX_PATH];
    // user_data_folder returns the length of the folder the double was given.
    EXPECT_EQ(api.user_data_folder(given, MAX_PATH), (int)folder.size());
    // Removed file first, then the inner folder, then the outer one, because RemoveDirectoryW only
    // removes empty folders.
    DeleteFileW((folder + L"\\EBWebView\\Local State").c_str());
    RemoveDirectoryW((folder + L"\\EBWebView").c_str());
    RemoveDirectoryW(folder.c_str());

    Handler *second = handler_new();
    // A file standing where the folder should be does not fail the call. The failure,
    // ERROR_FILE_EXISTS, comes through the completion.
    ASSERT_EQ(create_environment(nullptr, file, nullptr, second->as_environment()), S_OK);
    ASSERT_TRUE(pump_until([&] { return second->environment_calls == 1; }));
    EXPECT_EQ(second->environment_result, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    DeleteFileW(file);
    h->as_environment()->lpVtbl->Release(h->as_environment());
    second->as_environment()->lpVtbl->Release(second->as_environment());
}

TEST_F(DoubleTest, TwoViewsAreTargetedBySerial)
{
    WebViewSet first, second;
    create(first);
    create(second);
    EventRegistrationToken token;
    first.webview->lpVtbl->add_WebMessageReceived(first.webview, first.handler->as_message(),
                                                  &token);
    second.webview->lpVtbl->add_WebMessageReceived(second.webview, second.handler->as_message(),
                                                   &token);
    // view_serial is the serial of the newest open view, which injection targets by default;
    // select_view(newest - 1) aims at the first view instead.
    int newest = api.view_serial();
    EXPECT_EQ(api.inject_message(L"to newest"), S_OK);
    api.select_view(newest - 1);
    EXPECT_EQ(api.inject_message(L"to first"), S_OK);
    EXPECT_EQ(first.handler->messages.size(), 1u);
    EXPECT_EQ(second.handler->messages.size(), 1u);
    // 0 returns targeting to the default, the newest open view, before the views are closed.
    api.select_view(0);
    close_and_release(second);
    EXPECT_EQ(api.view_serial(), newest - 1); // the newest open one now
    close_and_release(first);
    // 0 once no view is open.
    EXPECT_EQ(api.view_serial(), 0);
}

// ---- Bridge mode --------------------------------------------------------------------------------

// The driver's end of the bridge: a loopback listener and the one connection it accepts.
struct Driver {
    SOCKET listener = INVALID_SOCKET;
    SOCKET peer = INVALID_SOCKET;
    // Bytes received so far. A frame is removed only when it has fully arrived, so a partial frame
    // stays here.
    std::string input;
};

// A frame on the wire is "kind length\ntext", where length is the decimal byte count of text.
struct Frame {
    std::string kind, text;
};

// Listens on a free loopback port; the port, or 0.
int driver_listen(Driver *d)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 0;
    d->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (bind(d->listener, (sockaddr *)&address, sizeof address) != 0 ||
        listen(d->listener, 1) != 0 || getsockname(d->listener, (sockaddr *)&address, &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Whether s can be read without blocking.
bool readable(SOCKET s)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval none = {0, 0};
    return select(0, &set, nullptr, nullptr, &none) == 1;
}

// Takes what has arrived; true when the input holds a whole frame.
bool driver_poll(Driver *d)
{
    if (d->peer == INVALID_SOCKET && readable(d->listener))
        d->peer = accept(d->listener, nullptr, nullptr);
    char chunk[4096];
    while (d->peer != INVALID_SOCKET && readable(d->peer)) {
        int n = recv(d->peer, chunk, sizeof chunk, 0);
        // 0 means the peer closed and a negative value an error; either way, reading stops.
        if (n <= 0)
            break;
        d->input.append(chunk, n);
    }
    size_t newline = d->input.find('\n');
    // The length is read from just after the first space, so the header's space must come before
    // its newline.
    return newline != std::string::npos &&
           d->input.size() >=
               newline + 1 + strtoul(d->input.c_str() + d->input.find(' ') + 1, nullptr, 10);
}

// The next frame, pumping this (the view's) thread meanwhile; kind "none" when none came.
Frame driver_next(Driver *d)
{
    if (!pump_until([&] { return driver_poll(d); }))
        return {"none", ""};
    size_t newline = d->input.find('\n'), space = d->input.find(' ');
    size_t length = strtoul(d->input.c_str() + space + 1, nullptr, 10);
    Frame frame = {d->input.substr(0, space), d->input.substr(newline + 1, length)};
    d->input.erase(0, newline + 1 + length);
    return frame;
}

void driver_send(Driver *d, const std::string &kind, const std::string &text)
{
    // The length counts bytes of text, so UTF-8 text with multibyte characters gets its byte
    // length, not its character count.
    std::string frame = kind + " " + std::to_string(text.size()) + "\n" + text;
    send(d->peer, frame.data(), (int)frame.size(), 0);
}

// Lets gtest print a Frame when an EXPECT_EQ on frames fails.
std::ostream &operator<<(std::ostream &out, const Frame &frame)
{
    return out << frame.kind << " [" << frame.text << "]";
}

bool operator==(const Frame &a, const Frame &b)
{
    return a.kind == b.kind && a.text == b.text;
}

TEST_F(DoubleTest, BridgeRelaysThePageAndPlaysTheDriversEvents)
{
    WebViewSet set;
    create(set);
    EventRegistrationToken token;
    ICoreWebView2 *w = set.webview;
    w->lpVtbl->add_WebMessageReceived(w, set.handler->as_message(), &token);
    w->lpVtbl->add_NavigationStarting(w, set.handler->as_navigation(), &token);
    w->lpVtbl->add_NewWindowRequested(w, set.handler->as_new_window(), &token);

    // Only a loopback address is dialled.
    SetEnvironmentVariableA("TORVIX_WV2_BRIDGE", "192.0.2.1:4000");
    ASSERT_EQ(w->lpVtbl->Navigate(w, L"file:///Z:/a/index.html"), S_OK);
    ASSERT_TRUE(pump_until([&] { return api.log_find("!! bridge: no connection", 0) >= 0; }));

    Driver driver;
    int port = driver_listen(&driver);
    ASSERT_NE(port, 0);
    SetEnvironmentVariableA("TORVIX_WV2_BRIDGE", ("127.0.0.1:" + std::to_string(port)).c_str());
    // A navigation the caller cancels is not shown; the page's texts go out whole, in UTF-8.
    ASSERT_EQ(w->lpVtbl->Navigate(w, L"https://example.com/"), S_OK);
    ASSERT_EQ(w->lpVtbl->Navigate(w, L"file:///Z:/b/index.html"), S_OK);
    EXPECT_EQ(driver_next(&driver), (Frame{"navigate", "file:///Z:/b/index.html"}));
    // ü and € must go out as their UTF-8 bytes (C3 BC and E2 82 AC), and the trailing newline
    // stays inside the frame's text.
    ASSERT_EQ(w->lpVtbl->PostWebMessageAsString(w, L"m kuvraV1 initNews 0000000a \u00fc\u20ac\n"),
              S_OK);
    // The JSON post sends no frame: the next two frames are the two string posts.
    ASSERT_EQ(w->lpVtbl->PostWebMessageAsJson(w, L"{}"), S_OK);
    ASSERT_EQ(w->lpVtbl->PostWebMessageAsString(w, L"s 00000000 42480000"), S_OK);
    EXPECT_EQ(driver_next(&driver),
              (Frame{"post", "m kuvraV1 initNews 0000000a \xc3\xbc\xe2\x82\xac\n"}));
    EXPECT_EQ(driver_next(&driver), (Frame{"post", "s 00000000 42480000"}));

    // The driver's frames become the web view's events on this thread, each answered.
    const struct {
        const char *kind, *text, *result;
    } cases[] = {
        {"message", "b 0 42480000", "message 0x00000000 0"},
        {"message", "m kuvraV1 syncNews - \xc3\xbc", "message 0x00000000 0"},
        {"navigation", "https://example.com/manual", "navigation 0x00000000 1"},
        {"navigation", "file:///Z:/b/other.html", "navigation 0x00000000 0"},
        {"new-window", "https://example.com/", "new-window 0x00000000 1"},
        {"bogus", "x", "bogus 0x80070057 0"},
    };
    for (const auto &c : cases) {
        driver_send(&driver, c.kind, c.text);
        EXPECT_EQ(driver_next(&driver), (Frame{"result", c.result})) << c.kind << " " << c.text;
    }
    Handler *h = set.handler;
    // Message text arrives from the driver as UTF-8 and reaches the handler converted to UTF-16.
    EXPECT_EQ(h->messages,
              (std::vector<std::wstring>{L"b 0 42480000", L"m kuvraV1 syncNews - \u00fc"}));
    EXPECT_EQ(h->new_windows, std::vector<std::wstring>{L"https://example.com/"});
    EXPECT_EQ(h->wrong_thread, 0);

    // When the driver goes, the bridge lets go; the next page connects afresh.
    closesocket(driver.peer);
    closesocket(driver.listener);
    EXPECT_TRUE(pump_until([&] { return api.log_find("Bridge.<connection ended>", 0) >= 0; }));
    // Cleared so later tests do not try to dial the bridge.
    SetEnvironmentVariableA("TORVIX_WV2_BRIDGE", nullptr);
    WSACleanup();
    close_and_release(set);
    EXPECT_EQ(api.thread_violations(), 0);
    EXPECT_EQ(api.contract_violations(), 0);
}

} // namespace
