/*
 * Single-writer, single-reader ring: push copies a gesture into the slot at written modulo the
 * size, then publishes it by advancing written; pop copies the slot at read, then frees it by
 * advancing read. Both counters run freely and wrap, and their difference is the number of queued
 * gestures.
 */
#include "clap/outbox.h"

// Slots kept for the ends of gestures when the ring is nearly full.
enum { CLAP_OUTBOX_RESERVE = 8 };

bool clap_outbox_push(ClapOutbox *outbox, ClapGesture gesture)
{
    uint32_t written = outbox->written.load(std::memory_order_relaxed);
    uint32_t used = written - outbox->read.load(std::memory_order_acquire);
    // With 256 slots, a change is refused once 248 are in use, leaving 8 slots for begins and
    // ends.
    uint32_t limit = gesture.phase == CLAP_GESTURE_CHANGE ? CLAP_OUTBOX_SIZE - CLAP_OUTBOX_RESERVE
                                                          : CLAP_OUTBOX_SIZE;
    if (used >= limit)
        return false;
    outbox->slots[written % CLAP_OUTBOX_SIZE] = gesture;
    // The release store makes the slot's contents visible before the reader sees the new count.
    outbox->written.store(written + 1, std::memory_order_release);
    return true;
}

bool clap_outbox_pop(ClapOutbox *outbox, ClapGesture *gesture)
{
    uint32_t read = outbox->read.load(std::memory_order_relaxed);
    if (read == outbox->written.load(std::memory_order_acquire))
        return false;
    *gesture = outbox->slots[read % CLAP_OUTBOX_SIZE];
    outbox->read.store(read + 1, std::memory_order_release);
    return true;
}
