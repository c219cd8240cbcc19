#include "literal_engine.h"

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <xmmintrin.h>

// ---- Fast approximations
// Short single-precision approximations used everywhere in the engine instead of the C
// library: they define the engine's exact numbers, so every operation below is one IEEE
// single-precision operation in the order written (products left to right, no FMA).

#define FAST_FLT_MIN 1.17549435e-38f

static inline uint32_t fast_bits(float x)
{
    uint32_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}

static inline float fast_float(uint32_t b)
{
    float x;
    memcpy(&x, &b, sizeof x);
    return x;
}

// A value that is not a number gives the second operand, so a clamp catches it.
static inline float fast_min(float a, float b)
{
    return a < b ? a : b;
}
static inline float fast_max(float a, float b)
{
    return a > b ? a : b;
}

// Truncation toward zero as the processor does it: out-of-range and NaN give INT32_MIN.
static inline int32_t fast_to_int(float x)
{
    return _mm_cvtt_ss2si(_mm_set_ss(x));
}

static inline float fast_rcp(float x)
{
    float r = fast_float(0x7ef0e840u - fast_bits(x));
    r = (r + r) - (x * r) * r;
    r = (r + r) - (x * r) * r;
    return r;
}

static inline float fast_pow2(float x)
{
    if (x < -126.0f)
        return 0.0f;
    int32_t i = fast_to_int(x);
    if (fast_bits(x) >> 31)
        i = (int32_t)((uint32_t)i -
                      1u); // floor for non-integers; negative integers land one lower with f = 1
    float f = x - (float)i;
    float r = fast_float(((uint32_t)i << 23) + 0x3f800000u);
    return r + (f * r) * ((0.0794415399f * f + 0.227411285f) * f + 0.693147182f);
}

// log2 approximation from exponent and a cubic in the mantissa.
static inline float fast_log2(float x)
{
    uint32_t b = fast_bits(x);
    float e = (float)(int32_t)(b >> 23);
    float m = fast_float((b & 0x7fffffu) | 0x3f800000u);
    return ((0.164042562f * m + (-1.09886527f)) * m + 3.14829803f) * m + (e + (-129.21347f));
}

static inline float fast_trunc(float y)
{
    uint32_t b = fast_bits(y);
    int32_t e = (int32_t)((b >> 23) & 0xffu);
    if (e <= 126)
        return fast_float(b & 0x80000000u);
    int32_t n = 150 - e;
    if (n < 0)
        n = 0;
    if (n > 23)
        n = 23;
    return fast_float(b & ~((1u << n) - 1u));
}

static inline float fast_floor(float y)
{
    float t = fast_trunc(y);
    return (y < 0.0f && y - t < 0.0f) ? t - 1.0f : t;
}

static inline float fast_ceil(float y)
{
    float t = fast_trunc(y);
    return (t - y < 0.0f && !(y < 0.0f)) ? t + 1.0f : t;
}

// sin(2 pi x): fold the turn into a quarter wave, odd polynomial in the angle.
static inline float fast_sin2pi(float x)
{
    float f = x - fast_floor(x);
    float a = (f + f) + (-1.0f);
    float abs_a = fast_float(fast_bits(a) & 0x7fffffffu);
    float b = (abs_a + abs_a) + (-1.0f);
    b = fast_float(fast_bits(b) & 0x7fffffffu);
    float theta = b * (-1.57079637f) + 1.57079637f;
    float s = a < 0.0f ? 1.0f : -1.0f;
    return ((theta * (-0.11073982f) + (-0.0573853403f)) * (theta * theta) + theta) * s;
}

static inline float fast_cos2pi(float x)
{
    return fast_sin2pi(x + 0.25f);
}

// tan(pi f / fs) for u = f / (2 fs) in turns.
static inline float fast_tan2pi(float u)
{
    return fast_sin2pi(u) * fast_rcp(fast_cos2pi(u));
}

static inline float fast_sqrt(float x)
{
    if (x < FAST_FLT_MIN)
        return 0.0f;
    // scale very small or very large arguments by 2^64 / 2^-64 so the estimate stays normal
    uint32_t b = fast_bits(x);
    uint32_t c = ((b >> 26) & 0x38u) & 0x1fu;
    b += (0x200000e0u << c) & 0xe0000000u;
    float xs = fast_float(b);
    float h = fast_rcp(xs) * 0.5f;
    float r = fast_float((((b + 0xc07d5ed9u) >> 1) + 0x3f7d8fc7u) & 0x7fffffffu);
    r = (0.5f - (h * r) * r) * r + r;
    r = (0.5f - (h * r) * r) * r + r;
    return fast_float(fast_bits(r) - ((0x100000f0u << c) & 0xf0000000u));
}

// Wright omega: the w with w + ln w = x. A piecewise first guess, then one Newton step.
static inline float fast_omega(float x)
{
    if (x >= 1e9f)
        return x;
    float t;
    if (x < -3.34145951f)
        t = 0.0f;
    else if (x < 8.0f)
        t = ((-0.00131429313f * x + 0.0477593131f) * x + 0.36319527f) * x + 0.631318331f;
    else
        t = fast_log2(x) * (-0.693147182f) + x;
    float p = fast_pow2((x - t) * 1.44269502f);
    return t - fast_rcp(1.0f + t) * (t - p);
}

static inline float fast_sign(float x)
{
    static const float table[4] = {0.0f, 1.0f, 0.0f, -1.0f};
    return table[((fast_bits(x) >> 31) << 1) | (uint32_t)(x != 0.0f)];
}

// ---- One-pole smoother
// One-pole parameter smoother: moves a value toward its target at a fixed cutoff.

// Above this cutoff the pole would be negative; the smoother then jumps straight to its target.
#define SMOOTHER_MAX_CUTOFF 159154944.0f

static inline void smoother_set_rate(LiteralSmoother *smoother, float rate)
{
    smoother->k = rate * 0.159154937f;
    if (smoother->cutoff > SMOOTHER_MAX_CUTOFF)
        smoother->coeff = 0.0f;
    else
        smoother->coeff = smoother->k * fast_rcp(smoother->k + smoother->cutoff);
}

static inline float smoother_step(LiteralSmoother *smoother)
{
    smoother->state = smoother->target + smoother->coeff * (smoother->state - smoother->target);
    return smoother->state;
}

static inline void smoother_reset(LiteralSmoother *smoother)
{
    smoother->state = smoother->target;
}

// ---- Coupling high-passes
// Coupling capacitor high-passes at the ends of the signal path: two first-order
// bilinear sections in cascade, at the base sample rate.

// Corners of the two sections, in Hz.
#define COUPLING_IN_F1 7.09000015f
#define COUPLING_IN_F2 15.5200005f
#define COUPLING_OUT_F1 3.11999989f
#define COUPLING_OUT_F2 1.59000003f

// Transposed direct form, two sections in cascade.
static inline float coupling_process(const LiteralCouplingCoeffs *c, LiteralCouplingState *s, float x)
{
    float v = c->c0 * x + s->s0;
    float y = c->c3 * v + s->s1;
    s->s0 = c->c1 * x - c->c2 * v;
    s->s1 = c->c4 * v - c->c5 * y;
    return y;
}

// First-order bilinear high-pass prewarped at its corner: gain a = 1 / (1 + tan), pole term
// (tan - 1) / (tan + 1).
static void coupling_section(float f, float sample_rate, float r, float *a, float *p)
{
    float fc = fast_min(f, 0.499000013f * sample_rate);
    float u = ((3.14159274f * fc) * r) * 0.159154937f;
    float t = fast_tan2pi(u) * f;
    float g = fast_rcp(fc + t);
    *a = fc * g;
    *p = (t - fc) * g;
}

static void coupling_design(LiteralCouplingCoeffs *coeffs, float f1, float f2, float sample_rate)
{
    float r = fast_rcp(sample_rate);
    float a, p;
    coupling_section(f1, sample_rate, r, &a, &p);
    coeffs->c0 = a;
    coeffs->c1 = -a;
    coeffs->c2 = p;
    coupling_section(f2, sample_rate, r, &a, &p);
    coeffs->c3 = a;
    coeffs->c4 = -a;
    coeffs->c5 = p;
}

static void coupling_reset(LiteralCouplingState *state)
{
    state->s0 = 0.0f;
    state->s1 = 0.0f;
}

// ---- Resampler
// Integer-factor resampler around a 16th-order inverse-Chebyshev low-pass (100 dB stopband),
// eight second-order sections running at the oversampled rate.

#define RESAMPLER_SECTIONS 8
#define RESAMPLER_MAX_FACTOR 16

// Stopband edge as a multiple of the base Nyquist frequency for factor n.

// Upsamples w into out[0..N-1]; downsamples in[0..N-1] to one sample.

// One section in transposed direct form II.
static inline float resampler_section(const LiteralResamplerCoeffs *c, LiteralResamplerState *s, int k,
                                      float v)
{
    float p = c->b0[k] * v;
    float y = s->z1[k] + p;
    s->z1[k] = (v * c->b1[k] + c->fa1[k] * y) + s->z2[k];
    s->z2[k] = c->fa2[k] * y + p;
    return y;
}

static inline float resampler_cascade(const LiteralResamplerCoeffs *c, LiteralResamplerState *s, float v)
{
    for (int k = 0; k < RESAMPLER_SECTIONS; k++)
        v = resampler_section(c, s, k, v);
    return v;
}

static float resampler_stopband(int32_t n)
{
    float fn = (float)n;
    return fast_rcp(fn + (-0.486470938f)) * (1.24563992f * fn + (-0.83545053f));
}

static void resampler_design(LiteralResamplerCoeffs *coeffs, int32_t factor, float stopband)
{
    coeffs->factor = factor;
    coeffs->sections = RESAMPLER_SECTIONS;
    int32_t n = factor < 0 ? -factor : factor;
    // prewarped stopband edge, x / (4N) in turns
    float y = (((stopband * 0.5f) / (float)n) * 3.14159274f) * 0.159154937f;
    float t = fast_tan2pi(y);
    float W = t * t;
    for (int k = 0; k < RESAMPLER_SECTIONS; k++) {
        // prototype pole angle (2k + 1) pi / 32, in turns
        float theta = ((float)(2 * k) * 0.0981747732f + 0.0981747732f) * 0.159154937f;
        float S = fast_sin2pi(theta);
        float C = fast_cos2pi(theta);
        // put the approximate sine and cosine back on the unit circle
        float q = S * S + C * C;
        float n_inv = q < FAST_FLT_MIN ? INFINITY : 1.0f / fast_sqrt(q);
        float s = S * n_inv;
        float c = n_inv * C;
        float U = 1.0f / s;
        // Chebyshev pole sigma +- i omega (cosh and sinh of the 100 dB ripple parameter),
        // zero pair at +- i s
        float omega = s * 1.30544603f;
        float sigma = c * (-0.83925736f);
        float V = 1.0f / (((sigma - t) * (sigma - t) + omega * omega) * (U * U));
        float G = (U * U) * V;
        coeffs->b0[k] = V + W * G;
        coeffs->b1[k] = (W * G - V) + (W * G - V);
        coeffs->fa1[k] = ((sigma * sigma + omega * omega) - W) * (G + G);
        coeffs->fa2[k] = ((t + sigma) * (t + sigma) + omega * omega) * (-G);
    }
}

static void resampler_reset(LiteralResamplerState *state)
{
    for (int k = 0; k < RESAMPLER_SECTIONS; k++) {
        state->z1[k] = 0.0f;
        state->z2[k] = 0.0f;
    }
    state->phase = 0;
}

// Zero-stuffing: the first sample carries the input times N to keep unity passband gain.
static void resampler_upsample(const LiteralResamplerCoeffs *coeffs, LiteralResamplerState *state, float w,
                               float *out)
{
    int32_t n = coeffs->factor;
    out[0] = resampler_cascade(coeffs, state, w * (float)n);
    for (int32_t k = 1; k < n; k++)
        out[k] = resampler_cascade(coeffs, state, 0.0f);
}

static float resampler_downsample(const LiteralResamplerCoeffs *coeffs, LiteralResamplerState *state,
                                  const float *in)
{
    int32_t n = -coeffs->factor;
    float out = 0.0f;
    for (int32_t k = 0; k < n; k++) {
        float y = resampler_cascade(coeffs, state, in[k]);
        if (state->phase == 0) {
            out = y;
            state->phase = n;
        }
        state->phase -= 1;
    }
    return out;
}

// ---- Clipping stage
// Diode-clipping op-amp gain stage: bilinear model of the feedback network, solved per
// sample with the Wright omega function; op-amp output limited to asymmetric rails.

#define CLIP_RAIL_HI 3.92000008f
#define CLIP_RAIL_LO -3.11999989f
#define CLIP_VT_INV 21.9529324f       // 1 / (thermal voltage x ideality) of the diodes
#define CLIP_G_SERIES 0.000212765954f // 1 / 4700 ohms, the resistor in series with c1
#define CLIP_IS_RS 5.53213901e-08f    // diode saturation current x resistance, scaled

// Moves drive, r1 and r2 toward their targets and recomputes rd, c1, c2 and k_bl; nothing
// to do once all three sit on their targets.
static void clip_glide(LiteralClipStage *s, bool force);

static inline void clip_update_slow(LiteralClipStage *s, bool force)
{
    if (!force && s->drive == s->drive_target && s->r1 == s->r1_target && s->r2 == s->r2_target)
        return;
    clip_glide(s, force);
}

static inline void clip_update_fast(LiteralClipStage *s)
{
    // a capacitance that changes between samples acts as an extra conductance
    float dc1 = (s->c1 - s->c1_prev) * s->fs_os;
    float dc2 = (s->c2 - s->c2_prev) * s->fs_os;
    s->c1_prev = s->c1;
    s->c2_prev = s->c2;

    s->a1 = s->k_bl * s->c1 + dc1;
    float a2 = s->c2 * s->k_bl + dc2;
    float h = fast_rcp(CLIP_G_SERIES + s->a1);
    s->a1h = s->a1 * h;
    s->nc1h = (-s->c1) * h;
    float m = fast_rcp(s->rd * a2 + 1.0f);
    s->o = (-m) * s->rd;
    s->gx = (((s->a1h * s->a1) - s->a1) - a2) * s->o + m;

    float y1 = -CLIP_IS_RS * s->o;
    s->e1 = (float)((double)fast_rcp(s->o) * -0.045552);
    s->x1 = fast_log2(y1) * 0.693147182f + y1;
    s->w1 = fast_omega(s->x1);

    float q2 = fast_rcp((CLIP_G_SERIES * s->a1h + a2) * s->rd + 1.0f);
    s->rq = s->rd * q2;
    s->ga = -CLIP_G_SERIES * s->rq;
    s->gb = (-s->c2) * s->rq;
    s->b = a2 * s->rq + q2;
    s->b_hi = s->b * CLIP_RAIL_HI;
    s->b_lo = s->b * CLIP_RAIL_LO;

    float y2 = CLIP_IS_RS * s->rq;
    s->e2 = fast_rcp(s->rq) * 0.0455520004f;
    s->x2 = fast_log2(y2) * 0.693147182f + y2;
    s->w2 = fast_omega(s->x2);
}

static inline float clip_process(const LiteralClipStage *s, LiteralClipState *st, float x)
{
    float H1 = st->cap1 * s->k_bl + st->hist1;
    float H2 = st->cap2 * s->k_bl + st->hist2;
    float mm = s->nc1h * H2;
    // linear part of the solution at the op-amp output, then the diode current on top
    float l = s->gx * x + ((s->a1 * mm + H2 * s->c1) - s->c2 * H1) * s->o;
    float dv = l - x;
    float sg = fast_sign(dv);
    float w = fast_omega((dv * CLIP_VT_INV) * sg + s->x1);
    float v = s->o * ((s->e1 * sg) * (w - s->w1)) + l;

    float p, y;
    if (v > CLIP_RAIL_HI) {
        float uu = s->ga * mm + s->gb * H1;
        float d2 = (-CLIP_RAIL_HI + uu) - s->b_hi;
        float sg2 = fast_sign(d2);
        float w2 = fast_omega((d2 * (-CLIP_VT_INV)) * sg2 + s->x2);
        p = ((w2 - s->w2) * (s->e2 * sg2)) * s->rq + uu + s->b_hi;
        y = CLIP_RAIL_HI;
    } else if (v < CLIP_RAIL_LO) {
        float uu = s->ga * mm + s->gb * H1;
        float d2 = (-CLIP_RAIL_LO + uu) - s->b_lo;
        float sg2 = fast_sign(d2);
        float w2 = fast_omega((d2 * (-CLIP_VT_INV)) * sg2 + s->x2);
        p = ((w2 - s->w2) * (s->e2 * sg2)) * s->rq + uu + s->b_lo;
        y = CLIP_RAIL_LO;
    } else {
        p = x;
        y = v;
    }

    float new1 = y - p;
    float new2 = p - (s->a1h * p + mm);
    st->hist1 = s->k_bl * new1 - H1;
    st->hist2 = s->k_bl * new2 - H2;
    st->cap1 = new1;
    st->cap2 = new2;
    return y;
}

#define CLIP_SMOOTH_CUTOFF 31.8309746f // 5 ms
#define CLIP_STICKY 0.001f

// Exponential pot law, clamped to the pot's travel; not-a-number clamps to 0.
static float clip_drive_target(float drive)
{
    float d = fast_pow2(drive * 0.0331855714f + (-3.16617894f)) - 0.032142859f;
    return fast_min(fast_max(d, 0.0f), 1.0f);
}

// 10^(0.6 (1 - heat / 50)): heat 50 leaves the network at its nominal values.
static float clip_heat_scale(float heat)
{
    return fast_pow2(-0.0398631357f * heat + 1.99315691f);
}

static float clip_heat_gain_target(float heat)
{
    return (4.771561e-05f * heat + (-0.0102612609f)) * heat + 1.39377403f;
}

static void clip_init(LiteralClipStage *stage)
{
    stage->cutoff = CLIP_SMOOTH_CUTOFF;
    stage->sticky_thresh = CLIP_STICKY;
    stage->drive_target = 0.0f;
    stage->r1_target = 720.484131f;
    stage->r2_target = 4584.87988f;
}

static void clip_set_heat(LiteralClipStage *stage, float heat)
{
    float s = clip_heat_scale(heat);
    stage->r1_target = s * 720.484131f;
    stage->r2_target = s * 5663.67529f;
}

static void clip_set_rate(LiteralClipStage *stage, float fs_os)
{
    stage->k_s = fs_os * 0.159154937f;
    stage->coeff = fast_rcp(stage->cutoff + stage->k_s) * stage->k_s;
    stage->st2 = stage->sticky_thresh * stage->sticky_thresh;
    stage->fs_os = fs_os;
    stage->inv_fs_os = 1.0f / fs_os;
    stage->fs_os_max = 0.499000013f * fs_os;
}

// One smoothing step that stops exactly on the target once within the threshold.
static float clip_glide_value(float value, float target, float coeff, float threshold2)
{
    float v = (value - target) * coeff + target;
    return (v - target) * (v - target) > threshold2 ? v : target;
}

static void clip_glide(LiteralClipStage *s, bool force)
{
    if (force || s->drive != s->drive_target) {
        s->drive = clip_glide_value(s->drive, s->drive_target, s->coeff, s->st2);
        s->rd = s->drive * 500000.0f + 51000.0f; // 51 kOhm plus the 500 kOhm drive pot
    }
    if (force || s->r1 != s->r1_target) {
        s->r1 = clip_glide_value(s->r1, s->r1_target, s->coeff, (s->r1_target * s->st2) * s->r1_target);
        s->c1 = fast_rcp(s->r1) * 3.38627542e-05f;
    }
    if (force || s->r2 != s->r2_target) {
        s->r2 = clip_glide_value(s->r2, s->r2_target, s->coeff, (s->r2_target * s->st2) * s->r2_target);
        s->c2 = fast_rcp(s->r2) * 2.88847446e-07f;
    }

    // natural frequency of the feedback network, 1 / (2 pi sqrt(4700 rd c1 c2))
    float q = fast_rcp((s->c1 * s->rd) * s->c2);
    float f0 = q < FAST_FLT_MIN ? 0.0f : fast_sqrt(q) * 0.00232151337f;
    float t = fast_min(f0, s->fs_os_max) * 3.14159274f;
    float u = (s->inv_fs_os * t) * 0.159154937f;
    float T = fast_tan2pi(u);
    s->k_bl = (t + t) * fast_rcp(T);
}

static void clip_reset(LiteralClipStage *stage, LiteralClipState *state)
{
    stage->drive = stage->drive_target;
    stage->r1 = stage->r1_target;
    stage->r2 = stage->r2_target;
    clip_update_slow(stage, true);
    stage->c1_prev = stage->c1;
    stage->c2_prev = stage->c2;
    clip_update_fast(stage);
    state->cap1 = 0.0f;
    state->cap2 = 0.0f;
    state->hist1 = 0.0f;
    state->hist2 = 0.0f;
}

// ---- Tone stage
// Tone network around a 20 kOhm pot and a 0.22 uF capacitor: a two-state trapezoidal filter
// prewarped at a tone-dependent frequency, at the oversampled rate.

#define TONE_TAPER_SIZE 22

#define TONE_CAP 2.20000004e-07f // farads

// Moves pot and cap_scale toward their targets and recomputes the slow coefficients; nothing
// to do once both sit on their targets.
static void tone_glide(LiteralToneStage *s, bool force);

static inline void tone_update_slow(LiteralToneStage *s, bool force)
{
    if (!force && s->pot == s->pot_target && s->cap_scale == s->cap_scale_target)
        return;
    tone_glide(s, force);
}

static inline void tone_update_fast(LiteralToneStage *s)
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

static inline float tone_process(const LiteralToneStage *s, LiteralToneState *st, float c)
{
    float H0 = s->k_t * st->m0 + st->t0;
    float H1 = st->m1 * s->k_t + st->t1;
    float J = s->kr_a * (s->kq_c * H1) + H1 * s->kr_c;
    float K = s->kq_a * J + s->kq_c * H1;
    float M = s->ks_in * c + (s->ks_c * H0 + K * s->ks_b);
    float Nn = s->kr_sum * M + J;
    float P = (s->kq_sum * M + s->kq_a * Nn) + s->kq_c * H1;
    float y = s->out_b * M + P * s->out_a;
    st->m0 = M;
    st->m1 = P - Nn;
    st->t0 = s->k_t * M - H0;
    st->t1 = s->k_t * (P - Nn) - H1;
    return y;
}

#define TONE_SMOOTH_CUTOFF 31.8309746f // 5 ms
#define TONE_STICKY 0.001f
#define TONE_POT_OHMS 20000.0f

static const float TONE_TAPER[TONE_TAPER_SIZE] = {
    0.0f,         0.0742930993f, 0.116186999f, 0.142770007f, 0.180259004f, 0.239613995f,
    0.369825006f, 0.595395029f,  0.757983029f, 0.844385982f, 0.893213987f, 0.91928798f,
    0.94441098f,  0.953083992f,  0.957435012f, 0.962373018f, 0.967974007f, 0.974328995f,
    0.981539011f, 0.989718974f,  1.0f,         1.0f,
};

// Interpolated taper, kept off the pot's ends. Values outside 0..100 are held to the table
// rather than read past it.
static float tone_pot_target(float tone)
{
    float y = tone * 0.199999988f; // just under 1/5 so that 100 stays in the last interval
    int32_t i = fast_to_int(y);
    if (i < 0)
        i = 0;
    if (i > TONE_TAPER_SIZE - 2)
        i = TONE_TAPER_SIZE - 2;
    float f = y - (float)i;
    float v = TONE_TAPER[i] + (TONE_TAPER[i + 1] - TONE_TAPER[i]) * f;
    return fast_min(fast_max(v, 0.001f), 0.999f);
}

static void tone_init(LiteralToneStage *stage)
{
    stage->cutoff = TONE_SMOOTH_CUTOFF;
    stage->sticky_thresh = TONE_STICKY;
    stage->pot_target = 0.5f;
    stage->cap_scale_target = 1.0f;
}

static void tone_set_rate(LiteralToneStage *stage, float fs_os)
{
    stage->k_s = fs_os * 0.159154937f;
    stage->coeff = fast_rcp(stage->cutoff + stage->k_s) * stage->k_s;
    stage->st2 = stage->sticky_thresh * stage->sticky_thresh;
    stage->fs_os = fs_os;
    stage->inv_fs_os = 1.0f / fs_os;
    stage->fs_os_max = 0.499000013f * fs_os;
}

// Prewarp frequency of the network for a pot position (377 Hz at 0 to about 5 kHz near 1),
// scaled by the nominal capacitance.
static float tone_prewarp(float pot)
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

static void tone_glide_pot(LiteralToneStage *s)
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
    s->f_pw = tone_prewarp(s->pot);
}

static void tone_glide_cap(LiteralToneStage *s)
{
    float t = s->cap_scale_target;
    float p = (s->cap_scale - t) * s->coeff + t;
    s->cap_scale = (p - t) * (p - t) > (t * s->st2) * t ? p : t;
    s->ct = fast_rcp(s->cap_scale) * TONE_CAP;
}

static void tone_glide(LiteralToneStage *s, bool force)
{
    if (force || s->pot != s->pot_target)
        tone_glide_pot(s);
    if (force || s->cap_scale != s->cap_scale_target)
        tone_glide_cap(s);

    float fp = fast_rcp(s->ct) * s->f_pw;
    float t = fast_min(fp, s->fs_os_max) * 3.14159274f;
    float u = (s->inv_fs_os * t) * 0.159154937f;
    float T = fast_tan2pi(u);
    s->k_t = (t + t) * fast_rcp(T);
}

static void tone_reset(LiteralToneStage *stage, LiteralToneState *state)
{
    stage->pot = stage->pot_target;
    stage->cap_scale = stage->cap_scale_target;
    tone_update_slow(stage, true);
    stage->ct_prev = stage->ct;
    tone_update_fast(stage);
    state->m0 = 0.0f;
    state->m1 = 0.0f;
    state->t0 = 0.0f;
    state->t1 = 0.0f;
}

// ---- Engine frame

#define ENGINE_INPUT_GAIN 4.0f
#define ENGINE_OUTPUT_CUTOFF 3.18309712f // 50 ms
#define ENGINE_MIN_OS_RATE 176400.0f

// Level compensation for the mix: 3.55055332 e^(-2.70342803 m) + 0.762199819.
static float engine_mix_gain(float m)
{
    float p = (m * (-2.70342803f)) * 1.44269502f;
    if (p < -126.0f)
        return 0.762199819f;
    return fast_pow2(p) * 3.55055332f + 0.762199819f;
}

static void engine_init_smoother(LiteralSmoother *smoother)
{
    smoother->cutoff = ENGINE_OUTPUT_CUTOFF;
    smoother->target = 1.0f;
}

void literal_engine_init(LiteralEngine *engine)
{
    memset(engine, 0, sizeof *engine);
    clip_init(&engine->clip);
    tone_init(&engine->tone);
    engine_init_smoother(&engine->heat_gain);
    engine_init_smoother(&engine->mix_smoother);
    engine_init_smoother(&engine->volume_smoother);
    engine_init_smoother(&engine->bypass_smoother);
}

// Hosts only ever pass positive rates; anything else would fill every coefficient with
// infinities, so it is ignored and the engine keeps its previous rate.
void literal_engine_set_sample_rate(LiteralEngine *engine, float sample_rate)
{
    if (!(sample_rate > 0.0f))
        return;
    engine->sample_rate = sample_rate;
    coupling_design(&engine->in_coupling, COUPLING_IN_F1, COUPLING_IN_F2, sample_rate);

    float n = fast_min(fast_ceil(ENGINE_MIN_OS_RATE / sample_rate), (float)RESAMPLER_MAX_FACTOR);
    engine->os_factor = (int32_t)n;
    if (engine->os_factor >= 2) {
        float stopband = resampler_stopband(engine->os_factor);
        resampler_design(&engine->upsampler, engine->os_factor, stopband);
        resampler_design(&engine->downsampler, -engine->os_factor, stopband);
    }

    float fs_os = (float)engine->os_factor * sample_rate;
    clip_set_rate(&engine->clip, fs_os);
    smoother_set_rate(&engine->heat_gain, fs_os);
    tone_set_rate(&engine->tone, fs_os);

    coupling_design(&engine->out_coupling, COUPLING_OUT_F1, COUPLING_OUT_F2, sample_rate);
    smoother_set_rate(&engine->mix_smoother, sample_rate);
    smoother_set_rate(&engine->volume_smoother, sample_rate);
    smoother_set_rate(&engine->bypass_smoother, sample_rate);
}

void literal_engine_reset(LiteralEngine *engine)
{
    coupling_reset(&engine->in_coupling_state);
    if (engine->os_factor >= 2) {
        resampler_reset(&engine->upsampler_state);
        resampler_reset(&engine->downsampler_state);
    }
    clip_reset(&engine->clip, &engine->clip_state);
    smoother_reset(&engine->heat_gain);
    tone_reset(&engine->tone, &engine->tone_state);
    coupling_reset(&engine->out_coupling_state);
    smoother_reset(&engine->mix_smoother);
    smoother_reset(&engine->volume_smoother);
    smoother_reset(&engine->bypass_smoother);
}

// Close to (49^(mix/100) - 1) / 48: a law with a slow start.
static float engine_mix_target(float mix)
{
    return fast_pow2(0.0561470985f * mix - 5.58496237f) - 0.020833334f;
}

// Audio taper 0.25 x 10^(-1.2 c), with a steeper segment below volume 10.
static float engine_volume_target(float volume)
{
    float a = volume * 0.00999999978f;
    if (a < 0.001f)
        return 0.0f;
    float c = a < 0.1f ? fast_rcp(a) * 0.00999999978f + 0.800000012f : 1.0f - a;
    float e = (c * (-1.20000005f)) * 3.32192802f;
    if (e < -126.0f)
        return 0.0f;
    return fast_pow2(e) * 0.25f;
}

// Weight of the processed signal: 0 means bypassed (a value that is not a number is not).
static float engine_bypass_target(float bypass)
{
    return bypass >= 0.5f ? 0.0f : 1.0f;
}

void literal_engine_set_parameter(LiteralEngine *engine, size_t index, float value)
{
    if (index >= LITERAL_PARAMS)
        return;
    engine->param_values[index] = value;
    switch (index) {
    case 0: // drive
        engine->clip.drive_target = clip_drive_target(value);
        break;
    case 1: // tone
        engine->tone.pot_target = tone_pot_target(value);
        break;
    case 2: // heat
        clip_set_heat(&engine->clip, value);
        engine->heat_gain.target = clip_heat_gain_target(value);
        break;
    case 3: // mix
        engine->mix_smoother.target = engine_mix_target(value);
        break;
    case 4: // volume
        engine->volume_smoother.target = engine_volume_target(value);
        break;
    case 5: // bypass
        engine->bypass_smoother.target = engine_bypass_target(value);
        break;
    }
}

// The oversampled part of the signal path: clipping stage, level compensation, tone stage.
static inline float engine_wet(LiteralEngine *engine, float t)
{
    clip_update_slow(&engine->clip, false);
    clip_update_fast(&engine->clip);
    float c = clip_process(&engine->clip, &engine->clip_state, t);
    c = c * smoother_step(&engine->heat_gain);
    tone_update_slow(&engine->tone, false);
    tone_update_fast(&engine->tone);
    return tone_process(&engine->tone, &engine->tone_state, c);
}

static float engine_oversampled(LiteralEngine *engine, float w)
{
    int32_t n = engine->os_factor;
    if (n < 2)
        return engine_wet(engine, w);
    resampler_upsample(&engine->upsampler, &engine->upsampler_state, w, engine->os_buffer);
    for (int32_t k = 0; k < n; k++)
        engine->os_buffer[k] = engine_wet(engine, engine->os_buffer[k]);
    return resampler_downsample(&engine->downsampler, &engine->downsampler_state, engine->os_buffer);
}

void literal_engine_process(LiteralEngine *engine, const float *const *input, float *const *output,
                            size_t frames)
{
    const float *in = input[0];
    float *out = output[0];
    for (size_t i = 0; i < frames; i++) {
        float u = ENGINE_INPUT_GAIN * in[i];
        float w = coupling_process(&engine->in_coupling, &engine->in_coupling_state, u);
        float s = engine_oversampled(engine, w);
        float o = coupling_process(&engine->out_coupling, &engine->out_coupling_state, s);

        float m = smoother_step(&engine->mix_smoother);
        float z = u + m * (o - u);
        float g = engine_mix_gain(m);
        float vol = smoother_step(&engine->volume_smoother);
        float b = smoother_step(&engine->bypass_smoother);
        // the bypass cross-fades against the raw input, read again from the buffer
        float x = in[i];
        out[i] = x + b * (vol * (z * g) - x);
    }
}
