// The web view's start-up and tear-down, and the loader library it comes from (Windows only).
//
// Order of use: on the host GUI thread, webview_load_loader and webview_page_url inside
// editor_create; on the editor UI thread, after CoInitializeEx as a single-threaded apartment,
// webview_start, then the message loop (the outcome arrives as EDITOR_MSG_READY posted to the
// editor window, with the controller stored in the EditorHost on success), then webview_close
// and webview_teardown before CoUninitialize.
//
// Ownership: webview_load_loader's module and webview_page_url's text belong to the caller
// (FreeLibrary, free). A WebView record holds the user data folder's path and one reference to
// each of the two COM objects; webview_teardown deletes the folder and gives all of them back,
// whether or not webview_start succeeded. Nothing here reports failures to the user.
#pragma once

#include <windows.h>

#include "editor/windows/editor_host.h"
#include "editor/windows/webview2_abi.h"

typedef struct WV2EnvironmentOptions WV2EnvironmentOptions;
typedef struct WV2Handler WV2Handler;

typedef struct WebView {
    wchar_t *folder; // the user data folder, double-null terminated for the shell's delete
    WV2EnvironmentOptions *options;
    WV2Handler *handler;
} WebView;

// The oldest runtime the page is written for.
#define WEBVIEW_TARGET_VERSION L"131.0.2903.40"

// [any thread] The UTF-16 copy of a UTF-8 text in a malloc'd buffer; null for invalid UTF-8
// (strict: nothing is replaced) or when memory runs out.
wchar_t *webview_widen(const char *text);

// [host GUI thread] Loads "<module_dir>\WebView2Loader.dll" (module_dir is UTF-8) and finds its
// environment factory. Null, with *create null, when the folder is no valid UTF-8, the library
// does not load or lacks the export.
HMODULE webview_load_loader(const char *module_dir,
                            CreateCoreWebView2EnvironmentWithOptionsFn *create);

// [any thread] The "file:" URL of "<resources_dir>\index.html" (resources_dir is UTF-8, an
// absolute folder) in a malloc'd UTF-16 buffer, or null for invalid UTF-8 or no memory. Bytes
// that a URL path may not hold as they are (spaces, '%', '#', '?', anything outside ASCII as its
// UTF-8 bytes) are percent-encoded; backslashes become slashes.
wchar_t *webview_page_url(const char *resources_dir);

// [editor UI thread] Requests the environment for the editor window's web view; the user data
// folder is reserved_file without its extension. 0 when the request is under way, -1 when it
// failed at once (webview_teardown still has to run).
int webview_start(WebView *view, EditorHost *editor,
                  CreateCoreWebView2EnvironmentWithOptionsFn create, const wchar_t *page_url,
                  const wchar_t *reserved_file);

// [editor UI thread] Closes and releases the editor's controller, if it has one.
void webview_close(EditorHost *editor);

// [editor UI thread] Deletes the user data folder and releases both COM objects.
void webview_teardown(WebView *view);

// [editor UI thread] put_IsVisible(TRUE); 0 or -1.
int webview_show(ICoreWebView2Controller *controller);

// [editor UI thread] Gives the web view the keyboard focus.
void webview_focus(ICoreWebView2Controller *controller);

// [editor UI thread] Fits the web view to the window's client area.
void webview_fit(ICoreWebView2Controller *controller, HWND window);
