// Tone network around a 20 kOhm pot and a 0.22 uF capacitor: a two-state trapezoidal filter
// prewarped at a tone-dependent frequency, at the oversampled rate.
#pragma once

#include "engine/fast_math.h"

typedef struct ToneStage {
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
} ToneStage;

typedef struct ToneState {
    float m0, m1; // node values
    float t0, t1; // their trapezoidal history terms
} ToneState;

#define TONE_TAPER_SIZE 22
extern const float TONE_TAPER[TONE_TAPER_SIZE]; // pot taper indexed by tone / 5

#define TONE_CAP      2.20000004e-07f // farads
#define TONE_POT_OHMS 20000.0f

float tone_pot_target(float tone); // tone 0..100 -> pot position 0.001..0.999
void tone_init(ToneStage *stage);
void tone_set_rate(ToneStage *stage, float fs_os);
void tone_reset(ToneStage *stage, ToneState *state);

// Prewarp frequency of the network for a pot position (377 Hz at 0 to about 5 kHz near 1),
// scaled by the nominal capacitance.
ENGINE_INLINE float tone_prewarp_frequency(float pot)
{
    float f;
    if (pot <= 0.75f)
        f = ((2204.80005f * pot + (-3200.0f)) * pot + 2019.80005f) * pot + 377.0f;
    else if (pot <= 0.899999976f)
        f = ((54666.668f * pot + (-124600.0f)) * pot + 95873.3359f) * pot + (-23858.0f);
    else
        f = fast_pow2(61.5378723f * pot + (-49.5959969f)) + 1298.74292f;
    return f * TONE_CAP;
}

ENGINE_INLINE void tone_glide_pot(ToneStage *s)
{
    float p = (s->pot - s->pot_target) * s->coeff + s->pot_target;
    s->pot = (p - s->pot_target) * (p - s->pot_target) > s->st2 ? p : s->pot_target;

    // the pot splits into the two halves rb and ra
    float rb = s->pot * TONE_POT_OHMS;
    float ra = TONE_POT_OHMS - rb;
    float ia = fast_rcp(ra);
    float ib = fast_rcp(rb);
    s->g_rb = ib;
    s->g_sum = ib + ia;
    s->out_a = (-1000.0f) * ia;
    s->out_b = 1.0f - s->out_a;
    s->gx = ib + 0.00109999999f;
    s->f_pw = tone_prewarp_frequency(s->pot);
}

ENGINE_INLINE void tone_glide_cap(ToneStage *s)
{
    float t = s->cap_scale_target;
    float p = (s->cap_scale - t) * s->coeff + t;
    s->cap_scale = (p - t) * (p - t) > (t * s->st2) * t ? p : t;
    s->ct = fast_rcp(s->cap_scale) * TONE_CAP;
}

// The smoothing step of pot and cap_scale, each with the network values it sets.
ENGINE_INLINE void tone_glide_values(ToneStage *s, bool force)
{
    if (force || s->pot != s->pot_target)
        tone_glide_pot(s);
    if (force || s->cap_scale != s->cap_scale_target)
        tone_glide_cap(s);
}

// Bilinear constant prewarped at the network's frequency for the present pot and capacitance.
ENGINE_INLINE void tone_prewarp(ToneStage *s)
{
    float fp = fast_rcp(s->ct) * s->f_pw;
    float t = fast_min(fp, s->fs_os_max) * 3.14159274f;
    float u = (s->inv_fs_os * t) * 0.159154937f;
    float T = fast_tan2pi(u);
    s->k_t = (t + t) * fast_rcp(T);
}

ENGINE_INLINE void tone_glide(ToneStage *s, bool force)
{
    tone_glide_values(s, force);
    tone_prewarp(s);
}

// pot and cap_scale sit on their targets (a value that is not a number never does).
ENGINE_INLINE bool tone_settled(const ToneStage *s)
{
    return s->pot == s->pot_target && s->cap_scale == s->cap_scale_target;
}

// Moves pot and cap_scale toward their targets and recomputes the slow coefficients; nothing
// to do once both sit on their targets.
ENGINE_INLINE void tone_update_slow(ToneStage *s, bool force)
{
    if (force || !tone_settled(s))
        tone_glide(s, force);
}

ENGINE_INLINE void tone_update_fast(ToneStage *s)
{
    // a capacitance that changes between samples acts as an extra conductance
    float dct = (s->ct - s->ct_prev) * s->fs_os;
    s->ct_prev = s->ct;
    float A = s->k_t * s->ct + dct;

    float q1 = fast_rcp(A + s->g_sum);
    s->kq_sum = s->g_sum * q1;
    s->kq_a = A * q1;
    s->kq_c = q1 * s->ct;

    float q2 = fast_rcp((A - s->kq_a * A) + 0.0045454544f); // 1 / 220 ohms
    s->kr_a = A * q2;
    s->kr_sum = s->kq_sum * s->kr_a;

    float q3 = fast_rcp((A - (s->kr_sum * s->kq_a + s->kq_sum) * s->g_rb) + s->gx);
    s->kr_c = (-s->ct) * q2;
    s->ks_in = 0.001f * q3; // 1 / 1000 ohms
    s->ks_c = q3 * s->ct;
    s->ks_b = q3 * s->g_rb;
}

// What the filter step reads for up to eight consecutive samples, a field at a time: lane k of
// each array belongs to the k-th sample, so four lanes of a field are stored in one go.
#define TONE_LANES 8

typedef struct ToneCoeffs {
    float k_t[TONE_LANES], kq_sum[TONE_LANES], kq_a[TONE_LANES], kq_c[TONE_LANES];
    float kr_a[TONE_LANES], kr_sum[TONE_LANES], kr_c[TONE_LANES], ks_in[TONE_LANES];
    float ks_c[TONE_LANES], ks_b[TONE_LANES], out_a[TONE_LANES], out_b[TONE_LANES];
} ToneCoeffs;

// The stage's present coefficients into lane k.
ENGINE_INLINE void tone_coeffs_of(const ToneStage *s, ToneCoeffs *c, int k)
{
    c->k_t[k] = s->k_t;
    c->kq_sum[k] = s->kq_sum;
    c->kq_a[k] = s->kq_a;
    c->kq_c[k] = s->kq_c;
    c->kr_a[k] = s->kr_a;
    c->kr_sum[k] = s->kr_sum;
    c->kr_c[k] = s->kr_c;
    c->ks_in[k] = s->ks_in;
    c->ks_c[k] = s->ks_c;
    c->ks_b[k] = s->ks_b;
    c->out_a[k] = s->out_a;
    c->out_b[k] = s->out_b;
}

// One sample through the stage with the coefficients of lane k.
ENGINE_INLINE float tone_process(const ToneCoeffs *c, int k, ToneState *st, float x)
{
    float H0 = c->k_t[k] * st->m0 + st->t0;
    float H1 = st->m1 * c->k_t[k] + st->t1;
    float J = c->kr_a[k] * (c->kq_c[k] * H1) + H1 * c->kr_c[k];
    float K = c->kq_a[k] * J + c->kq_c[k] * H1;
    float M = c->ks_in[k] * x + (c->ks_c[k] * H0 + K * c->ks_b[k]);
    float Nn = c->kr_sum[k] * M + J;
    float P = (c->kq_sum[k] * M + c->kq_a[k] * Nn) + c->kq_c[k] * H1;
    float y = c->out_b[k] * M + P * c->out_a[k];
    st->m0 = M;
    st->m1 = P - Nn;
    st->t0 = c->k_t[k] * M - H0;
    st->t1 = c->k_t[k] * (P - Nn) - H1;
    return y;
}
