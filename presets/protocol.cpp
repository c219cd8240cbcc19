/*
 * Parses the preset bar's "prV1" requests and answers them through the caller's send callback.
 * preset_protocol_handle strips the prefix and dispatches on the request word. save, replace and
 * delete decode the hex NAME with read_name, and save also reads the six hex values with
 * read_values. Each checks the name with preset_name_check before touching the store, then maps
 * the store's result to an answer word. Every answer is built in a heap buffer sized in advance
 * and freed once send returns, so send must copy any text it wants to keep.
 */
#include "presets/protocol.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "editor/page_protocol.h"
#include "plugin/presets.h"
#include "presets/names.h"
#include "presets/store.h"

static const char PREFIX[] = "prV1 ";
// Two hex digits encode each byte, so a name of at most 256 bytes takes at most 512 digits.
enum { NAME_BYTES_MAX = 256, NAME_DIGITS_MAX = 2 * NAME_BYTES_MAX };

bool preset_protocol_is_message(const char *text)
{
    // The prefix includes its trailing space, so "prV1" on its own, or "prV1x", is not a message.
    return text != nullptr && strncmp(text, PREFIX, sizeof PREFIX - 1) == 0;
}

// ---- Answers ------------------------------------------------------------------------------------

// An answer being built in a heap buffer with room for all of it (sized by the caller).
typedef struct Reply {
    char *text;
    size_t at;
} Reply;

static void put_text(Reply *reply, const char *text)
{
    size_t length = strlen(text);
    // The copy includes the terminator, so the text is a valid string after every put.
    memcpy(reply->text + reply->at, text, length + 1);
    reply->at += length;
}

static void put_hex_bytes(Reply *reply, const char *bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        // The high nibble comes first, so the byte 0xC3 becomes "c3".
        reply->text[reply->at++] = digits[(unsigned char)bytes[i] >> 4];
        reply->text[reply->at++] = digits[(unsigned char)bytes[i] & 15];
    }
    reply->text[reply->at] = '\0';
}

static void put_values(Reply *reply, const float values[PARAM_COUNT])
{
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        // Each value takes nine bytes, a space and eight digits, which matches the 9 * PARAM_COUNT
        // that send_item reserves.
        reply->text[reply->at++] = ' ';
        page_write_hex8(reply->text + reply->at, editor_bits(values[i]));
        reply->at += 8;
    }
    reply->text[reply->at] = '\0';
}

// "prV1 WORD NAME" or "prV1 error REASON NAME", sent; dropped when memory runs out.
static void send_named(PresetSend send, void *context, const char *head, const char *name,
                       size_t length)
{
    // The room is the prefix, the head, a space, two digits per name byte and the NUL. "saved"
    // with a 3-byte name needs 5 + 5 + 1 + 6 + 1 = 18 bytes.
    Reply reply = {(char *)malloc(strlen(PREFIX) + strlen(head) + 1 + 2 * length + 1), 0};
    if (reply.text == nullptr)
        return;
    put_text(&reply, PREFIX);
    put_text(&reply, head);
    put_text(&reply, " ");
    put_hex_bytes(&reply, name, length);
    send(context, reply.text);
    free(reply.text);
}

// One "item" line: kind F, U or D; description null for "-"; values null for none.
static void send_item(PresetSend send, void *context, char kind, const char *name,
                      const char *description, const float *values)
{
    // The 16 bytes cover the 12-byte "prV1 item K " head and the space after the name. An absent
    // description is counted as 1 byte, and its "-" and NUL fit inside 2.
    size_t room =
        16 + 2 * strlen(name) + 2 * (description ? strlen(description) : 1) + 9 * PARAM_COUNT + 1;
    Reply reply = {(char *)malloc(room), 0};
    if (reply.text == nullptr)
        return;
    // The head is built on every call because the kind letter changes.
    const char head[] = {'p', 'r', 'V', '1', ' ', 'i', 't', 'e', 'm', ' ', kind, ' ', '\0'};
    put_text(&reply, head);
    put_hex_bytes(&reply, name, strlen(name));
    put_text(&reply, " ");
    if (description != nullptr)
        put_hex_bytes(&reply, description, strlen(description));
    else
        put_text(&reply, "-");
    if (values != nullptr)
        put_values(&reply, values);
    send(context, reply.text);
    free(reply.text);
}

// ---- Requests -----------------------------------------------------------------------------------

static void serve_list(PresetSend send, void *context)
{
    send(context, "prV1 begin");
    for (const PresetInfo &preset : PresetTable) {
        float values[PARAM_COUNT];
        // Factory values go through param_sanitize before they are sent, the same treatment saved
        // values get.
        for (size_t i = 0; i < PARAM_COUNT; ++i)
            values[i] = (float)param_sanitize(i, (double)preset.values[i]);
        send_item(send, context, 'F', preset.name, preset.description, values);
    }
    PresetList list;
    // A failed listing sends no user items and ends "unreadable". The list is freed only when
    // preset_store_list filled it. A missing folder reads as an empty list and ends "ok".
    bool read = preset_store_list(&list) == 0;
    for (size_t i = 0; read && i < list.count; ++i) {
        const PresetEntry *entry = &list.entries[i];
        send_item(send, context, entry->damaged ? 'D' : 'U', entry->name, nullptr,
                  entry->damaged ? nullptr : entry->values);
    }
    send(context, read && !list.unreadable ? "prV1 end ok" : "prV1 end unreadable");
    if (read)
        preset_store_list_free(&list);
}

// A NAME field up to the next space or the end: its bytes into name, their count into *length;
// the text after it, or null when it is not hexadecimal pairs of at most NAME_BYTES_MAX bytes.
// The page writes an empty name as nothing; "\"\"" is taken as empty too.
static const char *read_name(const char *text, char name[NAME_BYTES_MAX], size_t *length)
{
    *length = 0;
    // The check needs a space or the end right after the two quotes, so a name field that merely
    // starts with them falls through to hex parsing and fails there.
    if (strncmp(text, "\"\"", 2) == 0 && (text[2] == ' ' || text[2] == '\0'))
        return text + 2;
    size_t digits = strcspn(text, " ");
    // An odd digit count, or more than 512 digits, cannot be whole bytes within the limit. "4142"
    // decodes to the two bytes "AB".
    if (digits % 2 != 0 || digits > NAME_DIGITS_MAX)
        return nullptr;
    for (size_t i = 0; i < digits; i += 2) {
        int high = page_hex_digit(text[i]), low = page_hex_digit(text[i + 1]);
        if (high < 0 || low < 0)
            return nullptr;
        name[(*length)++] = (char)(high << 4 | low);
    }
    return text + digits;
}

// " h" six times with 1 to 8 hex digits each, finite, and nothing after: true with the values.
static bool read_values(const char *text, float values[PARAM_COUNT])
{
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        if (*text++ != ' ')
            return false;
        uint32_t bits = 0;
        int digits = 0;
        // Every hex digit that follows is consumed. A run longer than 8 digits is refused after
        // the loop, because its leading digits have already been shifted out of bits.
        for (int d; (d = page_hex_digit(*text)) >= 0; ++text, ++digits)
            bits = bits << 4 | (uint32_t)d;
        // page_finite_bits refuses bit patterns that are not finite numbers.
        if (digits == 0 || digits > 8 || !page_finite_bits(bits))
            return false;
        values[i] = editor_value(bits);
    }
    // Anything left after the sixth value makes the request malformed.
    return *text == '\0';
}

static const char *store_word(PresetStore result)
{
    // Results without a word of their own, such as PRESET_STORE_NAME, answer "malformed".
    switch (result) {
    case PRESET_STORE_MISSING:
        return "missing";
    case PRESET_STORE_FOLDER:
        return "folder";
    case PRESET_STORE_WRITE:
        return "write";
    default:
        return "malformed";
    }
}

// A refusal of the name, or the store's failure, as "error REASON NAME".
static void send_error(PresetSend send, void *context, const char *reason, const char *name,
                       size_t length)
{
    char head[32] = "error ";
    // strncat keeps the reason within the 32-byte head, including the NUL.
    strncat(head, reason, sizeof head - strlen(head) - 1);
    send_named(send, context, head, name, length);
}

static void serve_save(PresetSend send, void *context, const char *arguments, bool replace)
{
    char name[NAME_BYTES_MAX];
    size_t length = 0;
    const char *rest = read_name(arguments, name, &length);
    float values[PARAM_COUNT];
    if (rest == nullptr || !read_values(rest, values)) {
        // When read_name fails it may already have decoded some bytes; length 0 keeps those out of
        // the answer.
        send_error(send, context, "malformed", name, rest != nullptr ? length : 0);
        return;
    }
    // The name is checked here so that the answer carries the precise reason; the store would only
    // return PRESET_STORE_NAME.
    PresetName check = preset_name_check(name, length);
    if (check != PRESET_NAME_OK) {
        send_error(send, context, preset_name_word(check), name, length);
        return;
    }
    PresetStore result = preset_store_save(name, length, values, replace);
    // "exists" means nothing was written; it arrives only when the store refuses to overwrite.
    if (result == PRESET_STORE_DONE || result == PRESET_STORE_EXISTS)
        send_named(send, context, result == PRESET_STORE_DONE ? "saved" : "exists", name, length);
    else
        send_error(send, context, store_word(result), name, length);
}

static void serve_delete(PresetSend send, void *context, const char *arguments)
{
    char name[NAME_BYTES_MAX];
    size_t length = 0;
    const char *rest = read_name(arguments, name, &length);
    // A delete must have nothing after the name.
    if (rest == nullptr || *rest != '\0') {
        send_error(send, context, "malformed", name, rest != nullptr ? length : 0);
        return;
    }
    PresetName check = preset_name_check(name, length);
    if (check != PRESET_NAME_OK) {
        send_error(send, context, preset_name_word(check), name, length);
        return;
    }
    PresetStore result = preset_store_delete(name, length);
    if (result == PRESET_STORE_DONE)
        send_named(send, context, "deleted", name, length);
    else
        send_error(send, context, store_word(result), name, length);
}

void preset_protocol_handle(const char *text, PresetSend send, void *context)
{
    if (!preset_protocol_is_message(text) || send == nullptr)
        return;
    const char *request = text + sizeof PREFIX - 1;
    // "list" must match exactly. The other requests need their trailing space, so a bare "save"
    // gets no answer.
    if (strcmp(request, "list") == 0)
        serve_list(send, context);
    else if (strncmp(request, "save ", 5) == 0)
        serve_save(send, context, request + 5, false);
    else if (strncmp(request, "replace ", 8) == 0)
        serve_save(send, context, request + 8, true);
    else if (strncmp(request, "delete ", 7) == 0)
        serve_delete(send, context, request + 7);
}
