#include "engine/engine.h"
#include "engine/silence.h"
#include "engine/clip_lanes.h"
#include "engine/tone_lanes.h"

#include <string.h>

#define ENGINE_INPUT_GAIN    4.0f
#define ENGINE_OUTPUT_CUTOFF 3.18309712f // 50 ms
#define ENGINE_MIN_OS_RATE   176400.0f

// Level compensation for the mix: 3.55055332 e^(-2.70342803 m) + 0.762199819.
ENGINE_INLINE float mix_gain(float m)
{
    float p = (m * (-2.70342803f)) * 1.44269502f;
    if (p < -126.0f)
        return 0.762199819f;
    return fast_pow2(p) * 3.55055332f + 0.762199819f;
}

float engine_mix_gain(float m)
{
    return mix_gain(m);
}

static void engine_init_smoother(Smoother *smoother)
{
    smoother->cutoff = ENGINE_OUTPUT_CUTOFF;
    smoother->target = 1.0f;
}

void engine_init(Engine *engine)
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
void engine_set_sample_rate(Engine *engine, float sample_rate)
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

void engine_reset(Engine *engine)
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
float engine_mix_target(float mix)
{
    return fast_pow2(0.0561470985f * mix - 5.58496237f) - 0.020833334f;
}

// Audio taper 0.25 x 10^(-1.2 c), with a steeper segment below volume 10.
float engine_volume_target(float volume)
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
float engine_bypass_target(float bypass)
{
    return bypass >= 0.5f ? 0.0f : 1.0f;
}

void engine_set_parameter(Engine *engine, size_t index, float value)
{
    if (index >= ENGINE_PARAMS)
        return;
    engine->param_values[index] = value;
    switch (index) {
    case ENGINE_DRIVE:
        engine->clip.drive_target = clip_drive_target(value);
        break;
    case ENGINE_TONE:
        engine->tone.pot_target = tone_pot_target(value);
        break;
    case ENGINE_HEAT:
        clip_set_heat(&engine->clip, value);
        engine->heat_gain.target = clip_heat_gain_target(value);
        break;
    case ENGINE_MIX:
        engine->mix_smoother.target = engine_mix_target(value);
        break;
    case ENGINE_VOLUME:
        engine->volume_smoother.target = engine_volume_target(value);
        break;
    case ENGINE_BYPASS:
        engine->bypass_smoother.target = engine_bypass_target(value);
        break;
    }
}

void engine_copy_parameters(Engine *to, const Engine *from)
{
    for (size_t i = 0; i < ENGINE_PARAMS; ++i)
        engine_set_parameter(to, i, from->param_values[i]);
}

// Everything the per-sample loop reads and updates, copied out of the engine for one block: as
// locals the compiler can keep them in registers, where the engine's own floats might be
// aliased by the output buffer.
typedef struct Frame {
    CouplingCoeffs in_coupling, out_coupling;
    CouplingState in_state, out_state;
    ClipStage clip;
    ClipState clip_state;
    Smoother heat_gain;
    ToneStage tone;
    ToneState tone_state;
    Smoother mix, volume, bypass;
    // The last group's last lane has the fast coefficients of the present slow values with no
    // change terms left, so recomputing them would give the same numbers: a steady stage reads
    // that lane from then on. Only known after one update in the block.
    bool clip_steady, tone_steady;
    // coefficients of the coming samples while a stage glides, the next lane to use (the lane
    // before it is the present sample's), and whether the block has had an update at all
    ClipLanes clip_lanes;
    ToneLanes tone_lanes;
    int clip_lane, tone_lane;
    bool clip_updated, tone_updated;
} Frame;

static void frame_load(Frame *f, const Engine *e)
{
    f->in_coupling = e->in_coupling;
    f->out_coupling = e->out_coupling;
    f->in_state = e->in_coupling_state;
    f->out_state = e->out_coupling_state;
    f->clip = e->clip;
    f->clip_state = e->clip_state;
    f->heat_gain = e->heat_gain;
    f->tone = e->tone;
    f->tone_state = e->tone_state;
    f->mix = e->mix_smoother;
    f->volume = e->volume_smoother;
    f->bypass = e->bypass_smoother;
    f->clip_steady = false;
    f->tone_steady = false;
    f->clip_lane = CLIP_LANES;
    f->tone_lane = TONE_LANES;
    f->clip_updated = false;
    f->tone_updated = false;
}

static void frame_store(Frame *f, Engine *e)
{
    if (f->clip_updated)
        clip_lanes_apply(&f->clip_lanes, f->clip_lane - 1, &f->clip);
    if (f->tone_updated)
        tone_lanes_apply(&f->tone_lanes, f->tone_lane - 1, &f->tone);
    e->in_coupling_state = f->in_state;
    e->out_coupling_state = f->out_state;
    e->clip = f->clip;
    e->clip_state = f->clip_state;
    e->heat_gain = f->heat_gain;
    e->tone = f->tone;
    e->tone_state = f->tone_state;
    e->mix_smoother = f->mix;
    e->volume_smoother = f->volume;
    e->bypass_smoother = f->bypass;
}

// The input gain and the input coupling high-pass.
ENGINE_INLINE float frame_input(Frame *f, float x)
{
    return coupling_process(&f->in_coupling, &f->in_state, ENGINE_INPUT_GAIN * x);
}

// The per-sample coefficient updates of the clipping stage, taken a group of samples at a time
// while they change (clip_lanes.h) and skipped while they would only recompute the same values.
// Returns the lane the sample reads; the stage itself catches up after each group.
ENGINE_INLINE int frame_clip_update(Frame *f)
{
    if (f->clip_lane == CLIP_LANES) {
        if (f->clip_steady && clip_settled(&f->clip))
            return CLIP_LANES - 1;
        clip_lanes_update(&f->clip, &f->clip_lanes);
        f->clip_lane = 0;
        f->clip_updated = true;
    }
    int k = f->clip_lane++;
    if (f->clip_lane == CLIP_LANES) {
        clip_lanes_commit(&f->clip_lanes, k, &f->clip);
        f->clip_steady = (f->clip_lanes.steady >> k) & 1;
    }
    return k;
}

ENGINE_INLINE int frame_tone_update(Frame *f)
{
    if (f->tone_lane == TONE_LANES) {
        if (f->tone_steady && tone_settled(&f->tone))
            return TONE_LANES - 1;
        tone_lanes_update(&f->tone, &f->tone_lanes);
        f->tone_lane = 0;
        f->tone_updated = true;
    }
    int k = f->tone_lane++;
    if (f->tone_lane == TONE_LANES) {
        tone_lanes_commit(&f->tone_lanes, k, &f->tone);
        f->tone_steady = (f->tone_lanes.steady >> k) & 1;
    }
    return k;
}

// The oversampled part of the path: clipping stage, level compensation, tone stage.
ENGINE_INLINE float frame_wet(Frame *f, float t, bool clip_steady, bool tone_steady)
{
    int k = clip_steady ? CLIP_LANES - 1 : frame_clip_update(f);
    float c = clip_process(&f->clip_lanes.c, k, &f->clip_state, t);
    c = c * smoother_step(&f->heat_gain);
    int j = tone_steady ? TONE_LANES - 1 : frame_tone_update(f);
    return tone_process(&f->tone_lanes.c, j, &f->tone_state, c);
}

// A stage sits on its targets with the coefficients it had the sample before: as parameters
// only change between blocks, it stays so to the block's end and needs no more updates.
ENGINE_INLINE bool frame_clip_steady(const Frame *f)
{
    return f->clip_lane == CLIP_LANES && f->clip_steady && clip_settled(&f->clip);
}

ENGINE_INLINE bool frame_tone_steady(const Frame *f)
{
    return f->tone_lane == TONE_LANES && f->tone_steady && tone_settled(&f->tone);
}

// Output coupling high-pass, dry/wet mix with level compensation, volume, bypass cross-fade
// against the raw input x.
ENGINE_INLINE float frame_output(Frame *f, float x, float s)
{
    float u = ENGINE_INPUT_GAIN * x; // the dry path is the input after the gain
    float o = coupling_process(&f->out_coupling, &f->out_state, s);
    float m = smoother_step(&f->mix);
    float z = u + m * (o - u);
    float g = mix_gain(m);
    float vol = smoother_step(&f->volume);
    float b = smoother_step(&f->bypass);
    return x + b * (vol * (z * g) - x);
}

static void process_direct(Frame *f, const float *in, float *out, size_t frames)
{
    for (size_t i = 0; i < frames; ++i) {
        float s = frame_wet(f, frame_input(f, in[i]), false, false);
        out[i] = frame_output(f, in[i], s);
    }
}

// Upsampler, wet path and downsampler as one pipeline over the oversampled samples of a block.
// Both resamplers run their sections skewed by one sample each (ResamplerLanes), so at step t
// the upsampler takes sample t, the wet path works on sample t - 7 as it leaves the
// upsampler, and the downsampler takes that and emits sample t - 14. The pipeline fills at the
// start of the block and drains at its end, so the filter states are whole between blocks.
#define PIPE_DELAY   (RESAMPLER_SECTIONS - 1)
#define PIPE_LATENCY (2 * PIPE_DELAY)

typedef struct Pipeline {
    ResamplerLanes up, down;
    int32_t n;          // oversampling factor
    int32_t total;      // oversampled samples in the block
    int32_t up_phase;   // position of sample t within its group of n
    int32_t down_phase; // position of sample t - 14 within its group of n
    const float *in;    // next input to upsample
    const float *dry;   // input of the next output sample
    float *out;
} Pipeline;

// One pipeline step; edge is true while it fills or drains, when only part of it holds samples
// of the block; clip_steady and tone_steady once a stage needs no more coefficient updates.
ENGINE_INLINE void pipeline_step(Frame *f, Pipeline *p, int32_t t, bool edge, bool clip_steady,
                                 bool tone_steady)
{
    __m128 up_active[2], down_active[2];
    if (edge) {
        resampler_lanes_active(t, 0, p->total, up_active);
        resampler_lanes_active(t, PIPE_DELAY, p->total + PIPE_DELAY, down_active);
    }

    // zero-stuffing: the first sample of each group carries the input times n
    float x = 0.0f;
    if (p->up_phase == 0 && (!edge || t < p->total))
        x = frame_input(f, *p->in++) * (float)p->n;
    if (++p->up_phase == p->n)
        p->up_phase = 0;
    float up = resampler_lanes_step(&p->up, x, edge ? up_active : nullptr);

    bool wet_valid = !edge || (t >= PIPE_DELAY && t < p->total + PIPE_DELAY);
    float wet = wet_valid ? frame_wet(f, up, clip_steady, tone_steady) : 0.0f;
    float down = resampler_lanes_step(&p->down, wet, edge ? down_active : nullptr);

    // the downsampler keeps the first sample of each group
    if (!edge || (t >= PIPE_LATENCY && t < p->total + PIPE_LATENCY)) {
        if (p->down_phase == 0) {
            *p->out++ = frame_output(f, *p->dry, down);
            ++p->dry;
        }
        if (++p->down_phase == p->n)
            p->down_phase = 0;
    }
}

// The pipeline filling and draining: a few steps per block, kept out of the main loop's code.
static __attribute__((noinline)) void pipeline_edge_step(Frame *f, Pipeline *p, int32_t t)
{
    pipeline_step(f, p, t, true, false, false);
}

// The steps between filling and draining, each stage's updates dropped once it is steady.
static int32_t pipeline_run(Frame *f, Pipeline *p, int32_t t)
{
    while (t < p->total) {
        bool clip = frame_clip_steady(f), tone = frame_tone_steady(f);
        if (clip && tone) {
            for (; t < p->total; ++t)
                pipeline_step(f, p, t, false, true, true);
        } else if (clip) {
            for (; t < p->total && !frame_tone_steady(f); ++t)
                pipeline_step(f, p, t, false, true, false);
        } else if (tone) {
            for (; t < p->total && !frame_clip_steady(f); ++t)
                pipeline_step(f, p, t, false, false, true);
        } else {
            for (; t < p->total && !frame_clip_steady(f) && !frame_tone_steady(f); ++t)
                pipeline_step(f, p, t, false, false, false);
        }
    }
    return t;
}

static void process_oversampled(Frame *f, Engine *e, const float *in, float *out, size_t frames)
{
    Pipeline p;
    resampler_lanes_load(&p.up, &e->upsampler, &e->upsampler_state);
    resampler_lanes_load(&p.down, &e->downsampler, &e->downsampler_state);
    p.n = e->os_factor;
    p.total = (int32_t)frames * p.n;
    p.up_phase = 0;
    p.down_phase = 0;
    p.in = in;
    p.dry = in;
    p.out = out;

    int32_t fill_end = p.total < PIPE_LATENCY ? p.total : PIPE_LATENCY;
    int32_t t = 0;
    for (; t < fill_end; ++t)
        pipeline_edge_step(f, &p, t);
    t = pipeline_run(f, &p, t);
    for (; t < p.total + PIPE_LATENCY; ++t)
        pipeline_edge_step(f, &p, t);
    resampler_lanes_store(&p.up, &e->upsampler_state);
    resampler_lanes_store(&p.down, &e->downsampler_state);
}

// The whole path, sample by sample, for one piece of a block.
static void process_every_sample(Engine *engine, const float *in, float *out, size_t n)
{
    Frame f;
    frame_load(&f, engine);
    if (engine->os_factor < 2)
        process_direct(&f, in, out, n);
    else
        process_oversampled(&f, engine, in, out, n);
    frame_store(&f, engine);
}

// Silence in the oversampled section: the output coupling high-pass still rings, so it and the
// output section run on a wet signal of exact zeros.
static void process_output_only(Engine *engine, const float *in, float *out, size_t n)
{
    Frame f;
    f.out_coupling = engine->out_coupling;
    f.out_state = engine->out_coupling_state;
    f.mix = engine->mix_smoother;
    f.volume = engine->volume_smoother;
    f.bypass = engine->bypass_smoother;
    for (size_t i = 0; i < n; ++i)
        out[i] = frame_output(&f, in[i], 0.0f);
    engine->out_coupling_state = f.out_state;
    engine->mix_smoother = f.mix;
    engine->volume_smoother = f.volume;
    engine->bypass_smoother = f.bypass;
}

// Blocks go through the pipeline in pieces small enough for 32-bit sample counts.
#define ENGINE_CHUNK 65536

static void process_piece(Engine *engine, const float *in, float *out, size_t n)
{
    EnginePath path = ENGINE_SILENCE_SKIP ? engine_gate_block(engine, in, n) : ENGINE_PATH_FULL;
#if ENGINE_COUNT_PATHS
    ++engine_path_count[path];
#endif
    switch (path) {
    case ENGINE_PATH_SILENT:
        memset(out, 0, n * sizeof *out);
        break;
    case ENGINE_PATH_OUTPUT_ONLY:
        process_output_only(engine, in, out, n);
        break;
    default:
        process_every_sample(engine, in, out, n);
        break;
    }
}

typedef void (*PieceFn)(Engine *engine, const float *in, float *out, size_t n);

static void process_in_pieces(Engine *engine, const float *const *input, float *const *output,
                              size_t frames, PieceFn piece)
{
    if (frames == 0)
        return; // hosts may pass no buffers at all with an empty block
    const float *in = input[0];
    float *out = output[0];
    while (frames > 0) {
        size_t n = frames < ENGINE_CHUNK ? frames : ENGINE_CHUNK;
        piece(engine, in, out, n);
        in += n;
        out += n;
        frames -= n;
    }
}

void engine_process(Engine *engine, const float *const *input, float *const *output, size_t frames)
{
    process_in_pieces(engine, input, output, frames, process_piece);
}

void engine_process_every_sample(Engine *engine, const float *const *input, float *const *output,
                                 size_t frames)
{
    process_in_pieces(engine, input, output, frames, process_every_sample);
}
