#include "engine/silence.h"

// Every value +0 or -0. Zeros of either sign behave alike here: a zero's sign only ever reaches
// other zeros, never the size of a value that is not zero, nor the output (which is +0).
static bool floats_zero(const float *x, size_t n)
{
    uint32_t any = 0;
    for (size_t i = 0; i < n; ++i)
        any |= fast_bits(x[i]) << 1;
    return any == 0;
}

// Input blocks are scanned in pieces so that a loud block is turned away at its first piece.
static bool input_zero(const float *in, size_t n)
{
    const size_t piece = 64;
    for (size_t i = 0; i < n; i += piece) {
        if (!floats_zero(in + i, n - i < piece ? n - i : piece))
            return false;
    }
    return true;
}

// A step leaves the smoother as it is: state - target is +0 and target + +0 is target (no
// target is ever -0). A value that is not a number never counts as settled.
static bool smoother_settled(const Smoother *s)
{
    return s->state == s->target && fast_bits(s->state) == fast_bits(s->target);
}

static bool zero4(float a, float b, float c, float d)
{
    const float v[4] = {a, b, c, d};
    return floats_zero(v, 4);
}

static bool resampler_zero(const ResamplerState *s)
{
    return floats_zero(s->z1, RESAMPLER_SECTIONS) && floats_zero(s->z2, RESAMPLER_SECTIONS);
}

// The oversampled section (with the input coupling before it) holds no signal and no stage
// would change its coefficients: zeros in give zeros out and leave it as it is.
static bool oversampled_section_quiet(const Engine *e)
{
    const ClipState *c = &e->clip_state;
    const ToneState *t = &e->tone_state;
    if (!zero4(e->in_coupling_state.s0, e->in_coupling_state.s1, 0.0f, 0.0f) ||
        !zero4(c->cap1, c->cap2, c->hist1, c->hist2) || !zero4(t->m0, t->m1, t->t0, t->t1))
        return false;
    if (e->os_factor >= 2 &&
        (!resampler_zero(&e->upsampler_state) || !resampler_zero(&e->downsampler_state)))
        return false;
    return clip_settled(&e->clip) && tone_settled(&e->tone) && smoother_settled(&e->heat_gain);
}

static bool output_section_quiet(const Engine *e)
{
    return zero4(e->out_coupling_state.s0, e->out_coupling_state.s1, 0.0f, 0.0f) &&
           smoother_settled(&e->mix_smoother) && smoother_settled(&e->volume_smoother) &&
           smoother_settled(&e->bypass_smoother);
}

EnginePath engine_block_path(const Engine *engine, const float *in, size_t frames)
{
    if (!oversampled_section_quiet(engine) || !input_zero(in, frames))
        return ENGINE_PATH_FULL;
    return output_section_quiet(engine) ? ENGINE_PATH_SILENT : ENGINE_PATH_OUTPUT_ONLY;
}
