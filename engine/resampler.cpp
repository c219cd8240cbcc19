#include "engine/resampler.h"

#include <math.h>

#include "engine/fast_math.h"

float resampler_stopband(int32_t n)
{
    float fn = (float)n;
    return fast_rcp(fn + (-0.486470938f)) * (1.24563992f * fn + (-0.83545053f));
}

void resampler_design(ResamplerCoeffs *coeffs, int32_t factor, float stopband)
{
    coeffs->factor = factor;
    coeffs->sections = RESAMPLER_SECTIONS;
    int32_t n = factor < 0 ? -factor : factor;
    // prewarped stopband edge, x / (4N) in turns
    float y = (((stopband * 0.5f) / (float)n) * 3.14159274f) * 0.159154937f;
    float t = fast_tan2pi(y);
    float W = t * t;
    for (int k = 0; k < RESAMPLER_SECTIONS; ++k) {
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

void resampler_reset(ResamplerState *state)
{
    for (int k = 0; k < RESAMPLER_SECTIONS; ++k) {
        state->z1[k] = 0.0f;
        state->z2[k] = 0.0f;
    }
    state->phase = 0;
}
