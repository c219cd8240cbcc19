// Cost of the engine per input sample, product beside the plain reference path and a stereo
// pair of linked engines (per frame), with settled parameters, with a parameter gliding, in
// silence and in silence after playing (engine_signal.h); and the floor set by the per-sample
// recursion of the clipping and tone stages.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include "engine/engine.h"
#include "engine/ftz.h"
#include "engine_signal.h"
#include "literal_engine.h"
#include "plugin/level_meter.h"

namespace {

const size_t BLOCK = BENCH_BLOCK;
const size_t SIGNAL = BENCH_SIGNAL;

// Seconds per item, printed with its SI prefix (n for nanoseconds).
benchmark::Counter per_item(int64_t items)
{
    return benchmark::Counter((double)items,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Product {
    Engine engine;
    static void init(Product *p, float rate)
    {
        bench_engine_prepare(&p->engine, rate);
    }
    static void set(Product *p, size_t index, float value)
    {
        engine_set_parameter(&p->engine, index, value);
    }
    static void process(Product *p, const float *const *in, float *const *out, size_t n)
    {
        engine_process(&p->engine, in, out, n);
    }
};

// The product engine with the input and output peak meters an instance runs beside it: the
// pair settled/product and settled/metered shows what metering costs.
struct Metered {
    Engine engine;
    LevelMeter meter;
    static void init(Metered *p, float rate)
    {
        bench_engine_prepare(&p->engine, rate);
        meter_reset(&p->meter, rate);
    }
    static void set(Metered *p, size_t index, float value)
    {
        engine_set_parameter(&p->engine, index, value);
    }
    static void process(Metered *p, const float *const *in, float *const *out, size_t n)
    {
        meter_process_channel(&p->meter, &p->engine, in[0], out[0], n);
        meter_advance(&p->meter, n);
    }
};

// A stereo instance: two engines, the second following the first's parameters after every
// change, each on its own channel; items are frames (one sample per channel).
struct Stereo {
    Engine engines[2];
    static void init(Stereo *p, float rate)
    {
        for (Engine &engine : p->engines)
            bench_engine_prepare(&engine, rate);
    }
    static void set(Stereo *p, size_t index, float value)
    {
        engine_set_parameter(&p->engines[0], index, value);
        engine_copy_parameters(&p->engines[1], &p->engines[0]);
    }
    static void process(Stereo *p, const float *const *in, float *const *out, size_t n)
    {
        for (Engine &engine : p->engines)
            engine_process(&engine, in, out, n);
    }
};

struct Literal {
    LiteralEngine engine;
    static void init(Literal *p, float rate)
    {
        literal_engine_init(&p->engine);
        for (size_t i = 0; i < 6; ++i)
            literal_engine_set_parameter(&p->engine, i, BENCH_DEFAULTS[i]);
        literal_engine_set_sample_rate(&p->engine, rate);
        literal_engine_reset(&p->engine);
    }
    static void set(Literal *p, size_t index, float value)
    {
        literal_engine_set_parameter(&p->engine, index, value);
    }
    static void process(Literal *p, const float *const *in, float *const *out, size_t n)
    {
        literal_engine_process(&p->engine, in, out, n);
    }
};

// state.range(0): sample rate; the case as in engine_signal.h.
template <typename E, BenchCase mode> void engine_bench(benchmark::State &state)
{
    static E e;
    E::init(&e, (float)state.range(0));
    const float *signal = bench_signal();
    static float out[BLOCK];
    size_t pos = 0, blocks = 0;
    FtzGuard guard = ftz_enter();
    for (auto _ : state) {
        if (mode == BENCH_GLIDING)
            E::set(&e, ENGINE_DRIVE, (blocks & 1) ? 30.0f : 70.0f);
        const float *in[1] = {mode == BENCH_SILENT ? bench_zeros() : signal + pos};
        float *outs[1] = {out};
        E::process(&e, in, outs, BLOCK);
        benchmark::DoNotOptimize(out);
        pos = (pos + BLOCK) % SIGNAL;
        ++blocks;
    }
    ftz_leave(guard);
    state.SetItemsProcessed((int64_t)(state.iterations() * BLOCK));
    state.counters["per_sample"] = per_item(state.iterations() * BLOCK);
}

// One second of the demo phrase at full drive through a freshly prepared instance.
template <typename E> void play_phrase(E *e, float rate)
{
    E::init(e, rate);
    E::set(e, ENGINE_DRIVE, BENCH_PHRASE_DRIVE);
    const float *phrase = bench_phrase(rate);
    static float out[BLOCK];
    for (size_t at = 0; at + BLOCK <= (size_t)rate; at += BLOCK) {
        const float *in[1] = {phrase + at};
        float *outs[1] = {out};
        E::process(e, in, outs, BLOCK);
    }
}

// What an instance on a silent track costs once it has played: a second of the phrase at full
// drive, untimed, then ten seconds of zeros, timed. state.range(0): sample rate.
template <typename E> void after_playing_bench(benchmark::State &state)
{
    static E e;
    float rate = (float)state.range(0);
    size_t blocks = (size_t)(10.0f * rate) / BLOCK;
    static float out[BLOCK];
    FtzGuard guard = ftz_enter();
    for (auto _ : state) {
        state.PauseTiming();
        play_phrase(&e, rate);
        state.ResumeTiming();
        for (size_t b = 0; b < blocks; ++b) {
            const float *in[1] = {bench_zeros()};
            float *outs[1] = {out};
            E::process(&e, in, outs, BLOCK);
            benchmark::DoNotOptimize(out);
        }
    }
    ftz_leave(guard);
    state.SetItemsProcessed((int64_t)(state.iterations() * blocks * BLOCK));
    state.counters["per_sample"] = per_item(state.iterations() * blocks * BLOCK);
}

// One block timed right after a loud block of the phrase at full drive (played untimed): a block
// of zeros, the one the gate first looks at, or for comparison the phrase's next block.
template <typename E, bool zeros> void after_loud_block_bench(benchmark::State &state)
{
    static E e;
    float rate = (float)state.range(0);
    play_phrase(&e, rate);
    const float *phrase = bench_phrase(rate);
    size_t length = (size_t)rate / (2 * BLOCK) * (2 * BLOCK), pos = 0;
    static float out[BLOCK];
    FtzGuard guard = ftz_enter();
    for (auto _ : state) {
        state.PauseTiming();
        const float *loud[1] = {phrase + pos};
        float *outs[1] = {out};
        E::process(&e, loud, outs, BLOCK);
        state.ResumeTiming();
        const float *in[1] = {zeros ? bench_zeros() : phrase + pos + BLOCK};
        E::process(&e, in, outs, BLOCK);
        benchmark::DoNotOptimize(out);
        pos = (pos + 2 * BLOCK) % length;
    }
    ftz_leave(guard);
    state.SetItemsProcessed((int64_t)(state.iterations() * BLOCK));
    state.counters["per_sample"] = per_item(state.iterations() * BLOCK);
}

// The clipping stage, level compensation and tone stage alone, coefficients fixed: the chain
// of dependent operations that no bit-exact version can shorten. Per oversampled sample, fed
// with the oversampled test signal at 48 kHz.
void floor_bench(benchmark::State &state)
{
    static Engine e;
    bench_engine_prepare(&e, 48000.0f);
    const size_t n = e.os_factor;
    static float os[SIGNAL * 4];
    const float *signal = bench_signal();
    ResamplerLanes up;
    resampler_lanes_load(&up, &e.upsampler, &e.upsampler_state);
    for (size_t i = 0; i < SIGNAL * n; ++i) {
        float w =
            i % n ? 0.0f
                  : coupling_process(&e.in_coupling, &e.in_coupling_state, 4.0f * signal[i / n]);
        os[i] = resampler_lanes_step(&up, w * (float)n, nullptr);
    }
    engine_reset(&e);
    size_t pos = 0;
    float sink = 0.0f;
    ClipCoeffs clip;
    clip_coeffs_of(&e.clip, &clip, 0);
    ToneCoeffs tone;
    tone_coeffs_of(&e.tone, &tone, 0);
    FtzGuard guard = ftz_enter();
    for (auto _ : state) {
        for (size_t k = 0; k < BLOCK * n; ++k) {
            float c = clip_process(&clip, 0, &e.clip_state, os[pos + k]);
            c = c * smoother_step(&e.heat_gain);
            sink = tone_process(&tone, 0, &e.tone_state, c);
        }
        pos = (pos + BLOCK * n) % (SIGNAL * n);
    }
    ftz_leave(guard);
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed((int64_t)(state.iterations() * BLOCK * n));
    state.counters["per_os_sample"] = per_item(state.iterations() * BLOCK * n);
    state.counters["per_sample_48k"] = per_item(state.iterations() * BLOCK);
}

void rates(benchmark::internal::Benchmark *b)
{
    for (int rate : {44100, 48000, 96000})
        b->Arg(rate);
}

BENCHMARK_TEMPLATE(engine_bench, Product, BENCH_SETTLED)->Name("settled/product")->Apply(rates);
BENCHMARK_TEMPLATE(engine_bench, Metered, BENCH_SETTLED)->Name("settled/metered")->Apply(rates);
BENCHMARK_TEMPLATE(engine_bench, Product, BENCH_GLIDING)->Name("gliding/product")->Apply(rates);
BENCHMARK_TEMPLATE(engine_bench, Product, BENCH_SILENT)->Name("silent/product")->Apply(rates);
BENCHMARK_TEMPLATE(engine_bench, Stereo, BENCH_SETTLED)->Name("settled/stereo")->Apply(rates);
BENCHMARK_TEMPLATE(engine_bench, Stereo, BENCH_GLIDING)->Name("gliding/stereo")->Apply(rates);
BENCHMARK_TEMPLATE(engine_bench, Literal, BENCH_SETTLED)->Name("settled/literal")->Apply(rates);
BENCHMARK_TEMPLATE(engine_bench, Literal, BENCH_GLIDING)->Name("gliding/literal")->Apply(rates);
BENCHMARK_TEMPLATE(after_playing_bench, Product)->Name("after_playing/product")->Apply(rates);
BENCHMARK_TEMPLATE(after_playing_bench, Stereo)->Name("after_playing/stereo")->Apply(rates);
BENCHMARK_TEMPLATE(after_loud_block_bench, Product, true)
    ->Name("first_zero_block/product")
    ->Apply(rates);
BENCHMARK_TEMPLATE(after_loud_block_bench, Product, false)
    ->Name("next_loud_block/product")
    ->Apply(rates);
BENCHMARK(floor_bench)->Name("floor/clip+heat+tone");

} // namespace

BENCHMARK_MAIN();
