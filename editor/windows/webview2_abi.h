// The Microsoft Edge WebView2 binary interface as the editor and its test double use it, written
// by hand from the facts sheet (shared/platform/webview2-abi.md): interface identifiers, the
// function tables in slot order, the enums and records the slots carry, and the loader export's
// type. No SDK header is copied or included; MinGW-w64 ships none.
//
// Form: the C style of COM. An interface is a record whose only field is `lpVtbl`; a call is
// `p->lpVtbl->Method(p, args...)`. A derived interface's table repeats its base's slots first, so
// a newer pointer may be used where an older one is expected, never the other way round (ask with
// QueryInterface). Every slot of every table is present and typed; types that no slot we call
// needs exist only as incomplete records. In C++, REFIID is `const IID &` (MinGW's guiddef.h),
// which is passed as a pointer: the same binary interface as the C form.
//
// Threading: every WebView2 object belongs to the thread that created the environment (a
// single-threaded COM apartment that pumps messages); every call and every callback is on it.
//
// Ownership: interface out-parameters come referenced (Release once); interface in-parameters,
// including the ones an Invoke receives, are borrowed; string out-parameters are CoTaskMemAlloc
// memory that the receiver frees with CoTaskMemFree; string in-parameters live for the call only.
#pragma once

#include <assert.h>
#include <stddef.h>
#include <windows.h>
#include <eventtoken.h> // EventRegistrationToken { INT64 value; }

// Expands to the Windows COM calling convention, __stdcall; on x64 the compiler ignores it because
// there is one convention there, so it keeps every slot's declaration in the usual COM form
// without changing the code generated.
#define WV2_CALL STDMETHODCALLTYPE

// ---- Interfaces ---------------------------------------------------------------------------------

typedef struct ICoreWebView2Environment ICoreWebView2Environment;
// Tag-only declarations let tables written further down name each other before their bodies exist,
// for example the environment's controller slot taking a controller handler; each tag gets its
// body later in this header.
typedef struct ICoreWebView2EnvironmentOptions ICoreWebView2EnvironmentOptions;
// The four controller records are distinct C types even though each newer table starts with the
// older one's slots, so moving between them needs either a cast (newer to older) or QueryInterface
// (older to newer).
typedef struct ICoreWebView2Controller ICoreWebView2Controller;
typedef struct ICoreWebView2Controller2 ICoreWebView2Controller2;
typedef struct ICoreWebView2Controller3 ICoreWebView2Controller3;
typedef struct ICoreWebView2Controller4 ICoreWebView2Controller4;
// The core view is reached from a controller through get_CoreWebView2, slot 25 of the controller
// table.
typedef struct ICoreWebView2 ICoreWebView2;
// Settings come from get_Settings on the core view as the base interface; Settings2 to Settings6
// are reached with QueryInterface on that pointer.
typedef struct ICoreWebView2Settings ICoreWebView2Settings;
typedef struct ICoreWebView2Settings2 ICoreWebView2Settings2;
typedef struct ICoreWebView2Settings3 ICoreWebView2Settings3;
typedef struct ICoreWebView2Settings4 ICoreWebView2Settings4;
typedef struct ICoreWebView2Settings5 ICoreWebView2Settings5;
typedef struct ICoreWebView2Settings6 ICoreWebView2Settings6;
// The two completion handlers and the three event handlers are the interfaces the caller
// implements; WV2_HANDLER further down gives each one its table and completes these declarations.
typedef struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
typedef struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
typedef struct ICoreWebView2WebMessageReceivedEventHandler
    ICoreWebView2WebMessageReceivedEventHandler;
typedef struct ICoreWebView2NavigationStartingEventHandler
    ICoreWebView2NavigationStartingEventHandler;
typedef struct ICoreWebView2NewWindowRequestedEventHandler
    ICoreWebView2NewWindowRequestedEventHandler;
// Event argument objects are handed to a handler's Invoke as borrowed pointers, so they are used
// only during that call unless AddRef is called on them.
typedef struct ICoreWebView2WebMessageReceivedEventArgs ICoreWebView2WebMessageReceivedEventArgs;
typedef struct ICoreWebView2NavigationStartingEventArgs ICoreWebView2NavigationStartingEventArgs;
typedef struct ICoreWebView2NewWindowRequestedEventArgs ICoreWebView2NewWindowRequestedEventArgs;

// Named by slots we never call; their own tables are not declared.
typedef struct ICoreWebView2WebResourceResponse ICoreWebView2WebResourceResponse;
// These stay incomplete: pointers to them can be declared and passed, but any attempt to call
// through them or take their size fails at compile time, which keeps unneeded slots typed without
// inventing their tables.
typedef struct ICoreWebView2NewBrowserVersionAvailableEventHandler
    ICoreWebView2NewBrowserVersionAvailableEventHandler;
typedef struct ICoreWebView2ZoomFactorChangedEventHandler
    ICoreWebView2ZoomFactorChangedEventHandler;
typedef struct ICoreWebView2MoveFocusRequestedEventHandler
    ICoreWebView2MoveFocusRequestedEventHandler;
typedef struct ICoreWebView2FocusChangedEventHandler ICoreWebView2FocusChangedEventHandler;
typedef struct ICoreWebView2AcceleratorKeyPressedEventHandler
    ICoreWebView2AcceleratorKeyPressedEventHandler;
typedef struct ICoreWebView2RasterizationScaleChangedEventHandler
    ICoreWebView2RasterizationScaleChangedEventHandler;
typedef struct ICoreWebView2ContentLoadingEventHandler ICoreWebView2ContentLoadingEventHandler;
typedef struct ICoreWebView2SourceChangedEventHandler ICoreWebView2SourceChangedEventHandler;
typedef struct ICoreWebView2HistoryChangedEventHandler ICoreWebView2HistoryChangedEventHandler;
typedef struct ICoreWebView2NavigationCompletedEventHandler
    ICoreWebView2NavigationCompletedEventHandler;
typedef struct ICoreWebView2ScriptDialogOpeningEventHandler
    ICoreWebView2ScriptDialogOpeningEventHandler;
typedef struct ICoreWebView2PermissionRequestedEventHandler
    ICoreWebView2PermissionRequestedEventHandler;
typedef struct ICoreWebView2ProcessFailedEventHandler ICoreWebView2ProcessFailedEventHandler;
typedef struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
typedef struct ICoreWebView2ExecuteScriptCompletedHandler
    ICoreWebView2ExecuteScriptCompletedHandler;
typedef struct ICoreWebView2CapturePreviewCompletedHandler
    ICoreWebView2CapturePreviewCompletedHandler;
typedef struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler
    ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
typedef struct ICoreWebView2DevToolsProtocolEventReceiver
    ICoreWebView2DevToolsProtocolEventReceiver;
typedef struct ICoreWebView2DocumentTitleChangedEventHandler
    ICoreWebView2DocumentTitleChangedEventHandler;
typedef struct ICoreWebView2ContainsFullScreenElementChangedEventHandler
    ICoreWebView2ContainsFullScreenElementChangedEventHandler;
typedef struct ICoreWebView2WebResourceRequestedEventHandler
    ICoreWebView2WebResourceRequestedEventHandler;
typedef struct ICoreWebView2WindowCloseRequestedEventHandler
    ICoreWebView2WindowCloseRequestedEventHandler;
// Named only by event argument slots: request headers by the navigation-starting arguments,
// deferral and window features by the new-window arguments.
typedef struct ICoreWebView2HttpRequestHeaders ICoreWebView2HttpRequestHeaders;
typedef struct ICoreWebView2Deferral ICoreWebView2Deferral;
typedef struct ICoreWebView2WindowFeatures ICoreWebView2WindowFeatures;

// ---- Interface identifiers (sheet section 2) ----------------------------------------------------
// Our own names for IUnknown's identifier, so nothing needs MinGW's libuuid.

static const IID IID_WV2_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Each identifier is a static const record, so every translation unit holds its own copy and
// nothing is linked in; identifiers are compared by value, never by address. The layout checks at
// the end do not cover these bytes, so a mistyped one only shows at run time, when QueryInterface
// refuses the request.
static const IID IID_ICoreWebView2Environment = {
    0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
// The caller implements this interface, so under COM rules its QueryInterface answers this
// identifier and IUnknown's with the same object.
static const IID IID_ICoreWebView2EnvironmentOptions = {
    0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
// A controller delivered by the controller completion handler is the base interface; requesting
// one of the three identifiers below yields a pointer whose table extends the base table.
static const IID IID_ICoreWebView2Controller = {
    0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
static const IID IID_ICoreWebView2Controller2 = {
    0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
static const IID IID_ICoreWebView2Controller3 = {
    0xF9614724, 0x5D2B, 0x41DC, {0xAE, 0xF7, 0x73, 0xD6, 0x2B, 0x51, 0x54, 0x3B}};
static const IID IID_ICoreWebView2Controller4 = {
    0x97D418D5, 0xA426, 0x4E49, {0xA1, 0x51, 0xE1, 0xA1, 0x0F, 0x32, 0x7D, 0x9E}};
// Identifier of the core view returned by the controller's get_CoreWebView2.
static const IID IID_ICoreWebView2 = {
    0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
// The six settings identifiers mirror the six settings tables; QueryInterface with a newer one on
// a runtime that lacks it fails, and the older pointer stays usable.
static const IID IID_ICoreWebView2Settings = {
    0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
static const IID IID_ICoreWebView2Settings2 = {
    0xEE9A0F68, 0xF46C, 0x4E32, {0xAC, 0x23, 0xEF, 0x8C, 0xAC, 0x22, 0x4D, 0x2A}};
static const IID IID_ICoreWebView2Settings3 = {
    0xFDB5AB74, 0xAF33, 0x4854, {0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA}};
static const IID IID_ICoreWebView2Settings4 = {
    0xCB56846C, 0x4168, 0x4D53, {0xB0, 0x4F, 0x03, 0xB6, 0xD6, 0x79, 0x6F, 0xF2}};
static const IID IID_ICoreWebView2Settings5 = {
    0x183E7052, 0x1D03, 0x43A0, {0xAB, 0x99, 0x98, 0xE0, 0x43, 0xB6, 0x6B, 0x39}};
static const IID IID_ICoreWebView2Settings6 = {
    0x11CB3ACD, 0x9BC8, 0x43B8, {0x83, 0xBF, 0xF4, 0x07, 0x53, 0x71, 0x4F, 0x87}};
// For the five handler identifiers, a caller-side handler's QueryInterface answers its own
// identifier plus IUnknown's.
static const IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
static const IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
static const IID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
// The event argument identifiers are only needed when QueryInterface is asked for the argument
// objects themselves; Invoke already hands them over typed.
static const IID IID_ICoreWebView2WebMessageReceivedEventArgs = {
    0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
static const IID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
static const IID IID_ICoreWebView2NavigationStartingEventArgs = {
    0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
static const IID IID_ICoreWebView2NewWindowRequestedEventHandler = {
    0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
static const IID IID_ICoreWebView2NewWindowRequestedEventArgs = {
    0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}};

// ---- Enums and records (sheet sections 1 and 5); every enum is 32-bit ---------------------------

typedef enum COREWEBVIEW2_MOVE_FOCUS_REASON {
    // Passed by value to MoveFocus, slot 12 of the controller table; with the enum at 32 bits, as
    // asserted below, it occupies one 4-byte argument.
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
} COREWEBVIEW2_MOVE_FOCUS_REASON;

// Carried only by get_BoundsMode and put_BoundsMode, which exist from Controller3 on (slots 34 and
// 35), so a base controller must first be asked for Controller3 to change it.
typedef enum COREWEBVIEW2_BOUNDS_MODE {
    COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS = 0,
    COREWEBVIEW2_BOUNDS_MODE_USE_RASTERIZATION_SCALE = 1,
} COREWEBVIEW2_BOUNDS_MODE;

// Taken by CapturePreview, slot 30 of the core view table.
typedef enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT {
    COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0,
    COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG = 1,
} COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT;

// Values 0 (ALL) to 16 (OTHER); no slot we call takes it, so only the type is named.
typedef INT32 COREWEBVIEW2_WEB_RESOURCE_CONTEXT;

// Passed by value to put_DefaultBackgroundColor as 4 bytes, so on x64 it travels in a register;
// for example opaque white is {255, 255, 255, 255} and a fully transparent background has A 0.
typedef struct COREWEBVIEW2_COLOR {
    BYTE A; // alpha first
    BYTE R;
    BYTE G;
    BYTE B;
} COREWEBVIEW2_COLOR;

// ---- Slot groups --------------------------------------------------------------------------------
// T is the interface the table belongs to: every method takes it as `This`.

#define WV2_UNKNOWN_SLOTS(T)                                                                       \
    HRESULT(WV2_CALL *QueryInterface)(T * This, REFIID riid, void **ppvObject);                    \
    ULONG(WV2_CALL *AddRef)(T * This);                                                             \
    ULONG(WV2_CALL *Release)(T * This)

// add_Name(handler, &token) and remove_Name(token).
#define WV2_EVENT_SLOTS(T, Name, Handler)                                                          \
    HRESULT(WV2_CALL *add_##Name)                                                                  \
    (T * This, Handler * eventHandler, EventRegistrationToken * token);                            \
    HRESULT(WV2_CALL *remove_##Name)(T * This, EventRegistrationToken token)

// Each boolean property takes two consecutive slots, get before put; after the three IUnknown
// slots (0 to 2) the first property of a table sits at 3 and 4, as IsVisible does in the
// controller table.
#define WV2_BOOL_PROPERTY_SLOTS(T, Name)                                                           \
    HRESULT(WV2_CALL *get_##Name)(T * This, BOOL * value);                                         \
    HRESULT(WV2_CALL *put_##Name)(T * This, BOOL value)

// ---- ICoreWebView2Environment (8 slots) ---------------------------------------------------------

typedef struct ICoreWebView2EnvironmentVtbl {
    // Slot plan: 0 to 2 IUnknown, 3 CreateCoreWebView2Controller, 4 CreateWebResourceResponse, 5
    // get_BrowserVersionString, 6 and 7 the NewBrowserVersionAvailable pair, for the 8 slots
    // checked below.
    WV2_UNKNOWN_SLOTS(ICoreWebView2Environment);
    // Asynchronous: the return value only says whether the request started; the controller itself,
    // or the failure code, arrives through the handler's Invoke on the environment's thread, with
    // errorCode first.
    HRESULT(WV2_CALL *CreateCoreWebView2Controller)
    (ICoreWebView2Environment *This, HWND parentWindow,
     ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *handler);
    // Not called here; its response type is incomplete, so the out-parameter can only be received
    // as an opaque pointer.
    HRESULT(WV2_CALL *CreateWebResourceResponse)
    (ICoreWebView2Environment *This, IStream *content, int statusCode, LPCWSTR reasonPhrase,
     LPCWSTR headers, ICoreWebView2WebResourceResponse **response);
    // The version text comes back as task memory that the receiver frees.
    HRESULT(WV2_CALL *get_BrowserVersionString)
    (ICoreWebView2Environment *This, LPWSTR *versionInfo);
    // Slots 6 and 7; the handler type has no table here, so this event can't be subscribed to
    // without declaring one.
    WV2_EVENT_SLOTS(ICoreWebView2Environment, NewBrowserVersionAvailable,
                    ICoreWebView2NewBrowserVersionAvailableEventHandler);
} ICoreWebView2EnvironmentVtbl;
struct ICoreWebView2Environment {
    const ICoreWebView2EnvironmentVtbl *lpVtbl;
};

// ---- ICoreWebView2EnvironmentOptions (11 slots; the caller implements it) -----------------------

typedef struct ICoreWebView2EnvironmentOptionsVtbl {
    // The caller fills this table itself with all 11 functions in this order. Because the runtime
    // frees string out-parameters with CoTaskMemFree, each get_ implementation hands out a fresh
    // CoTaskMemAlloc copy rather than a pointer to its own storage.
    WV2_UNKNOWN_SLOTS(ICoreWebView2EnvironmentOptions);
    // Slots 3 and 4; Language follows at 5 and 6 and the target version at 7 and 8.
    HRESULT(WV2_CALL *get_AdditionalBrowserArguments)
    (ICoreWebView2EnvironmentOptions *This, LPWSTR *value);
    HRESULT(WV2_CALL *put_AdditionalBrowserArguments)
    (ICoreWebView2EnvironmentOptions *This, LPCWSTR value);
    HRESULT(WV2_CALL *get_Language)(ICoreWebView2EnvironmentOptions *This, LPWSTR *value);
    HRESULT(WV2_CALL *put_Language)(ICoreWebView2EnvironmentOptions *This, LPCWSTR value);
    HRESULT(WV2_CALL *get_TargetCompatibleBrowserVersion)
    (ICoreWebView2EnvironmentOptions *This, LPWSTR *value);
    // The incoming text lives only for the call, so an implementation that keeps the value copies
    // it before returning.
    HRESULT(WV2_CALL *put_TargetCompatibleBrowserVersion)
    (ICoreWebView2EnvironmentOptions *This, LPCWSTR value);
    // Slots 9 and 10, the last two, which brings the table to 11.
    WV2_BOOL_PROPERTY_SLOTS(ICoreWebView2EnvironmentOptions,
                            AllowSingleSignOnUsingOSPrimaryAccount);
} ICoreWebView2EnvironmentOptionsVtbl;
// An options object is this record, or a larger one that starts with it, passed to the loader
// export's third parameter.
struct ICoreWebView2EnvironmentOptions {
    const ICoreWebView2EnvironmentOptionsVtbl *lpVtbl;
};

// ---- ICoreWebView2Controller .. ICoreWebView2Controller4 (26, 28, 36, 38 slots) -----------------

#define WV2_CONTROLLER_SLOTS(T)                                                                    \
    WV2_UNKNOWN_SLOTS(T);                                                                          \
    WV2_BOOL_PROPERTY_SLOTS(T, IsVisible);                                                         \
    HRESULT(WV2_CALL *get_Bounds)(T * This, RECT * bounds);                                        \
    HRESULT(WV2_CALL *put_Bounds)(T * This, RECT bounds); /* by value */                           \
    HRESULT(WV2_CALL *get_ZoomFactor)(T * This, double *zoomFactor);                               \
    HRESULT(WV2_CALL *put_ZoomFactor)(T * This, double zoomFactor);                                \
    WV2_EVENT_SLOTS(T, ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler);             \
    HRESULT(WV2_CALL *SetBoundsAndZoomFactor)(T * This, RECT bounds, double zoomFactor);           \
    HRESULT(WV2_CALL *MoveFocus)(T * This, COREWEBVIEW2_MOVE_FOCUS_REASON reason);                 \
    WV2_EVENT_SLOTS(T, MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler);           \
    WV2_EVENT_SLOTS(T, GotFocus, ICoreWebView2FocusChangedEventHandler);                           \
    WV2_EVENT_SLOTS(T, LostFocus, ICoreWebView2FocusChangedEventHandler);                          \
    WV2_EVENT_SLOTS(T, AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler);     \
    HRESULT(WV2_CALL *get_ParentWindow)(T * This, HWND * parentWindow);                            \
    HRESULT(WV2_CALL *put_ParentWindow)(T * This, HWND parentWindow);                              \
    HRESULT(WV2_CALL *NotifyParentWindowPositionChanged)(T * This);                                \
    HRESULT(WV2_CALL *Close)(T * This);                                                            \
    HRESULT(WV2_CALL *get_CoreWebView2)(T * This, ICoreWebView2 * *coreWebView2)

// Each level expands the one before it and then appends, which is how a newer table repeats its
// base's slots first: two more here (26, 27), eight in Controller3 (28 to 35), two in Controller4
// (36, 37). put_Bounds passes a 16-byte RECT by value, which the x64 convention passes as a
// pointer to a caller copy; the binary form matches the published one as long as both sides
// declare it by value.
#define WV2_CONTROLLER2_SLOTS(T)                                                                   \
    WV2_CONTROLLER_SLOTS(T);                                                                       \
    HRESULT(WV2_CALL *get_DefaultBackgroundColor)(T * This, COREWEBVIEW2_COLOR * color);           \
    HRESULT(WV2_CALL *put_DefaultBackgroundColor)(T * This, COREWEBVIEW2_COLOR color)

// Adds the rasterization scale pair (28, 29), ShouldDetectMonitorScaleChanges (30, 31), its change
// event (32, 33) and the bounds mode pair (34, 35).
#define WV2_CONTROLLER3_SLOTS(T)                                                                   \
    WV2_CONTROLLER2_SLOTS(T);                                                                      \
    HRESULT(WV2_CALL *get_RasterizationScale)(T * This, double *scale);                            \
    HRESULT(WV2_CALL *put_RasterizationScale)(T * This, double scale);                             \
    WV2_BOOL_PROPERTY_SLOTS(T, ShouldDetectMonitorScaleChanges);                                   \
    WV2_EVENT_SLOTS(T, RasterizationScaleChanged,                                                  \
                    ICoreWebView2RasterizationScaleChangedEventHandler);                           \
    HRESULT(WV2_CALL *get_BoundsMode)(T * This, COREWEBVIEW2_BOUNDS_MODE * boundsMode);            \
    HRESULT(WV2_CALL *put_BoundsMode)(T * This, COREWEBVIEW2_BOUNDS_MODE boundsMode)

// AllowExternalDrop at 36 and 37, the two slots that Controller4 adds over Controller3.
#define WV2_CONTROLLER4_SLOTS(T)                                                                   \
    WV2_CONTROLLER3_SLOTS(T);                                                                      \
    WV2_BOOL_PROPERTY_SLOTS(T, AllowExternalDrop)

// 26 slots: IsVisible 3 and 4, bounds 5 and 6, zoom 7 to 10, SetBoundsAndZoomFactor 11, MoveFocus
// 12, four event pairs 13 to 20, parent window 21 to 23, Close 24, get_CoreWebView2 25.
// webview_show uses put_IsVisible and webview_close uses Close.
typedef struct ICoreWebView2ControllerVtbl {
    WV2_CONTROLLER_SLOTS(ICoreWebView2Controller);
} ICoreWebView2ControllerVtbl;
struct ICoreWebView2Controller {
    const ICoreWebView2ControllerVtbl *lpVtbl;
};
// A Controller2 pointer can be cast to the base controller type because slots 0 to 25 match; the
// reverse needs QueryInterface with IID_ICoreWebView2Controller2.
typedef struct ICoreWebView2Controller2Vtbl {
    WV2_CONTROLLER2_SLOTS(ICoreWebView2Controller2);
} ICoreWebView2Controller2Vtbl;
struct ICoreWebView2Controller2 {
    const ICoreWebView2Controller2Vtbl *lpVtbl;
};
// Needed for the bounds mode and rasterization scale slots, which the base table does not have.
typedef struct ICoreWebView2Controller3Vtbl {
    WV2_CONTROLLER3_SLOTS(ICoreWebView2Controller3);
} ICoreWebView2Controller3Vtbl;
struct ICoreWebView2Controller3 {
    const ICoreWebView2Controller3Vtbl *lpVtbl;
};
// The widest controller table; its pointer can stand in for any of the three older controller
// types.
typedef struct ICoreWebView2Controller4Vtbl {
    WV2_CONTROLLER4_SLOTS(ICoreWebView2Controller4);
} ICoreWebView2Controller4Vtbl;
struct ICoreWebView2Controller4 {
    const ICoreWebView2Controller4Vtbl *lpVtbl;
};

// ---- ICoreWebView2 (61 slots) -------------------------------------------------------------------

typedef struct ICoreWebView2Vtbl {
    // 61 slots. The ones with widest gaps: ProcessFailed pair at 25 and 26, script injection 27 to
    // 29, Reload 31, the two Post calls 32 and 33, WebMessageReceived 34 and 35, Stop 43,
    // NewWindowRequested 44 and 45, AddHostObjectToScript 49, WebResourceRequested 55 and 56,
    // WindowCloseRequested 59 and 60.
    WV2_UNKNOWN_SLOTS(ICoreWebView2);
    // Returns the base settings interface, referenced; slots from Settings2 on need QueryInterface
    // on this pointer first.
    HRESULT(WV2_CALL *get_Settings)(ICoreWebView2 *This, ICoreWebView2Settings **settings);
    HRESULT(WV2_CALL *get_Source)(ICoreWebView2 *This, LPWSTR *uri);
    // Slot 5; the URL text only has to live for the call, so a buffer such as webview_page_url's
    // may be freed right after it returns.
    HRESULT(WV2_CALL *Navigate)(ICoreWebView2 *This, LPCWSTR uri);
    HRESULT(WV2_CALL *NavigateToString)(ICoreWebView2 *This, LPCWSTR htmlContent);
    // Slots 7 and 8; FrameNavigationStarting at 17 and 18 takes the same handler type, so one
    // handler implementation fits both events.
    WV2_EVENT_SLOTS(ICoreWebView2, NavigationStarting, ICoreWebView2NavigationStartingEventHandler);
    WV2_EVENT_SLOTS(ICoreWebView2, ContentLoading, ICoreWebView2ContentLoadingEventHandler);
    WV2_EVENT_SLOTS(ICoreWebView2, SourceChanged, ICoreWebView2SourceChangedEventHandler);
    WV2_EVENT_SLOTS(ICoreWebView2, HistoryChanged, ICoreWebView2HistoryChangedEventHandler);
    // Handler type incomplete, like the others from here to ProcessFailed, so these events are
    // typed but not subscribable as declared.
    WV2_EVENT_SLOTS(ICoreWebView2, NavigationCompleted,
                    ICoreWebView2NavigationCompletedEventHandler);
    WV2_EVENT_SLOTS(ICoreWebView2, FrameNavigationStarting,
                    ICoreWebView2NavigationStartingEventHandler);
    WV2_EVENT_SLOTS(ICoreWebView2, FrameNavigationCompleted,
                    ICoreWebView2NavigationCompletedEventHandler);
    WV2_EVENT_SLOTS(ICoreWebView2, ScriptDialogOpening,
                    ICoreWebView2ScriptDialogOpeningEventHandler);
    WV2_EVENT_SLOTS(ICoreWebView2, PermissionRequested,
                    ICoreWebView2PermissionRequestedEventHandler);
    WV2_EVENT_SLOTS(ICoreWebView2, ProcessFailed, ICoreWebView2ProcessFailedEventHandler);
    // Slot 27; its completion handler has no table here.
    HRESULT(WV2_CALL *AddScriptToExecuteOnDocumentCreated)
    (ICoreWebView2 *This, LPCWSTR javaScript,
     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler *handler);
    HRESULT(WV2_CALL *RemoveScriptToExecuteOnDocumentCreated)(ICoreWebView2 *This, LPCWSTR id);
    HRESULT(WV2_CALL *ExecuteScript)
    (ICoreWebView2 *This, LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler *handler);
    HRESULT(WV2_CALL *CapturePreview)
    (ICoreWebView2 *This, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat,
     IStream *imageStream, ICoreWebView2CapturePreviewCompletedHandler *handler);
    // Slot 31, directly before the two message posting slots.
    HRESULT(WV2_CALL *Reload)(ICoreWebView2 *This);
    // Slot 32 sends the text as JSON; slot 33 sends it as a plain string. The page's reply arrives
    // through WebMessageReceived.
    HRESULT(WV2_CALL *PostWebMessageAsJson)(ICoreWebView2 *This, LPCWSTR webMessageAsJson);
    HRESULT(WV2_CALL *PostWebMessageAsString)(ICoreWebView2 *This, LPCWSTR webMessageAsString);
    // Slots 34 and 35; the handler gets the core view as sender and the arguments declared below,
    // both borrowed.
    WV2_EVENT_SLOTS(ICoreWebView2, WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler);
    HRESULT(WV2_CALL *CallDevToolsProtocolMethod)
    (ICoreWebView2 *This, LPCWSTR methodName, LPCWSTR parametersAsJson,
     ICoreWebView2CallDevToolsProtocolMethodCompletedHandler *handler);
    // Slots 37 to 42 cover the process id, history navigation and the DevTools event receiver,
    // before Stop at 43.
    HRESULT(WV2_CALL *get_BrowserProcessId)(ICoreWebView2 *This, UINT32 *value);
    HRESULT(WV2_CALL *get_CanGoBack)(ICoreWebView2 *This, BOOL *canGoBack);
    HRESULT(WV2_CALL *get_CanGoForward)(ICoreWebView2 *This, BOOL *canGoForward);
    HRESULT(WV2_CALL *GoBack)(ICoreWebView2 *This);
    HRESULT(WV2_CALL *GoForward)(ICoreWebView2 *This);
    HRESULT(WV2_CALL *GetDevToolsProtocolEventReceiver)
    (ICoreWebView2 *This, LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver **receiver);
    HRESULT(WV2_CALL *Stop)(ICoreWebView2 *This);
    // Slots 44 and 45; the handler receives the new-window arguments declared below.
    WV2_EVENT_SLOTS(ICoreWebView2, NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler);
    WV2_EVENT_SLOTS(ICoreWebView2, DocumentTitleChanged,
                    ICoreWebView2DocumentTitleChangedEventHandler);
    HRESULT(WV2_CALL *get_DocumentTitle)(ICoreWebView2 *This, LPWSTR *title);
    // Slot 49; takes a VARIANT by pointer, a type that windows.h already brings in.
    HRESULT(WV2_CALL *AddHostObjectToScript)(ICoreWebView2 *This, LPCWSTR name, VARIANT *object);
    HRESULT(WV2_CALL *RemoveHostObjectFromScript)(ICoreWebView2 *This, LPCWSTR name);
    HRESULT(WV2_CALL *OpenDevToolsWindow)(ICoreWebView2 *This);
    WV2_EVENT_SLOTS(ICoreWebView2, ContainsFullScreenElementChanged,
                    ICoreWebView2ContainsFullScreenElementChangedEventHandler);
    HRESULT(WV2_CALL *get_ContainsFullScreenElement)
    (ICoreWebView2 *This, BOOL *containsFullScreenElement);
    // Slots 55 and 56; the filter slots follow at 57 and 58.
    WV2_EVENT_SLOTS(ICoreWebView2, WebResourceRequested,
                    ICoreWebView2WebResourceRequestedEventHandler);
    // The const on these by-value parameters only binds the callee's copies; it does not change
    // what is passed, so the slot's binary form is the same without it.
    HRESULT(WV2_CALL *AddWebResourceRequestedFilter)
    (ICoreWebView2 *This, const LPCWSTR uri,
     const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext);
    HRESULT(WV2_CALL *RemoveWebResourceRequestedFilter)
    (ICoreWebView2 *This, const LPCWSTR uri,
     const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext);
    // The last pair, 59 and 60, ending the table at 61 slots.
    WV2_EVENT_SLOTS(ICoreWebView2, WindowCloseRequested,
                    ICoreWebView2WindowCloseRequestedEventHandler);
} ICoreWebView2Vtbl;
// One field only; the layout check below pins it to a single 8-byte table pointer.
struct ICoreWebView2 {
    const ICoreWebView2Vtbl *lpVtbl;
};

// ---- ICoreWebView2Settings .. ICoreWebView2Settings6 (21, 23, 25, 29, 31, 33 slots) -------------

#define WV2_SETTINGS_SLOTS(T)                                                                      \
    WV2_UNKNOWN_SLOTS(T);                                                                          \
    WV2_BOOL_PROPERTY_SLOTS(T, IsScriptEnabled);                                                   \
    WV2_BOOL_PROPERTY_SLOTS(T, IsWebMessageEnabled);                                               \
    WV2_BOOL_PROPERTY_SLOTS(T, AreDefaultScriptDialogsEnabled);                                    \
    WV2_BOOL_PROPERTY_SLOTS(T, IsStatusBarEnabled);                                                \
    WV2_BOOL_PROPERTY_SLOTS(T, AreDevToolsEnabled);                                                \
    WV2_BOOL_PROPERTY_SLOTS(T, AreDefaultContextMenusEnabled);                                     \
    WV2_BOOL_PROPERTY_SLOTS(T, AreHostObjectsAllowed);                                             \
    WV2_BOOL_PROPERTY_SLOTS(T, IsZoomControlEnabled);                                              \
    WV2_BOOL_PROPERTY_SLOTS(T, IsBuiltInErrorPageEnabled)

// The base settings macro lays nine boolean properties over slots 3 to 20 (21 in all); this level
// adds the user agent text pair at 21 and 22.
#define WV2_SETTINGS2_SLOTS(T)                                                                     \
    WV2_SETTINGS_SLOTS(T);                                                                         \
    HRESULT(WV2_CALL *get_UserAgent)(T * This, LPWSTR * userAgent);                                \
    HRESULT(WV2_CALL *put_UserAgent)(T * This, LPCWSTR userAgent)

// One boolean pair at 23 and 24, for 25 slots.
#define WV2_SETTINGS3_SLOTS(T)                                                                     \
    WV2_SETTINGS2_SLOTS(T);                                                                        \
    WV2_BOOL_PROPERTY_SLOTS(T, AreBrowserAcceleratorKeysEnabled)

// Two boolean pairs: password autosave at 25 and 26, general autofill at 27 and 28, for 29 slots.
#define WV2_SETTINGS4_SLOTS(T)                                                                     \
    WV2_SETTINGS3_SLOTS(T);                                                                        \
    WV2_BOOL_PROPERTY_SLOTS(T, IsPasswordAutosaveEnabled);                                         \
    WV2_BOOL_PROPERTY_SLOTS(T, IsGeneralAutofillEnabled)

// Pinch zoom at 29 and 30, for 31 slots.
#define WV2_SETTINGS5_SLOTS(T)                                                                     \
    WV2_SETTINGS4_SLOTS(T);                                                                        \
    WV2_BOOL_PROPERTY_SLOTS(T, IsPinchZoomEnabled)

// Swipe navigation at 31 and 32, for the widest table of 33 slots.
#define WV2_SETTINGS6_SLOTS(T)                                                                     \
    WV2_SETTINGS5_SLOTS(T);                                                                        \
    WV2_BOOL_PROPERTY_SLOTS(T, IsSwipeNavigationEnabled)

// The table get_Settings hands out; IsScriptEnabled at 3 and 4 through IsBuiltInErrorPageEnabled
// at 19 and 20.
typedef struct ICoreWebView2SettingsVtbl {
    WV2_SETTINGS_SLOTS(ICoreWebView2Settings);
} ICoreWebView2SettingsVtbl;
struct ICoreWebView2Settings {
    const ICoreWebView2SettingsVtbl *lpVtbl;
};
// Reached only through QueryInterface with IID_ICoreWebView2Settings2; the same holds for each
// newer settings type.
typedef struct ICoreWebView2Settings2Vtbl {
    WV2_SETTINGS2_SLOTS(ICoreWebView2Settings2);
} ICoreWebView2Settings2Vtbl;
struct ICoreWebView2Settings2 {
    const ICoreWebView2Settings2Vtbl *lpVtbl;
};
typedef struct ICoreWebView2Settings3Vtbl {
    WV2_SETTINGS3_SLOTS(ICoreWebView2Settings3);
} ICoreWebView2Settings3Vtbl;
struct ICoreWebView2Settings3 {
    const ICoreWebView2Settings3Vtbl *lpVtbl;
};
// Settings4 is the first level that adds two properties at once, so its count jumps by 4.
typedef struct ICoreWebView2Settings4Vtbl {
    WV2_SETTINGS4_SLOTS(ICoreWebView2Settings4);
} ICoreWebView2Settings4Vtbl;
struct ICoreWebView2Settings4 {
    const ICoreWebView2Settings4Vtbl *lpVtbl;
};
typedef struct ICoreWebView2Settings5Vtbl {
    WV2_SETTINGS5_SLOTS(ICoreWebView2Settings5);
} ICoreWebView2Settings5Vtbl;
struct ICoreWebView2Settings5 {
    const ICoreWebView2Settings5Vtbl *lpVtbl;
};
// A Settings6 pointer may be cast to any older settings type, since every older table is a prefix
// of this one.
typedef struct ICoreWebView2Settings6Vtbl {
    WV2_SETTINGS6_SLOTS(ICoreWebView2Settings6);
} ICoreWebView2Settings6Vtbl;
struct ICoreWebView2Settings6 {
    const ICoreWebView2Settings6Vtbl *lpVtbl;
};

// ---- Handlers the caller implements (4 slots each) ----------------------------------------------

#define WV2_HANDLER(T, ...)                                                                        \
    typedef struct T##Vtbl {                                                                       \
        WV2_UNKNOWN_SLOTS(T);                                                                      \
        HRESULT(WV2_CALL *Invoke)(T * This, __VA_ARGS__);                                          \
    } T##Vtbl;                                                                                     \
    struct T {                                                                                     \
        const T##Vtbl *lpVtbl;                                                                     \
    }

// errorCode first; createdEnvironment / createdController are borrowed and valid only on success.
WV2_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT errorCode,
            ICoreWebView2Environment *createdEnvironment);
// Each use of WV2_HANDLER defines a four-slot table (QueryInterface, AddRef, Release, Invoke) and
// completes the matching forward declaration. Since This is the object itself, an implementation
// whose larger record starts with the lpVtbl field can reach its own state by casting This back.
WV2_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT errorCode,
            ICoreWebView2Controller *createdController);
// Invoke gets the sending core view and the message arguments; both are borrowed for the call.
WV2_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2 *sender,
            ICoreWebView2WebMessageReceivedEventArgs *args);
// Same Invoke shape as the message handler, with navigation-starting arguments.
WV2_HANDLER(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2 *sender,
            ICoreWebView2NavigationStartingEventArgs *args);
// Same shape again, with new-window arguments.
WV2_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2 *sender,
            ICoreWebView2NewWindowRequestedEventArgs *args);

// ---- Event arguments (6, 10, 11 slots) ----------------------------------------------------------

typedef struct ICoreWebView2WebMessageReceivedEventArgsVtbl {
    // Slots: get_Source 3, get_WebMessageAsJson 4, TryGetWebMessageAsString 5, for 6 in all.
    WV2_UNKNOWN_SLOTS(ICoreWebView2WebMessageReceivedEventArgs);
    // The source of the document that posted the message, as task memory the receiver frees.
    HRESULT(WV2_CALL *get_Source)(ICoreWebView2WebMessageReceivedEventArgs *This, LPWSTR *source);
    // The JSON form is available whatever the page posted, while the string form at slot 5 is
    // limited to strings.
    HRESULT(WV2_CALL *get_WebMessageAsJson)
    (ICoreWebView2WebMessageReceivedEventArgs *This, LPWSTR *webMessageAsJson);
    // E_INVALIDARG when the page posted something other than a string.
    HRESULT(WV2_CALL *TryGetWebMessageAsString)
    (ICoreWebView2WebMessageReceivedEventArgs *This, LPWSTR *webMessageAsString);
} ICoreWebView2WebMessageReceivedEventArgsVtbl;
// Handed to the message handler's Invoke as a borrowed pointer.
struct ICoreWebView2WebMessageReceivedEventArgs {
    const ICoreWebView2WebMessageReceivedEventArgsVtbl *lpVtbl;
};

// Slots: get_Uri 3, user-initiated 4, redirected 5, request headers 6, Cancel 7 and 8, navigation
// id 9, for 10 in all.
typedef struct ICoreWebView2NavigationStartingEventArgsVtbl {
    WV2_UNKNOWN_SLOTS(ICoreWebView2NavigationStartingEventArgs);
    HRESULT(WV2_CALL *get_Uri)(ICoreWebView2NavigationStartingEventArgs *This, LPWSTR *uri);
    HRESULT(WV2_CALL *get_IsUserInitiated)
    (ICoreWebView2NavigationStartingEventArgs *This, BOOL *isUserInitiated);
    HRESULT(WV2_CALL *get_IsRedirected)
    (ICoreWebView2NavigationStartingEventArgs *This, BOOL *isRedirected);
    HRESULT(WV2_CALL *get_RequestHeaders)
    (ICoreWebView2NavigationStartingEventArgs *This,
     ICoreWebView2HttpRequestHeaders **requestHeaders);
    // put_Cancel(TRUE) during the handler's Invoke stops the navigation being announced; slots 7
    // and 8 are both pinned below.
    WV2_BOOL_PROPERTY_SLOTS(ICoreWebView2NavigationStartingEventArgs, Cancel);
    // The 64-bit navigation id closes the table at slot 9.
    HRESULT(WV2_CALL *get_NavigationId)
    (ICoreWebView2NavigationStartingEventArgs *This, UINT64 *navigationId);
} ICoreWebView2NavigationStartingEventArgsVtbl;
struct ICoreWebView2NavigationStartingEventArgs {
    const ICoreWebView2NavigationStartingEventArgsVtbl *lpVtbl;
};

// Slots: get_Uri 3, NewWindow put 4 and get 5, Handled put 6 and get 7, user-initiated 8,
// GetDeferral 9, window features 10, for 11 in all.
typedef struct ICoreWebView2NewWindowRequestedEventArgsVtbl {
    WV2_UNKNOWN_SLOTS(ICoreWebView2NewWindowRequestedEventArgs);
    HRESULT(WV2_CALL *get_Uri)(ICoreWebView2NewWindowRequestedEventArgs *This, LPWSTR *uri);
    HRESULT(WV2_CALL *put_NewWindow)
    (ICoreWebView2NewWindowRequestedEventArgs *This, ICoreWebView2 *newWindow);
    HRESULT(WV2_CALL *get_NewWindow)
    (ICoreWebView2NewWindowRequestedEventArgs *This, ICoreWebView2 **newWindow);
    // put before get here: the published order.
    HRESULT(WV2_CALL *put_Handled)(ICoreWebView2NewWindowRequestedEventArgs *This, BOOL handled);
    // Slot 7, directly after put_Handled at 6; both positions are asserted below, so swapping the
    // two declarations stops the build.
    HRESULT(WV2_CALL *get_Handled)(ICoreWebView2NewWindowRequestedEventArgs *This, BOOL *handled);
    HRESULT(WV2_CALL *get_IsUserInitiated)
    (ICoreWebView2NewWindowRequestedEventArgs *This, BOOL *isUserInitiated);
    // The deferral type is incomplete here, so the returned object can be held and released only
    // through an IUnknown-shaped cast.
    HRESULT(WV2_CALL *GetDeferral)
    (ICoreWebView2NewWindowRequestedEventArgs *This, ICoreWebView2Deferral **deferral);
    HRESULT(WV2_CALL *get_WindowFeatures)
    (ICoreWebView2NewWindowRequestedEventArgs *This, ICoreWebView2WindowFeatures **value);
} ICoreWebView2NewWindowRequestedEventArgsVtbl;
struct ICoreWebView2NewWindowRequestedEventArgs {
    const ICoreWebView2NewWindowRequestedEventArgsVtbl *lpVtbl;
};

// ---- Loader export (WebView2Loader.dll, undecorated on x64) -------------------------------------
// browserExecutableFolder null: the installed runtime; userDataFolder null: beside the process's
// executable; environmentOptions may be null. The result arrives through the handler's Invoke on
// the calling thread's message loop, or the call itself fails.

typedef HRESULT(WV2_CALL *CreateCoreWebView2EnvironmentWithOptionsFn)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions *environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *environmentCreatedHandler);

// The name handed to GetProcAddress, which matches it exactly and case-sensitively; on x64 the
// export carries no @ suffix, so the plain name suffices.
#define WV2_LOADER_EXPORT_NAME "CreateCoreWebView2EnvironmentWithOptions"

// ---- Layout checks (sheet sections 1 and 3) -----------------------------------------------------

#define WV2_SLOT(Vtbl, Method, n) static_assert(offsetof(Vtbl, Method) == (n)*8, #Vtbl " " #Method)
// Every slot is one 8-byte function pointer, so slot n sits at offset n*8 and a table of k slots
// is k*8 bytes; for example put_IsVisible at slot 4 must be at offset 32. The stringized record
// and method names become the compile-time error text.
#define WV2_TABLE(Vtbl, slots)    static_assert(sizeof(Vtbl) == (slots)*8, #Vtbl " slot count")

// All the n*8 arithmetic above holds only with 8-byte pointers, so 32-bit builds stop here rather
// than compile tables with wrong offsets.
static_assert(sizeof(void *) == 8, "Windows x64 only");
// RECT travels by value in put_Bounds and SetBoundsAndZoomFactor, so its four LONG fields must be
// 4 bytes apart in left, top, right, bottom order.
static_assert(sizeof(RECT) == 16 && offsetof(RECT, left) == 0 && offsetof(RECT, top) == 4 &&
                  offsetof(RECT, right) == 8 && offsetof(RECT, bottom) == 12,
              "RECT");
// Tokens pass by value to each remove_ slot, so the record must be exactly its one 64-bit value.
static_assert(sizeof(EventRegistrationToken) == 8 && offsetof(EventRegistrationToken, value) == 0,
              "EventRegistrationToken");
// Pins the alpha-first byte order that put_DefaultBackgroundColor depends on.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4 && offsetof(COREWEBVIEW2_COLOR, A) == 0 &&
                  offsetof(COREWEBVIEW2_COLOR, R) == 1 && offsetof(COREWEBVIEW2_COLOR, G) == 2 &&
                  offsetof(COREWEBVIEW2_COLOR, B) == 3,
              "COREWEBVIEW2_COLOR");
// Identifiers are passed by reference as 16-byte records, with Data1 at 0, Data2 at 4, Data3 at 6
// and Data4 at 8.
static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
                  offsetof(GUID, Data4) == 8,
              "GUID");
// Every enum here is passed as a 32-bit argument, and wchar_t must be 2 bytes so LPCWSTR and
// LPWSTR text is UTF-16 as the runtime expects.
static_assert(sizeof(BOOL) == 4 && sizeof(HRESULT) == 4 && sizeof(ULONG) == 4 &&
                  sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON) == 4 &&
                  sizeof(COREWEBVIEW2_BOUNDS_MODE) == 4 && sizeof(wchar_t) == 2,
              "scalars");
// An interface pointer points at a record holding only its table pointer, at offset 0.
static_assert(sizeof(ICoreWebView2) == 8 && offsetof(ICoreWebView2, lpVtbl) == 0, "interface");

// Environment: the total plus the first and last method slots.
WV2_TABLE(ICoreWebView2EnvironmentVtbl, 8);
WV2_SLOT(ICoreWebView2EnvironmentVtbl, CreateCoreWebView2Controller, 3);
WV2_SLOT(ICoreWebView2EnvironmentVtbl, remove_NewBrowserVersionAvailable, 7);

// Options: the caller-built table, checked at both ends and at the target version getter in the
// middle.
WV2_TABLE(ICoreWebView2EnvironmentOptionsVtbl, 11);
WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, get_AdditionalBrowserArguments, 3);
WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, put_AdditionalBrowserArguments, 4);
WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, get_TargetCompatibleBrowserVersion, 7);
WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, put_AllowSingleSignOnUsingOSPrimaryAccount, 10);

// Controller totals 26, 28, 36, 38: each level's count confirms the previous one's slots were
// repeated in full.
WV2_TABLE(ICoreWebView2ControllerVtbl, 26);
WV2_TABLE(ICoreWebView2Controller2Vtbl, 28);
WV2_TABLE(ICoreWebView2Controller3Vtbl, 36);
WV2_TABLE(ICoreWebView2Controller4Vtbl, 38);
// Controller slots spread across the table, including put_IsVisible, MoveFocus, Close and
// get_CoreWebView2.
WV2_SLOT(ICoreWebView2ControllerVtbl, put_IsVisible, 4);
WV2_SLOT(ICoreWebView2ControllerVtbl, put_Bounds, 6);
WV2_SLOT(ICoreWebView2ControllerVtbl, SetBoundsAndZoomFactor, 11);
WV2_SLOT(ICoreWebView2ControllerVtbl, MoveFocus, 12);
WV2_SLOT(ICoreWebView2ControllerVtbl, remove_AcceleratorKeyPressed, 20);
WV2_SLOT(ICoreWebView2ControllerVtbl, NotifyParentWindowPositionChanged, 23);
WV2_SLOT(ICoreWebView2ControllerVtbl, Close, 24);
WV2_SLOT(ICoreWebView2ControllerVtbl, get_CoreWebView2, 25);
// The first slot that Controller2 adds, and the last of Controller3 at 35.
WV2_SLOT(ICoreWebView2Controller2Vtbl, put_DefaultBackgroundColor, 27);
WV2_SLOT(ICoreWebView2Controller3Vtbl, put_BoundsMode, 35);
// Controller4's two new slots, right after Controller3's 36.
WV2_SLOT(ICoreWebView2Controller4Vtbl, get_AllowExternalDrop, 36);
WV2_SLOT(ICoreWebView2Controller4Vtbl, put_AllowExternalDrop, 37);

// Core view: the total plus slots across the table, so a misplaced event pair anywhere shifts at
// least one of them.
WV2_TABLE(ICoreWebView2Vtbl, 61);
WV2_SLOT(ICoreWebView2Vtbl, get_Settings, 3);
WV2_SLOT(ICoreWebView2Vtbl, Navigate, 5);
WV2_SLOT(ICoreWebView2Vtbl, NavigateToString, 6);
WV2_SLOT(ICoreWebView2Vtbl, add_NavigationStarting, 7);
WV2_SLOT(ICoreWebView2Vtbl, remove_NavigationStarting, 8);
// A pair check such as ProcessFailed at 25 catches an error in any of the ten event pairs before
// it.
WV2_SLOT(ICoreWebView2Vtbl, add_ProcessFailed, 25);
WV2_SLOT(ICoreWebView2Vtbl, AddScriptToExecuteOnDocumentCreated, 27);
WV2_SLOT(ICoreWebView2Vtbl, Reload, 31);
WV2_SLOT(ICoreWebView2Vtbl, PostWebMessageAsJson, 32);
WV2_SLOT(ICoreWebView2Vtbl, PostWebMessageAsString, 33);
// The message event pair, 34 and 35.
WV2_SLOT(ICoreWebView2Vtbl, add_WebMessageReceived, 34);
WV2_SLOT(ICoreWebView2Vtbl, remove_WebMessageReceived, 35);
WV2_SLOT(ICoreWebView2Vtbl, Stop, 43);
WV2_SLOT(ICoreWebView2Vtbl, add_NewWindowRequested, 44);
WV2_SLOT(ICoreWebView2Vtbl, remove_NewWindowRequested, 45);
WV2_SLOT(ICoreWebView2Vtbl, AddHostObjectToScript, 49);
WV2_SLOT(ICoreWebView2Vtbl, add_WebResourceRequested, 55);
// The final slot, 60, which with the total of 61 fixes the table's end.
WV2_SLOT(ICoreWebView2Vtbl, remove_WindowCloseRequested, 60);

// Settings totals 21, 23, 25, 29, 31, 33, one per level.
WV2_TABLE(ICoreWebView2SettingsVtbl, 21);
WV2_TABLE(ICoreWebView2Settings2Vtbl, 23);
WV2_TABLE(ICoreWebView2Settings3Vtbl, 25);
WV2_TABLE(ICoreWebView2Settings4Vtbl, 29);
WV2_TABLE(ICoreWebView2Settings5Vtbl, 31);
WV2_TABLE(ICoreWebView2Settings6Vtbl, 33);
// Each put_ of the base settings properties from script to error page, at even slots 4 to 20.
WV2_SLOT(ICoreWebView2SettingsVtbl, put_IsScriptEnabled, 4);
WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDefaultScriptDialogsEnabled, 8);
WV2_SLOT(ICoreWebView2SettingsVtbl, put_IsStatusBarEnabled, 10);
WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled, 12);
WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDefaultContextMenusEnabled, 14);
WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreHostObjectsAllowed, 16);
WV2_SLOT(ICoreWebView2SettingsVtbl, put_IsZoomControlEnabled, 18);
WV2_SLOT(ICoreWebView2SettingsVtbl, put_IsBuiltInErrorPageEnabled, 20);
// The put_ slot that each newer settings level adds, from user agent at 22 to swipe navigation at
// 32.
WV2_SLOT(ICoreWebView2Settings2Vtbl, put_UserAgent, 22);
WV2_SLOT(ICoreWebView2Settings3Vtbl, put_AreBrowserAcceleratorKeysEnabled, 24);
WV2_SLOT(ICoreWebView2Settings4Vtbl, put_IsPasswordAutosaveEnabled, 26);
WV2_SLOT(ICoreWebView2Settings4Vtbl, put_IsGeneralAutofillEnabled, 28);
WV2_SLOT(ICoreWebView2Settings5Vtbl, put_IsPinchZoomEnabled, 30);
WV2_SLOT(ICoreWebView2Settings6Vtbl, put_IsSwipeNavigationEnabled, 32);

// Each handler table the caller fills in must be exactly four slots.
WV2_TABLE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl, 4);
WV2_TABLE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl, 4);
WV2_TABLE(ICoreWebView2WebMessageReceivedEventHandlerVtbl, 4);
WV2_TABLE(ICoreWebView2NavigationStartingEventHandlerVtbl, 4);
WV2_TABLE(ICoreWebView2NewWindowRequestedEventHandlerVtbl, 4);
// Invoke directly follows the three IUnknown slots.
WV2_SLOT(ICoreWebView2NewWindowRequestedEventHandlerVtbl, Invoke, 3);

// Message arguments: 6 slots, with the string getter last.
WV2_TABLE(ICoreWebView2WebMessageReceivedEventArgsVtbl, 6);
WV2_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, TryGetWebMessageAsString, 5);
// Navigation-starting arguments: 10 slots, with the Cancel pair at 7 and 8.
WV2_TABLE(ICoreWebView2NavigationStartingEventArgsVtbl, 10);
WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_Uri, 3);
WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_Cancel, 7);
WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, put_Cancel, 8);
// New-window arguments: 11 slots, including the put-before-get Handled pair and the window
// features getter at 10.
WV2_TABLE(ICoreWebView2NewWindowRequestedEventArgsVtbl, 11);
WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_Uri, 3);
WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, put_Handled, 6);
WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_Handled, 7);
WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_WindowFeatures, 10);

#undef WV2_SLOT
#undef WV2_TABLE
