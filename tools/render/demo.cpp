#include "tools/render/demo.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Karplus-Strong strings: each string is a delay line one period long, fed back through a
// two-point average (the string's high-frequency loss) and a per-trip decay. A pluck fills
// the line with a burst of low-passed noise.

enum { STRING_COUNT = 6, LINE_LENGTH = 2048 };

static const int open_string_notes[STRING_COUNT] = {40, 45, 50, 55, 59, 64}; // E A D G B E

typedef struct String {
    float line[LINE_LENGTH];
    int write;
    float delay;    // period minus the half sample the averaging adds
    float decay;    // gain per trip around the line
    float previous; // last value read, for the two-point average
} String;

typedef struct Pluck {
    float beat; // in eighth notes from the start
    int string;
    int fret;
    float level;
    float ring; // seconds to fall 60 dB
} Pluck;

static const float eighth_seconds = 0.25f; // 120 beats per minute
static const float strum_gap_seconds = 0.012f;
static const float tail_seconds = 1.0f;
static const float peak_level = 0.5f;

// The riff: an E5 stab, two palm-muted E's, G5 and A5 stabs, a climbing single-note line,
// and an open E minor chord left to ring.
static const Pluck riff[] = {
    {0, 0, 0, 1.0f, 2.5f},  {0, 1, 2, 0.9f, 2.5f},  {0, 2, 2, 0.8f, 2.5f},  {2, 0, 0, 0.7f, 0.15f},
    {3, 0, 0, 0.7f, 0.15f}, {4, 0, 3, 1.0f, 2.0f},  {4, 1, 5, 0.9f, 2.0f},  {4, 2, 5, 0.8f, 2.0f},
    {6, 1, 0, 1.0f, 2.0f},  {6, 2, 2, 0.9f, 2.0f},  {6, 3, 2, 0.8f, 2.0f},  {8, 2, 2, 0.8f, 1.5f},
    {9, 2, 5, 0.8f, 1.5f},  {10, 3, 2, 0.8f, 1.5f}, {11, 3, 4, 0.9f, 1.5f}, {12, 0, 0, 1.0f, 1.2f},
    {12, 1, 2, 0.9f, 1.2f}, {12, 2, 2, 0.9f, 1.2f}, {12, 3, 0, 0.8f, 1.2f}, {12, 4, 0, 0.8f, 1.2f},
    {12, 5, 0, 0.7f, 1.2f},
};
enum { PLUCK_COUNT = sizeof riff / sizeof riff[0], PHRASE_EIGHTHS = 14 };

static size_t pluck_start(const Pluck *pluck, const Pluck *first_of_chord)
{
    float seconds =
        pluck->beat * eighth_seconds + (float)(pluck - first_of_chord) * strum_gap_seconds;
    return (size_t)(seconds * DEMO_SAMPLE_RATE);
}

size_t demo_frames(void)
{
    return (size_t)((PHRASE_EIGHTHS * eighth_seconds + tail_seconds) * DEMO_SAMPLE_RATE);
}

static uint32_t next_noise(uint32_t *seed)
{
    *seed ^= *seed << 13;
    *seed ^= *seed >> 17;
    *seed ^= *seed << 5;
    return *seed;
}

static void pluck_string(String *string, const Pluck *pluck, uint32_t *seed)
{
    double frequency =
        440.0 * pow(2.0, (open_string_notes[pluck->string] + pluck->fret - 69) / 12.0);
    double period = DEMO_SAMPLE_RATE / frequency;
    string->delay = (float)(period - 0.5);
    string->decay = (float)pow(10.0, -3.0 / (pluck->ring * frequency));
    // Softer picking has fewer highs: the noise burst is low-passed harder.
    float smoothing = 0.7f - 0.5f * pluck->level;
    float noise = 0.0f;
    int length = (int)period + 2;
    for (int i = 1; i <= length; ++i) {
        float white = (float)(next_noise(seed) >> 8) * (1.0f / 8388608.0f) - 1.0f;
        noise = white + smoothing * (noise - white);
        string->line[(string->write - i + LINE_LENGTH) % LINE_LENGTH] = noise * pluck->level;
    }
    string->previous = 0.0f;
}

static float step_string(String *string)
{
    float read = (float)string->write - string->delay;
    if (read < 0.0f)
        read += LINE_LENGTH;
    int index = (int)read;
    float fraction = read - (float)index;
    float a = string->line[index % LINE_LENGTH];
    float b = string->line[(index + 1) % LINE_LENGTH];
    float current = a + fraction * (b - a);
    float out = string->decay * 0.5f * (current + string->previous);
    string->previous = current;
    string->line[string->write] = out;
    string->write = (string->write + 1) % LINE_LENGTH;
    return out;
}

// Removes the offset the noise bursts leave, which would otherwise bias the clipper.
static void remove_dc(float *out, size_t frames)
{
    float x1 = 0.0f, y1 = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        float y = out[i] - x1 + 0.995f * y1;
        x1 = out[i];
        y1 = y;
        out[i] = y;
    }
}

static void normalise(float *out, size_t frames)
{
    float peak = 0.0f;
    for (size_t i = 0; i < frames; ++i)
        peak = fmaxf(peak, fabsf(out[i]));
    if (peak > 0.0f) {
        float gain = peak_level / peak;
        for (size_t i = 0; i < frames; ++i)
            out[i] *= gain;
    }
}

void demo_synthesise(float *out)
{
    String strings[STRING_COUNT];
    memset(strings, 0, sizeof strings);
    uint32_t seed = 0x2545F491u;
    size_t frames = demo_frames();
    size_t next = 0;
    const Pluck *chord = riff;
    for (size_t i = 0; i < frames; ++i) {
        while (next < PLUCK_COUNT) {
            const Pluck *pluck = &riff[next];
            if (pluck->beat != chord->beat)
                chord = pluck;
            if (pluck_start(pluck, chord) > i)
                break;
            pluck_string(&strings[pluck->string], pluck, &seed);
            ++next;
        }
        float sum = 0.0f;
        for (int s = 0; s < STRING_COUNT; ++s)
            sum += step_string(&strings[s]);
        out[i] = sum;
    }
    remove_dc(out, frames);
    normalise(out, frames);
}

bool demo_at_rate(float rate, float *out, size_t frames)
{
    size_t length = demo_frames();
    float *phrase = (float *)malloc(length * sizeof(float));
    if (phrase == nullptr)
        return false;
    demo_synthesise(phrase);
    double step = DEMO_SAMPLE_RATE / (double)rate;
    for (size_t i = 0; i < frames; ++i) {
        double t = (double)i * step;
        size_t k = (size_t)t;
        float a = k < length ? phrase[k] : 0.0f;
        float b = k + 1 < length ? phrase[k + 1] : 0.0f;
        out[i] = a + (float)(t - (double)k) * (b - a);
    }
    free(phrase);
    return true;
}
