// Prints, as JSON, the plug-in's parameter table and its own value texts for a sweep of values
// on every parameter, for the page tests to hold the page's table and texts against:
//   {"params": [{"index": 0, "key": "drive", "title": "Drive", "unit": "%", "min": 0,
//                "max": 100, "default": 50, "toggle": false, "normalized": [...],
//                "texts": [...], "plain_bits": [...], "plain_texts": [...]}, ...]}
// "normalized" and "texts" are param_format's arguments and results. "plain_bits" are 32-bit
// float values as the page receives them (hex of their bits) and "plain_texts" what a host
// shows for them; toggle rows have none, since the page shows no number for them.
#include "plugin/params.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

static std::string ascii(const char16_t *text)
{
    std::string out;
    for (const char16_t *c = text; *c; ++c)
        out += (char)*c;
    return out;
}

static std::string format_text(size_t index, double normalized)
{
    char16_t text[128];
    param_format(index, normalized, text);
    return ascii(text);
}

static uint32_t float_bits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Evenly spaced values, the texts the written examples name, and values just outside the range.
static std::vector<double> normalized_values()
{
    std::vector<double> values;
    for (int i = 0; i <= 1000; ++i)
        values.push_back(i / 1000.0);
    for (double v : {0.57, 0.29, 0.0999, 0.999, 0.001, 0.3, 1.0 / 3, 2.0 / 3, 0.123456789, -0.5,
                     -0.001, 1.5, 1e-9, 0.99999999})
        values.push_back(v);
    return values;
}

// Floats across the range: an even grid, a fixed pseudo-random spread, and the neighbours of
// whole, tenth and half-hundredth values, where rounding is decided by the last bit.
static std::vector<float> plain_values(const ParameterInfo &row)
{
    std::vector<float> values;
    double span = row.max - row.min;
    for (int i = 0; i <= 400; ++i)
        values.push_back((float)(row.min + span * i / 400));
    uint32_t state = 0x9e3779b9u + (uint32_t)row.index;
    for (int i = 0; i < 300; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        values.push_back((float)(row.min + span * (state / 4294967296.0)));
    }
    for (double v = row.min + 0.1; v < row.max; v += span / 37) {
        for (double at : {v, v + 0.005}) {
            uint32_t bits = float_bits((float)at);
            for (uint32_t b = bits - 2; b <= bits + 2; ++b) {
                float f;
                memcpy(&f, &b, sizeof f);
                values.push_back(f);
            }
        }
    }
    return values;
}

static void print_row(const ParameterInfo &row, bool last)
{
    std::vector<double> normalized = normalized_values();
    printf("{\"index\": %zu, \"key\": \"%s\", \"title\": \"%s\", \"unit\": \"%s\", ", row.index,
           row.key, ascii(row.title).c_str(), ascii(row.units).c_str());
    printf("\"min\": %.17g, \"max\": %.17g, \"default\": %.17g, \"toggle\": %s, ", row.min, row.max,
           row.default_value, row.toggle ? "true" : "false");
    printf("\"normalized\": [");
    for (size_t i = 0; i < normalized.size(); ++i)
        printf("%s%.17g", i ? ", " : "", normalized[i]);
    printf("], \"texts\": [");
    for (size_t i = 0; i < normalized.size(); ++i)
        printf("%s\"%s\"", i ? ", " : "", format_text(row.index, normalized[i]).c_str());
    std::vector<float> plain = row.toggle ? std::vector<float>() : plain_values(row);
    printf("], \"plain_bits\": [");
    for (size_t i = 0; i < plain.size(); ++i)
        printf("%s\"%08x\"", i ? ", " : "", float_bits(plain[i]));
    printf("], \"plain_texts\": [");
    for (size_t i = 0; i < plain.size(); ++i) {
        double normalized_plain = param_to_normalized(row.index, plain[i]);
        printf("%s\"%s\"", i ? ", " : "", format_text(row.index, normalized_plain).c_str());
    }
    printf("]}%s\n", last ? "" : ",");
}

int main()
{
    printf("{\"params\": [\n");
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        print_row(ParameterTable[i], i + 1 == PARAM_COUNT);
    printf("]}\n");
    return 0;
}
