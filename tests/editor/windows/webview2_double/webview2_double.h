// The WebView2 test double's control interface. The double is a DLL named WebView2Loader.dll,
// built for tests only, that exports CreateCoreWebView2EnvironmentWithOptions like the real loader
// and implements, behind it, the environment, controller (with Controller2..4), web view, settings
// (with Settings2..6) and the three event-argument objects of editor/windows/webview2_abi.h. It
// adds the exports below, with which a test makes steps fail, plays the page's part and reads back
// what the caller did.
//
// Reaching the right instance: the editor loads the DLL itself from its module folder. A test binds
// that same loaded copy with wv2d_bind(&api) (the module named WebView2Loader.dll, once loaded,
// for example after editor_create) or wv2d_bind_module(handle, &api) (a handle the test loaded
// itself from the same path, or the editor's own). Binding takes a reference on the module, so
// the double and its state outlive the editor's FreeLibrary (editor_destroy); wv2d_unbind gives
// it back. The state lives as long as the module stays loaded: a fresh load starts afresh.
//
// Behaviour, as the real runtime's (shared/platform/webview2-abi.md):
// - The environment call needs COM initialised as a single-threaded apartment on the calling
//   thread (CO_E_NOTINITIALIZED / RPC_E_CHANGED_MODE otherwise). That thread owns everything the
//   environment leads to; a call from any other thread still runs but counts as a thread violation.
// - Completions (environment, controller) and the NavigationStarting that Navigate raises run
//   later, on the owning thread, when its message loop dispatches a message that the double posts
//   to a hidden message-only window of its own on that thread (a registered message number, never
//   one of the editor's 0x8000..0x8006). Nothing completes before the caller's loop runs, and,
//   the queue being first-in first-out, a message the caller posts to itself after Navigate is
//   handled after NavigationStarting has been raised.
// - Every call into the double is logged as one UTF-8 line "Object.Method(arguments)", e.g.
//   "Settings.put_IsScriptEnabled(1)", "WebView.Navigate(file:///Z:/x/index.html)",
//   "Controller.put_Bounds(0,0,800,400)", "Settings.QueryInterface(ICoreWebView2Settings6)",
//   and the export as "CreateCoreWebView2EnvironmentWithOptions(browserFolder=null,
//   userDataFolder=..., additionalArgs=..., language=null, targetVersion=..., sso=0)". Calls the
//   double makes into the caller's handlers are logged as "Event.Invoke(...)", e.g.
//   "EnvironmentCompleted.Invoke(0x00000000)", "WebMessageReceived.Invoke(g)"; misuse as a line
//   starting with "!! ". AddRef/Release are not logged unless wv2d_log_refcounts(TRUE). Objects:
//   Environment, Controller, WebView, Settings, MessageArgs, NavigationArgs, NewWindowArgs.
// - The options are read during the export call (their strings freed with CoTaskMemFree) and not
//   kept. Handlers are AddRef'd while held (a pending completion; a registration until its
//   remove_ or Close) and Released afterwards. Close (or the controller's last Release) releases
//   every registration; afterwards controller, web view and settings methods other than
//   QueryInterface, AddRef, Release and Close fail with HRESULT_FROM_WIN32(ERROR_INVALID_STATE)
//   and count as contract violations.
// - A released object is never freed: a later call on it returns E_UNEXPECTED (Release 0) and
//   counts as a contract violation instead of corrupting memory.
// - The environment creates the user data folder (with a file and a subfolder inside, like a
//   browser would) when its completion runs; a file in the way fails the completion with
//   HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), another failure with E_ACCESSDENIED. A null folder is
//   not created.
// - PostWebMessageAsString with IsWebMessageEnabled FALSE fails with E_ACCESSDENIED.
// - Navigate raises NavigationStarting for the URI exactly as given (no path-to-URL fix-up) with
//   IsUserInitiated TRUE; a navigation left uncancelled becomes the page's source.
//
// Page injections (wv2d_inject_*): from the owning thread they run at once; from any other thread
// they are posted to the owning thread and the call waits, at most 5 s, until that thread's
// message loop has delivered them (the owning thread must be pumping). They return the HRESULT of
// the last handler's Invoke (of the first failing one), WV2D_E_NO_VIEW when there is no open web
// view, WV2D_E_NO_HANDLER when nothing is registered for the event, WV2D_E_TIMEOUT when the
// owning thread did not deliver in time.
//
// Views: injections and view queries act on the selected web view: the one whose serial number
// (1, 2, ... in creation order) was given to wv2d_select_view, or, when that is 0 (the default),
// the newest web view that is not closed.
//
// Threads: every control function may be called from any thread. The double starts no thread,
// except the bridge's reader below.
//
// Bridge mode, for a run against a real browser: with TORVIX_WV2_BRIDGE=127.0.0.1:PORT in the
// environment (a loopback address only; anything else is not dialled and logs "!! bridge: ..."),
// the first Navigate that stays uncancelled connects to a driver listening there, and one TCP
// connection then carries frames both ways, each an ASCII head "KIND LENGTH\n" followed by LENGTH
// bytes of UTF-8:
// - to the driver: "navigate" with the URI exactly as the caller gave it (under Wine a file: URL
//   on drive Z:), sent for every such Navigate; "post" with each PostWebMessageAsString text,
//   recorded as before (texts posted before the connection exists are not sent);
// - from the driver: "message", "navigation" and "new-window", played on a reader thread through
//   wv2d_inject_message, _navigation and _new_window (same target view, same bounded wait), each
//   answered with "result" and "KIND 0xHRESULT FLAG", FLAG being the args' Cancel or Handled
//   afterwards (0 for a message); an unknown KIND answers E_INVALIDARG.
// The reader holds a reference on the module while the connection lasts, so the DLL outlives the
// editor's FreeLibrary until the driver closes the connection; the next Navigate then connects
// afresh. The log shows "Bridge.connect(ADDRESS)" and "Bridge.<connection ended>".
#pragma once

#include <windows.h>

#ifdef WV2D_BUILDING
#define WV2D_API extern "C" __declspec(dllexport)
#else
#define WV2D_API extern "C" __declspec(dllimport)
#endif

// Steps that wv2d_set_failure can make fail.
enum Wv2dStep {
    WV2D_FAIL_ENVIRONMENT_CALL = 1,       // the export returns code at once (default E_FAIL)
    WV2D_FAIL_ENVIRONMENT_COMPLETION = 2, // the export succeeds; Invoke(code, null) follows
    WV2D_FAIL_CONTROLLER_CALL = 3,        // CreateCoreWebView2Controller returns code at once
    WV2D_FAIL_CONTROLLER_COMPLETION = 4,  // the call succeeds; Invoke(code, null) follows
    WV2D_SCRIPT_ENABLED_RESULT = 5,       // put_IsScriptEnabled returns code (default S_FALSE)
    // QueryInterface for the interface answers E_NOINTERFACE (code ignored).
    WV2D_NO_CONTROLLER2 = 10,
    WV2D_NO_CONTROLLER3 = 11,
    WV2D_NO_CONTROLLER4 = 12,
    WV2D_NO_SETTINGS2 = 20,
    WV2D_NO_SETTINGS3 = 21,
    WV2D_NO_SETTINGS4 = 22,
    WV2D_NO_SETTINGS5 = 23,
    WV2D_NO_SETTINGS6 = 24,
};

#define WV2D_E_NO_VIEW    ((HRESULT)0x8004D100L)
#define WV2D_E_NO_HANDLER ((HRESULT)0x8004D101L)
#define WV2D_E_TIMEOUT    ((HRESULT)0x80070102L) // HRESULT_FROM_WIN32(WAIT_TIMEOUT)

// X(result, name, parameters): every control export, declared below as wv2d_<name> and bound
// into Wv2Double as <name>.
#define WV2D_FUNCTIONS(X)                                                                          \
    /* ---- Set-up ---- */                                                                         \
    /* Clears the failure switches, the method failures, the log, the posted messages, the    */   \
    /* navigation records, both violation counters and the view selection. Live objects stay. */   \
    X(void, reset, (void))                                                                         \
    /* Makes a step fail (Wv2dStep) with code; code 0 takes the step's default. */                 \
    X(void, set_failure, (int step, HRESULT code))                                                 \
    /* Any logged method of the double ("Settings.put_AreHostObjectsAllowed") returns code    */   \
    /* without acting. Up to 16 at a time; reset clears them.                                 */   \
    X(void, fail_method, (const char *method, HRESULT code))                                       \
    X(void, log_refcounts, (BOOL on))                                                              \
    /* ---- Log ---- */                                                                            \
    X(int, log_count, (void))                                                                      \
    /* Copies line index (UTF-8, NUL-terminated, cut to size); returns its full length, or -1. */  \
    X(int, log_line, (int index, char *buffer, int size))                                          \
    /* Index of the first line at or after from that starts with prefix, or -1. */                 \
    X(int, log_find, (const char *prefix, int from))                                               \
    /* ---- Counters ---- */                                                                       \
    /* The double's objects not yet destroyed (COM objects and its per-thread windows). */         \
    X(LONG, live_objects, (void))                                                                  \
    /* References outstanding on the double's COM objects (its own internal ones included). */     \
    X(LONG, outstanding_references, (void))                                                        \
    /* References the double holds on the caller's handlers and options. */                        \
    X(LONG, held_references, (void))                                                               \
    /* Calls made on a thread other than the one that created the environment. */                  \
    X(LONG, thread_violations, (void))                                                             \
    /* Misuse the double can see: calls after Close, a Release below zero, a caller's          */  \
    /* QueryInterface that misbehaves. Each also logs a line starting with "!! ".              */  \
    X(LONG, contract_violations, (void))                                                           \
    /* ---- Views ---- */                                                                          \
    X(void, select_view, (int serial))                                                             \
    /* Serial of the selected view, 0 when there is none. */                                       \
    X(int, view_serial, (void))                                                                    \
    /* Thread that owns the selected view, 0 when there is none. */                                \
    X(DWORD, view_thread, (void))                                                                  \
    /* ---- The page's part (see above) ---- */                                                    \
    /* A string message (any UTF-16, unpaired surrogates included) to WebMessageReceived. */       \
    X(HRESULT, inject_message, (const wchar_t *text))                                              \
    /* A non-string message: TryGetWebMessageAsString fails with E_INVALIDARG. */                  \
    X(HRESULT, inject_json, (const wchar_t *json))                                                 \
    /* NavigationStarting; *cancelled (may be null) gets the args' Cancel afterwards. */           \
    X(HRESULT, inject_navigation, (const wchar_t *uri, BOOL *cancelled))                           \
    /* NewWindowRequested; *handled (may be null) gets the args' Handled afterwards. */            \
    X(HRESULT, inject_new_window, (const wchar_t *uri, BOOL *handled))                             \
    /* Returns once everything the double posted to the view's thread so far has run. */           \
    X(HRESULT, sync, (void))                                                                       \
    /* ---- What the caller sent to the page: PostWebMessageAsString texts, in order ---- */       \
    X(int, posted_count, (void))                                                                   \
    /* Copies text index (UTF-16, cut to size); returns its full length in characters, or -1. */   \
    X(int, posted, (int index, wchar_t *buffer, int size))                                         \
    /* The same as UTF-8 (unpaired surrogates become U+FFFD). */                                   \
    X(int, posted_utf8, (int index, char *buffer, int size))                                       \
    /* Serial of the view text index was posted to, or -1. */                                      \
    X(int, posted_view, (int index))                                                               \
    X(void, clear_posted, (void))                                                                  \
    /* ---- Navigations: every NavigationStarting raised (Navigate and injected), in order ---- */ \
    X(int, navigation_count, (void))                                                               \
    /* Copies the URI (cut to size) and *cancelled (may be null); returns the URI length or -1. */ \
    X(int, navigation, (int index, wchar_t *uri, int size, BOOL *cancelled))                       \
    /* ---- State of the selected view; FALSE / -1 / 0 when there is none ---- */                  \
    X(BOOL, bounds, (RECT * bounds))                                                               \
    /* IsVisible as last put (initially TRUE), or -1. */                                           \
    X(int, is_visible, (void))                                                                     \
    /* MoveFocus calls, or -1. */                                                                  \
    X(int, focus_count, (void))                                                                    \
    /* A setting by its property name without get_/put_ ("IsScriptEnabled",                  */    \
    /* "AllowExternalDrop" for the controller's): 0 or 1, or -1 for no view / unknown name.    */  \
    X(int, setting, (const char *name))                                                            \
    /* The page's current URI (length, or -1 when none). */                                        \
    X(int, source, (wchar_t * buffer, int size))                                                   \
    X(HWND, parent_window, (void))                                                                 \
    /* The user data folder given to the newest environment call (length, or -1 when null). */     \
    X(int, user_data_folder, (wchar_t * buffer, int size))                                         \
    /* Handlers registered on the selected view for "WebMessageReceived", "NavigationStarting" */  \
    /* or "NewWindowRequested", or -1. */                                                          \
    X(int, handler_count, (const char *event))

#define WV2D_DECLARE(result, name, parameters) WV2D_API result wv2d_##name parameters;
WV2D_FUNCTIONS(WV2D_DECLARE)
#undef WV2D_DECLARE

// The control exports as function pointers, for a test that reaches the DLL the editor loaded.
typedef struct Wv2Double {
    HMODULE module; // the bound module, one reference held
#define WV2D_FIELD(result, name, parameters) result(*name) parameters;
    WV2D_FUNCTIONS(WV2D_FIELD)
#undef WV2D_FIELD
} Wv2Double;

// Binds api to the loaded double that contains module (any handle or address inside it) and takes
// a reference on it; FALSE if there is none or it lacks an export.
static inline BOOL wv2d_bind_module(HMODULE module, Wv2Double *api)
{
    api->module = nullptr;
    if (!module || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                       (LPCWSTR)(void *)module, &api->module))
        return FALSE;
    BOOL complete = TRUE;
#define WV2D_BIND(result, name, parameters)                                                        \
    api->name = (result(*) parameters)(void *)GetProcAddress(api->module, "wv2d_" #name);          \
    complete = complete && api->name;
    WV2D_FUNCTIONS(WV2D_BIND)
#undef WV2D_BIND
    return complete;
}

// Binds api to the WebView2Loader.dll already loaded in this process (the first loaded, should
// there be copies from several folders).
static inline BOOL wv2d_bind(Wv2Double *api)
{
    return wv2d_bind_module(GetModuleHandleW(L"WebView2Loader.dll"), api);
}

// Gives the bound reference back; api is unusable afterwards.
static inline void wv2d_unbind(Wv2Double *api)
{
    if (api->module)
        FreeLibrary(api->module);
    api->module = nullptr;
}
