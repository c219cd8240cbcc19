// The page's message protocol: parsing and dispatching what the page posts, formatting and
// posting what the module sends.
#include "editor/windows/protocol.h"

#include <stdlib.h>
#include <string.h>

namespace {

// [editor UI thread] The sink's entries over the editor record: gestures go through the forward
// record, "g" is answered by posting, "m" goes to the hook.
void sink_begin_edit(void *context, uint32_t index, float value)
{
    EditorHost *editor = (EditorHost *)context;
    editor->forward.begin_edit(editor->forward.user_data, index, value);
}

// [editor UI thread]
void sink_edit(void *context, uint32_t index, float value)
{
    EditorHost *editor = (EditorHost *)context;
    editor->forward.edit(editor->forward.user_data, index, value);
}

// [editor UI thread]
void sink_end_edit(void *context, uint32_t index, float value)
{
    EditorHost *editor = (EditorHost *)context;
    editor->forward.end_edit(editor->forward.user_data, index, value);
}

// [editor UI thread]
void sink_answer_value(void *context, uint32_t index, float value)
{
    page_send_update((EditorHost *)context, index, value);
}

// [editor UI thread]
void sink_module(void *context, const char *text)
{
    EditorHost *editor = (EditorHost *)context;
    editor->hook(editor, text);
}

// [editor UI thread] The shared protocol's view of the editor: its mirror and gesture flags.
PageSession session_of(EditorHost *editor)
{
    PageSession session;
    session.sink = {
        editor,        sink_begin_edit,   sink_edit,
        sink_end_edit, sink_answer_value, editor->hook != nullptr ? sink_module : nullptr};
    session.values = editor->values;
    session.open = editor->open_gestures;
    session.count = editor->count;
    return session;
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
        page_dispatch_editor(editor, text);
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
void page_format_update(wchar_t text[PAGE_UPDATE_CHARS], uint32_t index, uint32_t bits)
{
    char narrow[PAGE_VALUE_TEXT];
    page_format_value(narrow, index, bits);
    for (size_t i = 0; i < PAGE_VALUE_TEXT; ++i) {
        text[i] = (wchar_t)narrow[i];
    }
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
void page_dispatch_editor(EditorHost *editor, const char *text)
{
    PageSession session = session_of(editor);
    page_dispatch(&session, text);
}

// [editor UI thread]
void page_end_editor_gestures(EditorHost *editor)
{
    if (editor->open_gestures == nullptr) {
        return;
    }
    PageSession session = session_of(editor);
    page_end_gestures(&session);
}

// [editor UI thread]
void page_send_update(EditorHost *editor, uint32_t index, float value)
{
    wchar_t text[PAGE_UPDATE_CHARS];
    page_format_update(text, index, editor_bits(value));
    page_post(editor, text);
}

// [editor UI thread]
void page_send_levels(EditorHost *editor, uint32_t input_bits, uint32_t output_bits)
{
    char narrow[PAGE_VALUE_TEXT];
    page_format_levels(narrow, input_bits, output_bits);
    wchar_t text[PAGE_VALUE_TEXT];
    for (size_t i = 0; i < PAGE_VALUE_TEXT; ++i) {
        text[i] = (wchar_t)narrow[i];
    }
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
