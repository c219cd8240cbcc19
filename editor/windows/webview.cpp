// The web view's start-up on the editor UI thread: the loader library, the user data folder, the
// two COM objects WebView2 needs from us (environment options and one handler for every
// completion and event), the settings, the page, and the tear-down.
#include "editor/windows/webview.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <objbase.h>
#include <shellapi.h>

#include "editor/windows/links.h"
#include "editor/windows/protocol.h"

// The options object: a COM record with one interface.
struct WV2EnvironmentOptions {
    const ICoreWebView2EnvironmentOptionsVtbl *table;
    LPWSTR additional_arguments; // COM task memory, or null
    LPWSTR language;
    LPWSTR target_version;
    BOOL allow_single_sign_on;
    volatile LONG count;
};

// The handler object: one record behind five interfaces; each face finds the record at a fixed
// distance, and all share one count.
struct WV2Handler {
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler environment_completed;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler controller_completed;
    ICoreWebView2WebMessageReceivedEventHandler message_received;
    ICoreWebView2NavigationStartingEventHandler navigation_starting;
    ICoreWebView2NewWindowRequestedEventHandler new_window_requested;
    volatile LONG count;
    EditorHost *editor;
    LPWSTR page_url; // COM task memory, or null when the copy failed
    char buffer[PAGE_RECEIVE_BUFFER];
};

namespace {

// [any thread] A copy in COM task memory (null for null, or when memory runs out).
LPWSTR webview_task_copy(LPCWSTR text)
{
    if (text == nullptr) {
        return nullptr;
    }
    size_t size = (wcslen(text) + 1) * sizeof(wchar_t);
    LPWSTR copy = (LPWSTR)CoTaskMemAlloc(size);
    if (copy != nullptr) {
        memcpy(copy, text, size);
    }
    return copy;
}

// ---- WV2EnvironmentOptions ---------------------------------------------------------------------------

// [any thread]
WV2EnvironmentOptions *options_of(ICoreWebView2EnvironmentOptions *face)
{
    return (WV2EnvironmentOptions *)face;
}

// [any thread]
HRESULT WV2_CALL options_query_interface(ICoreWebView2EnvironmentOptions *face, REFIID iid,
                                         void **object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions) || IsEqualIID(iid, IID_WV2_IUnknown)) {
        *object = face;
        InterlockedIncrement(&options_of(face)->count);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// [any thread]
ULONG WV2_CALL options_add_ref(ICoreWebView2EnvironmentOptions *face)
{
    return (ULONG)InterlockedIncrement(&options_of(face)->count);
}

// [any thread]
ULONG WV2_CALL options_release(ICoreWebView2EnvironmentOptions *face)
{
    WV2EnvironmentOptions *options = options_of(face);
    LONG count = InterlockedDecrement(&options->count);
    if (count > 0) {
        return (ULONG)count;
    }
    CoTaskMemFree(options->additional_arguments);
    CoTaskMemFree(options->language);
    CoTaskMemFree(options->target_version);
    free(options);
    return 0;
}

// [any thread]
HRESULT options_get_string(LPCWSTR field, LPWSTR *value)
{
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = webview_task_copy(field);
    return field != nullptr && *value == nullptr ? E_OUTOFMEMORY : S_OK;
}

// [any thread] The old copy goes in any case; a failed new copy leaves the string unset.
HRESULT options_put_string(LPWSTR *field, LPCWSTR value)
{
    CoTaskMemFree(*field);
    *field = webview_task_copy(value);
    if (value != nullptr && *field == nullptr) {
        DWORD error = GetLastError();
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_OUTOFMEMORY;
    }
    return S_OK;
}

// [any thread]
HRESULT WV2_CALL options_get_arguments(ICoreWebView2EnvironmentOptions *face, LPWSTR *value)
{
    return options_get_string(options_of(face)->additional_arguments, value);
}

// [any thread]
HRESULT WV2_CALL options_put_arguments(ICoreWebView2EnvironmentOptions *face, LPCWSTR value)
{
    return options_put_string(&options_of(face)->additional_arguments, value);
}

// [any thread]
HRESULT WV2_CALL options_get_language(ICoreWebView2EnvironmentOptions *face, LPWSTR *value)
{
    return options_get_string(options_of(face)->language, value);
}

// [any thread]
HRESULT WV2_CALL options_put_language(ICoreWebView2EnvironmentOptions *face, LPCWSTR value)
{
    return options_put_string(&options_of(face)->language, value);
}

// [any thread]
HRESULT WV2_CALL options_get_version(ICoreWebView2EnvironmentOptions *face, LPWSTR *value)
{
    return options_get_string(options_of(face)->target_version, value);
}

// [any thread]
HRESULT WV2_CALL options_put_version(ICoreWebView2EnvironmentOptions *face, LPCWSTR value)
{
    return options_put_string(&options_of(face)->target_version, value);
}

// [any thread]
HRESULT WV2_CALL options_get_single_sign_on(ICoreWebView2EnvironmentOptions *face, BOOL *allow)
{
    if (allow == nullptr) {
        return E_POINTER;
    }
    *allow = options_of(face)->allow_single_sign_on;
    return S_OK;
}

// [any thread]
HRESULT WV2_CALL options_put_single_sign_on(ICoreWebView2EnvironmentOptions *face, BOOL allow)
{
    options_of(face)->allow_single_sign_on = allow;
    return S_OK;
}

const ICoreWebView2EnvironmentOptionsVtbl options_table = {
    options_query_interface,
    options_add_ref,
    options_release,
    options_get_arguments,
    options_put_arguments,
    options_get_language,
    options_put_language,
    options_get_version,
    options_put_version,
    options_get_single_sign_on,
    options_put_single_sign_on,
};

// [editor UI thread] One reference, owned by the caller; null when memory runs out.
WV2EnvironmentOptions *options_new()
{
    WV2EnvironmentOptions *options =
        (WV2EnvironmentOptions *)calloc(1, sizeof(WV2EnvironmentOptions));
    if (options == nullptr) {
        return nullptr;
    }
    options->table = &options_table;
    options->count = 1;
    options->target_version = webview_task_copy(WEBVIEW_TARGET_VERSION);
    return options;
}

// ---- WV2Handler: the faces and their shared count ------------------------------------------------------

// [any thread] The record behind any of its five faces.
WV2Handler *handler_of(void *face, size_t offset)
{
    return (WV2Handler *)((char *)face - offset);
}

#define WV2_HANDLER_OF(face, field) handler_of((void *)(face), offsetof(WV2Handler, field))

// [any thread]
HRESULT handler_query(WV2Handler *handler, REFIID iid, void **object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    void *face = nullptr;
    if (IsEqualIID(iid, IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler) ||
        IsEqualIID(iid, IID_WV2_IUnknown)) {
        face = &handler->environment_completed;
    } else if (IsEqualIID(iid, IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)) {
        face = &handler->controller_completed;
    } else if (IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventHandler)) {
        face = &handler->message_received;
    } else if (IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventHandler)) {
        face = &handler->navigation_starting;
    } else if (IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventHandler)) {
        face = &handler->new_window_requested;
    }
    *object = face;
    if (face == nullptr) {
        return E_NOINTERFACE;
    }
    InterlockedIncrement(&handler->count);
    return S_OK;
}

// [any thread]
ULONG handler_add_ref(WV2Handler *handler)
{
    return (ULONG)InterlockedIncrement(&handler->count);
}

// [any thread]
ULONG handler_release(WV2Handler *handler)
{
    LONG count = InterlockedDecrement(&handler->count);
    if (count > 0) {
        return (ULONG)count;
    }
    CoTaskMemFree(handler->page_url);
    free(handler);
    return 0;
}

// The three IUnknown slots of one face, forwarding to the record.
#define WV2_HANDLER_UNKNOWN(prefix, Interface, field)                                              \
    HRESULT WV2_CALL prefix##_query_interface(Interface *face, REFIID iid, void **object)          \
    {                                                                                              \
        return handler_query(WV2_HANDLER_OF(face, field), iid, object);                            \
    }                                                                                              \
    ULONG WV2_CALL prefix##_add_ref(Interface *face)                                               \
    {                                                                                              \
        return handler_add_ref(WV2_HANDLER_OF(face, field));                                       \
    }                                                                                              \
    ULONG WV2_CALL prefix##_release(Interface *face)                                               \
    {                                                                                              \
        return handler_release(WV2_HANDLER_OF(face, field));                                       \
    }

// [any thread] IUnknown of each face.
WV2_HANDLER_UNKNOWN(environment, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                    environment_completed)
WV2_HANDLER_UNKNOWN(controller, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    controller_completed)
WV2_HANDLER_UNKNOWN(message, ICoreWebView2WebMessageReceivedEventHandler, message_received)
WV2_HANDLER_UNKNOWN(navigation, ICoreWebView2NavigationStartingEventHandler, navigation_starting)
WV2_HANDLER_UNKNOWN(new_window, ICoreWebView2NewWindowRequestedEventHandler, new_window_requested)

// ---- WV2Handler: the web view's set-up once the controller exists --------------------------------------

// [editor UI thread] The optional switches of newer runtimes; an older one simply lacks them.
void webview_configure_optional(ICoreWebView2Controller *controller,
                                ICoreWebView2Settings *settings)
{
    ICoreWebView2Settings3 *settings3 = nullptr;
    if (SUCCEEDED(settings->lpVtbl->QueryInterface(settings, IID_ICoreWebView2Settings3,
                                                   (void **)&settings3))) {
        settings3->lpVtbl->put_AreBrowserAcceleratorKeysEnabled(settings3, FALSE);
        settings3->lpVtbl->Release(settings3);
    }
    ICoreWebView2Settings4 *settings4 = nullptr;
    if (SUCCEEDED(settings->lpVtbl->QueryInterface(settings, IID_ICoreWebView2Settings4,
                                                   (void **)&settings4))) {
        settings4->lpVtbl->put_IsPasswordAutosaveEnabled(settings4, FALSE);
        settings4->lpVtbl->put_IsGeneralAutofillEnabled(settings4, FALSE);
        settings4->lpVtbl->Release(settings4);
    }
    ICoreWebView2Settings5 *settings5 = nullptr;
    if (SUCCEEDED(settings->lpVtbl->QueryInterface(settings, IID_ICoreWebView2Settings5,
                                                   (void **)&settings5))) {
        settings5->lpVtbl->put_IsPinchZoomEnabled(settings5, FALSE);
        settings5->lpVtbl->Release(settings5);
    }
    ICoreWebView2Settings6 *settings6 = nullptr;
    if (SUCCEEDED(settings->lpVtbl->QueryInterface(settings, IID_ICoreWebView2Settings6,
                                                   (void **)&settings6))) {
        settings6->lpVtbl->put_IsSwipeNavigationEnabled(settings6, FALSE);
        settings6->lpVtbl->Release(settings6);
    }
    ICoreWebView2Controller4 *controller4 = nullptr;
    if (SUCCEEDED(controller->lpVtbl->QueryInterface(controller, IID_ICoreWebView2Controller4,
                                                     (void **)&controller4))) {
        controller4->lpVtbl->put_AllowExternalDrop(controller4, FALSE);
        controller4->lpVtbl->Release(controller4);
    }
}

// [editor UI thread] The page gets scripts and the messaging bridge and nothing of a browser's
// own furniture, nor host objects, which it never uses and which would hand native objects to
// any script. 0, or -1 when scripts cannot be switched on.
int webview_configure(ICoreWebView2Controller *controller, ICoreWebView2Settings *settings)
{
    const ICoreWebView2SettingsVtbl *table = settings->lpVtbl;
    table->put_AreDefaultContextMenusEnabled(settings, FALSE);
    table->put_AreDevToolsEnabled(settings, FALSE);
    table->put_IsStatusBarEnabled(settings, FALSE);
    table->put_IsZoomControlEnabled(settings, FALSE);
    table->put_AreDefaultScriptDialogsEnabled(settings, FALSE);
    webview_configure_optional(controller, settings);
    // Anything but S_OK, S_FALSE included, means scripts may not run: the page would be dead.
    table->put_AreHostObjectsAllowed(settings, FALSE);
    return table->put_IsScriptEnabled(settings, TRUE) == S_OK ? 0 : -1;
}

// [editor UI thread] Sizes the web view, registers the handler's events and loads the page.
int webview_load(WV2Handler *handler, ICoreWebView2Controller *controller, ICoreWebView2 *webview)
{
    RECT bounds;
    if (!GetClientRect(handler->editor->window, &bounds) ||
        FAILED(controller->lpVtbl->put_Bounds(controller, bounds))) {
        return -1;
    }
    // The tokens are not kept: the handlers stay registered until the web view closes.
    EventRegistrationToken token;
    const ICoreWebView2Vtbl *table = webview->lpVtbl;
    if (FAILED(table->add_WebMessageReceived(webview, &handler->message_received, &token)) ||
        FAILED(table->add_NavigationStarting(webview, &handler->navigation_starting, &token)) ||
        FAILED(table->add_NewWindowRequested(webview, &handler->new_window_requested, &token))) {
        return -1;
    }
    if (handler->page_url == nullptr || FAILED(table->Navigate(webview, handler->page_url))) {
        return -1;
    }
    return 0;
}

// [editor UI thread] Everything from the new controller to the page; 0 or -1.
int webview_prepare(WV2Handler *handler, ICoreWebView2Controller *controller)
{
    ICoreWebView2 *webview = nullptr;
    if (FAILED(controller->lpVtbl->get_CoreWebView2(controller, &webview)) || webview == nullptr) {
        return -1;
    }
    ICoreWebView2Settings *settings = nullptr;
    int result = -1;
    if (SUCCEEDED(webview->lpVtbl->get_Settings(webview, &settings)) && settings != nullptr) {
        if (webview_configure(controller, settings) == 0) {
            result = webview_load(handler, controller, webview);
        }
        settings->lpVtbl->Release(settings);
    }
    webview->lpVtbl->Release(webview);
    return result;
}

// ---- WV2Handler: the five Invokes ----------------------------------------------------------------------

// [editor UI thread]
void webview_report(WV2Handler *handler, bool ready)
{
    PostMessageA(handler->editor->window, EDITOR_MSG_READY, ready ? 1 : 0, 0);
}

// [editor UI thread] The environment exists: ask it for the controller of the editor window.
HRESULT WV2_CALL
environment_invoke(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *face, HRESULT error,
                   ICoreWebView2Environment *environment)
{
    WV2Handler *handler = WV2_HANDLER_OF(face, environment_completed);
    if (SUCCEEDED(error)) {
        error = environment == nullptr
                    ? E_POINTER
                    : environment->lpVtbl->CreateCoreWebView2Controller(
                          environment, handler->editor->window, &handler->controller_completed);
        if (SUCCEEDED(error)) {
            return S_OK;
        }
    }
    webview_report(handler, false);
    return error;
}

// [editor UI thread] The controller exists: set the web view up, keep it and report Ready.
HRESULT WV2_CALL controller_invoke(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *face,
                                   HRESULT error, ICoreWebView2Controller *controller)
{
    WV2Handler *handler = WV2_HANDLER_OF(face, controller_completed);
    if (FAILED(error) || controller == nullptr) {
        webview_report(handler, false);
        return FAILED(error) ? error : E_POINTER;
    }
    if (webview_prepare(handler, controller) != 0) {
        // Closing drops the handlers it may hold already, and the half-set-up web view with them.
        controller->lpVtbl->Close(controller);
        webview_report(handler, false);
        return E_FAIL;
    }
    controller->lpVtbl->AddRef(controller);
    handler->editor->controller = controller;
    webview_report(handler, true);
    return S_OK;
}

// [editor UI thread] Only the page the editor loaded talks to the plug-in: a message from any
// other document (a neighbour the page navigated to, or anything that became the top document)
// is dropped.
bool webview_message_from_page(ICoreWebView2WebMessageReceivedEventArgs *args,
                               const wchar_t *page_url)
{
    LPWSTR source = nullptr;
    bool from_page =
        SUCCEEDED(args->lpVtbl->get_Source(args, &source)) && links_is_page_wide(source, page_url);
    CoTaskMemFree(source);
    return from_page;
}

// [editor UI thread]
HRESULT WV2_CALL message_invoke(ICoreWebView2WebMessageReceivedEventHandler *face,
                                ICoreWebView2 *sender,
                                ICoreWebView2WebMessageReceivedEventArgs *args)
{
    (void)sender;
    WV2Handler *handler = WV2_HANDLER_OF(face, message_received);
    if (!webview_message_from_page(args, handler->page_url)) {
        return S_OK;
    }
    return page_receive(handler->editor, handler->buffer, args);
}

// [editor UI thread]
HRESULT WV2_CALL navigation_invoke(ICoreWebView2NavigationStartingEventHandler *face,
                                   ICoreWebView2 *sender,
                                   ICoreWebView2NavigationStartingEventArgs *args)
{
    (void)sender;
    WV2Handler *handler = WV2_HANDLER_OF(face, navigation_starting);
    LinksRoute route = LINKS_DROP;
    HRESULT result = links_navigation_starting(args, handler->page_url, &route);
    if (route == LINKS_PROCEED) {
        // The page is being replaced or reloaded: what it had open ends with it.
        page_end_editor_gestures(handler->editor);
    }
    return result;
}

// [editor UI thread]
HRESULT WV2_CALL new_window_invoke(ICoreWebView2NewWindowRequestedEventHandler *face,
                                   ICoreWebView2 *sender,
                                   ICoreWebView2NewWindowRequestedEventArgs *args)
{
    (void)sender;
    WV2Handler *handler = WV2_HANDLER_OF(face, new_window_requested);
    return links_new_window_requested(args, handler->page_url);
}

const ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl environment_table = {
    environment_query_interface, environment_add_ref, environment_release, environment_invoke};
const ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl controller_table = {
    controller_query_interface, controller_add_ref, controller_release, controller_invoke};
const ICoreWebView2WebMessageReceivedEventHandlerVtbl message_table = {
    message_query_interface, message_add_ref, message_release, message_invoke};
const ICoreWebView2NavigationStartingEventHandlerVtbl navigation_table = {
    navigation_query_interface, navigation_add_ref, navigation_release, navigation_invoke};
const ICoreWebView2NewWindowRequestedEventHandlerVtbl new_window_table = {
    new_window_query_interface, new_window_add_ref, new_window_release, new_window_invoke};

// [editor UI thread] One reference, owned by the caller; null when memory runs out.
WV2Handler *handler_new(EditorHost *editor, const wchar_t *page_url)
{
    WV2Handler *handler = (WV2Handler *)calloc(1, sizeof(WV2Handler));
    if (handler == nullptr) {
        return nullptr;
    }
    handler->environment_completed.lpVtbl = &environment_table;
    handler->controller_completed.lpVtbl = &controller_table;
    handler->message_received.lpVtbl = &message_table;
    handler->navigation_starting.lpVtbl = &navigation_table;
    handler->new_window_requested.lpVtbl = &new_window_table;
    handler->count = 1;
    handler->editor = editor;
    handler->page_url = webview_task_copy(page_url);
    return handler;
}

// ---- Paths -------------------------------------------------------------------------------------------------

// [any thread] The reserved file's path without its ".tmp", ended by two nulls as the shell's
// file operation wants its list of paths; null when the path has no such extension.
wchar_t *webview_folder_path(const wchar_t *reserved_file)
{
    size_t length = wcslen(reserved_file);
    if (length <= 4 || reserved_file[length - 4] != L'.') {
        return nullptr;
    }
    wchar_t *folder = (wchar_t *)malloc((length + 1) * sizeof(wchar_t));
    if (folder != nullptr) {
        memcpy(folder, reserved_file, (length + 1) * sizeof(wchar_t));
        folder[length - 4] = L'\0';
        folder[length - 3] = L'\0';
    }
    return folder;
}

// [any thread] Bytes a URL path keeps as they are: unreserved, sub-delimiters, ':', '@', '/'.
bool webview_url_keeps(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return c != 0 && strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
}

// [any thread] Writes the URL of a UTF-8 path into out (room for 3 bytes per input byte plus
// the scheme); returns the end.
char *webview_url_write(char *out, const char *path)
{
    // "C:\x" becomes "file:///C:/x"; a network path "\\server\share" becomes
    // "file://server/share".
    bool network = path[0] == '\\' && path[1] == '\\';
    strcpy(out, network ? "file:" : "file:///");
    out += strlen(out);
    static const char digits[] = "0123456789ABCDEF";
    for (const unsigned char *p = (const unsigned char *)path; *p != 0; ++p) {
        unsigned char c = *p == '\\' ? '/' : *p;
        if (webview_url_keeps(c)) {
            *out++ = (char)c;
        } else {
            *out++ = '%';
            *out++ = digits[c >> 4];
            *out++ = digits[c & 15];
        }
    }
    *out = '\0';
    return out;
}

} // namespace

// [any thread]
wchar_t *webview_widen(const char *text)
{
    if (text == nullptr) {
        return nullptr;
    }
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0) {
        return nullptr;
    }
    wchar_t *wide = (wchar_t *)malloc((size_t)length * sizeof(wchar_t));
    if (wide != nullptr &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, length) != length) {
        free(wide);
        wide = nullptr;
    }
    return wide;
}

// [host GUI thread]
HMODULE webview_load_loader(const char *module_dir,
                            CreateCoreWebView2EnvironmentWithOptionsFn *create)
{
    *create = nullptr;
    wchar_t *folder = webview_widen(module_dir);
    if (folder == nullptr) {
        return nullptr;
    }
    static const wchar_t name[] = L"\\WebView2Loader.dll";
    size_t length = wcslen(folder);
    wchar_t *path = (wchar_t *)malloc((length + sizeof name / sizeof name[0]) * sizeof(wchar_t));
    HMODULE loader = nullptr;
    if (path != nullptr) {
        memcpy(path, folder, length * sizeof(wchar_t));
        memcpy(path + length, name, sizeof name);
        loader = LoadLibraryW(path);
        free(path);
    }
    free(folder);
    if (loader == nullptr) {
        return nullptr;
    }
    *create = (CreateCoreWebView2EnvironmentWithOptionsFn)(void *)GetProcAddress(
        loader, WV2_LOADER_EXPORT_NAME);
    if (*create == nullptr) {
        FreeLibrary(loader);
        return nullptr;
    }
    return loader;
}

// [any thread]
wchar_t *webview_page_url(const char *resources_dir)
{
    // Checked strictly first, so that invalid UTF-8 never turns into an escaped URL.
    wchar_t *check = webview_widen(resources_dir);
    if (check == nullptr) {
        return nullptr;
    }
    free(check);
    // A folder given with its trailing separator, as a drive root is, gets no second one.
    size_t folder_length = strlen(resources_dir);
    bool separated = folder_length > 0 && (resources_dir[folder_length - 1] == '\\' ||
                                           resources_dir[folder_length - 1] == '/');
    const char *page = separated ? "index.html" : "\\index.html";
    size_t length = folder_length + strlen(page) + 1;
    char *path = (char *)malloc(length);
    char *url = (char *)malloc(length * 3 + 16);
    wchar_t *wide = nullptr;
    if (path != nullptr && url != nullptr) {
        memcpy(path, resources_dir, folder_length);
        memcpy(path + folder_length, page, strlen(page) + 1);
        webview_url_write(url, path);
        wide = webview_widen(url);
    }
    free(path);
    free(url);
    return wide;
}

// [editor UI thread]
int webview_start(WebView *view, EditorHost *editor,
                  CreateCoreWebView2EnvironmentWithOptionsFn create, const wchar_t *page_url,
                  const wchar_t *reserved_file)
{
    *view = {};
    view->folder = webview_folder_path(reserved_file);
    view->options = options_new();
    view->handler = handler_new(editor, page_url);
    if (view->folder == nullptr || view->options == nullptr || view->handler == nullptr) {
        return -1;
    }
    // No additional browser arguments: reading other local files from a file: page is a
    // browser feature the page never uses.
    ICoreWebView2EnvironmentOptions *options = (ICoreWebView2EnvironmentOptions *)view->options;
    // The outcome comes back through the handler's Invoke on this thread's message loop.
    HRESULT result = create(nullptr, view->folder, options, &view->handler->environment_completed);
    return FAILED(result) ? -1 : 0;
}

// [editor UI thread]
void webview_close(EditorHost *editor)
{
    ICoreWebView2Controller *controller = editor->controller;
    if (controller != nullptr) {
        editor->controller = nullptr;
        controller->lpVtbl->Close(controller);
        controller->lpVtbl->Release(controller);
    }
}

// [editor UI thread] The folder goes even when the start failed: a runtime may have created it
// before reporting its failure.
void webview_teardown(WebView *view)
{
    if (view->folder != nullptr && GetFileAttributesW(view->folder) != INVALID_FILE_ATTRIBUTES) {
        SHFILEOPSTRUCTW operation = {};
        operation.wFunc = FO_DELETE;
        operation.pFrom = view->folder;
        operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
        SHFileOperationW(&operation);
    }
    if (view->handler != nullptr) {
        handler_release(view->handler);
    }
    if (view->options != nullptr) {
        options_release((ICoreWebView2EnvironmentOptions *)view->options);
    }
    free(view->folder);
    *view = {};
}

// [editor UI thread]
int webview_show(ICoreWebView2Controller *controller)
{
    return SUCCEEDED(controller->lpVtbl->put_IsVisible(controller, TRUE)) ? 0 : -1;
}

// [editor UI thread]
void webview_focus(ICoreWebView2Controller *controller)
{
    controller->lpVtbl->MoveFocus(controller, COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// [editor UI thread]
void webview_fit(ICoreWebView2Controller *controller, HWND window)
{
    RECT bounds;
    if (GetClientRect(window, &bounds)) {
        controller->lpVtbl->put_Bounds(controller, bounds);
    }
}
