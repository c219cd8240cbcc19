#include "lv2/controls.h"

const ControlPortInfo ControlPortTable[PARAM_COUNT] = {
    {PARAM_DRIVE, 0.0f, 100.0f, 50.0f, 0},
    {PARAM_TONE, 0.0f, 100.0f, 50.0f, 0},
    {PARAM_HEAT, 0.0f, 100.0f, 50.0f, 0},
    {PARAM_MIX, 0.0f, 100.0f, 100.0f, 0},
    {PARAM_VOLUME, 0.0f, 200.0f, 100.0f, 0},
    {PARAM_BYPASS, 0.0f, 1.0f, 0.0f, CONTROL_PORT_BYPASS},
};

float lv2_control_convert(size_t row, float value)
{
    const ControlPortInfo *info = &ControlPortTable[row];
    // The enable port reads the other way round: anything but a positive value bypasses.
    if (info->flags & CONTROL_PORT_BYPASS)
        return value > 0.0f ? 0.0f : 1.0f;
    // A value that is not a number would poison the engine's filters until the next activate,
    // even after the host corrects it: it counts as the minimum, as the VST 3 side does.
    if (!(value >= info->min))
        return info->min;
    if (value > info->max)
        return info->max;
    return value;
}
