// Integer-factor resampler around a 16th-order inverse-Chebyshev low-pass (100 dB stopband),
// eight second-order sections running at the oversampled rate.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "engine/fast_math.h"

#define RESAMPLER_SECTIONS   8
#define RESAMPLER_MAX_FACTOR 16

typedef struct ResamplerCoeffs {
    int32_t factor;                // +N upsampler, -N downsampler
    int32_t sections;              // always 8
    float b0[RESAMPLER_SECTIONS];  // gain of the current and twice-delayed input (b2 = b0)
    float b1[RESAMPLER_SECTIONS];  // gain of the once-delayed input
    float fa1[RESAMPLER_SECTIONS]; // feedback of the once-delayed output (-a1)
    float fa2[RESAMPLER_SECTIONS]; // feedback of the twice-delayed output (-a2)
} ResamplerCoeffs;

typedef struct ResamplerState {
    float z1[RESAMPLER_SECTIONS];
    float z2[RESAMPLER_SECTIONS];
    int32_t phase; // decimation counter, downsampler only: 0 between blocks
} ResamplerState;

// Stopband edge as a multiple of the base Nyquist frequency for factor n.
float resampler_stopband(int32_t n);
void resampler_design(ResamplerCoeffs *coeffs, int32_t factor, float stopband);
void resampler_reset(ResamplerState *state);

// The eight sections as two vectors of four lanes, each section one sample behind the one
// before it: at step t, lane k works on sample t - k, so the whole cascade advances in one
// vector step instead of eight dependent ones. The sections run in order k = 0 to 7, each
// one's output feeding the next, and each section (transposed direct form II, input v,
// output y) computes
//     p = b0 v;  y = z1 + p;  z1 = (v b1 + fa1 y) + z2;  z2 = fa2 y + p.
typedef struct ResamplerLanes {
    __m128 b0[2], b1[2], fa1[2], fa2[2];
    __m128 z1[2], z2[2];
    __m128 y[2]; // each section's latest output: the next section's next input
} ResamplerLanes;

// Section k at step t is active when first <= t - k < end.
ENGINE_INLINE void resampler_lanes_active(int32_t t, int32_t first, int32_t end, __m128 active[2])
{
    for (int half = 0; half < 2; ++half) {
        __m128i d = _mm_sub_epi32(
            _mm_set1_epi32(t), _mm_setr_epi32(4 * half, 4 * half + 1, 4 * half + 2, 4 * half + 3));
        __m128i in = _mm_and_si128(_mm_cmpgt_epi32(d, _mm_set1_epi32(first - 1)),
                                   _mm_cmplt_epi32(d, _mm_set1_epi32(end)));
        active[half] = _mm_castsi128_ps(in);
    }
}

ENGINE_INLINE void resampler_lanes_load(ResamplerLanes *l, const ResamplerCoeffs *c,
                                        const ResamplerState *s)
{
    for (int half = 0; half < 2; ++half) {
        l->b0[half] = _mm_loadu_ps(c->b0 + 4 * half);
        l->b1[half] = _mm_loadu_ps(c->b1 + 4 * half);
        l->fa1[half] = _mm_loadu_ps(c->fa1 + 4 * half);
        l->fa2[half] = _mm_loadu_ps(c->fa2 + 4 * half);
        l->z1[half] = _mm_loadu_ps(s->z1 + 4 * half);
        l->z2[half] = _mm_loadu_ps(s->z2 + 4 * half);
        l->y[half] = _mm_setzero_ps();
    }
}

ENGINE_INLINE void resampler_lanes_store(const ResamplerLanes *l, ResamplerState *s)
{
    for (int half = 0; half < 2; ++half) {
        _mm_storeu_ps(s->z1 + 4 * half, l->z1[half]);
        _mm_storeu_ps(s->z2 + 4 * half, l->z2[half]);
    }
}

// One step: x enters section 0; returns section 7's output, which belongs to sample t - 7.
// With active masks, inactive sections keep their state (the pipeline filling or draining).
ENGINE_INLINE float resampler_lanes_step(ResamplerLanes *l, float x, const __m128 *active)
{
    __m128 v[2];
    v[0] = _mm_move_ss(_mm_shuffle_ps(l->y[0], l->y[0], _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(x));
    v[1] = _mm_move_ss(_mm_shuffle_ps(l->y[1], l->y[1], _MM_SHUFFLE(2, 1, 0, 0)),
                       _mm_shuffle_ps(l->y[0], l->y[0], _MM_SHUFFLE(3, 3, 3, 3)));
    for (int half = 0; half < 2; ++half) {
        __m128 p = _mm_mul_ps(l->b0[half], v[half]);
        __m128 y = _mm_add_ps(l->z1[half], p);
        __m128 z1 = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(v[half], l->b1[half]), _mm_mul_ps(l->fa1[half], y)), l->z2[half]);
        __m128 z2 = _mm_add_ps(_mm_mul_ps(l->fa2[half], y), p);
        if (active) {
            z1 = _mm_or_ps(_mm_and_ps(active[half], z1), _mm_andnot_ps(active[half], l->z1[half]));
            z2 = _mm_or_ps(_mm_and_ps(active[half], z2), _mm_andnot_ps(active[half], l->z2[half]));
        }
        l->z1[half] = z1;
        l->z2[half] = z2;
        l->y[half] = y;
    }
    return _mm_cvtss_f32(_mm_shuffle_ps(l->y[1], l->y[1], _MM_SHUFFLE(3, 3, 3, 3)));
}
