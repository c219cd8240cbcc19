// The page protocol's shared core on a session whose sink records every call as a short text
// ("b1:42c80000"), so a whole exchange reads as one line. No web view or thread is involved.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/page_protocol.h"

namespace {

uint32_t bits_of(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string hex(uint32_t bits)
{
    char text[9];
    snprintf(text, sizeof text, "%08x", bits);
    return text;
}

struct Recorder {
    std::vector<std::string> calls; // "b1:42c80000", "g0:...", "m:text"
    std::vector<const char *> module_pointers;
};

// [test thread]
void record(void *context, char entry, uint32_t index, float value)
{
    ((Recorder *)context)
        ->calls.push_back(std::string(1, entry) + std::to_string(index) + ":" +
                          hex(bits_of(value)));
}

void record_begin(void *context, uint32_t index, float value)
{
    record(context, 'b', index, value);
}

void record_edit(void *context, uint32_t index, float value)
{
    record(context, 's', index, value);
}

void record_end(void *context, uint32_t index, float value)
{
    record(context, 'e', index, value);
}

void record_answer(void *context, uint32_t index, float value)
{
    record(context, 'g', index, value);
}

void record_module(void *context, const char *text)
{
    Recorder *recorder = (Recorder *)context;
    recorder->calls.push_back(std::string("m:") + text);
    recorder->module_pointers.push_back(text);
}

std::string joined(const std::vector<std::string> &calls)
{
    std::string line;
    for (const std::string &call : calls) {
        line += (line.empty() ? "" : " ") + call;
    }
    return line;
}

const float sentinel = -12345.0f;

class PageSessionTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (float &v : values) {
            v = sentinel;
        }
        memset(open, 0, sizeof open);
        session.sink = {&recorder,  record_begin,  record_edit,
                        record_end, record_answer, record_module};
        session.values = values;
        session.open = open;
        session.count = 6;
    }

    std::string run(const std::vector<const char *> &texts)
    {
        recorder.calls.clear();
        for (const char *text : texts) {
            page_dispatch(&session, text);
        }
        return joined(recorder.calls);
    }

    float values[6];
    uint8_t open[6];
    Recorder recorder;
    PageSession session;
};

// ---- Parameter messages ----------------------------------------------------------------------

TEST_F(PageSessionTest, ValueMessagesReadAsScanfHexAndReachTheSink)
{
    struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"b 3 42c80000", "b3:42c80000"},
        {"b 4 42C80000", "b4:42c80000"}, // upper case reads like lower case
        {"b 0 0", "b0:00000000"},
        {"b 00000005 000000003f800000", "b5:3f800000"}, // leading zeros are no overflow
        {"b  2\t41480000", "b2:41480000"},
        {"b_1 42480000", "b1:42480000"},          // the separator is not looked at
        {"b 1 0x42480000", "b1:42480000"},        // as "%x" reads it
        {"b 2 80000000 and more", "b2:80000000"}, // text after the value is ignored
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        memset(open, 0, sizeof open);
        EXPECT_EQ(run({c.text}), c.expected);
        uint32_t index = (uint32_t)(c.expected[1] - '0');
        EXPECT_EQ(hex(bits_of(values[index])), std::string(c.expected + 3));
    }
}

TEST_F(PageSessionTest, GesturesArePairedPerParameter)
{
    struct {
        std::vector<const char *> texts;
        const char *expected;
    } cases[] = {
        {{"b 1 0", "s 1 3f800000", "e 1 40000000"}, "b1:00000000 s1:3f800000 e1:40000000"},
        // A second begin inside an open gesture would open a nested one at the host.
        {{"b 1 0", "b 1 3f800000", "e 1 3f800000"}, "b1:00000000 e1:3f800000"},
        // Edits and ends with no gesture open never reach the host.
        {{"s 1 3f800000", "e 1 3f800000"}, ""},
        {{"b 1 0", "e 1 0", "e 1 0", "s 1 0"}, "b1:00000000 e1:00000000"},
        // Gestures on two parameters interleave freely.
        {{"b 1 0", "b 2 0", "e 1 0", "s 2 3f800000", "e 2 3f800000"},
         "b1:00000000 b2:00000000 e1:00000000 s2:3f800000 e2:3f800000"},
        {{"b 1 0", "e 1 0", "b 1 3f800000", "e 1 3f800000"},
         "b1:00000000 e1:00000000 b1:3f800000 e1:3f800000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        memset(open, 0, sizeof open);
        EXPECT_EQ(run(c.texts), c.expected);
    }
}

TEST_F(PageSessionTest, DroppedMessagesLeaveTheMirrorAlone)
{
    run({"s 1 42c80000", "e 2 42c80000"});
    EXPECT_EQ(values[1], sentinel);
    EXPECT_EQ(values[2], sentinel);
    run({"b 3 3f800000", "b 3 42c80000"});
    EXPECT_EQ(values[3], 1.0f);
}

TEST_F(PageSessionTest, MalformedMessagesAreDropped)
{
    // An open gesture on parameter 1, so that only the text itself can refuse s and e.
    ASSERT_EQ(run({"b 1 0"}), "b1:00000000");
    const char *cases[] = {
        "",
        "b", // no separator: reading on would pass the end
        "s",
        "e ",           // no arguments
        "s 1",          // no value
        "s x 42c80000", // index not hexadecimal
        "s 1,42c80000", // no white space between the numbers
        "b 6 42c80000", // index == count: would write past values
        "b ffffffff 42c80000",
        "b 100000000 0", // index over 32 bits
        "s 1 142c80000", // value over 32 bits
        "b -1 42c80000", // a sign is no bit pattern
        "s 1 +42c80000",
        "s 1 7f800000", // +infinity
        "s 1 ff800000", // -infinity
        "e 1 7fc00000", // NaN
        "e 1 ffffffff", // NaN with the sign bit
        "B 2 42c80000", // kinds are lower case
        "S 1 42c80000",
        "x 1 42c80000",
        "m", // shorter than two characters
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(run({text}), "");
        EXPECT_EQ(values[1], 0.0f);
        EXPECT_EQ(values[2], sentinel);
    }
    page_dispatch(&session, nullptr);
    EXPECT_EQ(run({"e 1 0"}), "e1:00000000"); // the gesture stayed open through all of it
}

// ---- Ending every gesture when the page goes away ------------------------------------------------

TEST_F(PageSessionTest, EndGesturesClosesEachOpenOneWithItsLastValue)
{
    run({"b 4 3f800000", "b 1 0", "s 1 42c80000", "b 2 0", "e 2 0"});
    recorder.calls.clear();
    page_end_gestures(&session);
    EXPECT_EQ(joined(recorder.calls), "e1:42c80000 e4:3f800000");

    recorder.calls.clear();
    page_end_gestures(&session);
    EXPECT_EQ(joined(recorder.calls), ""); // nothing is ended twice
    // A reloaded page starts over: its s is refused, its b begins again.
    EXPECT_EQ(run({"s 1 0", "b 1 0"}), "b1:00000000");
}

// ---- g and m ---------------------------------------------------------------------------------

TEST_F(PageSessionTest, GetAnswersTheMirrorInIndexOrder)
{
    const float set[6] = {50.0f, 100.0f, 0.0f, 12.5f, 200.0f, 1.0f};
    memcpy(values, set, sizeof set);
    page_note_value(&session, 2, 0.5f);
    page_note_value(&session, 6, 7.0f); // past count: ignored
    const char *expected = "g0:42480000 g1:42c80000 g2:3f000000 g3:41480000 g4:43480000 "
                           "g5:3f800000";
    EXPECT_EQ(run({"g"}), expected);
    EXPECT_EQ(run({"g anything after the kind"}), expected);
}

TEST_F(PageSessionTest, ModuleMessagesArriveWithoutKindAndSeparator)
{
    struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"m kuvraV1 list", "m:kuvraV1 list"},
        {"m ", "m:"},
        {"m:b 1 0", "m:b 1 0"}, // whatever the separator, and no parameter traffic
    };
    for (const auto &c : cases) {
        recorder.module_pointers.clear();
        EXPECT_EQ(run({c.text}), c.expected);
        ASSERT_EQ(recorder.module_pointers.size(), 1u);
        EXPECT_EQ(recorder.module_pointers[0], c.text + 2); // the page's own text, not a copy
    }
    session.sink.module = nullptr;
    EXPECT_EQ(run({"m kuvraV1 list"}), "");
}

// ---- Texts to the page -------------------------------------------------------------------------

TEST(PageFormat, ValuesAreEightLowerCaseHexDigits)
{
    char text[PAGE_VALUE_TEXT];
    memset(text, 'x', sizeof text);
    page_format_value(text, 0, bits_of(50.0f));
    EXPECT_STREQ(text, "s 00000000 42480000");
    page_format_value(text, 0xABCDEF01u, 0xFFFFFFFFu);
    EXPECT_STREQ(text, "s abcdef01 ffffffff");
    // The meters: input level, then output level, as their bits.
    memset(text, 'x', sizeof text);
    page_format_levels(text, bits_of(-12.0f), bits_of(-60.0f));
    EXPECT_STREQ(text, "l c1400000 c2700000");
    page_format_levels(text, 0u, 0x7FC00000u);
    EXPECT_STREQ(text, "l 00000000 7fc00000");
}

TEST(PageFormat, ModuleTextsPassWholeOrNotAtAll)
{
    struct {
        const char *text;
        bool valid;
    } cases[] = {
        {"kuvraV1 list", true},
        {"", true},
        {"Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac \xf0\x9f\x8e\xb8", true}, // 2, 3 and 4 bytes
        {"\xc0\xaf", false},                                            // overlong "/"
        {"\xe0\x80\xaf", false},                                        // overlong, three bytes
        {"\xed\xa0\x80", false},                                        // a surrogate
        {"\xf4\x90\x80\x80", false},                                    // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"ok \xe2\x82", false}, // cut off
        {"\x80", false},        // a lone continuation byte
        {"\xc3\x28", false},    // a lead without its continuation
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char *message = page_format_module(c.text);
        EXPECT_EQ(message != nullptr, c.valid);
        if (message != nullptr) {
            EXPECT_EQ(std::string(message), std::string("m ") + c.text);
        }
        free(message);
    }
    EXPECT_EQ(page_format_module(nullptr), nullptr);
}

} // namespace
