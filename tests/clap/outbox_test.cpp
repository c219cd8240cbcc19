// The ring that carries the editor's gestures to the parameter pass: order kept across the
// ring's wrap, and a full ring that drops changes before it drops the ends of a gesture.
#include <thread>

#include <gtest/gtest.h>

#include "clap/outbox.h"

namespace {

ClapGesture gesture(uint8_t phase, uint8_t index, float value)
{
    return ClapGesture{phase, index, value};
}

TEST(ClapOutbox, KeepsOrderAcrossManyWraps)
{
    static ClapOutbox outbox;
    uint32_t next_in = 0, next_out = 0;
    for (int round = 0; round < 1000; ++round) {
        // Uneven batches, so the read and write positions meet the ring's end at every offset.
        for (int i = 0; i < round % 37 + 1; ++i, ++next_in)
            ASSERT_TRUE(clap_outbox_push(
                &outbox, gesture(CLAP_GESTURE_CHANGE, next_in % 6, (float)next_in)));
        ClapGesture out;
        while (clap_outbox_pop(&outbox, &out)) {
            ASSERT_EQ(out.value, (float)next_out);
            ASSERT_EQ(out.index, next_out % 6);
            ++next_out;
        }
    }
    EXPECT_EQ(next_in, next_out);
}

TEST(ClapOutbox, AFullRingDropsChangesBeforeTheEndsOfGestures)
{
    static ClapOutbox outbox;
    int changes = 0;
    while (clap_outbox_push(&outbox, gesture(CLAP_GESTURE_CHANGE, 0, 1.0f)))
        ++changes;
    EXPECT_LT(changes, CLAP_OUTBOX_SIZE) << "room is kept for the ends of gestures";
    int ends = 0;
    while (clap_outbox_push(&outbox, gesture(CLAP_GESTURE_END, 0, 2.0f)))
        ++ends;
    EXPECT_EQ(changes + ends, CLAP_OUTBOX_SIZE);
    EXPECT_FALSE(clap_outbox_push(&outbox, gesture(CLAP_GESTURE_BEGIN, 0, 3.0f)));

    // Reading one frees one slot for an end, not for a change.
    ClapGesture out;
    ASSERT_TRUE(clap_outbox_pop(&outbox, &out));
    EXPECT_FALSE(clap_outbox_push(&outbox, gesture(CLAP_GESTURE_CHANGE, 0, 4.0f)));
    EXPECT_TRUE(clap_outbox_push(&outbox, gesture(CLAP_GESTURE_END, 0, 5.0f)));
}

// The editor's thread writes while the audio thread reads: every gesture arrives once, in order,
// with the value written (run under ThreadSanitizer, a missing ordering shows as a race).
TEST(ClapOutbox, HandsOverBetweenTwoThreads)
{
    static ClapOutbox outbox;
    const uint32_t total = 200000;
    std::thread writer([] {
        for (uint32_t i = 0; i < total;) {
            if (clap_outbox_push(&outbox, gesture(CLAP_GESTURE_END, i % 6, (float)i)))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    uint32_t next = 0;
    bool in_order = true;
    while (next < total) {
        ClapGesture out;
        if (!clap_outbox_pop(&outbox, &out)) {
            std::this_thread::yield();
            continue;
        }
        in_order = in_order && out.value == (float)next && out.index == next % 6;
        ++next;
    }
    writer.join();
    EXPECT_TRUE(in_order);
    ClapGesture out;
    EXPECT_FALSE(clap_outbox_pop(&outbox, &out));
}

} // namespace
