// The clipping stage's coefficient updates for eight consecutive oversampled samples at once,
// while its parameters glide. One after the other each sample's updates form a long chain
// (square root, sine, reciprocals, two omega functions) that the processor cannot overlap with
// the next; on two vectors of four lanes they run side by side. Lane k holds what the stage
// holds after the updates of the k-th sample, bit for bit: the coefficients as one record per
// sample, which the solution reads in place, and the smoothed values, which go back into the
// stage only when the next eight are due or the block ends.
#pragma once

#include "engine/clip.h"
#include "engine/fast_math4.h"

#define CLIP_LANES 8 // two vectors of four: their chains overlap in the processor

typedef struct ClipLanes {
    ClipCoeffs lane[CLIP_LANES];
    float drive[CLIP_LANES], r1[CLIP_LANES], r2[CLIP_LANES], rd[CLIP_LANES];
    int steady; // bit k: lane k's update had no capacitance change terms
} ClipLanes;

// clip_prewarp on four lanes.
ENGINE_INLINE f4 clip4_prewarp(const ClipStage *s, f4 c1, f4 rd, f4 c2)
{
    f4 q = fast4_rcp(f4_mul(f4_mul(c1, rd), c2));
    f4 f0 = _mm_andnot_ps(_mm_cmplt_ps(q, f4_set(FAST_FLT_MIN)),
                          f4_mul(fast4_sqrt(q), f4_set(0.00232151337f)));
    f4 t = f4_mul(f4_min(f0, f4_set(s->fs_os_max)), f4_set(3.14159274f));
    f4 u = f4_mul(f4_mul(f4_set(s->inv_fs_os), t), f4_set(0.159154937f));
    f4 T = fast4_tan2pi(u);
    return f4_mul(f4_add(t, t), fast4_rcp(T));
}

// clip_update_fast on four lanes, into four consecutive records; c1_prev and c2_prev hold each
// lane's previous sample. Returns the lanes (bits) whose update had no change terms.
ENGINE_INLINE int clip4_update_fast(const ClipStage *s, ClipCoeffs *out, f4 c1, f4 c2, f4 rd,
                                    f4 k_bl, f4 c1_prev, f4 c2_prev)
{
    const f4 neg = _mm_castsi128_ps(i4_set(0x80000000u));
    f4 fs = f4_set(s->fs_os);
    f4 dc1 = f4_mul(f4_sub(c1, c1_prev), fs);
    f4 dc2 = f4_mul(f4_sub(c2, c2_prev), fs);
    f4 a1 = f4_add(f4_mul(k_bl, c1), dc1);
    f4 a2 = f4_add(f4_mul(c2, k_bl), dc2);
    f4 h = fast4_rcp(f4_add(f4_set(CLIP_G_SERIES), a1));
    f4 a1h = f4_mul(a1, h);
    f4 nc1h = f4_mul(_mm_xor_ps(c1, neg), h);
    f4 m = fast4_rcp(f4_add(f4_mul(rd, a2), f4_set(1.0f)));
    f4 o = f4_mul(_mm_xor_ps(m, neg), rd);
    f4 gx = f4_add(f4_mul(f4_sub(f4_sub(f4_mul(a1h, a1), a1), a2), o), m);

    f4 y1 = f4_mul(f4_set(-CLIP_IS_RS), o);
    f4 e1 = f4_mul_double(fast4_rcp(o), -0.045552);
    f4 x1 = f4_add(f4_mul(fast4_log2(y1), f4_set(0.693147182f)), y1);
    f4 w1 = fast4_omega(x1);

    f4 q2 =
        fast4_rcp(f4_add(f4_mul(f4_add(f4_mul(f4_set(CLIP_G_SERIES), a1h), a2), rd), f4_set(1.0f)));
    f4 rq = f4_mul(rd, q2);
    f4 ga = f4_mul(f4_set(-CLIP_G_SERIES), rq);
    f4 gb = f4_mul(_mm_xor_ps(c2, neg), rq);
    f4 b = f4_add(f4_mul(a2, rq), q2);

    f4 y2 = f4_mul(f4_set(CLIP_IS_RS), rq);
    f4 e2 = f4_mul(fast4_rcp(rq), f4_set(0.0455520004f));
    f4 x2 = f4_add(f4_mul(fast4_log2(y2), f4_set(0.693147182f)), y2);
    f4 w2 = fast4_omega(x2);

    const size_t stride = sizeof(ClipCoeffs) / sizeof(float);
    float *base = &out->k_bl;
    f4_store_across(base, stride, k_bl, a1, a1h, nc1h);
    f4_store_across(base + 4, stride, o, gx, e1, x1);
    f4_store_across(base + 8, stride, w1, rq, ga, gb);
    f4_store_across(base + 12, stride, b, f4_mul(b, f4_set(CLIP_RAIL_HI)),
                    f4_mul(b, f4_set(CLIP_RAIL_LO)), e2);
    f4_store_across(base + 16, stride, x2, w2, c1, c2);
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(c1, c1_prev), _mm_cmpeq_ps(c2, c2_prev)));
}

// The drive's smoother over the next eight samples; returns how many of them glided. The steps
// run first without their stop on the target, which keeps the comparison out of the chain from
// one step to the next; then the first step within the threshold lands on the target, as in
// clip_glide_value, and the target holds from there on.
ENGINE_INLINE int clip_lanes_glide_drive(const ClipStage *s, ClipLanes *l)
{
    const float target = s->drive_target;
    if (s->drive == target) {
        for (int k = 0; k < CLIP_LANES; ++k) {
            l->drive[k] = s->drive;
            l->rd[k] = s->rd;
        }
        return 0;
    }
    float v = s->drive;
    for (int k = 0; k < CLIP_LANES; ++k) {
        v = clip_glide_step(v, target, s->coeff);
        l->drive[k] = v;
    }
    const f4 t = f4_set(target), st2 = f4_set(s->st2);
    int landed = 0; // bit k: step k is within the threshold (or not a number)
    for (int k = 0; k < CLIP_LANES; k += 4) {
        f4 d = f4_sub(_mm_loadu_ps(l->drive + k), t);
        landed |= _mm_movemask_ps(_mm_cmpngt_ps(f4_mul(d, d), st2)) << k;
    }
    int stop = landed ? __builtin_ctz((unsigned)landed) : CLIP_LANES;
    for (int k = stop; k < CLIP_LANES; ++k)
        l->drive[k] = target;
    for (int k = 0; k < CLIP_LANES; k += 4) {
        f4 drive = _mm_loadu_ps(l->drive + k);
        _mm_storeu_ps(l->rd + k, f4_add(f4_mul(drive, f4_set(500000.0f)), f4_set(51000.0f)));
    }
    return stop < CLIP_LANES ? stop + 1 : CLIP_LANES;
}

// The smoothers of the next eight samples one after the other (cheap, and each step needs the
// one before); returns how many of them glided: once settled a stage stays settled, so those
// come first.
ENGINE_INLINE int clip_lanes_glide(const ClipStage *s, ClipLanes *l, float c1[CLIP_LANES],
                                   float c2[CLIP_LANES])
{
    int glided = 0;
    if (s->r1 == s->r1_target && s->r2 == s->r2_target) {
        // only the drive can move: the network's capacitances stay as they are
        glided = clip_lanes_glide_drive(s, l);
        for (int k = 0; k < CLIP_LANES; k += 4) {
            _mm_storeu_ps(l->r1 + k, f4_set(s->r1));
            _mm_storeu_ps(l->r2 + k, f4_set(s->r2));
            _mm_storeu_ps(c1 + k, f4_set(s->c1));
            _mm_storeu_ps(c2 + k, f4_set(s->c2));
        }
        return glided;
    }
    ClipStage g = *s;
    for (int k = 0; k < CLIP_LANES; ++k) {
        if (!clip_settled(&g)) {
            clip_glide_values(&g, false);
            glided = k + 1;
        }
        l->drive[k] = g.drive;
        l->r1[k] = g.r1;
        l->r2[k] = g.r2;
        l->rd[k] = g.rd;
        c1[k] = g.c1;
        c2[k] = g.c2;
    }
    return glided;
}

// The updates of the next eight samples, starting from the stage as it is (left unchanged).
// Each step runs on both vectors before the next, so that their dependency chains overlap.
ENGINE_INLINE void clip_lanes_update(const ClipStage *s, ClipLanes *l)
{
    float c1[CLIP_LANES], c2[CLIP_LANES], k_bl[CLIP_LANES];
    int glided = clip_lanes_glide(s, l, c1, c2);
    f4 c1a = _mm_loadu_ps(c1), c2a = _mm_loadu_ps(c2), rda = _mm_loadu_ps(l->rd);
    f4 c1b = _mm_loadu_ps(c1 + 4), c2b = _mm_loadu_ps(c2 + 4), rdb = _mm_loadu_ps(l->rd + 4);

    // a sample that did not glide keeps the prewarped constant of the one before
    _mm_storeu_ps(k_bl, clip4_prewarp(s, c1a, rda, c2a));
    _mm_storeu_ps(k_bl + 4, clip4_prewarp(s, c1b, rdb, c2b));
    for (int k = glided; k < CLIP_LANES; ++k)
        k_bl[k] = k == 0 ? s->k_bl : k_bl[k - 1];

    int a = clip4_update_fast(s, l->lane, c1a, c2a, rda, _mm_loadu_ps(k_bl),
                              f4_previous(c1a, s->c1_prev), f4_previous(c2a, s->c2_prev));
    int b = clip4_update_fast(s, l->lane + 4, c1b, c2b, rdb, _mm_loadu_ps(k_bl + 4),
                              f4_previous(c1b, c1[3]), f4_previous(c2b, c2[3]));
    l->steady = a | b << 4;
}

// The smoothed values and what the next update starts from, as they are after lane k's sample.
ENGINE_INLINE void clip_lanes_commit(const ClipLanes *l, int k, ClipStage *s)
{
    s->drive = l->drive[k];
    s->r1 = l->r1[k];
    s->r2 = l->r2[k];
    s->rd = l->rd[k];
    s->c1 = l->lane[k].c1;
    s->c2 = l->lane[k].c2;
    s->k_bl = l->lane[k].k_bl;
    s->c1_prev = l->lane[k].c1;
    s->c2_prev = l->lane[k].c2;
}

// The whole stage as it is after lane k's sample.
ENGINE_INLINE void clip_lanes_apply(const ClipLanes *l, int k, ClipStage *s)
{
    clip_lanes_commit(l, k, s);
    const ClipCoeffs *c = &l->lane[k];
    s->a1 = c->a1;
    s->a1h = c->a1h;
    s->nc1h = c->nc1h;
    s->o = c->o;
    s->gx = c->gx;
    s->e1 = c->e1;
    s->x1 = c->x1;
    s->w1 = c->w1;
    s->rq = c->rq;
    s->ga = c->ga;
    s->gb = c->gb;
    s->b = c->b;
    s->b_hi = c->b_hi;
    s->b_lo = c->b_lo;
    s->e2 = c->e2;
    s->x2 = c->x2;
    s->w2 = c->w2;
}
