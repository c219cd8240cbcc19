#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "editor/compare.h"

namespace {

std::string ask(CompareSlot *slot, size_t count = 6)
{
    char reply[COMPARE_REPLY_SIZE];
    memset(reply, 'x', sizeof reply);
    if (!compare_handle(slot, count, "abV1 get", reply))
        return "(no reply)";
    return reply;
}

TEST(CompareSlot, KeepsTheSlotAsideAndAnswersWithIt)
{
    CompareSlot slot = {};
    EXPECT_EQ(ask(&slot), "abV1 slot -");
    char reply[COMPARE_REPLY_SIZE];
    EXPECT_FALSE(
        compare_handle(&slot, 6, "abV1 set B 42900000 0 41200000 42C80000 43480000 1", reply));
    EXPECT_EQ(ask(&slot), "abV1 slot B 42900000 00000000 41200000 42c80000 43480000 00000001");
    EXPECT_FALSE(compare_handle(&slot, 6, "abV1 set A 1 2 3 4 5 6", reply));
    EXPECT_EQ(ask(&slot), "abV1 slot A 00000001 00000002 00000003 00000004 00000005 00000006");
    // The largest count fits the reply.
    EXPECT_FALSE(compare_handle(&slot, 8, "abV1 set A ffffff ffffff ffffff ffffff 1 2 3 4", reply));
    EXPECT_EQ(ask(&slot, 8).size(), 11u + 9u * 8u);
    compare_reset(&slot);
    EXPECT_EQ(ask(&slot), "abV1 slot -");
}

// Whatever the page sends that is not a whole, finite slot leaves the stored one as it was.
TEST(CompareSlot, RefusesMalformedSlotsAndKeepsTheStoredOne)
{
    const char *refused[] = {
        "abV1 set C 1 2 3 4 5 6",         // no such slot
        "abV1 set A 1 2 3 4 5",           // too few values
        "abV1 set A 1 2 3 4 5 6 7",       // too many
        "abV1 set A 1 2 3 4 5 123456789", // more than 32 bits
        "abV1 set A 1 2 3 4 5 7f800000",  // an infinity
        "abV1 set A 1 2 3 4 5 ffc00000",  // a NaN
        "abV1 set A 1 2 3 4 5 -6",        // a sign
        "abV1 set A 1 2 3 4 5 6 ",        // trailing space
        "abV1 set A  1 2 3 4 5 6",        // a doubled separator
        "abV1 set A 1 2 3 4 5 g",         // not hexadecimal
        "abV1 set A",                     // nothing
        "abV1 setA 1 2 3 4 5 6",          // no separator
        "abV1 get ",                      // not quite a request
        "abV2 set A 1 2 3 4 5 6",         // another protocol
    };
    CompareSlot slot = {};
    char reply[COMPARE_REPLY_SIZE];
    compare_handle(&slot, 6, "abV1 set B 0 0 0 0 0 0", reply);
    for (const char *text : refused) {
        EXPECT_FALSE(compare_handle(&slot, 6, text, reply)) << text;
        EXPECT_EQ(ask(&slot), "abV1 slot B 00000000 00000000 00000000 00000000 00000000 00000000")
            << text;
    }
    EXPECT_FALSE(compare_is_message("kuvraV1 init x"));
    EXPECT_FALSE(compare_is_message(nullptr));
    EXPECT_FALSE(compare_handle(&slot, COMPARE_MAX_VALUES + 1, "abV1 get", reply));
}

} // namespace
