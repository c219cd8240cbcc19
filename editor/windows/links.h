// Links the page opens, on the web view's side: the shared link rules (editor/link_rules.h)
// decide, and this file cancels, hands out or lets through. A web or mail link is cancelled in
// the web view and handed to the user's default handler through the system's
// "rundll32.exe url.dll,FileProtocolHandler"; a file of the page's own folder proceeds inside
// the editor; anything else is cancelled and dropped, nothing loaded and nothing started.
//
// The launcher is the system folder's rundll32.exe named by its full path (GetSystemDirectoryW)
// as the application, never found by a search, which would try the host program's folder and
// the current folder first, where anyone could plant a program of that name. It is started and
// left to run: the editor never waits for it (an "Open with" dialog can keep it alive for as
// long as the user leaves it open), and its handles are closed at once. A URI is quoted on the
// launcher's command line with its quotation marks percent-encoded ("%22"), so it stays one
// argument; a URI with a control character (below U+0020, or U+007F) is never put on a command
// line. Failing to start the launcher is silent: the navigation or window stays cancelled.
#pragma once

#include <wchar.h>

#include "editor/link_rules.h"
#include "editor/windows/webview2_abi.h"

// [any thread] The route of a UTF-16 URI for the page at page_url (UTF-16), by the shared link
// rules over their UTF-8 forms; a text that does not convert strictly is dropped.
LinksRoute links_route_wide(const wchar_t *uri, const wchar_t *page_url);

// [any thread] True when uri (UTF-16) is the page at page_url itself; see links_is_page.
bool links_is_page_wide(const wchar_t *uri, const wchar_t *page_url);

// [any thread] The launcher's command line for the URI, in a malloc'd buffer the caller frees;
// null when the URI is null or holds a control character, or when memory ran out.
wchar_t *links_command_line(const wchar_t *uri);

// [any thread] The launcher's full path, the system folder's rundll32.exe, in a malloc'd buffer
// the caller frees; null when the system folder cannot be read or memory ran out.
wchar_t *links_launcher_path(void);

// [editor UI thread] Starts the launcher for the URI and returns at once; true when it started.
bool open_external(const wchar_t *uri);

// [editor UI thread] Navigation starting, for the page at page_url: a link that goes out is
// cancelled and launched, one that proceeds is left alone, anything else is cancelled. *route
// (may be null) gets the route taken. Returns the failure of get_Uri as it came (then *route is
// LINKS_DROP and nothing was changed), or S_OK.
HRESULT links_navigation_starting(ICoreWebView2NavigationStartingEventArgs *args,
                                  const wchar_t *page_url, LinksRoute *route);

// [editor UI thread] New window requested, for the page at page_url: a link that goes out is
// marked handled (no window opens) and launched, one that is dropped is marked handled, a file
// of the page's own folder takes the web view's own course. Returns the failure of get_Uri as it
// came, or S_OK.
HRESULT links_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs *args,
                                   const wchar_t *page_url);
