// A fixed amount of engine work for instruction counting, where the timed benchmark's
// iteration counts would vary from run to run:
//     engine_profile settled|gliding|silent RATE BLOCKS
// runs BLOCKS blocks of 256 samples after a warm-up, so that under
//     valgrind --tool=callgrind --toggle-collect='engine_process(*' engine_profile ...
// the instructions per call of engine_process compare between the three cases exactly.
//     engine_profile after RATE
// plays a second of the demo phrase at full drive, then ten seconds of zeros inside
// profile_after_zeros, so that --toggle-collect='profile_after_zeros(*' counts only those.
//     engine_profile tail RATE
// plays half a second of loud chords, then 60 s of silence, and reports how the tail dies away:
// when the output is exact zeros for good, when each part of the state first holds only
// zeros, and when a silence shortcut first engages.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/engine.h"
#include "engine/ftz.h"
#include "engine/silence.h"
#include "engine_signal.h"

static bool all_zero(const float *x, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != 0.0f)
            return false;
    }
    return true;
}

// Seconds at which a condition first held, or -1.
struct TailTimes {
    double output_zero = -1, input_coupling = -1, resamplers = -1, clip = -1, tone = -1,
           output_coupling = -1, skip = -1;
};

static void mark(double *when, bool now, double t)
{
    if (now && *when < 0)
        *when = t;
}

static int run_tail(float rate)
{
    static Engine e;
    bench_engine_prepare(&e, rate);
    static float in[BENCH_BLOCK], out[BENCH_BLOCK];
    long loud = (long)(0.5 * rate) / BENCH_BLOCK, total = (long)(60.5 * rate) / BENCH_BLOCK;
    TailTimes t;
    FtzGuard guard = ftz_enter();
    for (long b = 0; b < total; ++b) {
        for (size_t i = 0; i < BENCH_BLOCK; ++i) {
            double s = (double)(b * BENCH_BLOCK + i) / rate;
            in[i] = b < loud ? (float)(0.8 * sin(691.15 * s) + 0.6 * sin(1035.4 * s)) : 0.0f;
        }
        double at = (double)((b + 1) * BENCH_BLOCK) / rate - 0.5;
        Engine probe = e; // the gate may change what it looks at
        if (b >= loud && engine_gate_block(&probe, in, BENCH_BLOCK) != ENGINE_PATH_FULL)
            mark(&t.skip, true, at);
        const float *ins[1] = {in};
        float *outs[1] = {out};
        engine_process(&e, ins, outs, BENCH_BLOCK);
        if (b < loud)
            continue;
        if (!all_zero(out, BENCH_BLOCK))
            t.output_zero = -1;
        else
            mark(&t.output_zero, true, at);
        mark(&t.input_coupling, all_zero(&e.in_coupling_state.s0, 1) && e.in_coupling_state.s1 == 0,
             at);
        mark(&t.resamplers,
             all_zero(e.upsampler_state.z1, 8) && all_zero(e.upsampler_state.z2, 8) &&
                 all_zero(e.downsampler_state.z1, 8) && all_zero(e.downsampler_state.z2, 8),
             at);
        const ClipState &c = e.clip_state;
        mark(&t.clip, c.cap1 == 0 && c.cap2 == 0 && c.hist1 == 0 && c.hist2 == 0, at);
        const ToneState &o = e.tone_state;
        mark(&t.tone, o.m0 == 0 && o.m1 == 0 && o.t0 == 0 && o.t1 == 0, at);
        mark(&t.output_coupling, e.out_coupling_state.s0 == 0 && e.out_coupling_state.s1 == 0, at);
    }
    ftz_leave(guard);
    printf("%.0f Hz, seconds after the input falls silent (-1: not within 60 s)\n", rate);
    printf("  output exact zeros for good  %6.2f\n", t.output_zero);
    printf("  input coupling state zero    %6.2f\n", t.input_coupling);
    printf("  resampler states zero        %6.2f\n", t.resamplers);
    printf("  clipping stage state zero    %6.2f\n", t.clip);
    printf("  tone stage state zero        %6.2f\n", t.tone);
    printf("  output coupling state zero   %6.2f\n", t.output_coupling);
    printf("  a silence shortcut engages   %6.2f\n", t.skip);
    return 0;
}

// Ten seconds of zeros in blocks, after the phrase; kept out of line for callgrind to find.
__attribute__((noinline)) void profile_after_zeros(Engine *e, float rate, float *out)
{
    long blocks = (long)(10.0f * rate) / BENCH_BLOCK;
    for (long b = 0; b < blocks; ++b) {
        const float *in[1] = {bench_zeros()};
        float *outs[1] = {out};
        engine_process(e, in, outs, BENCH_BLOCK);
    }
}

static int run_after(float rate)
{
    const float *phrase = bench_phrase(rate);
    if (phrase == nullptr)
        return 2;
    static Engine e;
    bench_engine_prepare(&e, rate);
    engine_set_parameter(&e, ENGINE_DRIVE, BENCH_PHRASE_DRIVE);
    static float out[BENCH_BLOCK];
    FtzGuard guard = ftz_enter();
    for (size_t at = 0; at + BENCH_BLOCK <= (size_t)rate; at += BENCH_BLOCK) {
        const float *in[1] = {phrase + at};
        float *outs[1] = {out};
        engine_process(&e, in, outs, BENCH_BLOCK);
    }
    profile_after_zeros(&e, rate, out);
    ftz_leave(guard);
    printf("after playing %.0f Hz: last output %g\n", rate, out[BENCH_BLOCK - 1]);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "tail") == 0)
        return run_tail((float)atof(argv[2]));
    if (argc == 3 && strcmp(argv[1], "after") == 0)
        return run_after((float)atof(argv[2]));
    if (argc != 4) {
        fprintf(stderr, "usage: %s settled|gliding|silent RATE BLOCKS\n", argv[0]);
        return 2;
    }
    BenchCase mode;
    if (!bench_case_parse(argv[1], &mode)) {
        fprintf(stderr, "unknown case %s\n", argv[1]);
        return 2;
    }
    float rate = (float)atof(argv[2]);
    long blocks = atol(argv[3]);
    static Engine engine;
    bench_engine_prepare(&engine, rate);
    static float out[BENCH_BLOCK];
    size_t pos = 0;
    FtzGuard guard = ftz_enter();
    for (long b = 0; b < blocks; ++b)
        bench_engine_block(&engine, mode, b, &pos, out);
    ftz_leave(guard);
    printf("%s %.0f Hz: %ld blocks, last output %g\n", argv[1], rate, blocks, out[BENCH_BLOCK - 1]);
    return 0;
}
