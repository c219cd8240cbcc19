#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "editor/linux/linux_host.h"

namespace {

// "%x %x" as the page writes it: two hexadecimal numbers of at most 32 bits, no sign.
bool page_linux_parse(const char *arguments, uint32_t *index, uint32_t *bits)
{
    uint32_t numbers[2];
    const char *at = arguments;
    for (int which = 0; which < 2; ++which) {
        char *end = nullptr;
        if (!((*at >= '0' && *at <= '9') || (*at >= 'a' && *at <= 'f') ||
              (*at >= 'A' && *at <= 'F'))) {
            return false;
        }
        unsigned long long number = strtoull(at, &end, 16);
        if (number > UINT32_MAX || end == at) {
            return false;
        }
        numbers[which] = (uint32_t)number;
        at = end;
        if (which == 0 && *at++ != ' ') {
            return false;
        }
    }
    *index = numbers[0];
    *bits = numbers[1];
    return *at == '\0';
}

void page_linux_gesture(EditorHost *editor, char kind, const char *arguments)
{
    uint32_t index, bits;
    if (!page_linux_parse(arguments, &index, &bits) || index >= editor->count) {
        return;
    }
    float value = editor_value(bits);
    // Gestures come in pairs: a b on an open parameter, or an s or e on a closed one, is dropped.
    bool open = editor->touched[index];
    if (!isfinite(value) || (kind == 'b') == open) {
        return;
    }
    pthread_mutex_lock(&editor->lock);
    editor->values[index] = value;
    pthread_mutex_unlock(&editor->lock);
    const EditorCallbacks *host = &editor->callbacks;
    if (kind == 'b') {
        editor->touched[index] = true;
        host->begin_edit(host->user_data, index, value);
    } else if (kind == 's') {
        host->edit(host->user_data, index, value);
    } else {
        editor->touched[index] = false;
        host->end_edit(host->user_data, index, value);
    }
}

void page_linux_answer_all(EditorHost *editor)
{
    for (size_t index = 0; index < editor->count; ++index) {
        pthread_mutex_lock(&editor->lock);
        float value = editor->values[index];
        pthread_mutex_unlock(&editor->lock);
        editor_send_update(editor, (uint32_t)index, value);
    }
}

} // namespace

void editor_send_update(EditorHost *editor, uint32_t index, float value)
{
    char text[24];
    int length = snprintf(text, sizeof text, "s %08x %08x", index, editor_bits(value));
    editor_write(editor, FRAME_PAGE, text, (size_t)length);
}

void editor_page_text(EditorHost *editor, const char *text)
{
    char kind = text[0];
    if (kind == 'g' && text[1] == '\0') {
        page_linux_answer_all(editor);
    } else if (kind == 'm' && text[1] != '\0') {
        if (editor->hook != nullptr) {
            editor->hook(editor, text + 2);
        }
    } else if ((kind == 'b' || kind == 's' || kind == 'e') && text[1] != '\0') {
        page_linux_gesture(editor, kind, text + 2);
    }
}

void editor_end_gestures(EditorHost *editor)
{
    const EditorCallbacks *host = &editor->callbacks;
    for (size_t index = 0; index < editor->count; ++index) {
        if (editor->touched[index]) {
            editor->touched[index] = false;
            pthread_mutex_lock(&editor->lock);
            float value = editor->values[index];
            pthread_mutex_unlock(&editor->lock);
            host->end_edit(host->user_data, (uint32_t)index, value);
        }
    }
}
