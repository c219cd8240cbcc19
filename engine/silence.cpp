#include "engine/silence.h"

#include <string.h>

#if ENGINE_COUNT_PATHS
size_t engine_path_count[ENGINE_PATHS];
#endif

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

// The largest magnitude's bits: as integers, magnitudes order as the floats do, and a value
// that is not a number lies above every one of them.
static uint32_t magnitude_bits(const float *x, size_t n, uint32_t largest)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t m = fast_bits(x[i]) & 0x7fffffffu;
        largest = m > largest ? m : largest;
    }
    return largest;
}

// A step leaves the smoother as it is, so skipping steps changes nothing. That is so on the
// target, and also where it comes to rest short of it: with a pole this close to 1, once the
// distance times (1 - pole) falls under half a unit in the last place, each step rounds back to
// where it was. A value that is not a number never counts as settled.
static bool smoother_settled(const Smoother *s)
{
    float next = s->target + s->coeff * (s->state - s->target);
    return next == s->state && fast_bits(next) == fast_bits(s->state);
}

// The largest magnitude among the states of the oversampled section, the input coupling before
// it included.
static uint32_t section_magnitude(const Engine *e)
{
    const CouplingState *in = &e->in_coupling_state;
    const ClipState *c = &e->clip_state;
    const ToneState *t = &e->tone_state;
    const float states[10] = {in->s0,   in->s1, c->cap1, c->cap2, c->hist1,
                              c->hist2, t->m0,  t->m1,   t->t0,   t->t1};
    uint32_t m = magnitude_bits(states, 10, 0);
    if (e->os_factor >= 2) {
        m = magnitude_bits(e->upsampler_state.z1, RESAMPLER_SECTIONS, m);
        m = magnitude_bits(e->upsampler_state.z2, RESAMPLER_SECTIONS, m);
        m = magnitude_bits(e->downsampler_state.z1, RESAMPLER_SECTIONS, m);
        m = magnitude_bits(e->downsampler_state.z2, RESAMPLER_SECTIONS, m);
    }
    return m;
}

static void section_clear(Engine *e)
{
    coupling_reset(&e->in_coupling_state);
    memset(&e->clip_state, 0, sizeof e->clip_state);
    memset(&e->tone_state, 0, sizeof e->tone_state);
    if (e->os_factor >= 2) {
        resampler_reset(&e->upsampler_state);
        resampler_reset(&e->downsampler_state);
    }
}

static bool section_settled(const Engine *e)
{
    return clip_settled(&e->clip) && tone_settled(&e->tone) && smoother_settled(&e->heat_gain);
}

static bool output_settled(const Engine *e)
{
    return smoother_settled(&e->mix_smoother) && smoother_settled(&e->volume_smoother) &&
           smoother_settled(&e->bypass_smoother);
}

static uint32_t output_coupling_magnitude(const Engine *e)
{
    const float states[2] = {e->out_coupling_state.s0, e->out_coupling_state.s1};
    return magnitude_bits(states, 2, 0);
}

static const uint32_t FLOOR_BITS = 0x1f800000u; // ENGINE_SILENCE_FLOOR, 2^-64
static const uint32_t RING_BITS = 0x2f800000u;  // ENGINE_SILENCE_RING, 2^-32

// The oversampled section is at zero, already or by the gate (see silence.h), on a block of
// zeros: its stages need no update and its output is exact zeros.
static bool section_gate(Engine *e)
{
    if (!section_settled(e))
        return false;
    uint32_t m = section_magnitude(e);
    if (m == 0)
        return true;
    if (m >= FLOOR_BITS)
        return false;
    uint32_t ring = fast_bits(e->out_coupling_state.s1) & 0x7fffffffu;
    bool rings = ring >= RING_BITS && ring <= 0x7f800000u; // a number, infinity included
    if (!rings && output_coupling_magnitude(e) >= FLOOR_BITS)
        return false;
    section_clear(e);
    return true;
}

// With the section at zero: the output coupling and output section at rest, already or by the
// gate, so that the whole output is exact zeros.
static bool output_gate(Engine *e)
{
    if (!output_settled(e))
        return false;
    uint32_t m = output_coupling_magnitude(e);
    if (m == 0)
        return true;
    if (m >= FLOOR_BITS)
        return false;
    coupling_reset(&e->out_coupling_state);
    return true;
}

EnginePath engine_gate_block(Engine *engine, const float *in, size_t frames)
{
    if (!input_zero(in, frames) || !section_gate(engine))
        return ENGINE_PATH_FULL;
    return output_gate(engine) ? ENGINE_PATH_SILENT : ENGINE_PATH_OUTPUT_ONLY;
}

EnginePath engine_block_path(const Engine *engine, const float *in, size_t frames)
{
    if (!section_settled(engine) || section_magnitude(engine) != 0 || !input_zero(in, frames))
        return ENGINE_PATH_FULL;
    return output_settled(engine) && output_coupling_magnitude(engine) == 0
               ? ENGINE_PATH_SILENT
               : ENGINE_PATH_OUTPUT_ONLY;
}

bool engine_is_silent(const Engine *engine)
{
    return section_settled(engine) && section_magnitude(engine) == 0 && output_settled(engine) &&
           output_coupling_magnitude(engine) == 0;
}
