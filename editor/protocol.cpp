// The page's message protocol: parsing and dispatching what the page posts, formatting and
// posting what the module sends.
#include "editor/protocol.h"

#include <stdlib.h>
#include <string.h>

namespace {

typedef void (*ForwardEntry)(void *user_data, uint32_t index, float value);

// [any thread]
bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// [any thread]
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// [any thread] One "%x" number; null when there is none or it needs more than 32 bits. A sign is
// refused: "-1" would read as ffffffff, an index no page means.
const char *read_hex(const char *p, uint32_t *number)
{
    while (is_space(*p)) {
        ++p;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) {
        p += 2;
    }
    if (hex_digit(*p) < 0) {
        return nullptr;
    }
    uint64_t n = 0;
    for (; hex_digit(*p) >= 0; ++p) {
        n = n * 16 + (uint64_t)hex_digit(*p);
        if (n > UINT32_MAX) {
            return nullptr;
        }
    }
    *number = (uint32_t)n;
    return p;
}

// [any thread]
void write_hex8(wchar_t *out, uint32_t number)
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 7; i >= 0; --i) {
        out[i] = (wchar_t)digits[number & 15u];
        number >>= 4;
    }
}

// [any thread] An exponent of all ones is an infinity or a NaN, which no parameter can hold.
bool is_finite_bits(uint32_t bits)
{
    return (bits & 0x7F800000u) != 0x7F800000u;
}

// [editor UI thread] b, s and e: the index must name a stored value and the value must be finite,
// or the message would write past values or hand the host a parameter that does not exist.
void dispatch_value(EditorHost *editor, const char *text, ForwardEntry forward)
{
    uint32_t index;
    uint32_t bits;
    if (text[1] == '\0' || page_parse_value(text + 2, &index, &bits) != 0) {
        return;
    }
    if (index >= editor->count || !is_finite_bits(bits)) {
        return;
    }
    float value = editor_value(bits);
    editor->values[index] = value;
    if (forward != nullptr) {
        forward(editor->forward.user_data, index, value);
    }
}

// [editor UI thread]
void dispatch_get(EditorHost *editor)
{
    for (size_t i = 0; i < editor->count; ++i) {
        page_send_update(editor, (uint32_t)i, editor->values[i]);
    }
}

// [editor UI thread] Shorter than two characters there is no separator to skip.
void dispatch_module(EditorHost *editor, const char *text)
{
    if (text[1] == '\0' || editor->hook == nullptr) {
        return;
    }
    editor->hook(editor, text + 2);
}

// [editor UI thread] Converts and dispatches the page's string; see page_receive.
HRESULT dispatch_wide(EditorHost *editor, char *buffer, const wchar_t *message)
{
    int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, message, -1, nullptr, 0, nullptr,
                                   nullptr);
    if (size <= 0) {
        DWORD error = GetLastError();
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    char *text = buffer;
    if (size > PAGE_RECEIVE_BUFFER) {
        text = (char *)malloc((size_t)size);
        if (text == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT result = S_OK;
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, message, -1, text, size, nullptr,
                            nullptr) == size) {
        page_dispatch(editor, text);
    } else {
        result = E_FAIL;
    }
    if (text != buffer) {
        free(text);
    }
    return result;
}

} // namespace

// [any thread]
int page_parse_value(const char *arguments, uint32_t *index, uint32_t *bits)
{
    uint32_t first;
    const char *rest = read_hex(arguments, &first);
    if (rest == nullptr || read_hex(rest, bits) == nullptr) {
        return -1;
    }
    *index = first;
    return 0;
}

// [any thread]
void page_format_update(wchar_t text[PAGE_UPDATE_CHARS], uint32_t index, uint32_t bits)
{
    text[0] = L's';
    text[1] = L' ';
    write_hex8(text + 2, index);
    text[10] = L' ';
    write_hex8(text + 11, bits);
    text[19] = L'\0';
}

// [editor UI thread]
void page_post(EditorHost *editor, const wchar_t *text)
{
    ICoreWebView2Controller *controller = editor->controller;
    if (controller == nullptr) {
        return;
    }
    ICoreWebView2 *webview = nullptr;
    if (FAILED(controller->lpVtbl->get_CoreWebView2(controller, &webview)) || webview == nullptr) {
        return;
    }
    webview->lpVtbl->PostWebMessageAsString(webview, text);
    webview->lpVtbl->Release(webview);
}

// [editor UI thread]
void page_dispatch(EditorHost *editor, const char *text)
{
    switch (text[0]) {
    case 'b':
        dispatch_value(editor, text, editor->forward.begin_edit);
        break;
    case 's':
        dispatch_value(editor, text, editor->forward.edit);
        break;
    case 'e':
        dispatch_value(editor, text, editor->forward.end_edit);
        break;
    case 'g':
        dispatch_get(editor);
        break;
    case 'm':
        dispatch_module(editor, text);
        break;
    default:
        break;
    }
}

// [editor UI thread]
void page_send_update(EditorHost *editor, uint32_t index, float value)
{
    wchar_t text[PAGE_UPDATE_CHARS];
    page_format_update(text, index, editor_bits(value));
    page_post(editor, text);
}

// [editor UI thread]
void page_send_module_message(EditorHost *editor, const char *text)
{
    if (text == nullptr) {
        return;
    }
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0) {
        return;
    }
    wchar_t *message = (wchar_t *)malloc(((size_t)length + 2) * sizeof(wchar_t));
    if (message == nullptr) {
        return;
    }
    message[0] = L'm';
    message[1] = L' ';
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, message + 2, length) ==
        length) {
        page_post(editor, message);
    }
    free(message);
}

// [editor UI thread]
HRESULT page_receive(EditorHost *editor, char buffer[PAGE_RECEIVE_BUFFER],
                     ICoreWebView2WebMessageReceivedEventArgs *args)
{
    LPWSTR message = nullptr;
    HRESULT result = args->lpVtbl->TryGetWebMessageAsString(args, &message);
    if (SUCCEEDED(result) && message != nullptr) {
        result = dispatch_wide(editor, buffer, message);
    }
    CoTaskMemFree(message);
    return result;
}
