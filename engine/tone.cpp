/*
 * Maps a tone setting to a pot position through the interpolated taper, and sets up the tone
 * stage: defaults at init, smoother pole and rate constants per oversampled rate, and a reset that
 * snaps both glides onto their targets. tone_set_rate reads cutoff and sticky_thresh, so tone_init
 * comes first.
 */
#include "engine/tone.h"

#define TONE_SMOOTH_CUTOFF 31.8309746f // 5 ms
#define TONE_STICKY        0.001f

const float TONE_TAPER[TONE_TAPER_SIZE] = {
    0.0f,         0.0742930993f, 0.116186999f, 0.142770007f, 0.180259004f, 0.239613995f,
    0.369825006f, 0.595395029f,  0.757983029f, 0.844385982f, 0.893213987f, 0.91928798f,
    0.94441098f,  0.953083992f,  0.957435012f, 0.962373018f, 0.967974007f, 0.974328995f,
    0.981539011f, 0.989718974f,  1.0f,         1.0f,
};

// Interpolated taper, kept off the pot's ends. Values outside 0..100 are held to the table
// rather than read past it.
float tone_pot_target(float tone)
{
    float y = tone * 0.199999988f; // just under 1/5 so that 100 stays in the last interval
    int32_t i = fast_to_int(y);
    if (i < 0)
        i = 0;
    // Keeps i + 1 inside the table; past either end f leaves 0..1, and the final clamp bounds the
    // result.
    if (i > TONE_TAPER_SIZE - 2)
        i = TONE_TAPER_SIZE - 2;
    float f = y - (float)i;
    float v = TONE_TAPER[i] + (TONE_TAPER[i + 1] - TONE_TAPER[i]) * f;
    return fast_min(fast_max(v, 0.001f), 0.999f);
}

void tone_init(ToneStage *stage)
{
    stage->cutoff = TONE_SMOOTH_CUTOFF;
    stage->sticky_thresh = TONE_STICKY;
    stage->pot_target = 0.5f;
    stage->cap_scale_target = 1.0f;
}

void tone_set_rate(ToneStage *stage, float fs_os)
{
    stage->k_s = fs_os * 0.159154937f;
    stage->coeff = fast_rcp(stage->cutoff + stage->k_s) * stage->k_s;
    stage->st2 = stage->sticky_thresh * stage->sticky_thresh;
    stage->fs_os = fs_os;
    stage->inv_fs_os = 1.0f / fs_os;
    stage->fs_os_max = 0.499000013f * fs_os;
}

void tone_reset(ToneStage *stage, ToneState *state)
{
    stage->pot = stage->pot_target;
    stage->cap_scale = stage->cap_scale_target;
    // Forced so the slow coefficients get computed even when pot already equals its target;
    // ct_prev copies ct before the fast update so the capacitance-change term is zero.
    tone_update_slow(stage, true);
    stage->ct_prev = stage->ct;
    tone_update_fast(stage);
    state->m0 = 0.0f;
    state->m1 = 0.0f;
    state->t0 = 0.0f;
    state->t1 = 0.0f;
}
