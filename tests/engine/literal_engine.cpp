// Every per-sample sequence below is written out rather than taken from engine/, even where the
// product still has a scalar form of it (clip.h, tone.h, coupling.h, smoother.h): the product's
// per-sample loop calls some of those directly, and a rounding changed there must show up as a
// mismatch instead of changing both sides at once. Only the fast approximations (fast_math.h)
// and the circuit's constants are the product's; their own tests pin them. Each operation is
// one IEEE single-precision operation in the order written (products left to right, no FMA).
#include "literal_engine.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "engine/silence.h"

// The sign by its definition, a table on (sign bit, non-zero): the product computes it with
// bit operations inside the clipping stage's recursion, and that rewrite is checked here.
static inline float literal_sign(float x)
{
    static const float table[4] = {0.0f, 1.0f, 0.0f, -1.0f};
    return table[((fast_bits(x) >> 31) << 1) | (uint32_t)(x != 0.0f)];
}

// ---- One-pole smoother

static inline float literal_smoother_step(Smoother *s)
{
    s->state = s->target + s->coeff * (s->state - s->target);
    return s->state;
}

// ---- Coupling high-passes: two first-order sections in cascade, transposed direct form

static inline float literal_coupling(const CouplingCoeffs *c, CouplingState *s, float x)
{
    float v = c->c0 * x + s->s0;
    float y = c->c3 * v + s->s1;
    s->s0 = c->c1 * x - c->c2 * v;
    s->s1 = c->c4 * v - c->c5 * y;
    return y;
}

// ---- Resampler: eight second-order sections, each in transposed direct form II

static inline float literal_section(const ResamplerCoeffs *c, ResamplerState *s, int k, float v)
{
    float p = c->b0[k] * v;
    float y = s->z1[k] + p;
    s->z1[k] = (v * c->b1[k] + c->fa1[k] * y) + s->z2[k];
    s->z2[k] = c->fa2[k] * y + p;
    return y;
}

static inline float literal_cascade(const ResamplerCoeffs *c, ResamplerState *s, float v)
{
    for (int k = 0; k < RESAMPLER_SECTIONS; ++k)
        v = literal_section(c, s, k, v);
    return v;
}

// Zero-stuffing: the first sample carries the input times N to keep unity passband gain.
static inline void literal_upsample(const ResamplerCoeffs *c, ResamplerState *s, float w,
                                    float *out)
{
    int32_t n = c->factor;
    out[0] = literal_cascade(c, s, w * (float)n);
    for (int32_t k = 1; k < n; ++k)
        out[k] = literal_cascade(c, s, 0.0f);
}

static inline float literal_downsample(const ResamplerCoeffs *c, ResamplerState *s, const float *in)
{
    int32_t n = -c->factor;
    float out = 0.0f;
    for (int32_t k = 0; k < n; ++k) {
        float y = literal_cascade(c, s, in[k]);
        if (s->phase == 0) {
            out = y;
            s->phase = n;
        }
        s->phase -= 1;
    }
    return out;
}

// ---- Clipping stage

// One smoothing step that stops exactly on the target once within the threshold.
static inline float literal_glide(float value, float target, float coeff, float threshold2)
{
    float v = (value - target) * coeff + target;
    return (v - target) * (v - target) > threshold2 ? v : target;
}

// The bilinear constant prewarped at the frequency f, clamped just below Nyquist, as both
// stages' slow updates compute it.
static inline float literal_prewarp(float f, float fs_os_max, float inv_fs_os)
{
    float t = fast_min(f, fs_os_max) * 3.14159274f;
    float u = (inv_fs_os * t) * 0.159154937f;
    float T = fast_tan2pi(u);
    return (t + t) * fast_rcp(T);
}

// Moves drive, r1 and r2 toward their targets and recomputes rd, c1, c2 and k_bl; nothing to
// do once all three sit on their targets. The forced form belongs to reset, which is the
// product's.
static inline void literal_clip_update_slow(ClipStage *s)
{
    if (s->drive == s->drive_target && s->r1 == s->r1_target && s->r2 == s->r2_target)
        return;
    if (s->drive != s->drive_target) {
        s->drive = literal_glide(s->drive, s->drive_target, s->coeff, s->st2);
        s->rd = s->drive * 500000.0f + 51000.0f; // 51 kOhm plus the 500 kOhm drive pot
    }
    if (s->r1 != s->r1_target) {
        s->r1 =
            literal_glide(s->r1, s->r1_target, s->coeff, (s->r1_target * s->st2) * s->r1_target);
        s->c1 = fast_rcp(s->r1) * 3.38627542e-05f;
    }
    if (s->r2 != s->r2_target) {
        s->r2 =
            literal_glide(s->r2, s->r2_target, s->coeff, (s->r2_target * s->st2) * s->r2_target);
        s->c2 = fast_rcp(s->r2) * 2.88847446e-07f;
    }

    // natural frequency of the feedback network, 1 / (2 pi sqrt(4700 rd c1 c2))
    float q = fast_rcp((s->c1 * s->rd) * s->c2);
    float f0 = q < FAST_FLT_MIN ? 0.0f : fast_sqrt(q) * 0.00232151337f;
    s->k_bl = literal_prewarp(f0, s->fs_os_max, s->inv_fs_os);
}

static inline void literal_clip_update_fast(ClipStage *s)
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

// The op-amp output pinned to a rail: p then follows from a second omega solution, the same
// on either rail but for the rail's value.
static inline float literal_clip_on_rail(const ClipStage *s, float mm, float H1, float rail,
                                         float b_rail)
{
    float uu = s->ga * mm + s->gb * H1;
    float d2 = (-rail + uu) - b_rail;
    float sg2 = literal_sign(d2);
    float w2 = fast_omega((d2 * (-CLIP_VT_INV)) * sg2 + s->x2);
    return ((w2 - s->w2) * (s->e2 * sg2)) * s->rq + uu + b_rail;
}

static inline float literal_clip_process(const ClipStage *s, ClipState *st, float x)
{
    float H1 = st->cap1 * s->k_bl + st->hist1;
    float H2 = st->cap2 * s->k_bl + st->hist2;
    float mm = s->nc1h * H2;
    // linear part of the solution at the op-amp output, then the diode current on top
    float l = s->gx * x + ((s->a1 * mm + H2 * s->c1) - s->c2 * H1) * s->o;
    float dv = l - x;
    float sg = literal_sign(dv);
    float w = fast_omega((dv * CLIP_VT_INV) * sg + s->x1);
    float v = s->o * ((s->e1 * sg) * (w - s->w1)) + l;

    float p, y;
    if (v > CLIP_RAIL_HI) {
        y = CLIP_RAIL_HI;
        p = literal_clip_on_rail(s, mm, H1, CLIP_RAIL_HI, s->b_hi);
    } else if (v < CLIP_RAIL_LO) {
        y = CLIP_RAIL_LO;
        p = literal_clip_on_rail(s, mm, H1, CLIP_RAIL_LO, s->b_lo);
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

// ---- Tone stage

// Moves pot and cap_scale toward their targets and recomputes the slow coefficients; nothing
// to do once both sit on their targets.
static inline void literal_tone_update_slow(ToneStage *s)
{
    if (s->pot == s->pot_target && s->cap_scale == s->cap_scale_target)
        return;
    if (s->pot != s->pot_target) {
        s->pot = literal_glide(s->pot, s->pot_target, s->coeff, s->st2);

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

        // prewarp frequency of the network, 377 Hz at 0 to about 5 kHz near 1, times the
        // nominal capacitance
        float f;
        if (s->pot <= 0.75f)
            f = ((2204.80005f * s->pot + (-3200.0f)) * s->pot + 2019.80005f) * s->pot + 377.0f;
        else if (s->pot <= 0.899999976f)
            f = ((54666.668f * s->pot + (-124600.0f)) * s->pot + 95873.3359f) * s->pot +
                (-23858.0f);
        else
            f = fast_pow2(61.5378723f * s->pot + (-49.5959969f)) + 1298.74292f;
        s->f_pw = f * TONE_CAP;
    }
    if (s->cap_scale != s->cap_scale_target) {
        float t = s->cap_scale_target;
        s->cap_scale = literal_glide(s->cap_scale, t, s->coeff, (t * s->st2) * t);
        s->ct = fast_rcp(s->cap_scale) * TONE_CAP;
    }

    float fp = fast_rcp(s->ct) * s->f_pw;
    s->k_t = literal_prewarp(fp, s->fs_os_max, s->inv_fs_os);
}

static inline void literal_tone_update_fast(ToneStage *s)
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

static inline float literal_tone_process(const ToneStage *s, ToneState *st, float c)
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

// ---- Engine frame

// The oversampled part of the signal path: clipping stage, level compensation, tone stage.
static inline float literal_wet(Engine *e, float t)
{
    literal_clip_update_slow(&e->clip);
    literal_clip_update_fast(&e->clip);
    float c = literal_clip_process(&e->clip, &e->clip_state, t);
    c = c * literal_smoother_step(&e->heat_gain);
    literal_tone_update_slow(&e->tone);
    literal_tone_update_fast(&e->tone);
    return literal_tone_process(&e->tone, &e->tone_state, c);
}

static inline float literal_oversampled(Engine *e, float w)
{
    int32_t n = e->os_factor;
    if (n < 2)
        return literal_wet(e, w);
    literal_upsample(&e->upsampler, &e->upsampler_state, w, e->os_buffer);
    for (int32_t k = 0; k < n; ++k)
        e->os_buffer[k] = literal_wet(e, e->os_buffer[k]);
    return literal_downsample(&e->downsampler, &e->downsampler_state, e->os_buffer);
}

// Level compensation for the mix: 3.55055332 e^(-2.70342803 m) + 0.762199819.
static inline float literal_mix_gain(float m)
{
    float p = (m * (-2.70342803f)) * 1.44269502f;
    if (p < -126.0f)
        return 0.762199819f;
    return fast_pow2(p) * 3.55055332f + 0.762199819f;
}

// ---- Silence gate: once per block, before it runs, when every input sample is zero

static bool literal_below_floor(const float *x, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (!(fabsf(x[i]) < ENGINE_SILENCE_FLOOR))
            return false;
    }
    return true;
}

// A step would leave the smoother exactly as it is.
static bool literal_smoother_at_rest(const Smoother *s)
{
    Smoother next = *s;
    literal_smoother_step(&next);
    return next.state == s->state && memcmp(&next.state, &s->state, sizeof(float)) == 0;
}

static bool literal_section_below_floor(const Engine *e)
{
    const float states[10] = {e->in_coupling_state.s0, e->in_coupling_state.s1, e->clip_state.cap1,
                              e->clip_state.cap2,      e->clip_state.hist1,     e->clip_state.hist2,
                              e->tone_state.m0,        e->tone_state.m1,        e->tone_state.t0,
                              e->tone_state.t1};
    bool below = literal_below_floor(states, 10);
    if (e->os_factor >= 2) {
        below = below && literal_below_floor(e->upsampler_state.z1, RESAMPLER_SECTIONS) &&
                literal_below_floor(e->upsampler_state.z2, RESAMPLER_SECTIONS) &&
                literal_below_floor(e->downsampler_state.z1, RESAMPLER_SECTIONS) &&
                literal_below_floor(e->downsampler_state.z2, RESAMPLER_SECTIONS);
    }
    return below;
}

static void literal_section_clear(Engine *e)
{
    e->in_coupling_state.s0 = e->in_coupling_state.s1 = 0.0f;
    e->clip_state.cap1 = e->clip_state.cap2 = e->clip_state.hist1 = e->clip_state.hist2 = 0.0f;
    e->tone_state.m0 = e->tone_state.m1 = e->tone_state.t0 = e->tone_state.t1 = 0.0f;
    for (int k = 0; k < RESAMPLER_SECTIONS; ++k) {
        e->upsampler_state.z1[k] = e->upsampler_state.z2[k] = 0.0f;
        e->downsampler_state.z1[k] = e->downsampler_state.z2[k] = 0.0f;
    }
}

static void literal_gate(Engine *e, const float *in, size_t frames)
{
    for (size_t i = 0; i < frames; ++i) {
        if (in[i] != 0.0f)
            return;
    }
    const float out_states[2] = {e->out_coupling_state.s0, e->out_coupling_state.s1};
    bool section_at_rest =
        e->clip.drive == e->clip.drive_target && e->clip.r1 == e->clip.r1_target &&
        e->clip.r2 == e->clip.r2_target && e->tone.pot == e->tone.pot_target &&
        e->tone.cap_scale == e->tone.cap_scale_target && literal_smoother_at_rest(&e->heat_gain);
    // the output coupling below the floor too, or ringing loud enough to drown what is left
    bool output_lets = literal_below_floor(out_states, 2) ||
                       fabsf(e->out_coupling_state.s1) >= ENGINE_SILENCE_RING;
    if (!section_at_rest || !literal_section_below_floor(e) || !output_lets)
        return;
    literal_section_clear(e);
    if (literal_smoother_at_rest(&e->mix_smoother) &&
        literal_smoother_at_rest(&e->volume_smoother) &&
        literal_smoother_at_rest(&e->bypass_smoother) && literal_below_floor(out_states, 2))
        e->out_coupling_state.s0 = e->out_coupling_state.s1 = 0.0f;
}

// ---- The whole path

void literal_engine_process(LiteralEngine *literal, const float *const *input, float *const *output,
                            size_t frames)
{
    Engine *e = &literal->engine;
    const float *in = input[0];
    float *out = output[0];
    if (literal->gate && frames > 0)
        literal_gate(e, in, frames);
    for (size_t i = 0; i < frames; ++i) {
        float u = 4.0f * in[i]; // the fixed input gain
        float w = literal_coupling(&e->in_coupling, &e->in_coupling_state, u);
        float s = literal_oversampled(e, w);
        float o = literal_coupling(&e->out_coupling, &e->out_coupling_state, s);

        float m = literal_smoother_step(&e->mix_smoother);
        float z = u + m * (o - u);
        float g = literal_mix_gain(m);
        float vol = literal_smoother_step(&e->volume_smoother);
        float b = literal_smoother_step(&e->bypass_smoother);
        // the bypass cross-fades against the raw input, read again from the buffer
        float x = in[i];
        out[i] = x + b * (vol * (z * g) - x);
    }
}
