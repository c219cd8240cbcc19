// External links: the web view's navigations and new windows routed by the shared link rules,
// and the launcher that hands web and mail links to the system.
#include "editor/windows/links.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Ends with the opening quotation mark of the URI's argument.
const wchar_t launcher_prefix[] = L"rundll32 url.dll,FileProtocolHandler \"";
const size_t launcher_prefix_length = sizeof launcher_prefix / sizeof launcher_prefix[0] - 1;

// [any thread]
bool is_control(wchar_t c)
{
    return c < 0x20 || c == 0x7F;
}

// [any thread] Counts the characters the URI takes on the command line; false when it must not
// go there. A newline or other control character could end or split the command line, and
// refusing it is safer than guessing how each launcher would read it.
bool encoded_length(const wchar_t *uri, size_t *length)
{
    size_t n = 0;
    for (const wchar_t *p = uri; *p != L'\0'; ++p) {
        if (is_control(*p)) {
            return false;
        }
        n += *p == L'"' ? 3 : 1;
        if (n > SIZE_MAX / (4 * sizeof(wchar_t))) {
            return false;
        }
    }
    *length = n;
    return true;
}

// [any thread] Copies the URI with each quotation mark as "%22", so the argument cannot be
// closed early and whatever follows read as more arguments; returns the end of what it wrote.
wchar_t *write_encoded(wchar_t *out, const wchar_t *uri)
{
    for (const wchar_t *p = uri; *p != L'\0'; ++p) {
        if (*p == L'"') {
            *out++ = L'%';
            *out++ = L'2';
            *out++ = L'2';
        } else {
            *out++ = *p;
        }
    }
    return out;
}

// [any thread] The UTF-8 form of a UTF-16 text, in a malloc'd buffer; null for a null text, an
// unpaired surrogate, or out of memory.
char *links_narrow(const wchar_t *text)
{
    if (text == nullptr) {
        return nullptr;
    }
    int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    char *narrow = size > 0 ? (char *)malloc((size_t)size) : nullptr;
    if (narrow != nullptr && WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, narrow,
                                                 size, nullptr, nullptr) != size) {
        free(narrow);
        narrow = nullptr;
    }
    return narrow;
}

} // namespace

// [any thread]
LinksRoute links_route_wide(const wchar_t *uri, const wchar_t *page_url)
{
    char *narrow_uri = links_narrow(uri);
    char *narrow_page = links_narrow(page_url);
    LinksRoute route = narrow_uri != nullptr ? links_route(narrow_uri, narrow_page) : LINKS_DROP;
    free(narrow_uri);
    free(narrow_page);
    return route;
}

// [any thread]
bool links_is_page_wide(const wchar_t *uri, const wchar_t *page_url)
{
    char *narrow_uri = links_narrow(uri);
    char *narrow_page = links_narrow(page_url);
    bool page = links_is_page(narrow_uri, narrow_page);
    free(narrow_uri);
    free(narrow_page);
    return page;
}

// [any thread]
wchar_t *links_command_line(const wchar_t *uri)
{
    if (uri == nullptr) {
        return nullptr;
    }
    size_t length;
    if (!encoded_length(uri, &length)) {
        return nullptr;
    }
    // The URI, its closing quotation mark and the terminator after the fixed text.
    wchar_t *line = (wchar_t *)malloc((launcher_prefix_length + length + 2) * sizeof(wchar_t));
    if (line == nullptr) {
        return nullptr;
    }
    memcpy(line, launcher_prefix, launcher_prefix_length * sizeof(wchar_t));
    wchar_t *end = write_encoded(line + launcher_prefix_length, uri);
    end[0] = L'"';
    end[1] = L'\0';
    return line;
}

// [any thread]
wchar_t *links_launcher_path(void)
{
    static const wchar_t name[] = L"\\rundll32.exe";
    UINT length = GetSystemDirectoryW(nullptr, 0); // the size, terminator included
    if (length == 0) {
        return nullptr;
    }
    wchar_t *path = (wchar_t *)malloc((length + sizeof name / sizeof name[0]) * sizeof(wchar_t));
    if (path == nullptr) {
        return nullptr;
    }
    UINT written = GetSystemDirectoryW(path, length);
    if (written == 0 || written >= length) {
        free(path);
        return nullptr;
    }
    memcpy(path + written, name, sizeof name);
    return path;
}

// [editor UI thread]
bool open_external(const wchar_t *uri)
{
    wchar_t *line = links_command_line(uri);
    wchar_t *application = line != nullptr ? links_launcher_path() : nullptr;
    bool started = false;
    if (application != nullptr) {
        STARTUPINFOW startup;
        memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        memset(&process, 0, sizeof process);
        started = CreateProcessW(application, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &process) != 0;
        if (started) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    free(application);
    free(line);
    return started;
}

// [editor UI thread]
HRESULT links_navigation_starting(ICoreWebView2NavigationStartingEventArgs *args,
                                  const wchar_t *page_url, LinksRoute *route)
{
    if (route != nullptr) {
        *route = LINKS_DROP;
    }
    LPWSTR uri = nullptr;
    HRESULT result = args->lpVtbl->get_Uri(args, &uri);
    if (FAILED(result)) {
        return result;
    }
    LinksRoute taken = links_route_wide(uri, page_url);
    if (taken != LINKS_PROCEED) {
        args->lpVtbl->put_Cancel(args, TRUE);
    }
    if (taken == LINKS_OUT) {
        open_external(uri);
    }
    if (route != nullptr) {
        *route = taken;
    }
    CoTaskMemFree(uri);
    return S_OK;
}

// [editor UI thread] Handled with no new window set: the page gets a window object that never
// loads, and no window of WebView2's own appears.
HRESULT links_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs *args,
                                   const wchar_t *page_url)
{
    LPWSTR uri = nullptr;
    HRESULT result = args->lpVtbl->get_Uri(args, &uri);
    if (FAILED(result)) {
        return result;
    }
    LinksRoute route = links_route_wide(uri, page_url);
    if (route != LINKS_PROCEED) {
        args->lpVtbl->put_Handled(args, TRUE);
    }
    if (route == LINKS_OUT) {
        open_external(uri);
    }
    CoTaskMemFree(uri);
    return S_OK;
}
