// The factory presets: one static table, the only place their values are written. The LV2
// presets and the VST 3 preset files are generated from it when the bundles are built.
#pragma once

#include <stddef.h>

#include "plugin/params.h"

typedef struct PresetInfo {
    const char *key;           // file and URI name: lower-case ASCII letters, digits and '-'
    const char *name;          // shown in hosts' preset lists; ASCII, no quotes or '<' '&'
    const char *description;   // one line, same characters as the name
    bool boost;                // meant to be louder than the bypassed signal (said so above)
    float values[PARAM_COUNT]; // plain values in parameter-table order
} PresetInfo;

enum { PRESET_COUNT = 10 };

extern const PresetInfo PresetTable[PRESET_COUNT];

// Recalling a preset sets every parameter but Bypass: a pedal the musician switched off stays
// off.
inline bool preset_recalls(size_t row)
{
    return row != PARAM_BYPASS;
}
