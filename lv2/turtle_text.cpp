/*
 * File and text helpers for the build-time Turtle writers: binary whole-file reads and writes,
 * shortest round-tripping decimals, and control port symbols.
 */
#include "lv2/turtle_text.h"

#include <stdio.h>

#include "plugin/params.h"

bool turtle_read_file(const char *path, std::string *text)
{
    FILE *file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        text->append(chunk, n);
    bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

bool turtle_write_file(const char *path, const std::string &text)
{
    FILE *out = fopen(path, "wb");
    if (out == nullptr)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), out) == text.size();
    return fclose(out) == 0 && ok;
}

std::string turtle_decimal(float value)
{
    char text[64];
    // Example: 0.75 prints as 0.8 with one place, which reads back as another float, so two places
    // give 0.75; if nine places never match, the nine-place text is kept.
    for (int places = 1; places <= 9; ++places) {
        snprintf(text, sizeof text, "%.*f", places, (double)value);
        float back = 0;
        if (sscanf(text, "%f", &back) == 1 && back == value)
            break;
    }
    return text;
}

std::string turtle_port_symbol(size_t index)
{
    const ParameterInfo *row = &ParameterTable[index];
    return row->toggle ? "enable" : row->key;
}
