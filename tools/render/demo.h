// The built-in demo phrase: a short plucked-string riff in E, synthesised the same way on
// every run so renders of it can be compared.
#pragma once

#include <stddef.h>

enum { DEMO_SAMPLE_RATE = 48000 };

// Length of the phrase in samples at DEMO_SAMPLE_RATE.
size_t demo_frames(void);

// Writes demo_frames() mono samples, peaking at half of full scale like a hot pickup.
void demo_synthesise(float *out);
