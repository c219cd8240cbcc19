// The tone stage's coefficient updates for eight consecutive oversampled samples at once, on
// two vectors of four, while its pot glides: lane k holds what the stage holds after the
// updates of the k-th sample, bit for bit (see clip_lanes.h).
#pragma once

#include "engine/fast_math4.h"
#include "engine/tone.h"

typedef struct ToneLanes {
    ToneCoeffs c;
    float pot[TONE_LANES], cap_scale[TONE_LANES];
    float g_rb[TONE_LANES], g_sum[TONE_LANES], gx[TONE_LANES], f_pw[TONE_LANES], ct[TONE_LANES];
    uint32_t steady; // bit k: lane k's update had no capacitance change term
} ToneLanes;

// tone_prewarp on four lanes.
ENGINE_INLINE f4 tone4_prewarp(const ToneStage *s, f4 ct, f4 f_pw)
{
    f4 fp = f4_mul(fast4_rcp(ct), f_pw);
    f4 t = f4_mul(f4_min(fp, f4_set(s->fs_os_max)), f4_set(3.14159274f));
    f4 u = f4_mul(f4_mul(f4_set(s->inv_fs_os), t), f4_set(0.159154937f));
    f4 T = fast4_tan2pi(u);
    return f4_mul(f4_add(t, t), fast4_rcp(T));
}

// tone_update_fast on the four lanes from k; ct_prev holds each lane's previous sample.
// Returns the lanes (bits) whose update had no change term.
ENGINE_INLINE int tone4_update_fast(const ToneStage *s, ToneLanes *l, int k, f4 k_t, f4 ct_prev)
{
    f4 ct = _mm_loadu_ps(l->ct + k);
    f4 g_sum = _mm_loadu_ps(l->g_sum + k), g_rb = _mm_loadu_ps(l->g_rb + k),
       gx = _mm_loadu_ps(l->gx + k);

    f4 dct = f4_mul(f4_sub(ct, ct_prev), f4_set(s->fs_os));
    f4 A = f4_add(f4_mul(k_t, ct), dct);

    f4 q1 = fast4_rcp(f4_add(A, g_sum));
    f4 kq_sum = f4_mul(g_sum, q1);
    f4 kq_a = f4_mul(A, q1);
    f4 kq_c = f4_mul(q1, ct);

    f4 q2 = fast4_rcp(f4_add(f4_sub(A, f4_mul(kq_a, A)), f4_set(0.0045454544f)));
    f4 kr_a = f4_mul(A, q2);
    f4 kr_sum = f4_mul(kq_sum, kr_a);

    f4 q3 = fast4_rcp(f4_add(f4_sub(A, f4_mul(f4_add(f4_mul(kr_sum, kq_a), kq_sum), g_rb)), gx));
    f4 kr_c = f4_mul(_mm_xor_ps(ct, _mm_castsi128_ps(i4_set(0x80000000u))), q2);

    ToneCoeffs *c = &l->c;
    _mm_storeu_ps(c->k_t + k, k_t);
    _mm_storeu_ps(c->kq_sum + k, kq_sum);
    _mm_storeu_ps(c->kq_a + k, kq_a);
    _mm_storeu_ps(c->kq_c + k, kq_c);
    _mm_storeu_ps(c->kr_a + k, kr_a);
    _mm_storeu_ps(c->kr_sum + k, kr_sum);
    _mm_storeu_ps(c->kr_c + k, kr_c);
    _mm_storeu_ps(c->ks_in + k, f4_mul(f4_set(0.001f), q3));
    _mm_storeu_ps(c->ks_c + k, f4_mul(q3, ct));
    _mm_storeu_ps(c->ks_b + k, f4_mul(q3, g_rb));
    return _mm_movemask_ps(_mm_cmpeq_ps(ct, ct_prev));
}

// The updates of the next eight samples, starting from the stage as it is (left unchanged).
// Each step runs on both vectors before the next, so that their dependency chains overlap.
ENGINE_INLINE void tone_lanes_update(const ToneStage *s, ToneLanes *l)
{
    // the smoothers one sample after the other: cheap, and each step needs the one before
    ToneStage g = *s;
    int glided = 0;
    for (int k = 0; k < TONE_LANES; ++k) {
        if (!tone_settled(&g)) {
            tone_glide_values(&g, false);
            glided = k + 1; // once settled a stage stays settled: the glided samples come first
        }
        l->pot[k] = g.pot;
        l->cap_scale[k] = g.cap_scale;
        l->g_rb[k] = g.g_rb;
        l->g_sum[k] = g.g_sum;
        l->c.out_a[k] = g.out_a;
        l->c.out_b[k] = g.out_b;
        l->gx[k] = g.gx;
        l->f_pw[k] = g.f_pw;
        l->ct[k] = g.ct;
    }

    // a sample that did not glide keeps the prewarped constant of the one before
    float k_t[TONE_LANES];
    _mm_storeu_ps(k_t, tone4_prewarp(s, _mm_loadu_ps(l->ct), _mm_loadu_ps(l->f_pw)));
    _mm_storeu_ps(k_t + 4, tone4_prewarp(s, _mm_loadu_ps(l->ct + 4), _mm_loadu_ps(l->f_pw + 4)));
    for (int k = glided; k < TONE_LANES; ++k)
        k_t[k] = k == 0 ? s->k_t : k_t[k - 1];

    int a =
        tone4_update_fast(s, l, 0, _mm_loadu_ps(k_t), f4_previous(_mm_loadu_ps(l->ct), s->ct_prev));
    int b = tone4_update_fast(s, l, 4, _mm_loadu_ps(k_t + 4),
                              f4_previous(_mm_loadu_ps(l->ct + 4), l->ct[3]));
    l->steady = a | b << 4;
}

// The smoothed values and what the next update starts from, as they are after lane k's sample.
ENGINE_INLINE void tone_lanes_commit(const ToneLanes *l, int k, ToneStage *s)
{
    s->pot = l->pot[k];
    s->cap_scale = l->cap_scale[k];
    s->g_rb = l->g_rb[k];
    s->g_sum = l->g_sum[k];
    s->out_a = l->c.out_a[k];
    s->out_b = l->c.out_b[k];
    s->gx = l->gx[k];
    s->f_pw = l->f_pw[k];
    s->ct = l->ct[k];
    s->k_t = l->c.k_t[k];
    s->ct_prev = l->ct[k];
}

// The whole stage as it is after lane k's sample.
ENGINE_INLINE void tone_lanes_apply(const ToneLanes *l, int k, ToneStage *s)
{
    tone_lanes_commit(l, k, s);
    const ToneCoeffs *c = &l->c;
    s->kq_sum = c->kq_sum[k];
    s->kq_a = c->kq_a[k];
    s->kq_c = c->kq_c[k];
    s->kr_a = c->kr_a[k];
    s->kr_sum = c->kr_sum[k];
    s->kr_c = c->kr_c[k];
    s->ks_in = c->ks_in[k];
    s->ks_c = c->ks_c[k];
    s->ks_b = c->ks_b[k];
}
