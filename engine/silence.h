// Silence shortcuts of engine_process. When every filter state of the oversampled section is
// exactly zero, its stages and smoother sit on their targets and the input block is all zeros,
// that section's output is exact zeros by its own arithmetic, so it need not run; when the
// output coupling high-pass and the output smoothers are at rest as well, the whole output is
// exact zeros. Any other block runs the full path from the same state, so the output is bit
// for bit that of an engine that never skips. Building with ENGINE_SILENCE_SKIP=0 (CMake
// option TORVIX_SILENCE_SKIP=OFF) turns the shortcuts off.
//
// The functions here are for the tests and the benchmarks; the wrappers call engine_process.
#pragma once

#include <stddef.h>

#include "engine/engine.h"

#ifndef ENGINE_SILENCE_SKIP
#define ENGINE_SILENCE_SKIP 1
#endif

typedef enum {
    ENGINE_PATH_FULL,        // every sample through the whole path
    ENGINE_PATH_OUTPUT_ONLY, // the output coupling and output section on a wet signal of zeros
    ENGINE_PATH_SILENT,      // exact zeros out, state untouched
} EnginePath;

// The path the engine's arithmetic allows for the next block of `frames` input samples (from
// the engine's present state); engine_process takes it unless built without the shortcuts.
EnginePath engine_block_path(const Engine *engine, const float *in, size_t frames);

// engine_process without the shortcuts: the reference the shortcuts are held against.
void engine_process_every_sample(Engine *engine, const float *const *input, float *const *output,
                                 size_t frames);
