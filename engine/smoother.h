// One-pole parameter smoother: moves a value toward its target at a fixed cutoff.
#pragma once

#include "engine/fast_math.h"

typedef struct Smoother {
    float k;      // rate / 2 pi, set per sample rate
    float coeff;  // pole
    float cutoff; // Hz, fixed at init
    float state;  // smoothed value
    float target;
} Smoother;

// Above this cutoff the pole would be negative; the smoother then jumps straight to its target.
#define SMOOTHER_MAX_CUTOFF 159154944.0f

static inline void smoother_set_rate(Smoother *smoother, float rate)
{
    smoother->k = rate * 0.159154937f;
    if (smoother->cutoff > SMOOTHER_MAX_CUTOFF)
        smoother->coeff = 0.0f;
    else
        smoother->coeff = smoother->k * fast_rcp(smoother->k + smoother->cutoff);
}

ENGINE_INLINE float smoother_step(Smoother *smoother)
{
    smoother->state = smoother->target + smoother->coeff * (smoother->state - smoother->target);
    return smoother->state;
}

static inline void smoother_reset(Smoother *smoother)
{
    smoother->state = smoother->target;
}
