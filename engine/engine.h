// The overdrive signal engine: input gain and coupling high-pass, an oversampled section
// (clipping stage, level compensation, tone stage), output coupling high-pass, then dry/wet
// mix, volume and a smoothed bypass. Mono, single precision, allocation-free.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engine/clip.h"
#include "engine/coupling.h"
#include "engine/resampler.h"
#include "engine/smoother.h"
#include "engine/tone.h"

enum {
    ENGINE_DRIVE,
    ENGINE_TONE,
    ENGINE_HEAT,
    ENGINE_MIX,
    ENGINE_VOLUME,
    ENGINE_BYPASS,
    ENGINE_PARAMS
};

typedef struct Engine {
    CouplingCoeffs in_coupling;
    ResamplerCoeffs upsampler;
    ClipStage clip;
    Smoother heat_gain; // level compensation after the clipping stage
    ToneStage tone;
    ResamplerCoeffs downsampler;
    CouplingCoeffs out_coupling;
    Smoother mix_smoother, volume_smoother, bypass_smoother;
    int32_t os_factor; // oversampling factor N, 1..16
    CouplingState in_coupling_state;
    ResamplerState upsampler_state;
    ClipState clip_state;
    ToneState tone_state;
    ResamplerState downsampler_state;
    CouplingState out_coupling_state;
    // the N oversampled samples of one input sample; the block pipeline passes them on directly
    float os_buffer[RESAMPLER_MAX_FACTOR];
    float param_values[ENGINE_PARAMS]; // last plain value per parameter, before mapping
    float sample_rate;
} Engine;

// Order of use: engine_init, engine_set_parameter for all six values, engine_set_sample_rate
// and engine_reset when processing starts (a new rate always needs the reset), then
// engine_process per block with engine_set_parameter calls between blocks. Run engine_process
// under the flush-to-zero guard (ftz.h). Plain values: drive, tone, heat, mix 0..100, volume
// 0..200, bypass 0 or 1; an index above 5 is ignored.
void engine_init(Engine *engine);
void engine_set_sample_rate(Engine *engine, float sample_rate);
void engine_reset(Engine *engine);
void engine_set_parameter(Engine *engine, size_t index, float value);

// Gives `to` every parameter value `from` holds. Setting a value an engine already holds
// changes nothing, so an engine that follows another after each change (the second channel of
// a stereo pair) glides on the same schedule, sample for sample.
void engine_copy_parameters(Engine *to, const Engine *from);
// Channel 0 of input into channel 0 of output; both may be the same buffer.
void engine_process(Engine *engine, const float *const *input, float *const *output, size_t frames);

// True when the engine has come to rest: every state exactly zero and nothing gliding, so that
// a block of zeros gives exact zeros and leaves it as it is (engine/silence.h tells how it gets
// there after playing). A host may then skip the engine until its input is no longer zeros.
bool engine_is_silent(const Engine *engine);

// Output-section mappings, plain value -> smoother target.
float engine_mix_target(float mix);
float engine_volume_target(float volume);
float engine_bypass_target(float bypass);
// Level compensation of the dry/wet mix for the smoothed mix weight m.
float engine_mix_gain(float m);
