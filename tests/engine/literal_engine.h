// The plain per-sample engine, kept frozen as the reference for the product engine: every
// stage in the order and form of its definition, one sample at a time, no shortcuts. The tests
// require the product engine to match it bit for bit; the benchmarks measure against it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define LITERAL_SECTIONS 8
#define LITERAL_MAX_FACTOR 16
#define LITERAL_PARAMS 6

typedef struct LiteralSmoother {
    float k;      // rate / 2 pi, set per sample rate
    float coeff;  // pole
    float cutoff; // Hz, fixed at init
    float state;  // smoothed value
    float target;
} LiteralSmoother;

typedef struct LiteralCouplingCoeffs {
    float c0, c1, c2; // first section: a, -a, pole term
    float c3, c4, c5; // second section
} LiteralCouplingCoeffs;

typedef struct LiteralCouplingState {
    float s0, s1;
} LiteralCouplingState;

typedef struct LiteralResamplerCoeffs {
    int32_t factor;              // +N upsampler, -N downsampler
    int32_t sections;            // always 8
    float b0[LITERAL_SECTIONS];  // gain of the current and twice-delayed input (b2 = b0)
    float b1[LITERAL_SECTIONS];  // gain of the once-delayed input
    float fa1[LITERAL_SECTIONS]; // feedback of the once-delayed output (-a1)
    float fa2[LITERAL_SECTIONS]; // feedback of the twice-delayed output (-a2)
} LiteralResamplerCoeffs;

typedef struct LiteralResamplerState {
    float z1[LITERAL_SECTIONS];
    float z2[LITERAL_SECTIONS];
    int32_t phase; // decimation counter, downsampler only
} LiteralResamplerState;

typedef struct LiteralClipStage {
    // internal smoother of drive and the two heat resistances
    float k_s, coeff, st2, cutoff, sticky_thresh;
    float drive, r1, r2; // smoothed values
    float fs_os, inv_fs_os, fs_os_max;
    // slow coefficients: feedback resistance, network capacitances, prewarped bilinear constant
    float rd, c1, c2, k_bl;
    // fast coefficients, recomputed per oversampled sample
    float a1, a1h, nc1h, o, gx, e1, x1, w1, rq, ga, gb, b, b_hi, b_lo, e2, x2, w2;
    float c1_prev, c2_prev;
    float drive_target, r1_target, r2_target;
} LiteralClipStage;

typedef struct LiteralClipState {
    float cap1, cap2;   // capacitor voltages
    float hist1, hist2; // their trapezoidal history terms
} LiteralClipState;

typedef struct LiteralToneStage {
    // internal smoother of the pot position and the capacitor scale
    float k_s, coeff, st2, cutoff, sticky_thresh;
    float pot, cap_scale; // smoothed values
    float fs_os, inv_fs_os, fs_os_max;
    // slow coefficients: pot conductances, output mix, prewarp frequency, capacitance
    float g_rb, g_sum, out_a, out_b, gx, f_pw, ct, k_t;
    // fast coefficients, recomputed per oversampled sample
    float kq_sum, kq_a, kq_c, kr_a, kr_sum, kr_c, ks_in, ks_c, ks_b;
    float ct_prev;
    float pot_target, cap_scale_target;
} LiteralToneStage;

typedef struct LiteralToneState {
    float m0, m1; // node values
    float t0, t1; // their trapezoidal history terms
} LiteralToneState;

typedef struct LiteralEngine {
    LiteralCouplingCoeffs in_coupling;
    LiteralResamplerCoeffs upsampler;
    LiteralClipStage clip;
    LiteralSmoother heat_gain; // level compensation after the clipping stage
    LiteralToneStage tone;
    LiteralResamplerCoeffs downsampler;
    LiteralCouplingCoeffs out_coupling;
    LiteralSmoother mix_smoother, volume_smoother, bypass_smoother;
    int32_t os_factor; // oversampling factor N, 1..16
    LiteralCouplingState in_coupling_state;
    LiteralResamplerState upsampler_state;
    LiteralClipState clip_state;
    LiteralToneState tone_state;
    LiteralResamplerState downsampler_state;
    LiteralCouplingState out_coupling_state;
    float os_buffer[LITERAL_MAX_FACTOR]; // the N oversampled samples of one input sample
    float param_values[LITERAL_PARAMS];  // last plain value per parameter, before mapping
    float sample_rate;
} LiteralEngine;

void literal_engine_init(LiteralEngine *engine);
void literal_engine_set_sample_rate(LiteralEngine *engine, float sample_rate);
void literal_engine_reset(LiteralEngine *engine);
void literal_engine_set_parameter(LiteralEngine *engine, size_t index, float value);
void literal_engine_process(LiteralEngine *engine, const float *const *input, float *const *output,
                            size_t frames);
