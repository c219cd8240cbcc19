// The built-in demo phrase: a short plucked-string riff in E, synthesised the same way on
// every run so renders of it can be compared.
#pragma once

#include <stddef.h>

enum { DEMO_SAMPLE_RATE = 48000 };

// Length of the phrase in samples at DEMO_SAMPLE_RATE.
size_t demo_frames(void);

// Writes demo_frames() mono samples, peaking at half of full scale like a hot pickup.
void demo_synthesise(float *out);

// The phrase's first `frames` samples as heard at `rate` (linear interpolation between its
// samples), for measurements at other rates; zeros past its end. False when out of memory.
bool demo_at_rate(float rate, float *out, size_t frames);
