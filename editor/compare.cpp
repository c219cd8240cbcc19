/*
 * Serves the page's A/B compare texts against one stored slot: compare_handle checks the prefix
 * and count, then either formats the slot into a reply for "get" or parses a "set" into it. A set
 * is parsed into a local array, and the slot is written only after the whole text checks out, so a
 * bad set leaves it unchanged. Every read or write of the slot holds its lock, and the reply is
 * formatted from a copy after the lock is released.
 */
#include "editor/compare.h"

#include "editor/page_protocol.h"

#include <string.h>

static const char PREFIX[] = "abV1 ";

void compare_reset(CompareSlot *slot)
{
    instance_lock_spin(&slot->lock);
    slot->hidden = 0;
    memset(slot->bits, 0, sizeof slot->bits);
    instance_lock_release(&slot->lock);
}

bool compare_is_message(const char *text)
{
    return text != nullptr && strncmp(text, PREFIX, sizeof PREFIX - 1) == 0;
}

// " h" with 1 to 8 hex digits; the text after it, or null.
static const char *read_bits(const char *text, uint32_t *bits)
{
    if (*text != ' ')
        return nullptr;
    ++text;
    uint32_t value = 0;
    int digits = 0;
    // Stops at the first non-hex character; a ninth digit fails instead of overflowing. For
    // example, " 3f800000" gives 0x3f800000 and leaves text at its end.
    for (int d; (d = page_hex_digit(*text)) >= 0; ++text) {
        if (++digits > 8)
            return nullptr;
        value = value << 4 | (uint32_t)d;
    }
    if (digits == 0)
        return nullptr;
    *bits = value;
    return text;
}

static bool compare_store(CompareSlot *slot, size_t count, const char *text)
{
    char hidden = text[0];
    if (hidden != 'A' && hidden != 'B')
        return false;
    uint32_t bits[COMPARE_MAX_VALUES];
    const char *at = text + 1;
    for (size_t i = 0; i < count; ++i) {
        at = read_bits(at, &bits[i]);
        if (at == nullptr || !page_finite_bits(bits[i]))
            return false;
    }
    // Anything after the count-th value, such as an extra value, rejects the set.
    if (*at != '\0')
        return false;
    instance_lock_spin(&slot->lock);
    slot->hidden = hidden;
    memcpy(slot->bits, bits, count * sizeof bits[0]);
    instance_lock_release(&slot->lock);
    return true;
}

static void compare_answer(CompareSlot *slot, size_t count, char reply[COMPARE_REPLY_SIZE])
{
    instance_lock_spin(&slot->lock);
    char hidden = slot->hidden;
    uint32_t bits[COMPARE_MAX_VALUES];
    memcpy(bits, slot->bits, sizeof bits);
    instance_lock_release(&slot->lock);

    // With count 8 the reply is 11 characters, plus 9 per value, plus the NUL: 84, within the 88
    // of COMPARE_REPLY_SIZE.
    strcpy(reply, "abV1 slot ");
    size_t at = strlen(reply);
    reply[at++] = hidden != 0 ? hidden : '-';
    for (size_t i = 0; hidden != 0 && i < count; ++i) {
        reply[at++] = ' ';
        page_write_hex8(reply + at, bits[i]);
        at += 8;
    }
    reply[at] = '\0';
}

bool compare_handle(CompareSlot *slot, size_t count, const char *text,
                    char reply[COMPARE_REPLY_SIZE])
{
    // The count check keeps both the parse and the reply within their fixed arrays.
    if (!compare_is_message(text) || count > COMPARE_MAX_VALUES)
        return false;
    const char *request = text + sizeof PREFIX - 1;
    if (strcmp(request, "get") == 0) {
        compare_answer(slot, count, reply);
        return true;
    }
    // A set returns false even when it is stored, since it has no reply.
    if (strncmp(request, "set ", 4) == 0)
        compare_store(slot, count, request + 4);
    return false;
}
