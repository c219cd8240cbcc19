/*
 * Converts between the interleaved sample bytes of a WASAPI mix format and the engine's mono float
 * samples. sample_layout_from reads a WAVEFORMATEX once into a SampleLayout holding the kind,
 * channel count, frame stride and rate. The two mono conversions then walk that stride, calling
 * sample_read on the first channel of each frame or sample_write on every channel. sample_to_int
 * and sample_bytes serve the integer kinds and the per-channel offsets.
 */
#include "standalone/windows/sample_format.h"

#include <string.h>

namespace {

// The base of the KSDATAFORMAT_SUBTYPE_ GUIDs: the format tag goes in the first field. Written
// out here so that no GUID library needs to be linked for two comparisons.
bool subtype_is(const GUID &subtype, uint16_t tag)
{
    // Only Data2, Data3 and Data4 of this base are compared, because Data1 is the field that holds
    // the tag, and the tag is compared there instead.
    static const GUID base = {
        0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    return subtype.Data1 == tag && subtype.Data2 == base.Data2 && subtype.Data3 == base.Data3 &&
           memcmp(subtype.Data4, base.Data4, sizeof base.Data4) == 0;
}

// The format tag a WAVEFORMATEXTENSIBLE carries in its subtype; 0 when it is neither.
uint16_t format_tag(const WAVEFORMATEX *format)
{
    if (format->wFormatTag != WAVE_FORMAT_EXTENSIBLE) {
        return format->wFormatTag;
    }
    // An extensible header whose cbSize is too short to reach the SubFormat field has no subtype
    // that can be read, so it counts as neither.
    if (format->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
        return 0;
    }
    const GUID &subtype = ((const WAVEFORMATEXTENSIBLE *)format)->SubFormat;
    if (subtype_is(subtype, WAVE_FORMAT_IEEE_FLOAT)) {
        return WAVE_FORMAT_IEEE_FLOAT;
    }
    return subtype_is(subtype, WAVE_FORMAT_PCM) ? WAVE_FORMAT_PCM : 0;
}

// A plain value scaled to an integer of that full scale, rounded and clipped.
int32_t sample_to_int(float value, double full_scale)
{
    // NaN is the only value that is unequal to itself; it becomes 0, which is silence.
    if (value != value) {
        return 0;
    }
    double scaled = (double)value * full_scale;
    // Clipping before the cast keeps the conversion in range. With full_scale 32768, 1.0 scales to
    // 32768 and comes out as 32767, while -1.0 stays at -32768.
    if (scaled >= full_scale - 1.0) {
        return (int32_t)(full_scale - 1.0);
    }
    if (scaled <= -full_scale) {
        return (int32_t)-full_scale;
    }
    // Rounds half away from zero. For example, -0.3 * 32768 = -9830.4, which becomes -9830.9 and
    // truncates to -9830; 0.5 becomes 16384.5 and truncates to 16384.
    return (int32_t)(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
}

float sample_read(SampleKind kind, const uint8_t *at)
{
    switch (kind) {
    case SAMPLE_FLOAT32: {
        float value;
        memcpy(&value, at, sizeof value);
        return value;
    }
    case SAMPLE_INT16: {
        int16_t value;
        memcpy(&value, at, sizeof value);
        return (float)value * (1.0f / 32768.0f);
    }
    case SAMPLE_INT24: {
        // The top byte goes into the top of an int32, so the sign comes along.
        uint32_t bits = ((uint32_t)at[0] << 8) | ((uint32_t)at[1] << 16) | ((uint32_t)at[2] << 24);
        return (float)((double)(int32_t)bits * (1.0 / 2147483648.0));
    }
    default: {
        int32_t value;
        memcpy(&value, at, sizeof value);
        // Dividing by 2^31 maps the whole int32 range into [-1, 1).
        return (float)((double)value * (1.0 / 2147483648.0));
    }
    }
}

void sample_write(SampleKind kind, float value, uint8_t *at)
{
    switch (kind) {
    case SAMPLE_FLOAT32:
        if (value != value) {
            value = 0.0f;
        }
        memcpy(at, &value, sizeof value);
        break;
    case SAMPLE_INT16: {
        int16_t bits = (int16_t)sample_to_int(value, 32768.0);
        memcpy(at, &bits, sizeof bits);
        break;
    }
    case SAMPLE_INT24: {
        // Only the low three bytes of the 2^23-scaled value are written, little-endian. A negative
        // value's two's-complement bytes keep its sign in the top byte.
        uint32_t bits = (uint32_t)sample_to_int(value, 8388608.0);
        at[0] = (uint8_t)bits;
        at[1] = (uint8_t)(bits >> 8);
        at[2] = (uint8_t)(bits >> 16);
        break;
    }
    default: {
        int32_t bits = sample_to_int(value, 2147483648.0);
        memcpy(at, &bits, sizeof bits);
        break;
    }
    }
}

uint32_t sample_bytes(SampleKind kind)
{
    switch (kind) {
    case SAMPLE_INT16:
        return 2;
    case SAMPLE_INT24:
        return 3;
    default:
        return 4;
    }
}

} // namespace

bool sample_layout_from(const WAVEFORMATEX *format, SampleLayout *layout)
{
    if (format == nullptr || format->nChannels == 0 || format->nSamplesPerSec == 0) {
        return false;
    }
    uint16_t tag = format_tag(format);
    uint16_t bits = format->wBitsPerSample;
    if (tag == WAVE_FORMAT_IEEE_FLOAT && bits == 32) {
        layout->kind = SAMPLE_FLOAT32;
    } else if (tag == WAVE_FORMAT_PCM && (bits == 16 || bits == 24 || bits == 32)) {
        layout->kind = bits == 16 ? SAMPLE_INT16 : bits == 24 ? SAMPLE_INT24 : SAMPLE_INT32;
    } else {
        return false;
    }
    // A frame must hold every channel at this kind's size. For example, two 24-bit channels need a
    // block alignment of at least 6.
    if (format->nBlockAlign < format->nChannels * sample_bytes(layout->kind)) {
        return false;
    }
    layout->channels = format->nChannels;
    layout->bytes_per_frame = format->nBlockAlign;
    layout->sample_rate = format->nSamplesPerSec;
    return true;
}

void sample_read_mono(const SampleLayout *layout, const uint8_t *frames, size_t count, float *mono)
{
    for (size_t i = 0; i < count; ++i) {
        // Only the first sample of each frame is read; the bytes_per_frame stride skips the other
        // channels.
        mono[i] = sample_read(layout->kind, frames + i * layout->bytes_per_frame);
    }
}

void sample_write_mono(const SampleLayout *layout, const float *mono, size_t count, uint8_t *frames)
{
    uint32_t size = sample_bytes(layout->kind);
    for (size_t i = 0; i < count; ++i) {
        uint8_t *frame = frames + i * layout->bytes_per_frame;
        for (uint32_t channel = 0; channel < layout->channels; ++channel) {
            // Channels sit packed at sample_bytes apart from the frame's start, and each one gets
            // the same value.
            sample_write(layout->kind, mono[i], frame + channel * size);
        }
    }
}
