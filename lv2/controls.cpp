#include "lv2/controls.h"

float lv2_control_convert(size_t index, float value)
{
    const ParameterInfo *row = &ParameterTable[index];
    // The enable port: anything but a positive value bypasses, not-a-number included.
    if (row->toggle)
        return value > 0.0f ? 0.0f : 1.0f;
    // A value that is not a number would poison the engine's filters until the next activate,
    // even after the host corrects it: it counts as the minimum, as the VST 3 side does.
    if (!(value >= (float)row->min))
        return (float)row->min;
    if (value > (float)row->max)
        return (float)row->max;
    return value;
}

float lv2_control_port_default(size_t index)
{
    const ParameterInfo *row = &ParameterTable[index];
    return row->toggle ? 1.0f - (float)row->default_value : (float)row->default_value;
}
