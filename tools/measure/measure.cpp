/*
 * Runs a freshly initialised engine offline at MEASURE_RATE and reduces its output to levels in
 * dB. measure_process is the only path into the engine: it sets every parameter, then the rate,
 * then resets, and processes a copy of the input in place. The tone measurements build a sine, run
 * it through measure_process, skip a leading settling span and analyse only the tail, either by
 * RMS or by correlating it with one frequency. measure_loudness_difference runs the same phrase
 * twice, the second time with bypass forced on.
 */
#include "tools/measure/measure.h"

#include <math.h>

#include <memory>

#include "engine/engine.h"
#include "engine/ftz.h"

static const double pi = 3.14159265358979323846;

std::vector<float> measure_process(const float values[PARAM_COUNT], const std::vector<float> &input)
{
    // The unique_ptr frees the engine even when copying the input below throws std::bad_alloc.
    std::unique_ptr<Engine> engine(new Engine);
    engine_init(engine.get());
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        engine_set_parameter(engine.get(), i, values[i]);
    engine_set_sample_rate(engine.get(), (float)MEASURE_RATE);
    engine_reset(engine.get());

    std::vector<float> output(input);
    const size_t block = 4096;
    FtzGuard guard = ftz_enter();
    for (size_t at = 0; at < output.size(); at += block) {
        float *samples = output.data() + at;
        // The last block takes what remains: 10000 samples run as 4096, 4096 and 1808.
        size_t frames = output.size() - at < block ? output.size() - at : block;
        engine_process(engine.get(), &samples, &samples, frames);
    }
    ftz_leave(guard);
    return output;
}

double measure_rms_db(const std::vector<float> &signal)
{
    double sum = 0.0;
    for (float x : signal)
        sum += (double)x * x;
    // Empty or all-zero input gives -inf rather than dividing by zero or taking log10(0).
    if (signal.empty() || sum == 0.0)
        return -INFINITY;
    // Ten times log10 of the mean square equals twenty times log10 of the RMS: a full-scale sine
    // has mean square 0.5, about -3.01 dB.
    return 10.0 * log10(sum / (double)signal.size());
}

double measure_loudness_difference(const float values[PARAM_COUNT],
                                   const std::vector<float> &phrase)
{
    float bypassed[PARAM_COUNT];
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        bypassed[i] = values[i];
    // Only bypass differs between the two runs, so a positive result means the settings make the
    // phrase louder.
    bypassed[PARAM_BYPASS] = 1.0f;
    return measure_rms_db(measure_process(values, phrase)) -
           measure_rms_db(measure_process(bypassed, phrase));
}

static std::vector<float> sine(double frequency, float amplitude, size_t frames)
{
    std::vector<float> signal(frames);
    for (size_t i = 0; i < frames; ++i)
        signal[i] = amplitude * (float)sin(2.0 * pi * frequency * (double)i / MEASURE_RATE);
    return signal;
}

// Amplitude of one frequency in the last `frames` samples; exact when they hold a whole number
// of its periods.
static double tone_amplitude(const std::vector<float> &signal, size_t frames, double frequency)
{
    // Needs frames <= signal.size(); a larger window would wrap start around.
    size_t start = signal.size() - frames;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        double phase = 2.0 * pi * frequency * (double)i / MEASURE_RATE;
        re += signal[start + i] * cos(phase);
        im += signal[start + i] * sin(phase);
    }
    // Over whole periods a sine of peak A correlates to magnitude A·frames/2, so doubling and
    // dividing by frames gives back A.
    return 2.0 * sqrt(re * re + im * im) / (double)frames;
}

static double to_db(double amplitude)
{
    return amplitude > 0.0 ? 20.0 * log10(amplitude) : -INFINITY;
}

std::vector<double> measure_harmonics(const float values[PARAM_COUNT], int frequency,
                                      float amplitude, int count)
{
    // Half a second (24000 samples) settles and one second (48000) is analysed; with a whole-hertz
    // input, every harmonic fits whole periods in that second.
    const size_t settle = MEASURE_RATE / 2, frames = MEASURE_RATE;
    std::vector<float> output =
        measure_process(values, sine(frequency, amplitude, settle + frames));
    std::vector<double> levels;
    for (int k = 1; k <= count; ++k)
        levels.push_back(to_db(tone_amplitude(output, frames, (double)k * frequency)));
    return levels;
}

double measure_output_level(const float values[PARAM_COUNT], int frequency, float amplitude)
{
    const size_t settle = MEASURE_RATE / 2, frames = MEASURE_RATE;
    std::vector<float> output =
        measure_process(values, sine(frequency, amplitude, settle + frames));
    return measure_rms_db(std::vector<float>(output.end() - frames, output.end()));
}

double measure_gain_db(const float values[PARAM_COUNT], int frequency, float amplitude)
{
    // A 4800-sample window is 0.1 s, so a multiple of 10 Hz fits whole periods; an output peak of
    // 0.05 for an input of 0.1 gives about -6.02 dB.
    const size_t settle = MEASURE_RATE / 4, frames = MEASURE_RATE / 10;
    std::vector<float> output =
        measure_process(values, sine(frequency, amplitude, settle + frames));
    return to_db(tone_amplitude(output, frames, frequency) / amplitude);
}
