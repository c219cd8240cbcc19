// The plug-in's ports and the rule that turns a control port's value into a parameter value.
// Control port p carries parameter p - 2 up to the meters' output ports, which follow; ranges
// and defaults come from the parameter table.
#pragma once

#include "plugin/params.h"

#include <stddef.h>
#include <stdint.h>

enum {
    LV2_PORT_INPUT = 0,
    LV2_PORT_OUTPUT = 1,
    LV2_PORT_FIRST_CONTROL = 2,
    // The meters' output ports, after the controls: the input and the output level in dBFS.
    LV2_PORT_FIRST_METER = LV2_PORT_FIRST_CONTROL + PARAM_COUNT,
    LV2_PORT_COUNT = LV2_PORT_FIRST_METER + METER_COUNT
};

// The parameter value for parameter `index` when its control port holds `value`. The bypass
// parameter's port is the plug-in's enable control, which reads the other way round.
float lv2_control_convert(size_t index, float value);

// What the host sees as the control port's default: the parameter's default, except that the
// enable port defaults to 1 (processing) where the bypass parameter defaults to 0.
float lv2_control_port_default(size_t index);

// True when a parameter value should be passed on again; a value that is not a number never
// compares equal.
static inline bool lv2_value_changed(float current, float previous)
{
    return !(current == previous);
}
