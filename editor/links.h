// Links the page opens: the web view follows only "file:" URIs itself (the page and its
// neighbours); every other navigation or new window is cancelled there and the URI goes to the
// user's default handler through "rundll32 url.dll,FileProtocolHandler".
//
// The launcher runs on the editor's UI thread and waits for rundll32 to exit, so the page and
// this editor's parameter traffic pause until then. A URI is quoted on the launcher's command
// line with its quotation marks percent-encoded ("%22"), so it stays one argument; a URI with a
// control character (below U+0020, or U+007F) is never put on a command line and is dropped.
// Failing to start the launcher is silent: the navigation or window stays cancelled.
#pragma once

#include <wchar.h>

#include "editor/webview2_abi.h"

// [any thread] True when the web view may follow the URI itself: it begins with "file:", in
// exactly that case.
bool links_is_local(const wchar_t *uri);

// [any thread] The launcher's command line for the URI, in a malloc'd buffer the caller frees;
// null when the URI is null or holds a control character, or when memory ran out.
wchar_t *links_command_line(const wchar_t *uri);

// [editor UI thread] Hands the URI to the system's default handler and waits for the launcher.
void open_external(const wchar_t *uri);

// [editor UI thread] Navigation starting: anything but "file:" is cancelled and opened outside.
// Returns the failure of get_Uri as it came, or S_OK.
HRESULT links_navigation_starting(ICoreWebView2NavigationStartingEventArgs *args);

// [editor UI thread] New window requested: anything but "file:" is marked handled (no window
// opens) and opened outside. Returns the failure of get_Uri as it came, or S_OK.
HRESULT links_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs *args);
