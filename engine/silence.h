// Silence shortcuts of engine_process. When every filter state of the oversampled section is
// exactly zero, its stages and smoother are at rest and the input block is all zeros,
// that section's output is exact zeros by its own arithmetic, so it need not run; when the
// output coupling high-pass and the output smoothers are at rest as well, the whole output is
// exact zeros. Any other block runs the full path from the same state. A smoother counts as at
// rest where a step leaves it as it is: on its target, or where it comes to rest short of it
// (with a pole this close to 1 each step there rounds back to where it was), so skipping its
// steps changes nothing.
//
// After playing, the states never get there by themselves: under flush-to-zero the clipping
// and tone stages keep tiny limit cycles (near 2^-92 and 2^-107) that the path carries on for
// ever. The silence gate ends them. Its floor and its block rule:
//   - The floor is 2^-64 (about -385 dBFS) in magnitude, far above those limit cycles and far
//     below anything audible. Whatever state lies below it reaches the output below 2^-50
//     (about -301 dBFS), gains of every setting included.
//   - The gate looks once per block (each piece engine_process cuts a block into), before the
//     block runs, and only when the block's input is all zeros (either sign).
//   - The oversampled section (input coupling, upsampler, clipping stage, tone stage,
//     downsampler) is set to +0 when its stages and smoother are at rest, every one of
//     its states lies below the floor, and the output coupling high-pass either lies below the
//     floor as well or still rings at 2^32 times the floor or more (its second state). Ringing
//     so loud, it adds the section's last traces, some 2^-64 and falling faster than it does,
//     below half a unit in the last place of its own values, so it runs bit for bit as it
//     would with them.
//   - The output coupling high-pass is set to +0 when the section is at zero, the output
//     smoothers are at rest and both its states lie below the floor.
// So the output is bit for bit that of an engine that never skips wherever either output
// reaches 2^-50; only samples where both lie below it may differ. A block that wakes a gated
// engine is exact where its signal inside the path stays above some 2^-37, where the floor's
// share drowns in rounding: far below any input a host sends after silence.
//
// Building with ENGINE_SILENCE_SKIP=0 (CMake option TORVIX_SILENCE_SKIP=OFF) turns the gate and
// the shortcuts off. A test build (ENGINE_COUNT_PATHS=1: torvix_engine_counted, which the
// silence tests link) counts the paths engine_process takes.
//
// The functions here are for the tests and the benchmarks; the wrappers call engine_process.
#pragma once

#include <stddef.h>

#include "engine/engine.h"

#ifndef ENGINE_SILENCE_SKIP
#define ENGINE_SILENCE_SKIP 1
#endif

#ifndef ENGINE_COUNT_PATHS
#define ENGINE_COUNT_PATHS 0
#endif

// The gate's floor and the output coupling's ring that lets the section go before it.
#define ENGINE_SILENCE_FLOOR 0x1p-64f
#define ENGINE_SILENCE_RING  0x1p-32f

typedef enum {
    ENGINE_PATH_FULL,        // every sample through the whole path
    ENGINE_PATH_OUTPUT_ONLY, // the output coupling and output section on a wet signal of zeros
    ENGINE_PATH_SILENT,      // exact zeros out, state untouched
    ENGINE_PATHS
} EnginePath;

// The path the engine's arithmetic allows for the next block of `frames` input samples (from
// the engine's present state, before any gate); it never changes the engine.
EnginePath engine_block_path(const Engine *engine, const float *in, size_t frames);

// The gate, then the path: sets what lies below the floor to +0 when the block allows it (see
// above) and returns the path the block may take from there. engine_process does this per piece.
EnginePath engine_gate_block(Engine *engine, const float *in, size_t frames);

// engine_process without the gate and the shortcuts: the reference they are held against.
void engine_process_every_sample(Engine *engine, const float *const *input, float *const *output,
                                 size_t frames);

#if ENGINE_COUNT_PATHS
// [test build only] Pieces engine_process has run on each path, across all engines of the
// process; a test reads differences around its own calls, on one thread.
extern size_t engine_path_count[ENGINE_PATHS];
#endif
