#include "engine/clip.h"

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
    stage->coeff = fast_rcp(stage->cutoff + stage->k_s) * stage->k_s;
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
    clip_update_slow(stage, true);
    stage->c1_prev = stage->c1;
    stage->c2_prev = stage->c2;
    clip_update_fast(stage);
    state->cap1 = 0.0f;
    state->cap2 = 0.0f;
    state->hist1 = 0.0f;
    state->hist2 = 0.0f;
}
