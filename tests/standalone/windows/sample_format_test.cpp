// The mix formats a shared-mode endpoint may offer, read and refused; the engine's mono in and out
// of each, with the first channel heard, every channel fed, integer clipping and a NaN silenced.
#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include <vector>

#include "standalone/windows/sample_format.h"

namespace {

const GUID FLOAT_SUBTYPE = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID PCM_SUBTYPE = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID OTHER_SUBTYPE = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x72}};

WAVEFORMATEXTENSIBLE extensible(const GUID &subtype, WORD channels, WORD bits, WORD container)
{
    WAVEFORMATEXTENSIBLE format = {};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = 48000;
    format.Format.wBitsPerSample = container;
    format.Format.nBlockAlign = (WORD)(channels * container / 8);
    format.Format.nAvgBytesPerSec = 48000 * format.Format.nBlockAlign;
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = bits;
    format.SubFormat = subtype;
    return format;
}

WAVEFORMATEXTENSIBLE plain(WORD tag, WORD channels, WORD bits)
{
    WAVEFORMATEXTENSIBLE format = {};
    format.Format.wFormatTag = tag;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = 44100;
    format.Format.wBitsPerSample = bits;
    format.Format.nBlockAlign = (WORD)(channels * bits / 8);
    return format;
}

struct LayoutCase {
    const char *name;
    WAVEFORMATEXTENSIBLE format;
    bool readable;
    SampleKind kind;
};

TEST(StandaloneSampleFormat, ReadsTheSharedModeFormatsAndRefusesTheRest)
{
    WAVEFORMATEXTENSIBLE short_block = extensible(FLOAT_SUBTYPE, 2, 32, 32);
    short_block.Format.nBlockAlign = 4;
    WAVEFORMATEXTENSIBLE short_extension = extensible(FLOAT_SUBTYPE, 2, 32, 32);
    short_extension.Format.cbSize = 0;
    WAVEFORMATEXTENSIBLE no_rate = extensible(FLOAT_SUBTYPE, 2, 32, 32);
    no_rate.Format.nSamplesPerSec = 0;
    const LayoutCase cases[] = {
        {"float stereo", extensible(FLOAT_SUBTYPE, 2, 32, 32), true, SAMPLE_FLOAT32},
        {"float 7.1", extensible(FLOAT_SUBTYPE, 8, 32, 32), true, SAMPLE_FLOAT32},
        {"plain float mono", plain(WAVE_FORMAT_IEEE_FLOAT, 1, 32), true, SAMPLE_FLOAT32},
        {"16-bit", plain(WAVE_FORMAT_PCM, 2, 16), true, SAMPLE_INT16},
        {"24-bit packed", extensible(PCM_SUBTYPE, 2, 24, 24), true, SAMPLE_INT24},
        {"24 in 32", extensible(PCM_SUBTYPE, 2, 24, 32), true, SAMPLE_INT32},
        {"32-bit", extensible(PCM_SUBTYPE, 2, 32, 32), true, SAMPLE_INT32},
        {"8-bit", plain(WAVE_FORMAT_PCM, 2, 8), false, SAMPLE_FLOAT32},
        {"64-bit float", extensible(FLOAT_SUBTYPE, 2, 64, 64), false, SAMPLE_FLOAT32},
        {"another subtype", extensible(OTHER_SUBTYPE, 2, 32, 32), false, SAMPLE_FLOAT32},
        {"no channel", extensible(FLOAT_SUBTYPE, 0, 32, 32), false, SAMPLE_FLOAT32},
        {"block too short", short_block, false, SAMPLE_FLOAT32},
        {"extension cut", short_extension, false, SAMPLE_FLOAT32},
        {"no rate", no_rate, false, SAMPLE_FLOAT32},
    };
    for (const LayoutCase &c : cases) {
        SampleLayout layout = {};
        EXPECT_EQ(sample_layout_from(&c.format.Format, &layout), c.readable) << c.name;
        if (c.readable) {
            EXPECT_EQ(layout.kind, c.kind) << c.name;
            EXPECT_EQ(layout.channels, c.format.Format.nChannels) << c.name;
            EXPECT_EQ(layout.bytes_per_frame, c.format.Format.nBlockAlign) << c.name;
            EXPECT_EQ(layout.sample_rate, c.format.Format.nSamplesPerSec) << c.name;
        }
    }
    EXPECT_FALSE(sample_layout_from(nullptr, nullptr));
}

TEST(StandaloneSampleFormat, FloatInputIsTheFirstChannelBitForBit)
{
    WAVEFORMATEXTENSIBLE format = extensible(FLOAT_SUBTYPE, 3, 32, 32);
    SampleLayout layout;
    ASSERT_TRUE(sample_layout_from(&format.Format, &layout));
    const float frames[] = {0.1f, -9.0f, 9.0f, -0.3333333f, 7.0f, 7.0f, 1e-30f, 0.0f, 0.0f};
    float mono[3];
    sample_read_mono(&layout, (const uint8_t *)frames, 3, mono);
    EXPECT_EQ(memcmp(&mono[0], &frames[0], 4), 0);
    EXPECT_EQ(memcmp(&mono[1], &frames[3], 4), 0);
    EXPECT_EQ(memcmp(&mono[2], &frames[6], 4), 0);
}

struct IntegerCase {
    const char *name;
    WAVEFORMATEXTENSIBLE format;
    std::vector<uint8_t> frame; // one stereo frame, left first
    float heard;                // what the engine gets from the left channel
};

TEST(StandaloneSampleFormat, IntegerInputIsScaledToFullScale)
{
    const IntegerCase cases[] = {
        {"16-bit most negative", plain(WAVE_FORMAT_PCM, 2, 16), {0x00, 0x80, 0xff, 0x7f}, -1.0f},
        {"16-bit half", plain(WAVE_FORMAT_PCM, 2, 16), {0x00, 0x40, 0x00, 0x00}, 0.5f},
        {"24-bit packed minus half",
         extensible(PCM_SUBTYPE, 2, 24, 24),
         {0x00, 0x00, 0xc0, 0x00, 0x00, 0x00},
         -0.5f},
        {"24-bit packed smallest step",
         extensible(PCM_SUBTYPE, 2, 24, 24),
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x80},
         1.0f / 8388608.0f},
        {"24 in 32 quarter",
         extensible(PCM_SUBTYPE, 2, 24, 32),
         {0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x80},
         0.25f},
    };
    for (const IntegerCase &c : cases) {
        SampleLayout layout;
        ASSERT_TRUE(sample_layout_from(&c.format.Format, &layout)) << c.name;
        float mono = 99.0f;
        sample_read_mono(&layout, c.frame.data(), 1, &mono);
        EXPECT_EQ(mono, c.heard) << c.name;
    }
}

struct OutputCase {
    const char *name;
    WAVEFORMATEXTENSIBLE format;
    float value;
    std::vector<uint8_t> sample; // what every channel must hold
};

TEST(StandaloneSampleFormat, OutputGoesToEveryChannelClippedAndWithoutNaN)
{
    float nan = nanf("");
    const OutputCase cases[] = {
        {"float as is", extensible(FLOAT_SUBTYPE, 2, 32, 32), 1.5f, {0x00, 0x00, 0xc0, 0x3f}},
        {"float NaN is silence", extensible(FLOAT_SUBTYPE, 2, 32, 32), nan, {0, 0, 0, 0}},
        {"16-bit half", plain(WAVE_FORMAT_PCM, 2, 16), 0.5f, {0x00, 0x40}},
        {"16-bit clipped high", plain(WAVE_FORMAT_PCM, 2, 16), 2.0f, {0xff, 0x7f}},
        {"16-bit clipped low", plain(WAVE_FORMAT_PCM, 2, 16), -2.0f, {0x00, 0x80}},
        {"16-bit NaN", plain(WAVE_FORMAT_PCM, 2, 16), nan, {0x00, 0x00}},
        {"24-bit minus half", extensible(PCM_SUBTYPE, 2, 24, 24), -0.5f, {0x00, 0x00, 0xc0}},
        {"24-bit clipped", extensible(PCM_SUBTYPE, 2, 24, 24), 1.0f, {0xff, 0xff, 0x7f}},
        {"32-bit clipped", extensible(PCM_SUBTYPE, 2, 32, 32), 1.0f, {0xff, 0xff, 0xff, 0x7f}},
        {"32-bit minus one", extensible(PCM_SUBTYPE, 2, 32, 32), -1.0f, {0x00, 0x00, 0x00, 0x80}},
    };
    for (const OutputCase &c : cases) {
        SampleLayout layout;
        ASSERT_TRUE(sample_layout_from(&c.format.Format, &layout)) << c.name;
        std::vector<uint8_t> frames(2 * layout.bytes_per_frame, 0xee);
        float mono[2] = {c.value, c.value};
        sample_write_mono(&layout, mono, 2, frames.data());
        for (size_t at = 0; at < frames.size(); at += c.sample.size()) {
            EXPECT_EQ(memcmp(&frames[at], c.sample.data(), c.sample.size()), 0)
                << c.name << " at byte " << at;
        }
    }
}

} // namespace
