// Diode-clipping op-amp gain stage: bilinear model of the feedback network, solved per
// sample with the Wright omega function; op-amp output limited to asymmetric rails.
#pragma once

#include "engine/fast_math.h"

typedef struct ClipStage {
    // internal smoother of drive and the two heat resistances
    float k_s, coeff, st2, cutoff, sticky_thresh;
    float drive, r1, r2; // smoothed values
    float fs_os, inv_fs_os, fs_os_max;
    // slow coefficients: feedback resistance, network capacitances, prewarped bilinear constant
    float rd, c1, c2, k_bl;
    // fast coefficients, recomputed per oversampled sample
    float a1, a2, a1h, nc1h, o, gx, e1, x1, w1, rq, ga, gb, b, b_hi, b_lo, e2, x2, w2;
    float c1_prev, c2_prev;
    float drive_target, r1_target, r2_target;
} ClipStage;

typedef struct ClipState {
    float cap1, cap2;   // capacitor voltages
    float hist1, hist2; // their trapezoidal history terms
} ClipState;

#define CLIP_RAIL_HI  3.92000008f
#define CLIP_RAIL_LO  -3.11999989f
#define CLIP_VT_INV   21.9529324f     // 1 / (thermal voltage x ideality) of the diodes
#define CLIP_G_SERIES 0.000212765954f // 1 / 4700 ohms, the resistor in series with c1
#define CLIP_IS_RS    5.53213901e-08f // diode saturation current x resistance, scaled

float clip_drive_target(float drive);    // drive 0..100 -> pot position 0..1
float clip_heat_scale(float heat);       // heat 0..100 -> scale of both network resistances
float clip_heat_gain_target(float heat); // heat 0..100 -> level compensation after the stage
void clip_init(ClipStage *stage);
void clip_set_heat(ClipStage *stage, float heat);
void clip_set_rate(ClipStage *stage, float fs_os);
void clip_reset(ClipStage *stage, ClipState *state);

// One smoothing step towards the target.
ENGINE_INLINE float clip_glide_step(float value, float target, float coeff)
{
    return (value - target) * coeff + target;
}

// One smoothing step that stops exactly on the target once within the threshold.
ENGINE_INLINE float clip_glide_value(float value, float target, float coeff, float threshold2)
{
    float v = clip_glide_step(value, target, coeff);
    return (v - target) * (v - target) > threshold2 ? v : target;
}

// The smoothing step of drive, r1 and r2, each with the network value it sets.
ENGINE_INLINE void clip_glide_values(ClipStage *s, bool force)
{
    if (force || s->drive != s->drive_target) {
        s->drive = clip_glide_value(s->drive, s->drive_target, s->coeff, s->st2);
        s->rd = s->drive * 500000.0f + 51000.0f; // 51 kOhm plus the 500 kOhm drive pot
    }
    if (force || s->r1 != s->r1_target) {
        s->r1 =
            clip_glide_value(s->r1, s->r1_target, s->coeff, (s->r1_target * s->st2) * s->r1_target);
        s->c1 = fast_rcp(s->r1) * 3.38627542e-05f;
    }
    if (force || s->r2 != s->r2_target) {
        s->r2 =
            clip_glide_value(s->r2, s->r2_target, s->coeff, (s->r2_target * s->st2) * s->r2_target);
        s->c2 = fast_rcp(s->r2) * 2.88847446e-07f;
    }
}

// Bilinear constant prewarped at the feedback network's natural frequency,
// 1 / (2 pi sqrt(4700 rd c1 c2)).
ENGINE_INLINE void clip_prewarp(ClipStage *s)
{
    float q = fast_rcp((s->c1 * s->rd) * s->c2);
    float f0 = q < FAST_FLT_MIN ? 0.0f : fast_sqrt(q) * 0.00232151337f;
    float t = fast_min(f0, s->fs_os_max) * 3.14159274f;
    float u = (s->inv_fs_os * t) * 0.159154937f;
    float T = fast_tan2pi(u);
    s->k_bl = (t + t) * fast_rcp(T);
}

ENGINE_INLINE void clip_glide(ClipStage *s, bool force)
{
    clip_glide_values(s, force);
    clip_prewarp(s);
}

// Drive, r1 and r2 sit on their targets (a value that is not a number never does).
ENGINE_INLINE bool clip_settled(const ClipStage *s)
{
    return s->drive == s->drive_target && s->r1 == s->r1_target && s->r2 == s->r2_target;
}

// Moves drive, r1 and r2 toward their targets and recomputes rd, c1, c2 and k_bl; nothing
// to do once all three sit on their targets.
ENGINE_INLINE void clip_update_slow(ClipStage *s, bool force)
{
    if (force || !clip_settled(s))
        clip_glide(s, force);
}

ENGINE_INLINE void clip_update_fast(ClipStage *s)
{
    // a capacitance that changes between samples acts as an extra conductance
    float dc1 = (s->c1 - s->c1_prev) * s->fs_os;
    float dc2 = (s->c2 - s->c2_prev) * s->fs_os;
    s->c1_prev = s->c1;
    s->c2_prev = s->c2;

    s->a1 = s->k_bl * s->c1 + dc1;
    s->a2 = s->c2 * s->k_bl + dc2;
    float h = fast_rcp(CLIP_G_SERIES + s->a1);
    s->a1h = s->a1 * h;
    s->nc1h = (-s->c1) * h;
    float m = fast_rcp(s->rd * s->a2 + 1.0f);
    s->o = (-m) * s->rd;
    s->gx = (((s->a1h * s->a1) - s->a1) - s->a2) * s->o + m;

    float y1 = -CLIP_IS_RS * s->o;
    s->e1 = (float)((double)fast_rcp(s->o) * -0.045552);
    s->x1 = fast_log2(y1) * 0.693147182f + y1;
    s->w1 = fast_omega(s->x1);

    float q2 = fast_rcp((CLIP_G_SERIES * s->a1h + s->a2) * s->rd + 1.0f);
    s->rq = s->rd * q2;
    s->ga = -CLIP_G_SERIES * s->rq;
    s->gb = (-s->c2) * s->rq;
    s->b = s->a2 * s->rq + q2;
    s->b_hi = s->b * CLIP_RAIL_HI;
    s->b_lo = s->b * CLIP_RAIL_LO;

    float y2 = CLIP_IS_RS * s->rq;
    s->e2 = fast_rcp(s->rq) * 0.0455520004f;
    s->x2 = fast_log2(y2) * 0.693147182f + y2;
    s->w2 = fast_omega(s->x2);
}

// What the solution reads for up to sixteen consecutive samples, a field at a time: lane k of
// each array belongs to the k-th sample, so four lanes of a field are stored in one go.
#define CLIP_LANES 16

typedef struct ClipCoeffs {
    float k_bl[CLIP_LANES], a1[CLIP_LANES], a1h[CLIP_LANES], nc1h[CLIP_LANES];
    float o[CLIP_LANES], gx[CLIP_LANES], e1[CLIP_LANES], x1[CLIP_LANES], w1[CLIP_LANES];
    float c1[CLIP_LANES], c2[CLIP_LANES], a2[CLIP_LANES], rd[CLIP_LANES];
    // What a sample reads only where the op-amp's output would pass a rail, which a guitar at
    // playing level never makes it do: worked out from the fields above, for every lane at
    // once, when a sample first needs them (clip_coeffs_rails).
    bool rails;
    float rq[CLIP_LANES], ga[CLIP_LANES], gb[CLIP_LANES];
    float b[CLIP_LANES], b_hi[CLIP_LANES], b_lo[CLIP_LANES];
    float e2[CLIP_LANES], x2[CLIP_LANES], w2[CLIP_LANES];
} ClipCoeffs;

void clip_coeffs_rails(ClipCoeffs *c);

// The stage's present coefficients into lane k, with its rail coefficients.
ENGINE_INLINE void clip_coeffs_of(const ClipStage *s, ClipCoeffs *c, int k)
{
    c->k_bl[k] = s->k_bl;
    c->a1[k] = s->a1;
    c->a1h[k] = s->a1h;
    c->nc1h[k] = s->nc1h;
    c->o[k] = s->o;
    c->gx[k] = s->gx;
    c->e1[k] = s->e1;
    c->x1[k] = s->x1;
    c->w1[k] = s->w1;
    c->c1[k] = s->c1;
    c->c2[k] = s->c2;
    c->a2[k] = s->a2;
    c->rd[k] = s->rd;
    c->rails = true;
    c->rq[k] = s->rq;
    c->ga[k] = s->ga;
    c->gb[k] = s->gb;
    c->b[k] = s->b;
    c->b_hi[k] = s->b_hi;
    c->b_lo[k] = s->b_lo;
    c->e2[k] = s->e2;
    c->x2[k] = s->x2;
    c->w2[k] = s->w2;
}

// One sample through the stage with the coefficients of lane k.
ENGINE_INLINE float clip_process(ClipCoeffs *c, int k, ClipState *st, float x)
{
    float H1 = st->cap1 * c->k_bl[k] + st->hist1;
    float H2 = st->cap2 * c->k_bl[k] + st->hist2;
    float mm = c->nc1h[k] * H2;
    // linear part of the solution at the op-amp output, then the diode current on top
    float l = c->gx[k] * x + ((c->a1[k] * mm + H2 * c->c1[k]) - c->c2[k] * H1) * c->o[k];
    float dv = l - x;
    float sg = fast_sign(dv);
    float w = fast_omega((dv * CLIP_VT_INV) * sg + c->x1[k]);
    float v = c->o[k] * ((c->e1[k] * sg) * (w - c->w1[k])) + l;

    // past a rail the output stays on it, and the network's node follows from the diodes
    float p = x, y = v;
    if (v > CLIP_RAIL_HI || v < CLIP_RAIL_LO) {
        if (!c->rails)
            clip_coeffs_rails(c);
        bool hi = v > CLIP_RAIL_HI;
        y = hi ? CLIP_RAIL_HI : CLIP_RAIL_LO;
        float b_rail = hi ? c->b_hi[k] : c->b_lo[k];
        float uu = c->ga[k] * mm + c->gb[k] * H1;
        float d2 = (-y + uu) - b_rail;
        float sg2 = fast_sign(d2);
        float w2 = fast_omega((d2 * (-CLIP_VT_INV)) * sg2 + c->x2[k]);
        p = ((w2 - c->w2[k]) * (c->e2[k] * sg2)) * c->rq[k] + uu + b_rail;
    }

    float new1 = y - p;
    float new2 = p - (c->a1h[k] * p + mm);
    st->hist1 = c->k_bl[k] * new1 - H1;
    st->hist2 = c->k_bl[k] * new2 - H2;
    st->cap1 = new1;
    st->cap2 = new2;
    return y;
}
