/*
 * Tests the parameter table and what is derived from it: the host-facing records, lookup by
 * identifier, the linear mapping between normalized and plain values, sanitizing of plain values,
 * and the text form of a value. The text is the plain value rounded to two decimals. Parsing it
 * back must give the same text, so a host that writes its shown text back does not move a
 * parameter.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <stdint.h>

#include <limits>
#include <string>

#include "plugin/params.h"
#include "tests/plugin/typed_texts.h"

static const double NaN = std::numeric_limits<double>::quiet_NaN();
static const double Inf = std::numeric_limits<double>::infinity();

// Narrows UTF-16 text for comparison, replacing any unit above ASCII with '?' so that a mismatch
// still prints.
static std::string ascii(const char16_t *text)
{
    std::string result;
    for (; *text; ++text)
        result += *text < 128 ? (char)*text : '?';
    return result;
}

// Widens byte by byte, which is right only for ASCII, the only text passed here.
static std::u16string utf16(const char *text)
{
    return std::u16string(text, text + strlen(text));
}

// The sdbm string hash, with the top bit cleared so every identifier fits in 31 bits.
static uint32_t sdbm_id(const std::string &text)
{
    uint32_t h = 0;
    for (unsigned char c : text)
        h = c + (h << 6) + (h << 16) - h;
    return h & 0x7fffffffu;
}

TEST(ParameterTable, IdentifiersAreTheHashesHostsHaveStored)
{
    for (int i = 0; i < PARAM_COUNT; ++i) {
        const ParameterInfo &row = ParameterTable[i];
        std::string hashed = row.key;
        // The bypass row's identifier is the hash of its key followed by one space.
        if (i == PARAM_BYPASS)
            hashed += ' ';
        EXPECT_EQ(row.index, (size_t)i);
        EXPECT_EQ(row.vst3_id, sdbm_id(hashed)) << row.key;
    }
}

TEST(ParameterTable, HostRecordsCarryTheRows)
{
    // The expected normalized defaults. Each is also checked against the row's plain default
    // converted, so the two tables must agree.
    const double defaults[PARAM_COUNT] = {0.5, 0.5, 0.5, 1.0, 0.5, 0.0};
    for (int i = 0; i < PARAM_COUNT; ++i) {
        const ParameterInfo &row = ParameterTable[i];
        const Vst3ParameterInfo &record = Vst3ParameterTable[i];
        SCOPED_TRACE(row.key);
        EXPECT_EQ(record.id, row.vst3_id);
        EXPECT_EQ(ascii(record.title), ascii(row.title));
        EXPECT_EQ(ascii(record.shortTitle), ascii(row.short_title));
        EXPECT_EQ(ascii(record.units), ascii(row.units));
        EXPECT_EQ(record.stepCount, row.step_count);
        EXPECT_EQ(record.defaultNormalizedValue, defaults[i]);
        EXPECT_EQ(record.defaultNormalizedValue, param_to_normalized(i, row.default_value));
        EXPECT_EQ(record.unitId, 0);
        EXPECT_EQ(record.flags, row.flags);
        // Hosts may copy or compare the whole string buffers.
        for (const char16_t *text : {record.title, record.shortTitle, record.units})
            for (size_t unit = std::char_traits<char16_t>::length(text); unit < 128; ++unit)
                ASSERT_EQ(text[unit], 0);
    }
    EXPECT_EQ(Vst3ParameterTable[PARAM_BYPASS].flags, 0x10001);
    EXPECT_EQ(Vst3ParameterTable[PARAM_BYPASS].stepCount, 1);
}

TEST(ParamFind, FindsEachRowAndNothingElse)
{
    for (int i = 0; i < PARAM_COUNT; ++i)
        EXPECT_EQ(param_find(ParameterTable[i].vst3_id), i);
    // Identifiers absent from the table give -1. The 0x80000000 | n case has the top bit set,
    // which sdbm_id always clears, so no row can have it.
    for (uint32_t other : {0u, 1u, 1955105483u, 0x80000000u | 1955105482u, 0xffffffffu})
        EXPECT_EQ(param_find(other), -1) << other;
}

// These cases fix the ranges: drive maps 0..1 onto 0..100 and volume onto 0..200. Nothing is
// clamped, so drive 1.5 gives 150 and volume -0.25 gives -50.
TEST(ParamConvert, MapsLinearlyWithoutClamping)
{
    struct Case {
        size_t index;
        double normalized, plain;
    } cases[] = {
        {PARAM_VOLUME, 0.5, 100}, {PARAM_MIX, 1, 100},     {PARAM_DRIVE, 0, 0},
        {PARAM_BYPASS, 1, 1},     {PARAM_DRIVE, 1.5, 150}, {PARAM_VOLUME, -0.25, -50},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(param_to_plain(c.index, c.normalized), c.plain);
        EXPECT_EQ(param_to_normalized(c.index, c.plain), c.normalized);
    }
}

// Bypass rounds at one half (0.5 gives 1, 0.4999 gives 0) before being clamped into 0..1. A NaN
// lands on the minimum of its row.
TEST(ParamSanitize, SnapsTogglesThenClamps)
{
    struct Case {
        size_t index;
        double plain, expected;
    } cases[] = {
        {PARAM_BYPASS, 0.5, 1},
        {PARAM_BYPASS, 0.4999, 0},
        {PARAM_BYPASS, 7, 1},
        {PARAM_BYPASS, -3, 0},
        {PARAM_BYPASS, NaN, 0},
        {PARAM_DRIVE, 120, 100},
        {PARAM_VOLUME, 150, 150},
        {PARAM_VOLUME, Inf, 200},
        {PARAM_TONE, -3, 0},
        {PARAM_HEAT, 33.3, 33.3},
        {PARAM_MIX, -Inf, 0},
        // A NaN would pass both clamps; it must not reach the engine.
        {PARAM_DRIVE, NaN, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(param_sanitize(c.index, c.plain), c.expected) << c.index << " " << c.plain;
}

static std::string formatted(size_t index, double normalized)
{
    // The buffer is filled with '#' so that any unit the formatter leaves unset before its
    // terminator shows up in the text.
    char16_t text[128];
    for (char16_t &unit : text)
        unit = u'#';
    param_format(index, normalized, text);
    return ascii(text);
}

TEST(ParamFormat, WritesTwoRoundedDecimals)
{
    // Traced: drive 0.0999 is plain 9.99 and shows 9.99, but 0.09999 is 9.999, whose rounding
    // carries to 10.00. Volume 5 gives 1000.00 because nothing is clamped, and 1e300 times the
    // range overflows to inf.
    struct Case {
        size_t index;
        double normalized;
        const char *text;
    } cases[] = {
        {PARAM_DRIVE, 0, "0.00"},
        {PARAM_DRIVE, 0.1, "10.00"},
        {PARAM_DRIVE, 0.5, "50.00"},
        {PARAM_DRIVE, 1, "100.00"},
        {PARAM_VOLUME, 1, "200.00"},
        {PARAM_VOLUME, 0.999, "199.80"},
        {PARAM_DRIVE, 0.0999, "9.99"},
        // Values set exactly show as set, though their doubles lie just below.
        {PARAM_DRIVE, 0.57, "57.00"},
        {PARAM_DRIVE, 0.29, "29.00"},
        {PARAM_BYPASS, 0.3, "0.30"},
        {PARAM_VOLUME, 58.0 / 200, "58.00"},
        {PARAM_DRIVE, 0.56999999, "57.00"},
        // Rounding up carries into the whole part, and may add a digit to it.
        {PARAM_DRIVE, 0.09999, "10.00"},
        {PARAM_DRIVE, 0.99999, "100.00"},
        {PARAM_DRIVE, 0.12344, "12.34"},
        {PARAM_DRIVE, 0.12346, "12.35"},
        {PARAM_DRIVE, 0.001, "0.10"},
        {PARAM_BYPASS, 0.5, "0.50"},
        {PARAM_DRIVE, -0.5, "-50.00"},
        {PARAM_VOLUME, 5, "1000.00"},
        // Values no host should send still give a bounded text and return.
        {PARAM_DRIVE, NaN, "nan"},
        {PARAM_DRIVE, Inf, "inf"},
        {PARAM_DRIVE, -Inf, "-inf"},
        {PARAM_VOLUME, 1e300, "inf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatted(c.index, c.normalized), c.text) << c.index << " " << c.normalized;
}

// Across the host's whole range the text is the plain value rounded to two decimals: never
// more than half a hundredth away, and only digits around the point.
TEST(ParamFormat, TextIsThePlainValueRoundedToTwoDecimals)
{
    for (size_t index = 0; index < PARAM_COUNT; ++index) {
        // 20001 evenly spaced points over the host's 0..1 range for each row.
        for (int step = 0; step <= 20000; ++step) {
            double normalized = step / 20000.0;
            double plain = param_to_plain(index, normalized);
            std::string text = formatted(index, normalized);
            size_t point = text.find('.');
            ASSERT_NE(point, std::string::npos) << text;
            // The text has exactly two digits after the point and no sign, exponent, nan or inf.
            // The 1e-9 allows for double error in both the plain value and strtod.
            ASSERT_EQ(text.size(), point + 3) << text;
            ASSERT_EQ(text.find_first_not_of("0123456789."), std::string::npos) << text;
            double shown = strtod(text.c_str(), nullptr);
            ASSERT_LE(fabs(shown - plain), 0.005 + 1e-9) << text << " for " << plain;
        }
    }
}

// A host that writes back the text it shows must not move the value: the text read back
// formats to the same text, and lands within half a hundredth of where it was.
TEST(ParamFormat, TextReadBackKeepsTheValue)
{
    for (size_t index = 0; index < PARAM_COUNT; ++index) {
        for (int step = 0; step <= 5000; ++step) {
            // The 1e-7 moves each point just off the grid, so the last point lies just above 1,
            // which the unclamped conversions still accept.
            double normalized = step / 5000.0 + 1e-7;
            std::string text = formatted(index, normalized);
            double back = -1;
            ASSERT_TRUE(param_parse(index, utf16(text.c_str()).c_str(), &back)) << text;
            // Formatting the parsed value again must give the same text, so repeated write-backs
            // settle.
            ASSERT_EQ(formatted(index, back), text) << index << " " << normalized;
            ASSERT_LE(fabs(param_to_plain(index, back) - param_to_plain(index, normalized)),
                      0.005 + 1e-9)
                << text;
        }
    }
}

TEST(ParamParse, ReadsTheNumberATextBeginsWithAndRefusesTheRest)
{
    // Each typed text states whether it is accepted and with what plain value. The -7 left in the
    // output shows that a refused text writes nothing.
    for (const TypedText &t : typed_texts) {
        double normalized = -7;
        EXPECT_EQ(param_parse(PARAM_DRIVE, utf16(t.text).c_str(), &normalized), t.accepted)
            << '"' << t.text << '"';
        EXPECT_EQ(normalized, t.accepted ? param_to_normalized(PARAM_DRIVE, t.plain) : -7)
            << '"' << t.text << '"';
    }
    struct Range {
        size_t index;
        const char *text;
        double plain;
    } ranges[] = {{PARAM_VOLUME, "199.80", 199.8},
                  {PARAM_VOLUME, "100", 100},
                  {PARAM_BYPASS, "1", 1},
                  {PARAM_MIX, "007%", 7}};
    // Leading zeros and a trailing percent sign still read as 7, the number the text begins with.
    for (const Range &r : ranges) {
        double normalized = -7;
        EXPECT_TRUE(param_parse(r.index, utf16(r.text).c_str(), &normalized));
        EXPECT_EQ(normalized, param_to_normalized(r.index, r.plain)) << r.text;
    }
    // Whole digits past the double range, and a fraction longer than a double holds.
    double normalized = -7;
    // Four hundred nines overflow a double, so the text is refused and the output left untouched.
    // Three hundred fractional digits are accepted and read to within 1e-9.
    EXPECT_FALSE(
        param_parse(PARAM_DRIVE, utf16(std::string(400, '9').c_str()).c_str(), &normalized));
    EXPECT_EQ(normalized, -7);
    std::string long_fraction = "12." + std::string(300, '5');
    ASSERT_TRUE(param_parse(PARAM_DRIVE, utf16(long_fraction.c_str()).c_str(), &normalized));
    EXPECT_NEAR(param_to_plain(PARAM_DRIVE, normalized), 12.5555555555555, 1e-9);
    // Meter texts follow the same rule.
    EXPECT_FALSE(meter_parse(u"loud", &normalized));
    // The meter text is read as its dB number, -30 here, and converted with meter_to_normalized.
    ASSERT_TRUE(meter_parse(u"-30 dB", &normalized));
    EXPECT_EQ(normalized, meter_to_normalized(-30));
}
