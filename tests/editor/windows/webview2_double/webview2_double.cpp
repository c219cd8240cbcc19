// The WebView2 test double (WebView2Loader.dll for tests): the loader export, the runtime objects
// behind it and the control exports of webview2_double.h. Behaviour follows the facts sheet
// (shared/platform/webview2-abi.md); the header says what a test can rely on.
//
// Design: every COM object is a heap record that opens with an Obj (table pointer first). A
// released object is never freed: it stays as a "dead" record, so that a caller's use after its
// last Release is reported as a contract violation instead of corrupting memory. Each environment
// owns a Dispatcher, a hidden message-only window on the environment's thread; everything that
// must run later on that thread (completions, NavigationStarting after Navigate, injections from
// other threads) is a Delivery posted to that window. One lock guards the shared records; no
// caller code ever runs while it is held.
#define WV2D_BUILDING
// Before windows.h, which the header brings in: the bridge's sockets.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/editor/windows/webview2_double/webview2_double.h"

#include "editor/windows/webview2_abi.h"

#include <objbase.h>
#include <shlobj.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// ---- Shared state -------------------------------------------------------------------------------

struct Obj;
struct WebView;
struct Delivery;

// Pairs a hidden message-only window with the thread that created it. Deliveries are posted to
// that window and run by window_proc only when that thread pumps messages. pending lets a destroy
// or a failed post find deliveries that have not run yet and finish them itself.
struct Dispatcher {
    // Target of PostMessageW for every delivery, and of the lparam-zero message that asks the
    // owning thread to destroy the dispatcher.
    HWND window;
    // Compared with GetCurrentThreadId in dispatcher_destroy to choose between destroying now and
    // posting a request to this thread.
    DWORD thread;
    std::vector<Delivery *> pending; // posted, not yet run; guarded by the lock
};

// One string the caller sent with PostWebMessageAsString, kept with the serial of the sending view
// so that wv2d_posted_view can report which view posted it.
struct Posted {
    int view;
    std::wstring text;
};

// The outcome of one NavigationStarting, recorded after the handlers ran; cancelled is the args'
// Cancel value at that moment.
struct Navigation {
    int view;
    std::wstring uri;
    BOOL cancelled;
};

// An injected failure keyed by the full "Kind.Method" name that enter builds, e.g.
// "Controller.put_Bounds"; enter then returns code instead of running the method.
struct MethodFailure {
    std::string method;
    HRESULT code;
};

// Length of the step switch arrays; wv2d_set_failure accepts only steps 1 to 31, so slot 0 is
// never switched on.
constexpr int kSteps = 32;

// All mutable shared test state, read and written only while Lock holds g.lock exclusively.
struct State {
    SRWLOCK lock = SRWLOCK_INIT;
    std::vector<std::string> log;
    bool log_refs = false;
    // step_on says whether a step's injected failure is active; step_code 0 means step_result
    // picks the default code.
    bool step_on[kSteps] = {};
    HRESULT step_code[kSteps] = {};
    std::vector<MethodFailure> method_failures;
    std::vector<Posted> posted;
    std::vector<Navigation> navigations;
    std::vector<WebView *> views; // web views not yet released, in creation order
    // 0 means the newest open view; any other value picks the view with that serial, even a closed
    // one (see target_view_locked).
    int selected = 0;
    // Pre-incremented in view_new, so the first view gets serial 1 and 0 never names a view; that
    // lets 0 mean "no view" in wv2d_view_serial.
    int next_serial = 0;
    // Pre-incremented in add_handler and shared by all views and events, so the first token is 1
    // and no two registrations share one.
    INT64 next_token = 0;
    // Tells a null user data folder from an empty one: wv2d_user_data_folder returns -1 only when
    // null was passed.
    bool folder_given = false;
    std::wstring folder;
};

// The single shared state of the module; everything in it except the atomics below is guarded by
// g.lock.
State g;
volatile LONG g_live = 0;       // objects not yet destroyed
volatile LONG g_references = 0; // references on the double's COM objects
volatile LONG g_held = 0;       // references the double holds on the caller's objects
// Incremented by thread_violation and reset by wv2d_reset; changed with interlocked operations, so
// it needs no lock.
volatile LONG g_thread_violations = 0;
// Incremented by contract_violation on every misuse that enter, add_ref, obj_release or
// options_text detect.
volatile LONG g_contract_violations = 0;
// Zero until register_once runs; window_proc also checks for non-zero so that an unregistered zero
// never matches a real message.
UINT g_message = 0; // the registered message number of deliveries
// Set by DllMain on attach; used both to register the window class and to create each dispatcher
// window.
HINSTANCE g_instance = nullptr;
// Registered once per load in register_once and unregistered by DllMain when the module is freed.
const wchar_t kWindowClass[] = L"TorvixWebView2Double";
// The bound on post_and_wait's wait; after it the poster gets WV2D_E_TIMEOUT while the delivery
// stays queued.
constexpr DWORD kInjectionWait = 5000; // ms

// Scoped holder of g.lock. SRW locks are not recursive, so code holding a Lock must not call
// log_line, step_on, method_failure or anything else that takes it again.
struct Lock {
    Lock()
    {
        AcquireSRWLockExclusive(&g.lock);
    }
    ~Lock()
    {
        ReleaseSRWLockExclusive(&g.lock);
    }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
};

// ---- Text ---------------------------------------------------------------------------------------

std::string fmt(const char *format, ...)
{
    // Formats into a fixed 512-byte buffer. vsnprintf returns the full would-be length, so the
    // length is clamped: 600 characters of output give a 511-character string, and an encoding
    // error gives an empty one.
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer, n < 0                       ? 0
                               : (size_t)n < sizeof buffer ? (size_t)n
                                                           : sizeof buffer - 1);
}

// Encodes one code point as 1 to 4 UTF-8 bytes. Example: U+00E9 is below 0x800, so it becomes
// 0xC0|3 = 0xC3 followed by 0x80|0x29 = 0xA9.
void append_utf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3F));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

// UTF-16 to UTF-8 for the log; an unpaired surrogate becomes U+FFFD, so any text can be logged.
std::string utf8(const wchar_t *s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // Cast through uint16_t so that each unit is treated as an unsigned 16-bit value whatever
        // the signedness of wchar_t.
        uint32_t c = (uint16_t)s[i];
        // A high surrogate followed by a low one forms one code point. Example: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i skips the low unit.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && (uint16_t)s[i + 1] >= 0xDC00 &&
            (uint16_t)s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((uint16_t)s[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

std::string utf8(const wchar_t *s)
{
    // A null pointer is logged as the word null, so a null argument shows up in the log instead of
    // being passed to wcslen.
    return s ? utf8(s, wcslen(s)) : std::string("null");
}
std::string utf8(const std::wstring &s)
{
    return utf8(s.data(), s.size());
}

// A copy in COM task memory, as every string out-parameter is.
wchar_t *co_copy(const std::wstring &s)
{
    // Allocates room for the terminator as well and copies it too; on allocation failure it
    // returns null, which string_out turns into E_OUTOFMEMORY.
    wchar_t *copy = (wchar_t *)CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t));
    if (copy)
        memcpy(copy, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    return copy;
}

// The shared tail of every string getter: E_POINTER for a null out-parameter, otherwise a
// task-memory copy the caller must free with CoTaskMemFree.
HRESULT string_out(const std::wstring &s, LPWSTR *out)
{
    if (!out)
        return E_POINTER;
    *out = co_copy(s);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Copies at most size - 1 bytes plus a terminator and always returns the full length, so a caller
// can size its buffer by first calling with null. Example: "hello" into a buffer of 3 gives "he"
// and returns 5.
int copy_out(const std::string &s, char *buffer, int size)
{
    if (buffer && size > 0) {
        size_t n = std::min(s.size(), (size_t)size - 1);
        memcpy(buffer, s.data(), n);
        buffer[n] = 0;
    }
    return (int)s.size();
}

// The wide form of copy_out: the same truncation and the same full-length result, counted in
// UTF-16 units.
int copy_out(const std::wstring &s, wchar_t *buffer, int size)
{
    if (buffer && size > 0) {
        size_t n = std::min(s.size(), (size_t)size - 1);
        memcpy(buffer, s.data(), n * sizeof(wchar_t));
        buffer[n] = 0;
    }
    return (int)s.size();
}

std::string json_quote(const std::wstring &s)
{
    std::string out = "\"";
    for (char c : utf8(s)) {
        if (c == '"' || c == '\\')
            out += '\\';
        if ((unsigned char)c < 0x20)
            out += fmt("\\u%04x", c);
        else
            out += c;
    }
    return out + "\"";
}

// Widens each byte to one wchar_t without decoding it; it is used only on json_quote's output.
std::wstring wide(const std::string &s)
{
    std::wstring out;
    for (char c : s)
        out += (wchar_t)(unsigned char)c; // ASCII only: the JSON of a string we quoted above
    return out;
}

// Linear search used only for log text; an IID missing from this table logs as "unknown" but is
// still answered or refused by query's own list.
const char *iid_name(const IID &iid)
{
    static const struct {
        const IID *iid;
        const char *name;
    } names[] = {
        {&IID_WV2_IUnknown, "IUnknown"},
        {&IID_ICoreWebView2Environment, "ICoreWebView2Environment"},
        {&IID_ICoreWebView2EnvironmentOptions, "ICoreWebView2EnvironmentOptions"},
        {&IID_ICoreWebView2Controller, "ICoreWebView2Controller"},
        {&IID_ICoreWebView2Controller2, "ICoreWebView2Controller2"},
        {&IID_ICoreWebView2Controller3, "ICoreWebView2Controller3"},
        {&IID_ICoreWebView2Controller4, "ICoreWebView2Controller4"},
        {&IID_ICoreWebView2, "ICoreWebView2"},
        {&IID_ICoreWebView2Settings, "ICoreWebView2Settings"},
        {&IID_ICoreWebView2Settings2, "ICoreWebView2Settings2"},
        {&IID_ICoreWebView2Settings3, "ICoreWebView2Settings3"},
        {&IID_ICoreWebView2Settings4, "ICoreWebView2Settings4"},
        {&IID_ICoreWebView2Settings5, "ICoreWebView2Settings5"},
        {&IID_ICoreWebView2Settings6, "ICoreWebView2Settings6"},
        {&IID_ICoreWebView2WebMessageReceivedEventArgs, "ICoreWebView2WebMessageReceivedEventArgs"},
        {&IID_ICoreWebView2NavigationStartingEventArgs, "ICoreWebView2NavigationStartingEventArgs"},
        {&IID_ICoreWebView2NewWindowRequestedEventArgs, "ICoreWebView2NewWindowRequestedEventArgs"},
    };
    for (const auto &n : names)
        if (IsEqualGUID(iid, *n.iid))
            return n.name;
    return "unknown";
}

// ---- Log, violations and failure switches -------------------------------------------------------

void log_line(const std::string &line)
{
    // Appending under the lock keeps one order for lines written by several threads; this must not
    // be called while the lock is already held.
    Lock lock;
    g.log.push_back(line);
}

void thread_violation(const std::string &call)
{
    // Counted before logging; the call that was made on the wrong thread still goes on.
    InterlockedIncrement(&g_thread_violations);
    log_line("!! wrong thread: " + call);
}

void contract_violation(const std::string &what)
{
    // The same counting scheme as thread_violation; the log line starts with "!!" so tests can
    // find violations with wv2d_log_find.
    InterlockedIncrement(&g_contract_violations);
    log_line("!! " + what);
}

bool step_on(int step)
{
    // Read under the lock because wv2d_set_failure may change the switches from the test's thread
    // while the environment thread reads them.
    Lock lock;
    return g.step_on[step];
}

// The step's code when it is switched on, otherwise the given result.
HRESULT step_result(int step, HRESULT fallback)
{
    // Example: a switched-on step whose code is 0 gives E_FAIL, except WV2D_SCRIPT_ENABLED_RESULT,
    // which gives S_FALSE (a success that is not S_OK); a step set to E_ACCESSDENIED gives
    // E_ACCESSDENIED.
    Lock lock;
    if (!g.step_on[step])
        return fallback;
    if (g.step_code[step] != 0)
        return g.step_code[step];
    return step == WV2D_SCRIPT_ENABLED_RESULT ? S_FALSE : E_FAIL;
}

bool method_failure(const std::string &method, HRESULT *hr)
{
    // Matches the exact "Kind.Method" name, and the first registration for a name wins; *hr is
    // written only when a match is found.
    Lock lock;
    for (const MethodFailure &f : g.method_failures)
        if (f.method == method) {
            *hr = f.code;
            return true;
        }
    return false;
}

// ---- Objects ------------------------------------------------------------------------------------

struct Obj {
    // Must stay the first member: an interface pointer is the address of its table pointer, so
    // each record's address is handed out as the interface and every method casts This back to Obj
    // or to the record that starts with it.
    const void *vtbl; // offset 0: the interface table
    const char *kind; // "Controller", ... : the log's object name
    // Per-object count; g_references counts the sum over all objects, so a test can see leaks
    // without knowing which object leaked.
    volatile LONG refs;
    DWORD thread; // the environment's thread
    // Set by controller_close on the controller, its view and the view's settings; enter then
    // refuses their methods except QueryInterface and Close.
    bool closed;  // the controller was closed: methods fail
    // Set when refs reaches zero; the record stays allocated for good, so every later call is
    // reported rather than touching freed memory.
    bool dead;    // released: every call is a violation
    // Runs once when the count reaches zero; it releases only the references this record owns and
    // never frees the record itself.
    void (*destroy)(Obj *);
};

// The new object starts with one reference, owned by its creator, and is counted in both g_live
// and g_references.
void obj_init(Obj *o, const void *vtbl, const char *kind, DWORD thread, void (*destroy)(Obj *))
{
    o->vtbl = vtbl;
    o->kind = kind;
    o->refs = 1;
    o->thread = thread;
    o->closed = false;
    o->dead = false;
    o->destroy = destroy;
    InterlockedIncrement(&g_live);
    InterlockedIncrement(&g_references);
}

// Used internally where the double takes its own reference, bypassing the thread check and the
// reference log of add_ref.
ULONG obj_add_ref(Obj *o)
{
    InterlockedIncrement(&g_references);
    return (ULONG)InterlockedIncrement(&o->refs);
}

// A release on a dead record or at zero refs is a contract violation and leaves every counter
// unchanged.
ULONG obj_release(Obj *o)
{
    if (o->dead || o->refs <= 0) {
        contract_violation(std::string(o->kind) + ".Release on a released object");
        return 0;
    }
    InterlockedDecrement(&g_references);
    LONG n = InterlockedDecrement(&o->refs);
    // dead is set before destroy runs, so any call that destroy's releases lead back into this
    // object is reported instead of succeeding.
    if (n == 0) {
        o->dead = true;
        o->destroy(o);
        // g_live drops only after destroy has released the references this object owned, so those
        // objects are counted out first.
        InterlockedDecrement(&g_live);
    }
    return (ULONG)n;
}

// Every call through a table starts here: logs it, counts a wrong thread, and says whether the
// method must return *hr at once (released object, closed web view, injected failure).
bool enter(Obj *o, const char *method, HRESULT *hr, const std::string &args = "()",
           bool needs_open = true)
{
    // The same "Kind.method" text is both the log line's prefix and the key for method_failure.
    std::string name = std::string(o->kind) + "." + method;
    log_line(name + args);
    // A wrong thread is counted and logged but does not stop the call.
    if (o->thread != GetCurrentThreadId())
        thread_violation(name);
    // Checked before closed, so a released object reports E_UNEXPECTED even if it was also closed.
    if (o->dead) {
        contract_violation("call on a released object: " + name);
        *hr = E_UNEXPECTED;
        return true;
    }
    // needs_open is false for QueryInterface and Close, so those two still work on a closed
    // controller or view.
    if (o->closed && needs_open) {
        contract_violation("call after Close: " + name);
        *hr = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        return true;
    }
    // Last check: an injected failure for this exact name returns its code after the call has been
    // logged.
    return method_failure(name, hr);
}

// The checks of enter, without logging the call itself; an AddRef on a dead record is reported and
// returns 0 without counting a reference.
template <class I> ULONG WV2_CALL add_ref(I *This)
{
    Obj *o = (Obj *)This;
    if (o->thread != GetCurrentThreadId())
        thread_violation(std::string(o->kind) + ".AddRef");
    if (o->dead) {
        contract_violation(std::string(o->kind) + ".AddRef on a released object");
        return 0;
    }
    ULONG n = obj_add_ref(o);
    // Logged only when wv2d_log_refcounts turned it on, since AddRef and Release would otherwise
    // crowd the log.
    if (g.log_refs)
        log_line(fmt("%s.AddRef() -> %lu", o->kind, n));
    return n;
}

// Releasing a dead record reaches obj_release, which reports the violation and returns 0.
template <class I> ULONG WV2_CALL release(I *This)
{
    Obj *o = (Obj *)This;
    if (o->thread != GetCurrentThreadId())
        thread_violation(std::string(o->kind) + ".Release");
    const char *kind = o->kind;
    ULONG n = obj_release(o);
    if (g.log_refs)
        log_line(fmt("%s.Release() -> %lu", kind, n));
    return n;
}

// QueryInterface over a list of (IID, answered) pairs; the object is its own every interface.
HRESULT query(Obj *o, REFIID riid, void **out,
              std::initializer_list<std::pair<const IID *, bool>> ids)
{
    // query treats the object as its own every interface: each IID answers with the same address
    // and one shared count. IUnknown is always answered, a listed IID only when its flag is true,
    // and *out is nulled before any refusal.
    HRESULT hr;
    // needs_open is false, so QueryInterface keeps working after Close, as COM identity checks may
    // need it then.
    if (enter(o, "QueryInterface", &hr, fmt("(%s)", iid_name(riid)), false))
        return hr;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    bool known = IsEqualGUID(riid, IID_WV2_IUnknown);
    for (const auto &id : ids)
        known = known || (IsEqualGUID(riid, *id.first) && id.second);
    if (!known)
        return E_NOINTERFACE;
    // The new reference counts in g_references like any other AddRef, but is not logged as an
    // AddRef.
    obj_add_ref(o);
    *out = o;
    return S_OK;
}

// Slots the double does not implement answer E_NOTIMPL and log "Kind.slotN()".
template <int N> HRESULT WV2_CALL unimplemented(void *This)
{
    // Example: an unimplemented slot 7 of the web view logs "WebView.slot7()". It still goes
    // through enter, so wrong thread, dead and closed are reported for these slots too.
    HRESULT hr;
    if (enter((Obj *)This, fmt("slot%d", N).c_str(), &hr))
        return hr;
    return E_NOTIMPL;
}

// Writes the stub for index i into the i-th pointer slot of table; memcpy is used because the
// slots have many different function types. Only the first 64 slots can receive a stub.
template <size_t... I> void fill_stubs(void *table, size_t slots, std::index_sequence<I...>)
{
    // One instantiation of unimplemented per index 0 to 63, built once.
    static HRESULT(WV2_CALL *const stubs[])(void *) = {&unimplemented<(int)I>...};
    for (size_t i = 0; i < slots && i < sizeof stubs / sizeof stubs[0]; ++i)
        memcpy((char *)table + i * sizeof(void *), &stubs[i], sizeof(void *));
}

template <class Vtbl> void fill_stubs(Vtbl *table)
{
    // Treats the table struct as an array of function pointers, so its size divided by the pointer
    // size is its slot count.
    fill_stubs(table, sizeof(Vtbl) / sizeof(void *), std::make_index_sequence<64>());
}

// Holding the caller's objects, like the runtime does with handlers it keeps.
template <class T> void hold(T *p)
{
    p->lpVtbl->AddRef(p);
    InterlockedIncrement(&g_held);
}

template <class T> void drop(T *p)
{
    InterlockedDecrement(&g_held);
    p->lpVtbl->Release(p);
}

// ---- Deliveries: work run later on an environment's thread --------------------------------------

struct Delivery {
    volatile LONG refs; // the queue's, plus one for a waiting poster
    std::function<HRESULT()> task;
    HANDLE done; // set when run or dropped; null when nobody waits
    HRESULT result;
};

// The last reference closes the event, if any, and frees the record.
void delivery_release(Delivery *d)
{
    if (InterlockedDecrement(&d->refs) == 0) {
        if (d->done)
            CloseHandle(d->done);
        delete d;
    }
}

// Stores the result before SetEvent, then drops the queue's reference; a waiter still holding its
// own reference reads result afterwards.
void delivery_finish(Delivery *d, HRESULT result)
{
    d->result = result;
    if (d->done)
        SetEvent(d->done);
    delivery_release(d);
}

// Only the code that removes the delivery from pending may finish it. If it is already gone,
// dispatcher_destroy or a failed post has finished it and taken the queue's reference, so it is
// not touched here.
void run_delivery(Dispatcher *dispatcher, Delivery *d)
{
    {
        Lock lock;
        auto it = std::find(dispatcher->pending.begin(), dispatcher->pending.end(), d);
        if (it == dispatcher->pending.end())
            return; // dropped already
        // Removed under the lock, but the task runs after the lock is released because it calls
        // caller code, which may call back into the double.
        dispatcher->pending.erase(it);
    }
    // The task may release the environment and with it this dispatcher: touch only d afterwards.
    delivery_finish(d, d->task());
}

void dispatcher_destroy(Dispatcher *dispatcher);

// Deliveries arrive with the record's pointer in lparam; lparam 0 is a destroy request posted by a
// release on another thread. A window whose user data has been cleared has no dispatcher, and the
// message is ignored.
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == g_message && g_message != 0) {
        Dispatcher *dispatcher = (Dispatcher *)GetWindowLongPtrW(window, GWLP_USERDATA);
        if (dispatcher && lparam == 0)
            dispatcher_destroy(dispatcher); // posted by a release on another thread
        else if (dispatcher)
            run_delivery(dispatcher, (Delivery *)lparam);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Runs once per load through InitOnce; if either the message or the class cannot be registered,
// dispatcher_create fails on this and every later call.
BOOL CALLBACK register_once(PINIT_ONCE, PVOID, PVOID *)
{
    g_message = RegisterWindowMessageW(L"Torvix.WebView2Double.Deliver");
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = g_instance;
    wc.lpszClassName = kWindowClass;
    return g_message != 0 && RegisterClassExW(&wc) != 0;
}

Dispatcher *dispatcher_create()
{
    // The once-state sits in module data, so a fresh load of the module registers the class again
    // after DllMain unregistered it.
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    if (!InitOnceExecuteOnce(&once, register_once, nullptr, nullptr))
        return nullptr;
    // HWND_MESSAGE makes a message-only window: it is never shown and gets no broadcasts, only the
    // messages posted to it.
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  g_instance, nullptr);
    if (!window)
        return nullptr;
    // Records the creating thread. Only that thread's message loop retrieves this window's
    // messages, which is why deliveries run there.
    Dispatcher *dispatcher = new Dispatcher{window, GetCurrentThreadId(), {}};
    // Lets window_proc find the dispatcher from the window handle; cleared again before the window
    // is destroyed.
    SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)dispatcher);
    // A dispatcher counts as a live object, so g_live reaches zero only after it has been
    // destroyed as well.
    InterlockedIncrement(&g_live);
    return dispatcher;
}

// On the owning thread: drops what is still queued (waiters get WV2D_E_NO_VIEW) and destroys the
// window. From another thread it asks the owning thread to do so.
void dispatcher_destroy(Dispatcher *dispatcher)
{
    // A window can be destroyed only by its own thread, so another thread posts the lparam-zero
    // request and returns at once.
    if (GetCurrentThreadId() != dispatcher->thread) {
        PostMessageW(dispatcher->window, g_message, 0, 0);
        return;
    }
    MSG msg;
    // Removes the delivery and destroy messages still queued for this window; their deliveries are
    // finished below through the pending list.
    while (PeekMessageW(&msg, dispatcher->window, g_message, g_message, PM_REMOVE)) {
    }
    std::vector<Delivery *> left;
    {
        // Swapped out under the lock so that run_delivery and post_and_wait no longer find these
        // deliveries; each is finished below without the lock.
        Lock lock;
        left.swap(dispatcher->pending);
    }
    for (Delivery *d : left)
        delivery_finish(d, WV2D_E_NO_VIEW);
    SetWindowLongPtrW(dispatcher->window, GWLP_USERDATA, 0);
    DestroyWindow(dispatcher->window);
    delete dispatcher;
    InterlockedDecrement(&g_live);
}

// Queues task for the dispatcher's thread; with wait, blocks (bounded) until it has run.
HRESULT post_locked_part(Dispatcher *dispatcher, Delivery *d, HWND *window)
{
    // Runs with the lock held: queues the delivery and hands back the window, so that PostMessageW
    // can run after the lock is released. A null dispatcher means the environment has been
    // destroyed.
    if (!dispatcher)
        return WV2D_E_NO_VIEW;
    dispatcher->pending.push_back(d);
    *window = dispatcher->window;
    return S_OK;
}

HRESULT post_and_wait(Delivery *d, HWND window, bool wait)
{
    // If the post fails, the delivery is taken back out of pending if it is still there, its queue
    // reference is dropped, and with wait the poster's reference too.
    if (!PostMessageW(window, g_message, 0, (LPARAM)d)) {
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        bool mine = false;
        {
            Lock lock;
            Dispatcher *dispatcher = (Dispatcher *)GetWindowLongPtrW(window, GWLP_USERDATA);
            if (dispatcher) {
                auto it = std::find(dispatcher->pending.begin(), dispatcher->pending.end(), d);
                mine = it != dispatcher->pending.end();
                if (mine)
                    dispatcher->pending.erase(it);
            }
        }
        if (mine)
            delivery_release(d);
        if (wait)
            delivery_release(d);
        // HRESULT_FROM_WIN32(0) is S_OK, so if GetLastError reports nothing the result becomes
        // E_FAIL, keeping this a failure.
        return FAILED(hr) ? hr : E_FAIL;
    }
    if (!wait)
        return S_OK;
    // On timeout the poster drops only its own reference; the queue's reference keeps the delivery
    // alive until it runs or is dropped, and no one reads its result then.
    HRESULT result =
        WaitForSingleObject(d->done, kInjectionWait) == WAIT_OBJECT_0 ? d->result : WV2D_E_TIMEOUT;
    delivery_release(d);
    return result;
}

Delivery *delivery_new(std::function<HRESULT()> task, bool wait)
{
    // Two references with a waiter (the queue's and the poster's), otherwise one, the queue's.
    Delivery *d = new Delivery{wait ? 2 : 1, std::move(task), nullptr, S_OK};
    if (wait)
        d->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return d;
}

// ---- Environment --------------------------------------------------------------------------------

struct Env {
    // The record behind ICoreWebView2Environment; Obj first, as everywhere.
    Obj o;
    Dispatcher *dispatcher; // guarded by the lock; null once destroyed
    // Whether the loader call was given a user data folder; make_user_data_folder creates one only
    // in that case.
    bool folder_given;
    std::wstring folder;
};

void env_destroy(Obj *o)
{
    // Runs on the last release, which may happen on any thread; dispatcher_destroy then posts the
    // actual destruction to the environment's thread.
    Env *env = (Env *)o;
    Dispatcher *dispatcher;
    {
        // Cleared under the lock so that env_post and on_view_thread calls racing with this
        // destroy see null and fail with WV2D_E_NO_VIEW.
        Lock lock;
        dispatcher = env->dispatcher;
        env->dispatcher = nullptr;
    }
    if (dispatcher)
        dispatcher_destroy(dispatcher);
}

// Posts task to the environment's thread without waiting.
HRESULT env_post(Env *env, std::function<HRESULT()> task)
{
    // No waiter, so the queue's single reference is the only one.
    Delivery *d = delivery_new(std::move(task), false);
    HWND window = nullptr;
    HRESULT hr;
    {
        Lock lock;
        hr = post_locked_part(env->dispatcher, d, &window);
    }
    if (FAILED(hr)) {
        // The delivery was never queued, so its only reference is dropped here and the task never
        // runs.
        delivery_release(d);
        return hr;
    }
    return post_and_wait(d, window, false);
}

// ---- Settings -----------------------------------------------------------------------------------
// The sheet gives the defaults of the first nine; the other defaults are the runtime's documented
// ones as far as we know them (password autosave off, the rest on).

#define WV2D_SETTING_LIST(X)                                                                       \
    X(IsScriptEnabled, TRUE)                                                                       \
    X(IsWebMessageEnabled, TRUE)                                                                   \
    X(AreDefaultScriptDialogsEnabled, TRUE)                                                        \
    X(IsStatusBarEnabled, TRUE)                                                                    \
    X(AreDevToolsEnabled, TRUE)                                                                    \
    X(AreDefaultContextMenusEnabled, TRUE)                                                         \
    X(AreHostObjectsAllowed, TRUE)                                                                 \
    X(IsZoomControlEnabled, TRUE)                                                                  \
    X(IsBuiltInErrorPageEnabled, TRUE)                                                             \
    X(AreBrowserAcceleratorKeysEnabled, TRUE)                                                      \
    X(IsPasswordAutosaveEnabled, FALSE)                                                            \
    X(IsGeneralAutofillEnabled, TRUE)                                                              \
    X(IsPinchZoomEnabled, TRUE)                                                                    \
    X(IsSwipeNavigationEnabled, TRUE)

// One enumerator per list entry, in list order, with kSettingCount last; it indexes both
// Settings::values and kSettingNames.
enum SettingIndex {
#define WV2D_SETTING_INDEX(name, initial) k##name,
    WV2D_SETTING_LIST(WV2D_SETTING_INDEX)
#undef WV2D_SETTING_INDEX
        kSettingCount
};

// The stringized names in the same order: settings_get and settings_put prefix them for the log,
// and wv2d_setting matches against them exactly.
const char *const kSettingNames[] = {
#define WV2D_SETTING_NAME(name, initial) #name,
    WV2D_SETTING_LIST(WV2D_SETTING_NAME)
#undef WV2D_SETTING_NAME
};

struct Settings {
    Obj o;
    BOOL values[kSettingCount]; // guarded by the lock
    // Read and written under the lock, like values.
    std::wstring user_agent;
};

HRESULT settings_get(ICoreWebView2Settings6 *This, int index, BOOL *value)
{
    Settings *s = (Settings *)This;
    HRESULT hr;
    // index always comes from the generated wrappers, so it is within kSettingCount.
    if (enter(&s->o, (std::string("get_") + kSettingNames[index]).c_str(), &hr))
        return hr;
    if (!value)
        return E_POINTER;
    Lock lock;
    *value = s->values[index];
    return S_OK;
}

HRESULT settings_put(ICoreWebView2Settings6 *This, int index, BOOL value)
{
    Settings *s = (Settings *)This;
    HRESULT hr;
    // The call is logged with the new value as a number, e.g.
    // "Settings.put_IsZoomControlEnabled(0)".
    if (enter(&s->o, (std::string("put_") + kSettingNames[index]).c_str(), &hr, fmt("(%d)", value)))
        return hr;
    {
        Lock lock;
        s->values[index] = value;
    }
    // The value is stored even when the script step is switched on; only the returned code
    // changes, to S_FALSE by default.
    return index == kIsScriptEnabled ? step_result(WV2D_SCRIPT_ENABLED_RESULT, S_OK) : S_OK;
}

// One get/put pair per setting that forwards its enumerator, e.g.
// settings_get_IsZoomControlEnabled calls settings_get with kIsZoomControlEnabled.
#define WV2D_SETTING_METHODS(name, initial)                                                        \
    HRESULT WV2_CALL settings_get_##name(ICoreWebView2Settings6 *This, BOOL *value)                \
    {                                                                                              \
        return settings_get(This, k##name, value);                                                 \
    }                                                                                              \
    HRESULT WV2_CALL settings_put_##name(ICoreWebView2Settings6 *This, BOOL value)                 \
    {                                                                                              \
        return settings_put(This, k##name, value);                                                 \
    }
WV2D_SETTING_LIST(WV2D_SETTING_METHODS)
#undef WV2D_SETTING_METHODS

HRESULT WV2_CALL settings_query(ICoreWebView2Settings6 *This, REFIID riid, void **out)
{
    // The switches are read before query, since each step_on takes the lock and query's enter
    // takes it too. Each switch hides only its own interface: hiding Settings3 still leaves
    // Settings4 answered.
    bool no2 = step_on(WV2D_NO_SETTINGS2), no3 = step_on(WV2D_NO_SETTINGS3),
         no4 = step_on(WV2D_NO_SETTINGS4), no5 = step_on(WV2D_NO_SETTINGS5),
         no6 = step_on(WV2D_NO_SETTINGS6);
    return query((Obj *)This, riid, out,
                 {{&IID_ICoreWebView2Settings, true},
                  {&IID_ICoreWebView2Settings2, !no2},
                  {&IID_ICoreWebView2Settings3, !no3},
                  {&IID_ICoreWebView2Settings4, !no4},
                  {&IID_ICoreWebView2Settings5, !no5},
                  {&IID_ICoreWebView2Settings6, !no6}});
}

HRESULT WV2_CALL settings_get_UserAgent(ICoreWebView2Settings6 *This, LPWSTR *value)
{
    Settings *s = (Settings *)This;
    HRESULT hr;
    // Getter and setter share one string under the lock; the default is set in settings_new.
    if (enter(&s->o, "get_UserAgent", &hr))
        return hr;
    Lock lock;
    return string_out(s->user_agent, value);
}

HRESULT WV2_CALL settings_put_UserAgent(ICoreWebView2Settings6 *This, LPCWSTR value)
{
    Settings *s = (Settings *)This;
    HRESULT hr;
    if (enter(&s->o, "put_UserAgent", &hr, "(" + utf8(value) + ")"))
        return hr;
    // A null agent is refused after enter has already logged it as "null".
    if (!value)
        return E_INVALIDARG;
    Lock lock;
    s->user_agent = value;
    return S_OK;
}

const ICoreWebView2Settings6Vtbl *settings_vtbl()
{
    // Built once, on first use, by a static local initialiser (thread-safe in C++11): every slot
    // first gets its stub, then the implemented slots are overwritten, so any slot left alone
    // answers E_NOTIMPL.
    static const ICoreWebView2Settings6Vtbl table = [] {
        ICoreWebView2Settings6Vtbl t;
        fill_stubs(&t);
        t.QueryInterface = settings_query;
        t.AddRef = add_ref<ICoreWebView2Settings6>;
        t.Release = release<ICoreWebView2Settings6>;
#define WV2D_SETTING_SLOTS(name, initial)                                                          \
    t.get_##name = settings_get_##name;                                                            \
    t.put_##name = settings_put_##name;
        WV2D_SETTING_LIST(WV2D_SETTING_SLOTS)
#undef WV2D_SETTING_SLOTS
        t.get_UserAgent = settings_get_UserAgent;
        t.put_UserAgent = settings_put_UserAgent;
        return t;
    }();
    return &table;
}

// Settings holds no references on other objects, so there is nothing to release.
void settings_destroy(Obj *)
{
}

Settings *settings_new(DWORD thread)
{
    // The record starts with the creator's one reference, which the web view keeps.
    Settings *s = new Settings;
    obj_init(&s->o, settings_vtbl(), "Settings", thread, settings_destroy);
#define WV2D_SETTING_INITIAL(name, initial) s->values[k##name] = initial;
    // Each value starts from the second column of WV2D_SETTING_LIST.
    WV2D_SETTING_LIST(WV2D_SETTING_INITIAL)
#undef WV2D_SETTING_INITIAL
    s->user_agent = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) WebView2Double";
    return s;
}

// Bridge mode (below): what the browser on the other end must show and receive.
void bridge_show_page(const std::wstring &uri);
void bridge_post(const std::wstring &text);

// ---- Web view -----------------------------------------------------------------------------------

template <class H> struct Registration {
    // The token handed to the caller and the handler reference taken by hold; remove_handler and
    // view_unregister_all drop it.
    INT64 token;
    H *handler;
};

struct WebView {
    Obj o;
    // Given in view_new from g.next_serial; injections capture it rather than the pointer, and
    // look the view up again by it.
    int serial;
    Env *env;           // one reference
    Settings *settings; // one reference
    // Guarded by the lock from here on.
    std::wstring source;
    std::vector<Registration<ICoreWebView2WebMessageReceivedEventHandler>> messages;
    std::vector<Registration<ICoreWebView2NavigationStartingEventHandler>> navigations;
    std::vector<Registration<ICoreWebView2NewWindowRequestedEventHandler>> new_windows;
    // Pre-incremented for each NavigationStarting raised, so the first navigation of a view gets
    // id 1.
    UINT64 next_navigation_id;
    // The controller's state, kept here so that a test can read it through the view.
    RECT bounds;
    // Defaults to TRUE in view_new; read by wv2d_is_visible.
    BOOL visible;
    // Counts successful MoveFocus calls; no actual focus moves.
    int focus_count;
    HWND parent;
    double zoom;
    BOOL allow_external_drop;
    COREWEBVIEW2_COLOR background;
    double rasterization_scale;
    BOOL detect_scale_changes;
    COREWEBVIEW2_BOUNDS_MODE bounds_mode;
};

// Drops every registration (Close): the runtime releases all its handler references.
void view_unregister_all(WebView *v)
{
    // The lists are swapped out under the lock and dropped outside it, because Release runs caller
    // code that could call back into the double.
    decltype(v->messages) messages;
    decltype(v->navigations) navigations;
    decltype(v->new_windows) new_windows;
    {
        Lock lock;
        messages.swap(v->messages);
        navigations.swap(v->navigations);
        new_windows.swap(v->new_windows);
    }
    for (auto &r : messages)
        drop(r.handler);
    for (auto &r : navigations)
        drop(r.handler);
    for (auto &r : new_windows)
        drop(r.handler);
}

void view_destroy(Obj *o)
{
    // Removing it from g.views first means injections and queries can no longer find it while its
    // references go.
    WebView *v = (WebView *)o;
    {
        Lock lock;
        g.views.erase(std::remove(g.views.begin(), g.views.end(), v), g.views.end());
    }
    view_unregister_all(v);
    obj_release(&v->settings->o);
    // The environment reference goes last; it may be the final one and take the dispatcher with
    // it.
    obj_release(&v->env->o);
}

// The view injections and queries act on (see the header); under the lock.
WebView *target_view_locked()
{
    // Searches newest first. Example: serials 1, 2, 3 with 3 closed: selected 0 gives 2, selected
    // 3 gives the closed 3, and selected 7 gives null.
    for (auto it = g.views.rbegin(); it != g.views.rend(); ++it)
        if (g.selected ? (*it)->serial == g.selected : !(*it)->o.closed)
            return *it;
    return nullptr;
}

template <class H>
HRESULT add_handler(WebView *v, std::vector<Registration<H>> WebView::*list, const char *method,
                    H *handler, EventRegistrationToken *token)
{
    HRESULT hr;
    // Logged before the null checks, so a null handler shows up as "(null)".
    if (enter(&v->o, method, &hr, handler ? "(handler)" : "(null)"))
        return hr;
    // Nothing is held or registered on E_POINTER.
    if (!handler || !token)
        return E_POINTER;
    // The reference is taken before the lock, since AddRef runs caller code; registering the same
    // handler twice gives two tokens and two references.
    hold(handler);
    Lock lock;
    token->value = ++g.next_token;
    (v->*list).push_back({token->value, handler});
    return S_OK;
}

template <class H>
HRESULT remove_handler(WebView *v, std::vector<Registration<H>> WebView::*list, const char *method,
                       EventRegistrationToken token)
{
    HRESULT hr;
    if (enter(&v->o, method, &hr, fmt("(%lld)", (long long)token.value)))
        return hr;
    // Only the first registration with this token is removed, and its handler is released after
    // the lock has been dropped.
    H *handler = nullptr;
    {
        Lock lock;
        auto &regs = v->*list;
        for (auto it = regs.begin(); it != regs.end(); ++it)
            if (it->token == token.value) {
                handler = it->handler;
                regs.erase(it);
                break;
            }
    }
    if (handler)
        drop(handler);
    return S_OK; // an unknown token is not an error
}

// Invokes every registered handler in order; the result is the first failure, else the last result.
template <class H, class A>
HRESULT raise(WebView *v, std::vector<Registration<H>> WebView::*list, A *args, const char *name,
              const std::string &what)
{
    // The handlers are copied under the lock, so handlers may add or remove registrations during
    // Invoke: one added now is first called next time, one removed now is still called this time.
    std::vector<H *> handlers;
    {
        Lock lock;
        for (auto &r : v->*list)
            handlers.push_back(r.handler);
    }
    // No handler gives WV2D_E_NO_HANDLER; callers still finish their own work, e.g.
    // raise_navigation records the navigation.
    if (handlers.empty())
        return WV2D_E_NO_HANDLER;
    for (H *h : handlers)
        hold(h); // a handler that removes itself stays valid through its Invoke
    HRESULT result = S_OK;
    for (H *h : handlers) {
        log_line(std::string(name) + ".Invoke(" + what + ")");
        // The view record itself is the sender, as it is its own ICoreWebView2. Example: results
        // S_FALSE, E_FAIL, S_OK give E_FAIL; S_OK, S_FALSE give S_FALSE.
        HRESULT r = h->lpVtbl->Invoke(h, (ICoreWebView2 *)v, args);
        if (SUCCEEDED(result))
            result = r;
    }
    // The extra references taken above are dropped only after every Invoke has returned.
    for (H *h : handlers)
        drop(h);
    return result;
}

// ---- Event arguments ----------------------------------------------------------------------------

struct MessageArgs {
    Obj o;
    // Chooses how the getters present text: as a string, or as JSON passed through unchanged.
    bool is_string;
    std::wstring text; // the string, or the JSON
    std::wstring source;
};

struct NavigationArgs {
    // Arguments of one NavigationStarting; cancel is read back by raise_navigation after the
    // handlers ran.
    Obj o;
    std::wstring uri;
    BOOL user_initiated;
    UINT64 id;
    BOOL cancel; // guarded by the lock
};

struct NewWindowArgs {
    // Arguments of one NewWindowRequested; handled and new_window are read back by
    // raise_new_window after the handlers ran.
    Obj o;
    std::wstring uri;
    BOOL handled;              // guarded by the lock
    ICoreWebView2 *new_window; // held
};

// Destroy hook for argument records that own no references.
void no_destroy(Obj *)
{
}

HRESULT WV2_CALL message_query(ICoreWebView2WebMessageReceivedEventArgs *This, REFIID riid,
                               void **out)
{
    // The message args answer only their own IID, besides IUnknown.
    return query((Obj *)This, riid, out, {{&IID_ICoreWebView2WebMessageReceivedEventArgs, true}});
}

HRESULT WV2_CALL message_get_Source(ICoreWebView2WebMessageReceivedEventArgs *This, LPWSTR *out)
{
    MessageArgs *a = (MessageArgs *)This;
    HRESULT hr;
    if (enter(&a->o, "get_Source", &hr))
        return hr;
    // The view's source at the moment the message was raised, copied into the args.
    return string_out(a->source, out);
}

HRESULT WV2_CALL message_get_WebMessageAsJson(ICoreWebView2WebMessageReceivedEventArgs *This,
                                              LPWSTR *out)
{
    MessageArgs *a = (MessageArgs *)This;
    HRESULT hr;
    if (enter(&a->o, "get_WebMessageAsJson", &hr))
        return hr;
    // A string message is returned as its JSON literal, e.g. hi becomes "hi" with the quotes; a
    // JSON message is returned as it was injected.
    return string_out(a->is_string ? wide(json_quote(a->text)) : a->text, out);
}

HRESULT WV2_CALL message_TryGetWebMessageAsString(ICoreWebView2WebMessageReceivedEventArgs *This,
                                                  LPWSTR *out)
{
    MessageArgs *a = (MessageArgs *)This;
    HRESULT hr;
    if (enter(&a->o, "TryGetWebMessageAsString", &hr))
        return hr;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // A JSON message has no string form: E_INVALIDARG, with *out left null.
    return a->is_string ? string_out(a->text, out) : E_INVALIDARG;
}

const ICoreWebView2WebMessageReceivedEventArgsVtbl *message_vtbl()
{
    static const ICoreWebView2WebMessageReceivedEventArgsVtbl table = [] {
        ICoreWebView2WebMessageReceivedEventArgsVtbl t;
        fill_stubs(&t);
        t.QueryInterface = message_query;
        t.AddRef = add_ref<ICoreWebView2WebMessageReceivedEventArgs>;
        t.Release = release<ICoreWebView2WebMessageReceivedEventArgs>;
        t.get_Source = message_get_Source;
        t.get_WebMessageAsJson = message_get_WebMessageAsJson;
        t.TryGetWebMessageAsString = message_TryGetWebMessageAsString;
        return t;
    }();
    return &table;
}

HRESULT WV2_CALL navigation_query(ICoreWebView2NavigationStartingEventArgs *This, REFIID riid,
                                  void **out)
{
    return query((Obj *)This, riid, out, {{&IID_ICoreWebView2NavigationStartingEventArgs, true}});
}

HRESULT WV2_CALL navigation_get_Uri(ICoreWebView2NavigationStartingEventArgs *This, LPWSTR *out)
{
    NavigationArgs *a = (NavigationArgs *)This;
    HRESULT hr;
    if (enter(&a->o, "get_Uri", &hr))
        return hr;
    return string_out(a->uri, out);
}

// Shared tail of the BOOL getters: E_POINTER on null, otherwise the value.
HRESULT bool_out(BOOL value, BOOL *out)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

HRESULT WV2_CALL navigation_get_IsUserInitiated(ICoreWebView2NavigationStartingEventArgs *This,
                                                BOOL *out)
{
    NavigationArgs *a = (NavigationArgs *)This;
    HRESULT hr;
    return enter(&a->o, "get_IsUserInitiated", &hr) ? hr : bool_out(a->user_initiated, out);
}

HRESULT WV2_CALL navigation_get_IsRedirected(ICoreWebView2NavigationStartingEventArgs *This,
                                             BOOL *out)
{
    NavigationArgs *a = (NavigationArgs *)This;
    HRESULT hr;
    // Every navigation the double raises reports not redirected.
    return enter(&a->o, "get_IsRedirected", &hr) ? hr : bool_out(FALSE, out);
}

HRESULT WV2_CALL navigation_get_Cancel(ICoreWebView2NavigationStartingEventArgs *This, BOOL *out)
{
    NavigationArgs *a = (NavigationArgs *)This;
    HRESULT hr;
    if (enter(&a->o, "get_Cancel", &hr))
        return hr;
    Lock lock;
    // Under the lock because raise_navigation reads cancel under it after the handlers return.
    return bool_out(a->cancel, out);
}

HRESULT WV2_CALL navigation_put_Cancel(ICoreWebView2NavigationStartingEventArgs *This, BOOL value)
{
    NavigationArgs *a = (NavigationArgs *)This;
    HRESULT hr;
    if (enter(&a->o, "put_Cancel", &hr, fmt("(%d)", value)))
        return hr;
    Lock lock;
    a->cancel = value;
    return S_OK;
}

HRESULT WV2_CALL navigation_get_NavigationId(ICoreWebView2NavigationStartingEventArgs *This,
                                             UINT64 *out)
{
    NavigationArgs *a = (NavigationArgs *)This;
    HRESULT hr;
    // The id is fixed when the args are made, so it needs no lock.
    if (enter(&a->o, "get_NavigationId", &hr))
        return hr;
    if (!out)
        return E_POINTER;
    *out = a->id;
    return S_OK;
}

const ICoreWebView2NavigationStartingEventArgsVtbl *navigation_vtbl()
{
    static const ICoreWebView2NavigationStartingEventArgsVtbl table = [] {
        ICoreWebView2NavigationStartingEventArgsVtbl t;
        fill_stubs(&t);
        t.QueryInterface = navigation_query;
        t.AddRef = add_ref<ICoreWebView2NavigationStartingEventArgs>;
        t.Release = release<ICoreWebView2NavigationStartingEventArgs>;
        t.get_Uri = navigation_get_Uri;
        t.get_IsUserInitiated = navigation_get_IsUserInitiated;
        t.get_IsRedirected = navigation_get_IsRedirected;
        t.get_Cancel = navigation_get_Cancel;
        t.put_Cancel = navigation_put_Cancel;
        t.get_NavigationId = navigation_get_NavigationId;
        return t;
    }();
    return &table;
}

HRESULT WV2_CALL window_query(ICoreWebView2NewWindowRequestedEventArgs *This, REFIID riid,
                              void **out)
{
    return query((Obj *)This, riid, out, {{&IID_ICoreWebView2NewWindowRequestedEventArgs, true}});
}

HRESULT WV2_CALL window_get_Uri(ICoreWebView2NewWindowRequestedEventArgs *This, LPWSTR *out)
{
    NewWindowArgs *a = (NewWindowArgs *)This;
    HRESULT hr;
    if (enter(&a->o, "get_Uri", &hr))
        return hr;
    return string_out(a->uri, out);
}

HRESULT WV2_CALL window_put_NewWindow(ICoreWebView2NewWindowRequestedEventArgs *This,
                                      ICoreWebView2 *view)
{
    NewWindowArgs *a = (NewWindowArgs *)This;
    HRESULT hr;
    if (enter(&a->o, "put_NewWindow", &hr, view ? "(web view)" : "(null)"))
        return hr;
    // The new view is AddRef'd before the old one is released, so setting the same view again
    // keeps it alive; null only clears it.
    if (view)
        view->lpVtbl->AddRef(view);
    if (a->new_window)
        a->new_window->lpVtbl->Release(a->new_window);
    a->new_window = view;
    return S_OK;
}

HRESULT WV2_CALL window_get_NewWindow(ICoreWebView2NewWindowRequestedEventArgs *This,
                                      ICoreWebView2 **out)
{
    NewWindowArgs *a = (NewWindowArgs *)This;
    HRESULT hr;
    if (enter(&a->o, "get_NewWindow", &hr))
        return hr;
    if (!out)
        return E_POINTER;
    *out = a->new_window;
    // The caller gets its own reference; the args keep theirs until destroyed.
    if (*out)
        (*out)->lpVtbl->AddRef(*out);
    return S_OK;
}

HRESULT WV2_CALL window_put_Handled(ICoreWebView2NewWindowRequestedEventArgs *This, BOOL value)
{
    NewWindowArgs *a = (NewWindowArgs *)This;
    HRESULT hr;
    if (enter(&a->o, "put_Handled", &hr, fmt("(%d)", value)))
        return hr;
    Lock lock;
    a->handled = value;
    return S_OK;
}

HRESULT WV2_CALL window_get_Handled(ICoreWebView2NewWindowRequestedEventArgs *This, BOOL *out)
{
    NewWindowArgs *a = (NewWindowArgs *)This;
    HRESULT hr;
    if (enter(&a->o, "get_Handled", &hr))
        return hr;
    Lock lock;
    return bool_out(a->handled, out);
}

HRESULT WV2_CALL window_get_IsUserInitiated(ICoreWebView2NewWindowRequestedEventArgs *This,
                                            BOOL *out)
{
    NewWindowArgs *a = (NewWindowArgs *)This;
    HRESULT hr;
    // Every new-window request the double raises reports user-initiated.
    return enter(&a->o, "get_IsUserInitiated", &hr) ? hr : bool_out(TRUE, out);
}

const ICoreWebView2NewWindowRequestedEventArgsVtbl *window_vtbl()
{
    static const ICoreWebView2NewWindowRequestedEventArgsVtbl table = [] {
        ICoreWebView2NewWindowRequestedEventArgsVtbl t;
        fill_stubs(&t);
        t.QueryInterface = window_query;
        t.AddRef = add_ref<ICoreWebView2NewWindowRequestedEventArgs>;
        t.Release = release<ICoreWebView2NewWindowRequestedEventArgs>;
        t.get_Uri = window_get_Uri;
        t.put_NewWindow = window_put_NewWindow;
        t.get_NewWindow = window_get_NewWindow;
        t.put_Handled = window_put_Handled;
        t.get_Handled = window_get_Handled;
        t.get_IsUserInitiated = window_get_IsUserInitiated;
        return t;
    }();
    return &table;
}

void window_args_destroy(Obj *o)
{
    // Drops the reference on the caller's view taken by put_NewWindow, if any.
    NewWindowArgs *a = (NewWindowArgs *)o;
    if (a->new_window)
        a->new_window->lpVtbl->Release(a->new_window);
    a->new_window = nullptr;
}

// ---- Raising the page's events (on the view's thread) -------------------------------------------

HRESULT raise_message(WebView *v, const std::wstring &text, bool is_string)
{
    // The args start with one reference owned here; a handler that keeps them must AddRef them.
    MessageArgs *a = new MessageArgs;
    obj_init(&a->o, message_vtbl(), "MessageArgs", v->o.thread, no_destroy);
    a->is_string = is_string;
    a->text = text;
    {
        Lock lock;
        // The source is copied at raise time under the lock; later navigations do not change what
        // these args report.
        a->source = v->source;
    }
    HRESULT hr = raise(v, &WebView::messages, (ICoreWebView2WebMessageReceivedEventArgs *)a,
                       "WebMessageReceived", is_string ? utf8(text) : "json " + utf8(text));
    // The creator's reference goes here; if no handler kept one, the record stays behind as dead.
    obj_release(&a->o);
    return hr;
}

HRESULT raise_navigation(WebView *v, const std::wstring &uri, BOOL *cancelled)
{
    // Every call records a navigation, even with no handlers (when raise returns WV2D_E_NO_HANDLER
    // and the navigation stays uncancelled).
    NavigationArgs *a = new NavigationArgs;
    obj_init(&a->o, navigation_vtbl(), "NavigationArgs", v->o.thread, no_destroy);
    a->uri = uri;
    a->user_initiated = TRUE;
    a->cancel = FALSE;
    {
        Lock lock;
        a->id = ++v->next_navigation_id;
    }
    HRESULT hr = raise(v, &WebView::navigations, (ICoreWebView2NavigationStartingEventArgs *)a,
                       "NavigationStarting", utf8(uri));
    {
        Lock lock;
        *cancelled = a->cancel;
        g.navigations.push_back({v->serial, uri, a->cancel});
        // Only an uncancelled navigation becomes the view's source. Example: a handler sets Cancel
        // to TRUE: the record says cancelled and get_Source is unchanged.
        if (!a->cancel)
            v->source = uri;
    }
    obj_release(&a->o);
    return hr;
}

HRESULT raise_new_window(WebView *v, const std::wstring &uri, BOOL *handled)
{
    NewWindowArgs *a = new NewWindowArgs;
    obj_init(&a->o, window_vtbl(), "NewWindowArgs", v->o.thread, window_args_destroy);
    a->uri = uri;
    a->handled = FALSE;
    a->new_window = nullptr;
    HRESULT hr = raise(v, &WebView::new_windows, (ICoreWebView2NewWindowRequestedEventArgs *)a,
                       "NewWindowRequested", utf8(uri));
    {
        Lock lock;
        *handled = a->handled;
    }
    // Logs what would happen without the double: neither marked handled nor given a view, the
    // request would open a popup.
    if (!*handled && !a->new_window)
        log_line("(the runtime would open its own popup for " + utf8(uri) + ")");
    obj_release(&a->o);
    return hr;
}

// Runs action on the open view with this serial, on the calling thread (the view's own).
HRESULT run_on_view(int serial, const std::function<HRESULT(WebView *)> &action)
{
    WebView *v = nullptr;
    {
        Lock lock;
        // Only an open view with the given serial is accepted; closed views give WV2D_E_NO_VIEW.
        for (WebView *w : g.views)
            if (w->serial == serial && !w->o.closed)
                v = w;
        if (v)
            obj_add_ref(&v->o);
    }
    if (!v)
        return WV2D_E_NO_VIEW;
    HRESULT hr = action(v);
    obj_release(&v->o);
    return hr;
}

// Runs action on the selected view's thread: at once when that is the caller's thread, otherwise
// posted there, waiting for it at most kInjectionWait.
HRESULT on_view_thread(std::function<HRESULT(WebView *)> action)
{
    int serial;
    HWND window = nullptr;
    Delivery *d = nullptr;
    {
        Lock lock;
        // The view lookup and the queueing of the delivery happen under one lock hold, so the
        // environment's dispatcher cannot go in between.
        WebView *v = target_view_locked();
        if (!v || v->o.closed)
            return WV2D_E_NO_VIEW;
        serial = v->serial;
        if (v->o.thread != GetCurrentThreadId()) {
            // The delivery captures the serial, not the pointer, and looks the view up again when
            // it runs; a view released meanwhile gives WV2D_E_NO_VIEW.
            d = delivery_new([serial, action] { return run_on_view(serial, action); }, true);
            if (FAILED(post_locked_part(v->env->dispatcher, d, &window))) {
                CloseHandle(d->done); // never queued
                delete d;
                return WV2D_E_NO_VIEW;
            }
        }
    }
    // On the view's own thread the action runs at once, synchronously.
    if (!d)
        return run_on_view(serial, action);
    return post_and_wait(d, window, true);
}

// ---- ICoreWebView2 ------------------------------------------------------------------------------

WebView *view_of(ICoreWebView2 *This)
{
    return (WebView *)This;
}

HRESULT WV2_CALL view_query(ICoreWebView2 *This, REFIID riid, void **out)
{
    return query((Obj *)This, riid, out, {{&IID_ICoreWebView2, true}});
}

HRESULT WV2_CALL view_get_Settings(ICoreWebView2 *This, ICoreWebView2Settings **out)
{
    WebView *v = view_of(This);
    HRESULT hr;
    if (enter(&v->o, "get_Settings", &hr))
        return hr;
    if (!out)
        return E_POINTER;
    // Every call returns the same settings record with a new reference.
    obj_add_ref(&v->settings->o);
    *out = (ICoreWebView2Settings *)v->settings;
    return S_OK;
}

HRESULT WV2_CALL view_get_Source(ICoreWebView2 *This, LPWSTR *out)
{
    WebView *v = view_of(This);
    HRESULT hr;
    if (enter(&v->o, "get_Source", &hr))
        return hr;
    Lock lock;
    // A view with no accepted navigation reports about:blank.
    return string_out(v->source.empty() ? std::wstring(L"about:blank") : v->source, out);
}

// The navigation is raised later, through the thread's message loop, like the runtime's. A page
// the caller navigated to, once left uncancelled, is what a bridged browser shows.
HRESULT navigate(WebView *v, const std::wstring &uri, bool show)
{
    // Navigate's caller learns only whether the post worked; whether handlers cancelled shows in
    // g.navigations once the delivery has run.
    int serial = v->serial;
    return env_post(v->env, [serial, uri, show] {
        // Capturing uri by reference is fine: run_on_view runs this action synchronously inside
        // the outer task, which owns the copy.
        return run_on_view(serial, [&uri, show](WebView *w) {
            BOOL cancelled;
            raise_navigation(w, uri, &cancelled);
            if (show && !cancelled)
                bridge_show_page(uri);
            return S_OK;
        });
    });
}

HRESULT WV2_CALL view_Navigate(ICoreWebView2 *This, LPCWSTR uri)
{
    WebView *v = view_of(This);
    HRESULT hr;
    if (enter(&v->o, "Navigate", &hr, "(" + utf8(uri) + ")"))
        return hr;
    // A null uri is refused after enter logged it as "null".
    if (!uri)
        return E_INVALIDARG;
    return navigate(v, uri, true);
}

HRESULT WV2_CALL view_NavigateToString(ICoreWebView2 *This, LPCWSTR html)
{
    WebView *v = view_of(This);
    HRESULT hr;
    if (enter(&v->o, "NavigateToString", &hr,
              fmt("(%u characters)", html ? (unsigned)wcslen(html) : 0)))
        return hr;
    // Example: 700000 characters give 2100000, more than 2097152, and are refused; 699050 give
    // 2097150 and are accepted.
    if (!html || wcslen(html) * 3 > 2 * 1024 * 1024)
        return E_INVALIDARG;
    // The HTML is not kept; the view navigates to about:blank and the bridge is not told.
    return navigate(v, L"about:blank", false);
}

HRESULT WV2_CALL view_add_NavigationStarting(ICoreWebView2 *This,
                                             ICoreWebView2NavigationStartingEventHandler *h,
                                             EventRegistrationToken *token)
{
    return add_handler(view_of(This), &WebView::navigations, "add_NavigationStarting", h, token);
}

HRESULT WV2_CALL view_remove_NavigationStarting(ICoreWebView2 *This, EventRegistrationToken t)
{
    return remove_handler(view_of(This), &WebView::navigations, "remove_NavigationStarting", t);
}

HRESULT WV2_CALL view_add_WebMessageReceived(ICoreWebView2 *This,
                                             ICoreWebView2WebMessageReceivedEventHandler *h,
                                             EventRegistrationToken *token)
{
    return add_handler(view_of(This), &WebView::messages, "add_WebMessageReceived", h, token);
}

HRESULT WV2_CALL view_remove_WebMessageReceived(ICoreWebView2 *This, EventRegistrationToken t)
{
    return remove_handler(view_of(This), &WebView::messages, "remove_WebMessageReceived", t);
}

HRESULT WV2_CALL view_add_NewWindowRequested(ICoreWebView2 *This,
                                             ICoreWebView2NewWindowRequestedEventHandler *h,
                                             EventRegistrationToken *token)
{
    return add_handler(view_of(This), &WebView::new_windows, "add_NewWindowRequested", h, token);
}

HRESULT WV2_CALL view_remove_NewWindowRequested(ICoreWebView2 *This, EventRegistrationToken t)
{
    return remove_handler(view_of(This), &WebView::new_windows, "remove_NewWindowRequested", t);
}

HRESULT post_to_page(WebView *v, const char *method, LPCWSTR text, bool keep)
{
    HRESULT hr;
    if (enter(&v->o, method, &hr, "(" + utf8(text) + ")"))
        return hr;
    if (!text)
        return E_INVALIDARG;
    {
        Lock lock;
        // Checked under the lock, since put_IsWebMessageEnabled may change it; with messages
        // disabled nothing is recorded or sent.
        if (!v->settings->values[kIsWebMessageEnabled])
            return E_ACCESSDENIED;
        // Only string posts are kept and bridged; JSON posts are checked and logged only.
        if (keep)
            g.posted.push_back({v->serial, text});
    }
    // Sent over the socket after the lock is released.
    if (keep)
        bridge_post(text);
    return S_OK;
}

HRESULT WV2_CALL view_PostWebMessageAsString(ICoreWebView2 *This, LPCWSTR text)
{
    return post_to_page(view_of(This), "PostWebMessageAsString", text, true);
}

HRESULT WV2_CALL view_PostWebMessageAsJson(ICoreWebView2 *This, LPCWSTR json)
{
    return post_to_page(view_of(This), "PostWebMessageAsJson", json, false);
}

HRESULT view_plain(ICoreWebView2 *This, const char *method)
{
    HRESULT hr;
    // For methods the double accepts but does nothing with: logged and checked by enter, then
    // S_OK.
    return enter(&view_of(This)->o, method, &hr) ? hr : S_OK;
}

HRESULT WV2_CALL view_Reload(ICoreWebView2 *This)
{
    return view_plain(This, "Reload");
}
HRESULT WV2_CALL view_Stop(ICoreWebView2 *This)
{
    return view_plain(This, "Stop");
}

HRESULT WV2_CALL view_get_BrowserProcessId(ICoreWebView2 *This, UINT32 *out)
{
    HRESULT hr;
    if (enter(&view_of(This)->o, "get_BrowserProcessId", &hr))
        return hr;
    if (!out)
        return E_POINTER;
    *out = GetCurrentProcessId();
    return S_OK;
}

const ICoreWebView2Vtbl *view_vtbl()
{
    // Built once like the settings table; only the listed slots do anything, the rest answer
    // E_NOTIMPL.
    static const ICoreWebView2Vtbl table = [] {
        ICoreWebView2Vtbl t;
        fill_stubs(&t);
        t.QueryInterface = view_query;
        t.AddRef = add_ref<ICoreWebView2>;
        t.Release = release<ICoreWebView2>;
        t.get_Settings = view_get_Settings;
        t.get_Source = view_get_Source;
        t.Navigate = view_Navigate;
        t.NavigateToString = view_NavigateToString;
        t.add_NavigationStarting = view_add_NavigationStarting;
        t.remove_NavigationStarting = view_remove_NavigationStarting;
        t.Reload = view_Reload;
        t.PostWebMessageAsJson = view_PostWebMessageAsJson;
        t.PostWebMessageAsString = view_PostWebMessageAsString;
        t.add_WebMessageReceived = view_add_WebMessageReceived;
        t.remove_WebMessageReceived = view_remove_WebMessageReceived;
        t.get_BrowserProcessId = view_get_BrowserProcessId;
        t.Stop = view_Stop;
        t.add_NewWindowRequested = view_add_NewWindowRequested;
        t.remove_NewWindowRequested = view_remove_NewWindowRequested;
        return t;
    }();
    return &table;
}

WebView *view_new(Env *env, HWND parent)
{
    // The view starts with one reference, which the controller keeps, plus its own reference on
    // the environment and a fresh settings record.
    WebView *v = new WebView;
    obj_init(&v->o, view_vtbl(), "WebView", env->o.thread, view_destroy);
    v->env = env;
    obj_add_ref(&env->o);
    v->settings = settings_new(env->o.thread);
    v->next_navigation_id = 0;
    v->bounds = RECT{0, 0, 0, 0};
    v->visible = TRUE;
    v->focus_count = 0;
    v->parent = parent;
    v->zoom = 1.0;
    v->allow_external_drop = TRUE;
    v->background = COREWEBVIEW2_COLOR{255, 255, 255, 255};
    v->rasterization_scale = 1.0;
    v->detect_scale_changes = TRUE;
    v->bounds_mode = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
    Lock lock;
    // Appended last under the lock, so with no selection this view becomes the target of
    // injections and queries.
    v->serial = ++g.next_serial;
    g.views.push_back(v);
    return v;
}

// ---- ICoreWebView2Controller .. 4 ---------------------------------------------------------------

struct Controller {
    // The record behind all four controller interfaces.
    Obj o;
    // The controller's own environment reference, released in controller_destroy.
    Env *env;      // one reference
    WebView *view; // one reference: the controller owns the web view
};

// query hands out the same pointer for Controller through Controller4, so one Controller4 table
// serves all four interfaces.
typedef ICoreWebView2Controller4 Ctl;

Controller *controller_of(Ctl *This)
{
    return (Controller *)This;
}

// Close: the web view and its settings close too and every handler reference goes.
void controller_close(Controller *c)
{
    {
        // The flags are set under the lock so that lookups on other threads see the view closed at
        // once; the view stays in g.views until its last release.
        Lock lock;
        c->o.closed = true;
        c->view->o.closed = true;
        c->view->settings->o.closed = true;
    }
    // Handler references go after the lock is released, since their Release runs caller code.
    view_unregister_all(c->view);
}

void controller_destroy(Obj *o)
{
    Controller *c = (Controller *)o;
    // A last release without Close closes first, and the log says so, so tests can tell an
    // implicit close from an explicit one.
    if (!c->o.closed) {
        log_line("Controller.<Close on the last Release>");
        controller_close(c);
    }
    // The view may outlive the controller if the caller still holds it, but it stays closed.
    obj_release(&c->view->o);
    obj_release(&c->env->o);
}

HRESULT WV2_CALL controller_query(Ctl *This, REFIID riid, void **out)
{
    // Read before query for the same reason as in settings_query; each switch hides only its own
    // interface.
    bool no2 = step_on(WV2D_NO_CONTROLLER2), no3 = step_on(WV2D_NO_CONTROLLER3),
         no4 = step_on(WV2D_NO_CONTROLLER4);
    return query((Obj *)This, riid, out,
                 {{&IID_ICoreWebView2Controller, true},
                  {&IID_ICoreWebView2Controller2, !no2},
                  {&IID_ICoreWebView2Controller3, !no3},
                  {&IID_ICoreWebView2Controller4, !no4}});
}

// A property kept in the web view record: get_ and put_ of one field, logged with the value.
template <class T> HRESULT controller_get(Ctl *This, const char *method, T WebView::*field, T *out)
{
    // The value lives in the view record, so the wv2d_ queries read the same fields through the
    // target view.
    Controller *c = controller_of(This);
    HRESULT hr;
    if (enter(&c->o, method, &hr))
        return hr;
    if (!out)
        return E_POINTER;
    Lock lock;
    *out = c->view->*field;
    return S_OK;
}

template <class T>
HRESULT controller_put(Ctl *This, const char *method, T WebView::*field, T value,
                       const std::string &args)
{
    Controller *c = controller_of(This);
    HRESULT hr;
    if (enter(&c->o, method, &hr, args))
        return hr;
    Lock lock;
    c->view->*field = value;
    return S_OK;
}

std::string rect_text(const RECT &r)
{
    // Logs a RECT as "(left,top,right,bottom)", e.g. "(0,0,800,600)".
    return fmt("(%ld,%ld,%ld,%ld)", (long)r.left, (long)r.top, (long)r.right, (long)r.bottom);
}

// One get/put pair per property; format is an expression in value, evaluated inside put to build
// the log arguments.
#define WV2D_CONTROLLER_PROPERTY(Name, Type, field, format)                                        \
    HRESULT WV2_CALL controller_get_##Name(Ctl *This, Type *out)                                   \
    {                                                                                              \
        return controller_get(This, "get_" #Name, &WebView::field, out);                           \
    }                                                                                              \
    HRESULT WV2_CALL controller_put_##Name(Ctl *This, Type value)                                  \
    {                                                                                              \
        return controller_put(This, "put_" #Name, &WebView::field, value, format);                 \
    }
WV2D_CONTROLLER_PROPERTY(IsVisible, BOOL, visible, fmt("(%d)", value))
WV2D_CONTROLLER_PROPERTY(Bounds, RECT, bounds, rect_text(value))
WV2D_CONTROLLER_PROPERTY(ZoomFactor, double, zoom, fmt("(%g)", value))
WV2D_CONTROLLER_PROPERTY(ParentWindow, HWND, parent, fmt("(%p)", (void *)value))
WV2D_CONTROLLER_PROPERTY(DefaultBackgroundColor, COREWEBVIEW2_COLOR, background,
                         fmt("(%u,%u,%u,%u)", value.A, value.R, value.G, value.B))
WV2D_CONTROLLER_PROPERTY(RasterizationScale, double, rasterization_scale, fmt("(%g)", value))
WV2D_CONTROLLER_PROPERTY(ShouldDetectMonitorScaleChanges, BOOL, detect_scale_changes,
                         fmt("(%d)", value))
WV2D_CONTROLLER_PROPERTY(BoundsMode, COREWEBVIEW2_BOUNDS_MODE, bounds_mode, fmt("(%d)", (int)value))
WV2D_CONTROLLER_PROPERTY(AllowExternalDrop, BOOL, allow_external_drop, fmt("(%d)", value))
#undef WV2D_CONTROLLER_PROPERTY

HRESULT WV2_CALL controller_SetBoundsAndZoomFactor(Ctl *This, RECT bounds, double zoom)
{
    Controller *c = controller_of(This);
    HRESULT hr;
    if (enter(&c->o, "SetBoundsAndZoomFactor", &hr, rect_text(bounds) + fmt(" %g", zoom)))
        return hr;
    // Both fields change under one lock hold, so a reader never sees new bounds with the old zoom.
    Lock lock;
    c->view->bounds = bounds;
    c->view->zoom = zoom;
    return S_OK;
}

HRESULT WV2_CALL controller_MoveFocus(Ctl *This, COREWEBVIEW2_MOVE_FOCUS_REASON reason)
{
    Controller *c = controller_of(This);
    HRESULT hr;
    if (enter(&c->o, "MoveFocus", &hr, fmt("(%d)", (int)reason)))
        return hr;
    // Only reasons 0 to 2 are accepted; e.g. 3 gives E_INVALIDARG and leaves focus_count
    // unchanged.
    if ((int)reason < 0 || (int)reason > 2)
        return E_INVALIDARG;
    Lock lock;
    ++c->view->focus_count;
    return S_OK;
}

HRESULT WV2_CALL controller_NotifyParentWindowPositionChanged(Ctl *This)
{
    HRESULT hr;
    return enter(&controller_of(This)->o, "NotifyParentWindowPositionChanged", &hr) ? hr : S_OK;
}

HRESULT WV2_CALL controller_Close(Ctl *This)
{
    Controller *c = controller_of(This);
    HRESULT hr;
    // needs_open is false, so a second Close is not a violation; it just returns S_OK.
    if (enter(&c->o, "Close", &hr, "()", false))
        return hr;
    if (!c->o.closed)
        controller_close(c);
    return S_OK;
}

HRESULT WV2_CALL controller_get_CoreWebView2(Ctl *This, ICoreWebView2 **out)
{
    Controller *c = controller_of(This);
    HRESULT hr;
    // After Close this fails through enter with ERROR_INVALID_STATE, like the other controller
    // methods.
    if (enter(&c->o, "get_CoreWebView2", &hr))
        return hr;
    if (!out)
        return E_POINTER;
    // The caller gets its own reference to the same view record on every call.
    obj_add_ref(&c->view->o);
    *out = (ICoreWebView2 *)c->view;
    return S_OK;
}

const ICoreWebView2Controller4Vtbl *controller_vtbl()
{
    // Built once; every property slot takes the matching generated getter and setter.
    static const ICoreWebView2Controller4Vtbl table = [] {
        ICoreWebView2Controller4Vtbl t;
        fill_stubs(&t);
        t.QueryInterface = controller_query;
        t.AddRef = add_ref<Ctl>;
        t.Release = release<Ctl>;
#define WV2D_CONTROLLER_SLOTS(Name)                                                                \
    t.get_##Name = controller_get_##Name;                                                          \
    t.put_##Name = controller_put_##Name;
        WV2D_CONTROLLER_SLOTS(IsVisible)
        WV2D_CONTROLLER_SLOTS(Bounds)
        WV2D_CONTROLLER_SLOTS(ZoomFactor)
        WV2D_CONTROLLER_SLOTS(ParentWindow)
        WV2D_CONTROLLER_SLOTS(DefaultBackgroundColor)
        WV2D_CONTROLLER_SLOTS(RasterizationScale)
        WV2D_CONTROLLER_SLOTS(ShouldDetectMonitorScaleChanges)
        WV2D_CONTROLLER_SLOTS(BoundsMode)
        WV2D_CONTROLLER_SLOTS(AllowExternalDrop)
#undef WV2D_CONTROLLER_SLOTS
        t.SetBoundsAndZoomFactor = controller_SetBoundsAndZoomFactor;
        t.MoveFocus = controller_MoveFocus;
        t.NotifyParentWindowPositionChanged = controller_NotifyParentWindowPositionChanged;
        t.Close = controller_Close;
        t.get_CoreWebView2 = controller_get_CoreWebView2;
        return t;
    }();
    return &table;
}

Controller *controller_new(Env *env, HWND parent)
{
    Controller *c = new Controller;
    obj_init(&c->o, controller_vtbl(), "Controller", env->o.thread, controller_destroy);
    c->env = env;
    obj_add_ref(&env->o);
    // The controller owns the view's only initial reference.
    c->view = view_new(env, parent);
    return c;
}

// ---- ICoreWebView2Environment -------------------------------------------------------------------

HRESULT WV2_CALL env_query(ICoreWebView2Environment *This, REFIID riid, void **out)
{
    // Only the base environment interface is answered, besides IUnknown.
    return query((Obj *)This, riid, out, {{&IID_ICoreWebView2Environment, true}});
}

// The controller completes later, on the environment's thread.
HRESULT controller_completion(Env *env, HWND parent,
                              ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *handler)
{
    // Runs as a delivery on the environment's thread. With the failure step on, the handler gets
    // that code and a null controller.
    HRESULT code = step_result(WV2D_FAIL_CONTROLLER_COMPLETION, S_OK);
    Controller *c = SUCCEEDED(code) ? controller_new(env, parent) : nullptr;
    log_line(fmt("ControllerCompleted.Invoke(0x%08lX)", (unsigned long)code));
    // The creator's reference is released right after Invoke, so a caller that did not AddRef the
    // controller sees it closed and released.
    HRESULT result = handler->lpVtbl->Invoke(handler, code, (ICoreWebView2Controller *)c);
    if (c)
        obj_release(&c->o); // the caller AddRef'd it if it keeps it
    // The handler and environment references taken by the create call go here, whatever the
    // outcome.
    drop(handler);
    obj_release(&env->o);
    return result;
}

HRESULT WV2_CALL
env_CreateCoreWebView2Controller(ICoreWebView2Environment *This, HWND parent,
                                 ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *handler)
{
    Env *env = (Env *)This;
    HRESULT hr;
    if (enter(&env->o, "CreateCoreWebView2Controller", &hr, fmt("(parent=%p)", (void *)parent)))
        return hr;
    // A call-time failure returns before any reference is taken, so no completion runs.
    hr = step_result(WV2D_FAIL_CONTROLLER_CALL, S_OK);
    if (FAILED(hr))
        return hr;
    if (!handler)
        return E_POINTER;
    // The handler and the environment are held until the delivery runs; if posting fails both are
    // released here.
    hold(handler);
    obj_add_ref(&env->o);
    hr = env_post(env,
                  [env, parent, handler] { return controller_completion(env, parent, handler); });
    if (FAILED(hr)) {
        drop(handler);
        obj_release(&env->o);
    }
    return hr;
}

HRESULT WV2_CALL env_get_BrowserVersionString(ICoreWebView2Environment *This, LPWSTR *out)
{
    HRESULT hr;
    if (enter(&((Env *)This)->o, "get_BrowserVersionString", &hr))
        return hr;
    // A fixed version string, whatever the options asked for.
    return string_out(L"123.0.2420.47", out);
}

const ICoreWebView2EnvironmentVtbl *env_vtbl()
{
    // Built once; only CreateCoreWebView2Controller and get_BrowserVersionString are implemented,
    // every other slot answers E_NOTIMPL.
    static const ICoreWebView2EnvironmentVtbl table = [] {
        ICoreWebView2EnvironmentVtbl t;
        fill_stubs(&t);
        t.QueryInterface = env_query;
        t.AddRef = add_ref<ICoreWebView2Environment>;
        t.Release = release<ICoreWebView2Environment>;
        t.CreateCoreWebView2Controller = env_CreateCoreWebView2Controller;
        t.get_BrowserVersionString = env_get_BrowserVersionString;
        return t;
    }();
    return &table;
}

// ---- The loader export --------------------------------------------------------------------------

// Reads one string option; the caller's getter returns CoTaskMemAlloc memory that we free.
std::string option_text(ICoreWebView2EnvironmentOptions *options,
                        HRESULT(WV2_CALL *getter)(ICoreWebView2EnvironmentOptions *, LPWSTR *))
{
    LPWSTR value = nullptr;
    // A failing getter is logged as "<failed 0x...>" with its code; a null value logs as "null".
    HRESULT hr = getter(options, &value);
    if (FAILED(hr))
        return fmt("<failed 0x%08lX>", (unsigned long)hr);
    std::string text = utf8(value);
    CoTaskMemFree(value);
    return text;
}

// What the options say, as the log shows it; also checks the caller's QueryInterface.
std::string options_text(ICoreWebView2EnvironmentOptions *options)
{
    // No options is allowed and logs as such; the checks below run only on a real options object.
    if (!options)
        return "options=null";
    void *same = nullptr;
    // The options must answer their own IID with the same pointer; any other answer counts as one
    // contract violation.
    if (options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions, &same) !=
            S_OK ||
        same != options)
        contract_violation(
            "options: QueryInterface(ICoreWebView2EnvironmentOptions) did not answer itself");
    if (same)
        options->lpVtbl->Release((ICoreWebView2EnvironmentOptions *)same);
    // An IID the options object has no reason to know, used to check its refusal.
    static const IID unrelated = {0x0badf00d, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Starts non-null (it points to itself), so a refusal that leaves *out untouched is caught.
    void *other = &other;
    if (options->lpVtbl->QueryInterface(options, unrelated, &other) != E_NOINTERFACE || other)
        contract_violation("options: QueryInterface(unknown) did not give E_NOINTERFACE and null");
    BOOL sso = FALSE;
    // The result is ignored; sso stays FALSE if the getter fails.
    options->lpVtbl->get_AllowSingleSignOnUsingOSPrimaryAccount(options, &sso);
    return "additionalArgs=" +
           option_text(options, options->lpVtbl->get_AdditionalBrowserArguments) +
           ", language=" + option_text(options, options->lpVtbl->get_Language) +
           ", targetVersion=" +
           option_text(options, options->lpVtbl->get_TargetCompatibleBrowserVersion) +
           fmt(", sso=%d", sso);
}

// The user data folder, with something inside, as a browser would leave it.
HRESULT make_user_data_folder(Env *env)
{
    // No folder given means nothing is created and the completion succeeds.
    if (!env->folder_given)
        return S_OK;
    int rc = SHCreateDirectoryExW(nullptr, env->folder.c_str(), nullptr);
    DWORD attributes = GetFileAttributesW(env->folder.c_str());
    // A file in the folder's place fails with ERROR_FILE_EXISTS whatever the create call returned.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    // An existing folder is fine; any other create failure becomes E_ACCESSDENIED.
    if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS)
        return E_ACCESSDENIED;
    std::wstring inner = env->folder + L"\\EBWebView";
    // The inner folder and its file are best effort: their failures do not change the result.
    CreateDirectoryW(inner.c_str(), nullptr);
    HANDLE file = CreateFileW((inner + L"\\Local State").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(file, "{}", 2, &written, nullptr);
        CloseHandle(file);
    }
    return S_OK;
}

HRESULT environment_completion(Env *env,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *handler)
{
    HRESULT code = step_result(WV2D_FAIL_ENVIRONMENT_COMPLETION, S_OK);
    if (SUCCEEDED(code))
        code = make_user_data_folder(env);
    log_line(fmt("EnvironmentCompleted.Invoke(0x%08lX)", (unsigned long)code));
    // The environment goes to the handler only on success; the reference from env_new is released
    // after Invoke, so a caller must AddRef to keep it.
    HRESULT result = handler->lpVtbl->Invoke(
        handler, code, SUCCEEDED(code) ? (ICoreWebView2Environment *)env : nullptr);
    drop(handler);
    obj_release(&env->o); // the caller AddRef'd it if it keeps it
    return result;
}

// COM must be a single-threaded apartment on the calling thread.
HRESULT apartment_check()
{
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    // A thread with no COM initialised fails with CO_E_NOTINITIALIZED.
    HRESULT hr = CoGetApartmentType(&type, &qualifier);
    if (FAILED(hr))
        return CO_E_NOTINITIALIZED;
    // A multithreaded apartment, or a neutral one entered from it, gives RPC_E_CHANGED_MODE; any
    // single-threaded apartment passes.
    if (type == APTTYPE_MTA || (type == APTTYPE_NA && qualifier == APTTYPEQUALIFIER_NA_ON_MTA))
        return RPC_E_CHANGED_MODE;
    return S_OK;
}

Env *env_new(PCWSTR folder)
{
    // The dispatcher is bound to the calling thread, so completions and later deliveries all run
    // on the thread that called the loader.
    Dispatcher *dispatcher = dispatcher_create();
    if (!dispatcher)
        return nullptr;
    Env *env = new Env;
    // The environment's one reference is owned by the pending completion, which releases it after
    // Invoke.
    obj_init(&env->o, env_vtbl(), "Environment", GetCurrentThreadId(), env_destroy);
    env->dispatcher = dispatcher;
    env->folder_given = folder != nullptr;
    env->folder = folder ? folder : L"";
    return env;
}

} // namespace

// The loader export. The call is logged first, options checks included, and the folder is recorded
// even when the call then fails. Checks run in order: apartment, failure step, null handler.
extern "C" __declspec(dllexport) HRESULT WV2_CALL CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions *options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *handler)
{
    log_line("CreateCoreWebView2EnvironmentWithOptions(browserFolder=" + utf8(browser_folder) +
             ", userDataFolder=" + utf8(user_data_folder) + ", " + options_text(options) + ")");
    {
        Lock lock;
        g.folder_given = user_data_folder != nullptr;
        g.folder = user_data_folder ? user_data_folder : L"";
    }
    HRESULT hr = apartment_check();
    if (SUCCEEDED(hr))
        hr = step_result(WV2D_FAIL_ENVIRONMENT_CALL, S_OK);
    if (SUCCEEDED(hr) && !handler)
        hr = E_POINTER;
    if (FAILED(hr))
        return hr;
    Env *env = env_new(user_data_folder);
    // A failed dispatcher window leaves its reason in GetLastError, which becomes the result.
    if (!env)
        return HRESULT_FROM_WIN32(GetLastError());
    hold(handler);
    // The completion is always delivered later, through the calling thread's message loop, never
    // inside this call.
    hr = env_post(env, [env, handler] { return environment_completion(env, handler); });
    if (FAILED(hr)) {
        drop(handler);
        obj_release(&env->o);
    }
    return hr;
}

// Compile-time check that the export's signature matches the loader's function type exactly.
static_assert(std::is_same<decltype(&CreateCoreWebView2EnvironmentWithOptions),
                           CreateCoreWebView2EnvironmentWithOptionsFn>::value,
              "the export matches the loader's type");

// ---- Control exports ----------------------------------------------------------------------------

WV2D_API void wv2d_reset(void)
{
    // Clears the log, the switches, the records and the violation counts. Views, live, reference
    // and held counts, serials and tokens are kept, so a leak from one test still shows in the
    // next.
    Lock lock;
    g.log.clear();
    for (int i = 0; i < kSteps; ++i) {
        g.step_on[i] = false;
        g.step_code[i] = 0;
    }
    g.method_failures.clear();
    g.posted.clear();
    g.navigations.clear();
    g.selected = 0;
    g.log_refs = false;
    g_thread_violations = 0;
    g_contract_violations = 0;
}

WV2D_API void wv2d_set_failure(int step, HRESULT code)
{
    // Step 0 and out-of-range steps are ignored; a later call for the same step replaces its code.
    if (step <= 0 || step >= kSteps)
        return;
    Lock lock;
    g.step_on[step] = true;
    g.step_code[step] = code;
}

WV2D_API void wv2d_fail_method(const char *method, HRESULT code)
{
    Lock lock;
    // At most 16 entries; further ones are ignored, and for a name given twice the first wins.
    if (method && g.method_failures.size() < 16)
        g.method_failures.push_back({method, code});
}

WV2D_API void wv2d_log_refcounts(BOOL on)
{
    Lock lock;
    g.log_refs = on != FALSE;
}

WV2D_API int wv2d_log_count(void)
{
    Lock lock;
    return (int)g.log.size();
}

WV2D_API int wv2d_log_line(int index, char *buffer, int size)
{
    Lock lock;
    // -1 for an index out of range; otherwise the full length, as copy_out returns.
    if (index < 0 || index >= (int)g.log.size())
        return -1;
    return copy_out(g.log[index], buffer, size);
}

WV2D_API int wv2d_log_find(const char *prefix, int from)
{
    Lock lock;
    size_t n = prefix ? strlen(prefix) : 0;
    // A negative from starts at 0. A null prefix matches every line, so the result is the first
    // index at or after from, or -1 past the end.
    for (int i = from < 0 ? 0 : from; i < (int)g.log.size(); ++i)
        if (g.log[i].compare(0, n, prefix ? prefix : "") == 0)
            return i;
    return -1;
}

WV2D_API LONG wv2d_live_objects(void)
{
    // The counters are changed only with interlocked operations, so they are read here without the
    // lock.
    return g_live;
}
WV2D_API LONG wv2d_outstanding_references(void)
{
    return g_references;
}
WV2D_API LONG wv2d_held_references(void)
{
    return g_held;
}
WV2D_API LONG wv2d_thread_violations(void)
{
    return g_thread_violations;
}
WV2D_API LONG wv2d_contract_violations(void)
{
    return g_contract_violations;
}

WV2D_API void wv2d_select_view(int serial)
{
    Lock lock;
    // 0 returns to the newest open view; a serial stays selected even after that view closes.
    g.selected = serial;
}

WV2D_API int wv2d_view_serial(void)
{
    Lock lock;
    WebView *v = target_view_locked();
    // 0 when no view qualifies, since serials start at 1.
    return v ? v->serial : 0;
}

WV2D_API DWORD wv2d_view_thread(void)
{
    Lock lock;
    WebView *v = target_view_locked();
    // 0 when no view qualifies; otherwise the thread that views of this environment check calls
    // against.
    return v ? v->o.thread : 0;
}

WV2D_API HRESULT wv2d_inject_message(const wchar_t *text)
{
    if (!text)
        return E_POINTER;
    // Copied into the task because on timeout the delivery may still run after this function has
    // returned.
    std::wstring copy = text;
    return on_view_thread([copy](WebView *v) { return raise_message(v, copy, true); });
}

WV2D_API HRESULT wv2d_inject_json(const wchar_t *json)
{
    if (!json)
        return E_POINTER;
    std::wstring copy = json;
    return on_view_thread([copy](WebView *v) { return raise_message(v, copy, false); });
}

// The BOOL travels in a shared box: a caller that timed out must not be written to later.
WV2D_API HRESULT wv2d_inject_navigation(const wchar_t *uri, BOOL *cancelled)
{
    if (!uri)
        return E_POINTER;
    std::wstring copy = uri;
    // On timeout the box is still FALSE, so *cancelled reports FALSE.
    auto box = std::make_shared<BOOL>(FALSE);
    HRESULT hr =
        on_view_thread([copy, box](WebView *v) { return raise_navigation(v, copy, box.get()); });
    if (cancelled)
        *cancelled = *box;
    return hr;
}

WV2D_API HRESULT wv2d_inject_new_window(const wchar_t *uri, BOOL *handled)
{
    if (!uri)
        return E_POINTER;
    std::wstring copy = uri;
    // Same pattern as the navigation: a timeout or a missing view reports not handled.
    auto box = std::make_shared<BOOL>(FALSE);
    HRESULT hr =
        on_view_thread([copy, box](WebView *v) { return raise_new_window(v, copy, box.get()); });
    if (handled)
        *handled = *box;
    return hr;
}

// From the view's thread: runs the deliveries already queued for its window. From another thread:
// a no-op delivery queued behind them, waited for.
WV2D_API HRESULT wv2d_sync(void)
{
    // On the view's thread this dispatches this window's delivery messages until none is left,
    // including ones posted by the tasks it runs.
    HWND window = nullptr;
    DWORD thread = 0;
    {
        Lock lock;
        WebView *v = target_view_locked();
        // An environment whose dispatcher is gone is treated like no view.
        if (!v || !v->env->dispatcher)
            return WV2D_E_NO_VIEW;
        window = v->env->dispatcher->window;
        thread = v->o.thread;
    }
    if (thread != GetCurrentThreadId())
        return on_view_thread([](WebView *) { return S_OK; });
    MSG msg;
    // IsWindow stops the loop if a task destroyed the environment and its window.
    while (IsWindow(window) && PeekMessageW(&msg, window, g_message, g_message, PM_REMOVE))
        DispatchMessageW(&msg);
    return S_OK;
}

WV2D_API int wv2d_posted_count(void)
{
    Lock lock;
    return (int)g.posted.size();
}

WV2D_API int wv2d_posted(int index, wchar_t *buffer, int size)
{
    Lock lock;
    if (index < 0 || index >= (int)g.posted.size())
        return -1;
    return copy_out(g.posted[index].text, buffer, size);
}

WV2D_API int wv2d_posted_utf8(int index, char *buffer, int size)
{
    Lock lock;
    if (index < 0 || index >= (int)g.posted.size())
        return -1;
    // Converted to UTF-8 first, so both the result and the buffer size count bytes, not UTF-16
    // units.
    return copy_out(utf8(g.posted[index].text), buffer, size);
}

WV2D_API int wv2d_posted_view(int index)
{
    Lock lock;
    // -1 for an index out of range; otherwise the serial of the view that posted the message.
    if (index < 0 || index >= (int)g.posted.size())
        return -1;
    return g.posted[index].view;
}

WV2D_API void wv2d_clear_posted(void)
{
    Lock lock;
    // Clears only the posted messages, not the navigations or the log.
    g.posted.clear();
}

WV2D_API int wv2d_navigation_count(void)
{
    Lock lock;
    return (int)g.navigations.size();
}

WV2D_API int wv2d_navigation(int index, wchar_t *uri, int size, BOOL *cancelled)
{
    Lock lock;
    if (index < 0 || index >= (int)g.navigations.size())
        return -1;
    // *cancelled is written only for an index in range and a non-null pointer.
    if (cancelled)
        *cancelled = g.navigations[index].cancelled;
    return copy_out(g.navigations[index].uri, uri, size);
}

WV2D_API BOOL wv2d_bounds(RECT *bounds)
{
    Lock lock;
    WebView *v = target_view_locked();
    // FALSE with no target view or a null out-parameter; *bounds is then untouched.
    if (!v || !bounds)
        return FALSE;
    *bounds = v->bounds;
    return TRUE;
}

WV2D_API int wv2d_is_visible(void)
{
    Lock lock;
    WebView *v = target_view_locked();
    // -1 means no target view, so it cannot be confused with a hidden one.
    return v ? (v->visible ? 1 : 0) : -1;
}

WV2D_API int wv2d_focus_count(void)
{
    Lock lock;
    WebView *v = target_view_locked();
    return v ? v->focus_count : -1;
}

WV2D_API int wv2d_setting(const char *name)
{
    Lock lock;
    WebView *v = target_view_locked();
    if (!v || !name)
        return -1;
    // AllowExternalDrop is a controller property, so it is handled apart from the settings; names
    // are matched case-sensitively.
    if (strcmp(name, "AllowExternalDrop") == 0)
        return v->allow_external_drop ? 1 : 0;
    for (int i = 0; i < kSettingCount; ++i)
        if (strcmp(name, kSettingNames[i]) == 0)
            return v->settings->values[i] ? 1 : 0;
    return -1;
}

WV2D_API int wv2d_source(wchar_t *buffer, int size)
{
    Lock lock;
    WebView *v = target_view_locked();
    // -1 when no navigation has been accepted yet, unlike get_Source, which then reports
    // about:blank.
    if (!v || v->source.empty())
        return -1;
    return copy_out(v->source, buffer, size);
}

WV2D_API HWND wv2d_parent_window(void)
{
    Lock lock;
    WebView *v = target_view_locked();
    return v ? v->parent : nullptr;
}

WV2D_API int wv2d_user_data_folder(wchar_t *buffer, int size)
{
    Lock lock;
    // -1 only when the last loader call passed null; an empty folder copies out as length 0.
    return g.folder_given ? copy_out(g.folder, buffer, size) : -1;
}

WV2D_API int wv2d_handler_count(const char *event)
{
    Lock lock;
    WebView *v = target_view_locked();
    if (!v || !event)
        return -1;
    // -1 for an unknown event name as well as for no target view.
    if (strcmp(event, "WebMessageReceived") == 0)
        return (int)v->messages.size();
    if (strcmp(event, "NavigationStarting") == 0)
        return (int)v->navigations.size();
    if (strcmp(event, "NewWindowRequested") == 0)
        return (int)v->new_windows.size();
    return -1;
}

// ---- Bridge mode --------------------------------------------------------------------------------
// The page's part played by a real browser on the other end of a loopback connection; the header
// gives the frames and the rules.

namespace {

// 1 << 20 is 1048576 bytes; a head announcing more ends the connection.
constexpr size_t kBridgeFrameLimit = 1 << 20; // bytes of one payload

// The one bridge connection of the process, shared by every view.
struct Bridge {
    SRWLOCK lock = SRWLOCK_INIT; // guards socket and keeps frames whole
    SOCKET socket = INVALID_SOCKET;
};

Bridge g_bridge;

// [any thread] The port of a loopback address "127.0.0.1:PORT", or 0: the bridge never leaves
// the machine.
int bridge_port(const char *address)
{
    static const char prefix[] = "127.0.0.1:";
    if (strncmp(address, prefix, sizeof prefix - 1) != 0)
        return 0;
    char *end = nullptr;
    long port = strtol(address + sizeof prefix - 1, &end, 10);
    return *end == 0 && port > 0 && port < 65536 ? (int)port : 0;
}

// [any thread]
std::wstring from_utf8(const std::string &s)
{
    // Two passes: the first measures, the second converts; empty or unconvertible input gives an
    // empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), &out[0], n);
    return out;
}

// [any thread] One whole frame; a failed send closes the connection (the reader then ends).
void bridge_send(const char *kind, const std::string &payload)
{
    // A frame is "kind length", a newline, then the payload; e.g. a post of hi is "post 2" then a
    // newline then "hi".
    std::string frame = fmt("%s %u\n", kind, (unsigned)payload.size()) + payload;
    // The whole frame is sent under the exclusive lock, so frames from different threads never
    // interleave and the socket cannot close mid-frame.
    AcquireSRWLockExclusive(&g_bridge.lock);
    size_t sent = 0;
    while (g_bridge.socket != INVALID_SOCKET && sent < frame.size()) {
        int n = send(g_bridge.socket, frame.data() + sent, (int)(frame.size() - sent), 0);
        if (n <= 0)
            shutdown(g_bridge.socket, SD_BOTH);
        // On an error the socket is shut down and sent jumps to the end, leaving the loop; the
        // reader thread then sees the end and closes the socket.
        sent = n > 0 ? sent + n : frame.size();
    }
    ReleaseSRWLockExclusive(&g_bridge.lock);
}

// Reads whole frames from a socket through a buffer of its own.
struct FrameReader {
    // The buffer keeps bytes read past a frame, to start the next one.
    SOCKET socket;
    std::string buffer;
};

// [bridge thread] Waits until the buffer holds at least size bytes; false at the connection's end.
bool reader_fill(FrameReader *r, size_t size)
{
    // Reads in chunks until size bytes are buffered; 0 from recv (an orderly close) and errors
    // both end the connection.
    while (r->buffer.size() < size) {
        char chunk[4096];
        int n = recv(r->socket, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        r->buffer.append(chunk, n);
    }
    return true;
}

// [bridge thread] The next frame's kind and payload; false at the end or on a malformed head.
bool reader_next(FrameReader *r, std::string *kind, std::string *payload)
{
    size_t newline;
    while ((newline = r->buffer.find('\n')) == std::string::npos) {
        // A head longer than 64 bytes with no newline is malformed and ends the connection.
        if (r->buffer.size() > 64 || !reader_fill(r, r->buffer.size() + 1))
            return false;
    }
    std::string head = r->buffer.substr(0, newline);
    size_t space = head.find(' ');
    char *end = nullptr;
    // Example: a head "message 5" followed by "hello" gives kind message and payload hello; a head
    // with no space, a non-numeric length or one above the limit gives false.
    unsigned long length =
        space == std::string::npos ? 0 : strtoul(head.c_str() + space + 1, &end, 10);
    if (space == std::string::npos || *end != 0 || length > kBridgeFrameLimit)
        return false;
    if (!reader_fill(r, newline + 1 + length))
        return false;
    *kind = head.substr(0, space);
    *payload = r->buffer.substr(newline + 1, length);
    // Only this frame is removed; bytes of a following frame stay buffered for the next call.
    r->buffer.erase(0, newline + 1 + length);
    return true;
}

// [bridge thread] Plays one frame of the driver's through the injection exports.
void bridge_play(const std::string &kind, const std::string &payload)
{
    // Each frame is replayed through the exports as if from a test thread, waiting up to
    // kInjectionWait, and answered with a result frame such as "navigation 0x00000000 1".
    std::wstring text = from_utf8(payload);
    BOOL flag = FALSE;
    HRESULT hr;
    if (kind == "message")
        hr = wv2d_inject_message(text.c_str());
    else if (kind == "navigation")
        hr = wv2d_inject_navigation(text.c_str(), &flag);
    else if (kind == "new-window")
        hr = wv2d_inject_new_window(text.c_str(), &flag);
    else
        hr = E_INVALIDARG;
    bridge_send("result", fmt("%s 0x%08lX %d", kind.c_str(), (unsigned long)hr, flag ? 1 : 0));
}

// [bridge thread] Serves the connection until it ends, then closes it so that the next Navigate
// connects afresh. It holds a reference on this module, so an unload waits for it.
DWORD WINAPI bridge_thread(LPVOID module)
{
    // The socket is read once, under the shared lock; bridge_connect set it before starting this
    // thread.
    AcquireSRWLockShared(&g_bridge.lock);
    FrameReader reader = {g_bridge.socket, {}};
    ReleaseSRWLockShared(&g_bridge.lock);
    std::string kind, payload;
    while (reader_next(&reader, &kind, &payload))
        bridge_play(kind, payload);
    log_line("Bridge.<connection ended>");
    // Closing under the exclusive lock waits for a send in progress and makes the next
    // bridge_connect dial afresh.
    AcquireSRWLockExclusive(&g_bridge.lock);
    closesocket(g_bridge.socket);
    g_bridge.socket = INVALID_SOCKET;
    ReleaseSRWLockExclusive(&g_bridge.lock);
    // Drops the module reference taken in bridge_connect and exits without returning into code
    // that may then be unloaded.
    FreeLibraryAndExitThread((HMODULE)module, 0);
    return 0;
}

// [view thread] A connected socket, or INVALID_SOCKET.
SOCKET bridge_dial(int port)
{
    WSADATA data;
    // Every successful dial keeps its own WSAStartup; a failed one undoes it with WSACleanup.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)port);
    // Always loopback: the address's host part was only matched, never used.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s != INVALID_SOCKET && connect(s, (sockaddr *)&address, sizeof address) != 0) {
        closesocket(s);
        s = INVALID_SOCKET;
    }
    if (s == INVALID_SOCKET) {
        WSACleanup();
        return INVALID_SOCKET;
    }
    BOOL on = TRUE; // frames are small and each one is awaited
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&on, sizeof on);
    return s;
}

// [view thread] Connects when bridge mode is on and no connection is open; false without one.
bool bridge_connect()
{
    char address[64];
    // GetEnvironmentVariableA returns the needed size when the buffer is too small, so n of 64 or
    // more, like 0, means bridge mode is off.
    DWORD n = GetEnvironmentVariableA("TORVIX_WV2_BRIDGE", address, sizeof address);
    if (n == 0 || n >= sizeof address)
        return false;
    AcquireSRWLockShared(&g_bridge.lock);
    // An open connection is reused; only the first show after a connection ends dials again.
    bool open = g_bridge.socket != INVALID_SOCKET;
    ReleaseSRWLockShared(&g_bridge.lock);
    if (open)
        return true;
    int port = bridge_port(address);
    SOCKET s = port ? bridge_dial(port) : INVALID_SOCKET;
    HMODULE self = nullptr;
    // This flag without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT adds a module reference,
    // which the bridge thread gives back when it exits.
    if (s == INVALID_SOCKET || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                                   (LPCWSTR)(void *)bridge_thread, &self)) {
        if (s != INVALID_SOCKET)
            closesocket(s);
        log_line(fmt("!! bridge: no connection to %s", address));
        return false;
    }
    AcquireSRWLockExclusive(&g_bridge.lock);
    // Published before the thread starts, so bridge_thread finds the socket when it reads it.
    g_bridge.socket = s;
    ReleaseSRWLockExclusive(&g_bridge.lock);
    HANDLE thread = CreateThread(nullptr, 0, bridge_thread, self, 0, nullptr);
    if (!thread) {
        AcquireSRWLockExclusive(&g_bridge.lock);
        closesocket(s);
        g_bridge.socket = INVALID_SOCKET;
        ReleaseSRWLockExclusive(&g_bridge.lock);
        // No thread was started, so the module reference is given back here.
        FreeLibrary(self);
        return false;
    }
    CloseHandle(thread);
    log_line(fmt("Bridge.connect(%s)", address));
    return true;
}

// [view thread] Only one view connects at a time; the frame lock is not held while dialling.
void bridge_show_page(const std::wstring &uri)
{
    // Serialises dial attempts across views, while bridge_send's frame lock stays free during a
    // slow connect.
    static SRWLOCK connecting = SRWLOCK_INIT;
    AcquireSRWLockExclusive(&connecting);
    bool connected = bridge_connect();
    ReleaseSRWLockExclusive(&connecting);
    // The navigate frame goes only over a connection that exists; with bridge mode off nothing is
    // sent.
    if (connected)
        bridge_send("navigate", utf8(uri));
}

// [view thread]
void bridge_post(const std::wstring &text)
{
    // With no open connection bridge_send drops the frame, so posting works the same with bridge
    // mode off.
    bridge_send("post", utf8(text));
}

} // namespace

// The window class goes with the module: a later load registers it afresh.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    // The instance is needed before any dispatcher window can be registered or created.
    if (reason == DLL_PROCESS_ATTACH)
        g_instance = instance;
    // A non-null reserved means process exit, when nothing is unregistered; on FreeLibrary the
    // class goes so that a later load can register it again.
    if (reason == DLL_PROCESS_DETACH && !reserved)
        UnregisterClassW(kWindowClass, instance);
    return TRUE;
}
