// Coupling capacitor high-passes at the ends of the signal path: two first-order
// bilinear sections in cascade, at the base sample rate.
#pragma once

#include "engine/fast_math.h"

typedef struct CouplingCoeffs {
    float c0, c1, c2; // first section: a, -a, pole term
    float c3, c4, c5; // second section
} CouplingCoeffs;

typedef struct CouplingState {
    float s0, s1;
} CouplingState;

// Corners of the two sections, in Hz.
#define COUPLING_IN_F1  7.09000015f
#define COUPLING_IN_F2  15.5200005f
#define COUPLING_OUT_F1 3.11999989f
#define COUPLING_OUT_F2 1.59000003f

void coupling_design(CouplingCoeffs *coeffs, float f1, float f2, float sample_rate);
void coupling_reset(CouplingState *state);

// Transposed direct form, two sections in cascade.
ENGINE_INLINE float coupling_process(const CouplingCoeffs *c, CouplingState *s, float x)
{
    float v = c->c0 * x + s->s0;
    float y = c->c3 * v + s->s1;
    s->s0 = c->c1 * x - c->c2 * v;
    s->s1 = c->c4 * v - c->c5 * y;
    return y;
}
