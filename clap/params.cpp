// The parameters as the host sees them: the table's rows with their identifiers, plain ranges
// and defaults, their texts both ways, and flush, which runs the parameter pass while the
// instance is not processing.
#include <stdio.h>
#include <string.h>

#include "clap/plugin.h"
#include "plugin/params.h"

// UTF-16 table text to the host's UTF-8; the table's texts are ASCII.
static void params_narrow(char *out, size_t capacity, const char16_t *text)
{
    size_t i = 0;
    for (; text[i] != 0 && i + 1 < capacity; ++i)
        out[i] = text[i] < 0x80 ? (char)text[i] : '?';
    out[i] = '\0';
}

// [main thread]
static uint32_t params_count(const clap_plugin_t *)
{
    return PARAM_COUNT;
}

// [main thread]
static bool params_get_info(const clap_plugin_t *, uint32_t index, clap_param_info_t *info)
{
    if (index >= PARAM_COUNT || info == nullptr)
        return false;
    const ParameterInfo *row = &ParameterTable[index];
    memset(info, 0, sizeof *info);
    info->id = row->vst3_id;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (row->toggle)
        info->flags |= CLAP_PARAM_IS_STEPPED;
    if (row->flags & PARAM_FLAG_IS_BYPASS)
        info->flags |= CLAP_PARAM_IS_BYPASS;
    params_narrow(info->name, sizeof info->name, row->title);
    info->min_value = row->min;
    info->max_value = row->max;
    info->default_value = row->default_value;
    return true;
}

// [main thread] The value a save would store: a pending restore, or what the engine holds.
static bool params_get_value(const clap_plugin_t *face, clap_id id, double *value)
{
    ClapPlugin *p = clap_plugin_of(face);
    int row = param_find(id);
    if (row < 0 || value == nullptr)
        return false;
    float values[PARAM_COUNT];
    instance_sync_snapshot(&p->sync, &p->engines[0], values);
    *value = values[row];
    return true;
}

// [main thread] The value as the other formats show it, two decimals, with the unit after it.
static bool params_value_to_text(const clap_plugin_t *, clap_id id, double value, char *out,
                                 uint32_t capacity)
{
    int row = param_find(id);
    if (row < 0 || out == nullptr || capacity == 0)
        return false;
    char16_t text16[128] = {};
    param_format((size_t)row, param_to_normalized((size_t)row, value), text16);
    char text[128];
    params_narrow(text, sizeof text, text16);
    char units[128];
    params_narrow(units, sizeof units, ParameterTable[row].units);
    int length = units[0] != '\0' ? snprintf(out, capacity, "%s %s", text, units)
                                  : snprintf(out, capacity, "%s", text);
    return length >= 0 && (uint32_t)length < capacity;
}

// [main thread] The text's leading number, as the other formats read it; the rest is ignored,
// and text that begins with no number is refused with *value untouched.
static bool params_text_to_value(const clap_plugin_t *, clap_id id, const char *text, double *value)
{
    int row = param_find(id);
    if (row < 0 || text == nullptr || value == nullptr)
        return false;
    char16_t text16[128] = {};
    for (size_t i = 0; text[i] != '\0' && i < 127; ++i)
        text16[i] = (unsigned char)text[i];
    double normalized = 0;
    if (!param_parse((size_t)row, text16, &normalized))
        return false;
    *value = param_sanitize((size_t)row, param_to_plain((size_t)row, normalized));
    return true;
}

// [audio thread while active, else main thread; never while processing]
static void params_flush(const clap_plugin_t *face, const clap_input_events_t *in,
                         const clap_output_events_t *out)
{
    ClapPlugin *p = clap_plugin_of(face);
    clap_plugin_apply_events(p, in, out, CLAP_EVENTS_ALL);
}

const clap_plugin_params_t clap_params = {params_count,         params_get_info,
                                          params_get_value,     params_value_to_text,
                                          params_text_to_value, params_flush};
