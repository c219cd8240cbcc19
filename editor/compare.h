// The A/B compare's stored slot. The page shows one of two settings, A or B, as the plug-in's
// live values; the other one is kept here, by the editor's owner (the VST 3 controller, the LV2
// UI), so that closing and reopening the editor keeps it while the host runs. It is no part of
// the saved state: a project reopened later starts with no stored slot.
//
// The page stores and asks through module texts (page_protocol.h's "m", without the "m "):
//   "abV1 get"                     the reply is "abV1 slot X h0 ... h(n-1)", or "abV1 slot -"
//                                  when nothing is stored
//   "abV1 set X h0 ... h(n-1)"     stores slot X; no reply
// X is 'A' or 'B', the slot that is not showing; each h is a float's 32 bits in hexadecimal
// (1 to 8 digits), n the editor's parameter count. A set that does not parse, carries another
// number of values, an infinity or a NaN, is dropped and the stored slot stays as it was.
//
// Thread: every call for one slot from one thread at a time; the owner's hook runs on the
// editor's UI thread on Windows, so an owner with two editors open guards the slot with its
// lock (CompareSlot.lock).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "plugin/instance_lock.h"

enum {
    COMPARE_MAX_VALUES = 8,
    COMPARE_REPLY_SIZE = 16 + 9 * COMPARE_MAX_VALUES, // "abV1 slot X" and " %08x" each
};

typedef struct CompareSlot {
    InstanceLock lock;
    char hidden; // 'A' or 'B'; 0 while nothing is stored
    uint32_t bits[COMPARE_MAX_VALUES];
} CompareSlot;

// [owner's thread] Nothing stored. The slot may also start zeroed (calloc).
void compare_reset(CompareSlot *slot);

// [any thread] True for a text this module serves ("abV1 " and more).
bool compare_is_message(const char *text);

// [editor's hook thread] Acts on one text for count values (at most COMPARE_MAX_VALUES); true
// when reply holds an answer for the page (a module text, NUL-terminated).
bool compare_handle(CompareSlot *slot, size_t count, const char *text,
                    char reply[COMPARE_REPLY_SIZE]);
