// torvix-measure: measures the engine for the pictures of its sound and for the preset table's
// level match, and writes what it measured as CSV files into a folder.
// Usage: torvix-measure DIR. Exit status: 0 done, 1 a file could not be written, 2 usage.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "plugin/presets.h"
#include "tools/measure/measure.h"
#include "tools/render/demo.h"

enum { HARMONIC_COUNT = 20, FINGERPRINT_HARMONICS = 10 };
static const int drive_curves[] = {0, 25, 50, 75, 100};
static const int spectrum_drives[] = {20, 50, 100};
static const int tone_settings[] = {0, 50, 100};
static const int test_frequency = 220;
// A softly picked note (-26 dBFS peak): louder notes saturate the clipping stage at every
// Drive setting, and Drive then changes little but the level.
static const float test_amplitude = 0.05f;
static const float small_amplitude = 0.001f;

static void defaults_with(float values[PARAM_COUNT], size_t index, float value)
{
    param_defaults(values);
    values[index] = value;
}

static FILE *open_csv(const std::string &folder, const char *name, const char *header)
{
    std::string path = folder + "/" + name;
    FILE *file = fopen(path.c_str(), "w");
    if (file == nullptr)
        fprintf(stderr, "torvix-measure: cannot write %s: %s\n", path.c_str(), strerror(errno));
    else
        fprintf(file, "%s\n", header);
    return file;
}

static bool close_csv(FILE *file)
{
    bool ok = ferror(file) == 0;
    return fclose(file) == 0 && ok;
}

static bool write_loudness(const std::string &folder)
{
    FILE *file = open_csv(folder, "loudness.csv", "key,name,boost,difference_db");
    if (file == nullptr)
        return false;
    std::vector<float> phrase(demo_frames());
    demo_synthesise(phrase.data());
    for (const PresetInfo &preset : PresetTable) {
        double difference = measure_loudness_difference(preset.values, phrase);
        fprintf(file, "%s,%s,%d,%.2f\n", preset.key, preset.name, preset.boost ? 1 : 0, difference);
        printf("%-18s %+6.2f dB%s\n", preset.name, difference, preset.boost ? " (boost)" : "");
    }
    return close_csv(file);
}

// Input levels from -60 to 0 dB relative to full scale (RMS), in 2 dB steps.
static bool write_transfer(const std::string &folder)
{
    FILE *file = open_csv(folder, "transfer.csv", "drive,input_rms_dbfs,output_rms_dbfs");
    if (file == nullptr)
        return false;
    for (int drive : drive_curves) {
        float values[PARAM_COUNT];
        defaults_with(values, PARAM_DRIVE, (float)drive);
        for (int level = -60; level <= 0; level += 2) {
            // A sine's RMS level is 3 dB below its peak's.
            float amplitude = (float)pow(10.0, (level + 3.0103) / 20.0);
            double output = measure_output_level(values, test_frequency, amplitude);
            fprintf(file, "%d,%d,%.2f\n", drive, level, output);
        }
    }
    return close_csv(file);
}

static void write_levels(FILE *file, const char *label, const std::vector<double> &levels)
{
    for (size_t k = 0; k < levels.size(); ++k)
        fprintf(file, "%s,%zu,%d,%.2f\n", label, k + 1, (int)(k + 1) * test_frequency,
                isfinite(levels[k]) ? levels[k] : -200.0);
}

static bool write_harmonics(const std::string &folder)
{
    FILE *file = open_csv(folder, "harmonics.csv", "drive,harmonic,frequency_hz,level_dbfs");
    if (file == nullptr)
        return false;
    for (int drive : spectrum_drives) {
        float values[PARAM_COUNT];
        defaults_with(values, PARAM_DRIVE, (float)drive);
        std::string label = std::to_string(drive);
        write_levels(file, label.c_str(),
                     measure_harmonics(values, test_frequency, test_amplitude, HARMONIC_COUNT));
    }
    return close_csv(file);
}

static bool write_fingerprints(const std::string &folder)
{
    FILE *file = open_csv(folder, "fingerprints.csv", "preset,harmonic,frequency_hz,level_dbfs");
    if (file == nullptr)
        return false;
    for (const PresetInfo &preset : PresetTable)
        write_levels(file, preset.name,
                     measure_harmonics(preset.values, test_frequency, test_amplitude,
                                       FINGERPRINT_HARMONICS));
    return close_csv(file);
}

// Frequencies from 20 Hz to 20 kHz, evenly spread on a log scale, rounded to 10 Hz.
static std::vector<int> sweep_frequencies(void)
{
    std::vector<int> frequencies;
    for (int i = 0; i <= 60; ++i) {
        int f = 10 * (int)lround(2.0 * pow(1000.0, i / 60.0));
        if (frequencies.empty() || f != frequencies.back())
            frequencies.push_back(f);
    }
    return frequencies;
}

static bool write_tone(const std::string &folder)
{
    FILE *file = open_csv(folder, "tone.csv", "tone,frequency_hz,gain_db");
    if (file == nullptr)
        return false;
    for (int tone : tone_settings) {
        float values[PARAM_COUNT];
        defaults_with(values, PARAM_TONE, (float)tone);
        for (int f : sweep_frequencies())
            fprintf(file, "%d,%d,%.3f\n", tone, f, measure_gain_db(values, f, small_amplitude));
    }
    return close_csv(file);
}

int main(int argc, char **argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: torvix-measure DIR\n"
                        "writes loudness.csv, transfer.csv, harmonics.csv, tone.csv and\n"
                        "fingerprints.csv into DIR (which must exist)\n");
        return 2;
    }
    std::string folder = argv[1];
    bool ok = write_loudness(folder) && write_transfer(folder) && write_harmonics(folder) &&
              write_tone(folder) && write_fingerprints(folder);
    return ok ? 0 : 1;
}
