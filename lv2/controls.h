// The plug-in's ports and the rule that turns a control port's value into a parameter value.
#pragma once

#include "plugin/params.h"

#include <stddef.h>
#include <stdint.h>

enum {
    LV2_PORT_INPUT = 0,
    LV2_PORT_OUTPUT = 1,
    LV2_PORT_FIRST_CONTROL = 2,
    LV2_PORT_COUNT = LV2_PORT_FIRST_CONTROL + PARAM_COUNT
};

enum { CONTROL_PORT_BYPASS = 1u };

typedef struct ControlPortInfo {
    uint32_t parameter;
    float min;
    float max;
    float default_value;
    uint32_t flags;
} ControlPortInfo;

// Row r belongs to port r + 2; values are in parameter terms, so the bypass row's default of
// 0 is "not bypassed" while the host sees the enable port default to 1.
extern const ControlPortInfo ControlPortTable[PARAM_COUNT];

// The parameter value for control port row `row` holding `value`.
float lv2_control_convert(size_t row, float value);

// True when a parameter value should be passed on again; a value that is not a number never
// compares equal.
static inline bool lv2_value_changed(float current, float previous)
{
    return !(current == previous);
}
