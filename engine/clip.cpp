/*
 * Sets up a ClipStage: it maps the drive and heat controls to glide targets, derives the
 * rate-dependent smoothing constants, and puts the smoothed values on their targets at reset.
 * clip_init has to run before clip_set_rate, which reads cutoff and sticky_thresh. clip_set_rate
 * has to run before clip_reset, whose slow and fast updates read coeff, st2 and the rate fields.
 * clip_coeffs_rails fills the rail fields of every lane with the same formulas clip_update_fast
 * uses.
 */
#include "engine/clip.h"
#include "engine/fast_math4.h"

#define CLIP_SMOOTH_CUTOFF 31.8309746f // 5 ms
#define CLIP_STICKY        0.001f

// Exponential pot law, clamped to the pot's travel; not-a-number clamps to 0.
float clip_drive_target(float drive)
{
    float d = fast_pow2(drive * 0.0331855714f + (-3.16617894f)) - 0.032142859f;
    return fast_min(fast_max(d, 0.0f), 1.0f);
}

// 10^(0.6 (1 - heat / 50)): heat 50 leaves the network at its nominal values.
float clip_heat_scale(float heat)
{
    return fast_pow2(-0.0398631357f * heat + 1.99315691f);
}

float clip_heat_gain_target(float heat)
{
    return (4.771561e-05f * heat + (-0.0102612609f)) * heat + 1.39377403f;
}

void clip_init(ClipStage *stage)
{
    stage->cutoff = CLIP_SMOOTH_CUTOFF;
    stage->sticky_thresh = CLIP_STICKY;
    stage->drive_target = 0.0f;
    stage->r1_target = 720.484131f;
    stage->r2_target = 4584.87988f;
}

void clip_set_heat(ClipStage *stage, float heat)
{
    float s = clip_heat_scale(heat);
    stage->r1_target = s * 720.484131f;
    stage->r2_target = s * 5663.67529f;
}

void clip_set_rate(ClipStage *stage, float fs_os)
{
    stage->k_s = fs_os * 0.159154937f;
    // One-pole glide factor: at fs_os 192000, k_s is about 30558 and coeff is about 0.99896.
    stage->coeff = fast_rcp(stage->cutoff + stage->k_s) * stage->k_s;
    // This is squared because clip_glide_value compares squared distances.
    stage->st2 = stage->sticky_thresh * stage->sticky_thresh;
    stage->fs_os = fs_os;
    stage->inv_fs_os = 1.0f / fs_os;
    stage->fs_os_max = 0.499000013f * fs_os;
}

void clip_reset(ClipStage *stage, ClipState *state)
{
    stage->drive = stage->drive_target;
    stage->r1 = stage->r1_target;
    stage->r2 = stage->r2_target;
    // Forcing the glide computes rd, c1, c2 and k_bl even though the values already sit on their
    // targets.
    clip_update_slow(stage, true);
    // Equal previous capacitances make dc1 and dc2 zero in the next clip_update_fast.
    stage->c1_prev = stage->c1;
    stage->c2_prev = stage->c2;
    clip_update_fast(stage);
    state->cap1 = 0.0f;
    state->cap2 = 0.0f;
    state->hist1 = 0.0f;
    state->hist2 = 0.0f;
}

// The rail part of clip_update_fast, on four lanes at a time.
void clip_coeffs_rails(ClipCoeffs *c)
{
    for (int k = 0; k < CLIP_LANES; k += 4) {
        f4 a1h = _mm_loadu_ps(c->a1h + k), a2 = _mm_loadu_ps(c->a2 + k);
        f4 rd = _mm_loadu_ps(c->rd + k), c2 = _mm_loadu_ps(c->c2 + k);
        f4 q2 = fast4_rcp(
            f4_add(f4_mul(f4_add(f4_mul(f4_set(CLIP_G_SERIES), a1h), a2), rd), f4_set(1.0f)));
        f4 rq = f4_mul(rd, q2);
        f4 b = f4_add(f4_mul(a2, rq), q2);
        f4 y2 = f4_mul(f4_set(CLIP_IS_RS), rq);
        f4 x2 = f4_add(f4_mul(fast4_log2(y2), f4_set(0.693147182f)), y2);
        _mm_storeu_ps(c->rq + k, rq);
        _mm_storeu_ps(c->ga + k, f4_mul(f4_set(-CLIP_G_SERIES), rq));
        // The XOR with -0.0 flips the sign of c2, matching (-c2) * rq in the scalar update.
        _mm_storeu_ps(c->gb + k, f4_mul(_mm_xor_ps(c2, f4_set(-0.0f)), rq));
        _mm_storeu_ps(c->b + k, b);
        _mm_storeu_ps(c->b_hi + k, f4_mul(b, f4_set(CLIP_RAIL_HI)));
        _mm_storeu_ps(c->b_lo + k, f4_mul(b, f4_set(CLIP_RAIL_LO)));
        _mm_storeu_ps(c->e2 + k, f4_mul(fast4_rcp(rq), f4_set(0.0455520004f)));
        _mm_storeu_ps(c->x2 + k, x2);
        _mm_storeu_ps(c->w2 + k, fast4_omega(x2));
    }
    // Setting this flag lets clip_process skip this call for the rest of the lanes' samples.
    c->rails = true;
}
