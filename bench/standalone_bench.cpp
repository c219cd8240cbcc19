// The standalone program's audio callback per block beside the LV2 plug-in's run per block, at
// the same settings and blocks: what playing through the program costs against the plug-in in
// a host. The callback case is the JACK callback's own work: app_process into the left output
// and the copy to the right one; the plug-in case is the module's run through its descriptor,
// with its control and meter ports connected as a host connects them.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine_signal.h"
#include "lv2/controls.h"
#include "standalone/app.h"

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

extern "C" const LV2_Descriptor *lv2_descriptor(uint32_t index);

namespace {

const float SETTINGS[PARAM_COUNT] = {60, 50, 50, 100, 100, 0};

// The next block of the benchmarks' guitar-like signal (engine_signal.h), round and round.
const float *bench_next(size_t block, size_t *pos)
{
    const float *input = bench_signal() + *pos;
    *pos = *pos + 2 * block <= BENCH_SIGNAL ? *pos + block : 0;
    return input;
}

// Each URI gets the next number; the plug-in maps a handful at instantiation.
LV2_URID bench_map(LV2_URID_Map_Handle handle, const char *)
{
    return ++*(LV2_URID *)handle;
}

void standalone_callback(benchmark::State &state)
{
    size_t block = (size_t)state.range(0);
    App *app = (App *)calloc(1, sizeof(App));
    app_init(app, SETTINGS, 48000.0f);
    std::vector<float> left(block), right(block);
    size_t pos = 0;
    for (auto _ : state) {
        app_process(app, bench_next(block, &pos), left.data(), block);
        memcpy(right.data(), left.data(), block * sizeof(float));
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["per_sample"] =
        benchmark::Counter((double)(state.iterations() * block),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    free(app);
}

void lv2_run(benchmark::State &state)
{
    size_t block = (size_t)state.range(0);
    LV2_URID next = 0;
    LV2_URID_Map map = {&next, bench_map};
    LV2_Feature map_feature = {LV2_URID__map, &map};
    const LV2_Feature *features[] = {&map_feature, nullptr};
    const LV2_Descriptor *descriptor = lv2_descriptor(0);
    LV2_Handle plugin = descriptor->instantiate(descriptor, 48000.0, "/bundle/", features);
    if (plugin == nullptr) {
        state.SkipWithError("the plug-in did not instantiate");
        return;
    }
    std::vector<float> output(block);
    size_t pos = 0;
    float controls[PARAM_COUNT], meters[METER_COUNT] = {};
    memcpy(controls, SETTINGS, sizeof controls);
    descriptor->connect_port(plugin, LV2_PORT_OUTPUT, output.data());
    for (uint32_t i = 0; i < PARAM_COUNT; ++i)
        descriptor->connect_port(plugin, LV2_PORT_FIRST_CONTROL + i, &controls[i]);
    for (uint32_t i = 0; i < METER_COUNT; ++i)
        descriptor->connect_port(plugin, LV2_PORT_FIRST_METER + i, &meters[i]);
    descriptor->activate(plugin);
    for (auto _ : state) {
        descriptor->connect_port(plugin, LV2_PORT_INPUT, (void *)bench_next(block, &pos));
        descriptor->run(plugin, (uint32_t)block);
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["per_sample"] =
        benchmark::Counter((double)(state.iterations() * block),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    descriptor->cleanup(plugin);
}

} // namespace

BENCHMARK(standalone_callback)->Name("block/standalone_callback")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(lv2_run)->Name("block/lv2_run")->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_MAIN();
