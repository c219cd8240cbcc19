// The shared-mode mix format of a WASAPI endpoint, as the program's audio thread reads and writes
// it: interleaved frames of one or more channels, in 32-bit float, or in 16-, 24- or 32-bit
// integers (24 bits either packed in three bytes or left-justified in four, which reads as 32).
// The engine is mono: the first input channel is what it hears (a guitar goes into input 1 of an
// interface; a single microphone shows the same signal on every channel), and its output goes
// to every output channel.
//
// Order of use: sample_layout_from once per stream, on any thread; then the two conversions on
// the audio thread, which allocate nothing and call nothing. A format outside the above is
// refused by sample_layout_from, never guessed at.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <windows.h>

#include <mmreg.h>

enum SampleKind {
    SAMPLE_FLOAT32,
    SAMPLE_INT16,
    SAMPLE_INT24, // three bytes, little-endian
    SAMPLE_INT32, // also 24 valid bits left-justified in 32
};

typedef struct SampleLayout {
    SampleKind kind;
    uint32_t channels;        // at least 1
    uint32_t bytes_per_frame; // the format's block alignment
    uint32_t sample_rate;
} SampleLayout;

// [any thread] Reads a WAVEFORMATEX (or WAVEFORMATEXTENSIBLE); false for any other sample type,
// no channel, a block alignment that does not hold every channel, or a zero rate.
bool sample_layout_from(const WAVEFORMATEX *format, SampleLayout *layout);

// [audio thread] The first channel of count frames as float samples in [-1, 1).
void sample_read_mono(const SampleLayout *layout, const uint8_t *frames, size_t count, float *mono);

// [audio thread] Each mono sample to every channel of count frames. Integer formats are clipped
// to their range; a NaN becomes silence in every format, rather than whatever a conversion or
// the system's mixer would make of it.
void sample_write_mono(const SampleLayout *layout, const float *mono, size_t count,
                       uint8_t *frames);
