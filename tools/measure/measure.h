// Offline measurements of the engine: each call runs a fresh engine at fixed settings over a
// test signal it makes itself (or the caller's) and reduces the output to numbers. Nothing is
// shared between calls, so they may run in any order; memory is the only thing that can run
// out, and then std::bad_alloc leaves the call.
#pragma once

#include <stddef.h>

#include <vector>

#include "plugin/params.h"

enum { MEASURE_RATE = 48000 };

// The engine's output for input, at MEASURE_RATE, with values set before its reset.
std::vector<float> measure_process(const float values[PARAM_COUNT],
                                   const std::vector<float> &input);

// Root-mean-square level of the whole signal in dB relative to full scale; -inf for silence.
double measure_rms_db(const std::vector<float> &signal);

// How much louder (dB, RMS over the whole phrase) the output at values is than the output of
// the same settings bypassed.
double measure_loudness_difference(const float values[PARAM_COUNT],
                                   const std::vector<float> &phrase);

// Levels in dB relative to full scale of harmonics 1..count of a steady sine of the given
// frequency (a whole number of hertz) and peak amplitude, measured over one settled second.
std::vector<double> measure_harmonics(const float values[PARAM_COUNT], int frequency,
                                      float amplitude, int count);

// One point of the static transfer curve: the settled output's RMS level in dB relative to
// full scale for a steady sine of the given frequency (a whole number of hertz) and peak
// amplitude.
double measure_output_level(const float values[PARAM_COUNT], int frequency, float amplitude);

// Gain in dB from input to output at one frequency (a multiple of 10 Hz) for a small sine.
double measure_gain_db(const float values[PARAM_COUNT], int frequency, float amplitude);
