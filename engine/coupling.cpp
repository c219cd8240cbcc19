/*
 * Designs and clears two cascaded first-order high-pass sections. coupling_design stores three
 * values per section for coupling_process in the header: the gain, its negation and the pole term.
 * coupling_reset zeroes both of the sections' states.
 */
#include "engine/coupling.h"

#include "engine/fast_math.h"

// First-order bilinear high-pass prewarped at its corner: gain a = 1 / (1 + tan), pole term
// (tan - 1) / (tan + 1).
static void coupling_section(float f, float sample_rate, float r, float *a, float *p)
{
    // Clamps the corner just below half the rate so the prewarped tangent stays finite.
    float fc = fast_min(f, 0.499000013f * sample_rate);
    // u is fc / (2 fs) in turns, as fast_tan2pi expects; 7.09 Hz at 48 kHz gives about 7.4e-5.
    float u = ((3.14159274f * fc) * r) * 0.159154937f;
    float t = fast_tan2pi(u) * f;
    float g = fast_rcp(fc + t);
    *a = fc * g;
    *p = (t - fc) * g;
}

void coupling_design(CouplingCoeffs *coeffs, float f1, float f2, float sample_rate)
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

void coupling_reset(CouplingState *state)
{
    state->s0 = 0.0f;
    state->s1 = 0.0f;
}
