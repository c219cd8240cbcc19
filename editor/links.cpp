// External links: the "file:" filter of the web view's navigations and new windows, and the
// launcher that hands every other URI to the system.
#include "editor/links.h"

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

} // namespace

// [any thread]
bool links_is_local(const wchar_t *uri)
{
    return uri != nullptr && wcsncmp(uri, L"file:", 5) == 0;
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

// [editor UI thread]
void open_external(const wchar_t *uri)
{
    wchar_t *line = links_command_line(uri);
    if (line == nullptr) {
        return;
    }
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    memset(&process, 0, sizeof process);
    // No application name: "rundll32" is looked up on the search path.
    if (CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    free(line);
}

// [editor UI thread]
HRESULT links_navigation_starting(ICoreWebView2NavigationStartingEventArgs *args)
{
    LPWSTR uri = nullptr;
    HRESULT result = args->lpVtbl->get_Uri(args, &uri);
    if (FAILED(result)) {
        return result;
    }
    if (!links_is_local(uri)) {
        args->lpVtbl->put_Cancel(args, TRUE);
        open_external(uri);
    }
    CoTaskMemFree(uri);
    return S_OK;
}

// [editor UI thread] Handled with no new window set: the page gets a window object that never
// loads, and no window of WebView2's own appears.
HRESULT links_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs *args)
{
    LPWSTR uri = nullptr;
    HRESULT result = args->lpVtbl->get_Uri(args, &uri);
    if (FAILED(result)) {
        return result;
    }
    if (!links_is_local(uri)) {
        args->lpVtbl->put_Handled(args, TRUE);
        open_external(uri);
    }
    CoTaskMemFree(uri);
    return S_OK;
}
