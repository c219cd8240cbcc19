// The clipping stage's coefficient updates for sixteen consecutive oversampled samples at once,
// while its parameters glide. One after the other each sample's updates form a long chain
// (square root, sine, reciprocals, an omega function) that the processor cannot overlap with
// the next; on four vectors of four lanes they run side by side, and with sixteen the work
// around them is shared by more samples. Lane k holds what the stage holds after the updates
// of the k-th sample, bit for bit: the coefficients, which the solution reads in place, and
// the smoothed values, which go back into the stage only when the next sixteen are due or the
// block ends. The rail coefficients are left to the first sample that needs them (clip.h).
#pragma once

#include "engine/clip.h"
#include "engine/fast_math4.h"

typedef struct ClipLanes {
    ClipCoeffs c;
    float drive[CLIP_LANES], r1[CLIP_LANES], r2[CLIP_LANES];
    uint32_t steady; // bit k: lane k's update had no capacitance change terms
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

// clip_update_fast on the four lanes from k; c1_prev and c2_prev hold each lane's previous
// sample. Returns the lanes (bits) whose update had no change terms.
ENGINE_INLINE int clip4_update_fast(const ClipStage *s, ClipCoeffs *out, int k, f4 c1, f4 c2, f4 rd,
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

    _mm_storeu_ps(out->k_bl + k, k_bl);
    _mm_storeu_ps(out->a1 + k, a1);
    _mm_storeu_ps(out->a1h + k, a1h);
    _mm_storeu_ps(out->nc1h + k, nc1h);
    _mm_storeu_ps(out->o + k, o);
    _mm_storeu_ps(out->gx + k, gx);
    _mm_storeu_ps(out->e1 + k, e1);
    _mm_storeu_ps(out->x1 + k, x1);
    _mm_storeu_ps(out->w1 + k, w1);
    _mm_storeu_ps(out->c1 + k, c1);
    _mm_storeu_ps(out->c2 + k, c2);
    _mm_storeu_ps(out->a2 + k, a2);
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(c1, c1_prev), _mm_cmpeq_ps(c2, c2_prev)));
}

// The drive's smoother over the next sixteen samples; returns how many of them glided. The steps
// run first without their stop on the target, which keeps the comparison out of the chain from
// one step to the next; then the first step within the threshold lands on the target, as in
// clip_glide_value, and the target holds from there on.
ENGINE_INLINE int clip_lanes_glide_drive(const ClipStage *s, ClipLanes *l)
{
    const float target = s->drive_target;
    if (s->drive == target) {
        for (int k = 0; k < CLIP_LANES; ++k) {
            l->drive[k] = s->drive;
            l->c.rd[k] = s->rd;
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
        _mm_storeu_ps(l->c.rd + k, f4_add(f4_mul(drive, f4_set(500000.0f)), f4_set(51000.0f)));
    }
    return stop < CLIP_LANES ? stop + 1 : CLIP_LANES;
}

// The smoothers of the next sixteen samples one after the other (cheap, and each step needs the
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
        l->c.rd[k] = g.rd;
        c1[k] = g.c1;
        c2[k] = g.c2;
    }
    return glided;
}

// The updates of the next sixteen samples, starting from the stage as it is (left unchanged).
// Each step runs on all vectors before the next, so that their dependency chains overlap; the
// loops over the vectors are unrolled, which lets the vectors share their constants.
ENGINE_INLINE void clip_lanes_update(const ClipStage *s, ClipLanes *l)
{
    enum { V = CLIP_LANES / 4 };
    float c1[CLIP_LANES], c2[CLIP_LANES], k_bl[CLIP_LANES];
    int glided = clip_lanes_glide(s, l, c1, c2);
    f4 c1v[V], c2v[V], rdv[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        c1v[v] = _mm_loadu_ps(c1 + 4 * v);
        c2v[v] = _mm_loadu_ps(c2 + 4 * v);
        rdv[v] = _mm_loadu_ps(l->c.rd + 4 * v);
    }

    // a sample that did not glide keeps the prewarped constant of the one before
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v)
        _mm_storeu_ps(k_bl + 4 * v, clip4_prewarp(s, c1v[v], rdv[v], c2v[v]));
    for (int k = glided; k < CLIP_LANES; ++k)
        k_bl[k] = k == 0 ? s->k_bl : k_bl[k - 1];

    uint32_t steady = 0;
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        f4 c1_prev = f4_previous(c1v[v], v == 0 ? s->c1_prev : c1[4 * v - 1]);
        f4 c2_prev = f4_previous(c2v[v], v == 0 ? s->c2_prev : c2[4 * v - 1]);
        steady |= (uint32_t)clip4_update_fast(s, &l->c, 4 * v, c1v[v], c2v[v], rdv[v],
                                              _mm_loadu_ps(k_bl + 4 * v), c1_prev, c2_prev)
                  << 4 * v;
    }
    l->steady = steady;
    l->c.rails = false;
}

// The smoothed values and what the next update starts from, as they are after lane k's sample.
ENGINE_INLINE void clip_lanes_commit(const ClipLanes *l, int k, ClipStage *s)
{
    s->drive = l->drive[k];
    s->r1 = l->r1[k];
    s->r2 = l->r2[k];
    s->rd = l->c.rd[k];
    s->c1 = l->c.c1[k];
    s->c2 = l->c.c2[k];
    s->k_bl = l->c.k_bl[k];
    s->c1_prev = l->c.c1[k];
    s->c2_prev = l->c.c2[k];
}

// The whole stage as it is after lane k's sample.
ENGINE_INLINE void clip_lanes_apply(ClipLanes *l, int k, ClipStage *s)
{
    clip_lanes_commit(l, k, s);
    ClipCoeffs *c = &l->c;
    if (!c->rails)
        clip_coeffs_rails(c);
    s->a1 = c->a1[k];
    s->a2 = c->a2[k];
    s->a1h = c->a1h[k];
    s->nc1h = c->nc1h[k];
    s->o = c->o[k];
    s->gx = c->gx[k];
    s->e1 = c->e1[k];
    s->x1 = c->x1[k];
    s->w1 = c->w1[k];
    s->rq = c->rq[k];
    s->ga = c->ga[k];
    s->gb = c->gb[k];
    s->b = c->b[k];
    s->b_hi = c->b_hi[k];
    s->b_lo = c->b_lo[k];
    s->e2 = c->e2[k];
    s->x2 = c->x2[k];
    s->w2 = c->w2[k];
}
