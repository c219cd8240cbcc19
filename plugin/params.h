// The six parameters of the effect: one static table that every other part indexes by row,
// the host records built from it, and the conversions between plain values, normalised values
// and display text.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { PARAM_DRIVE, PARAM_TONE, PARAM_HEAT, PARAM_MIX, PARAM_VOLUME, PARAM_BYPASS, PARAM_COUNT };

// VST 3 parameter flag bits and the root unit, as the host defines them.
enum {
    PARAM_FLAG_CAN_AUTOMATE = 0x1,
    PARAM_FLAG_IS_READ_ONLY = 0x2,
    PARAM_FLAG_IS_LIST = 0x8,
    PARAM_FLAG_IS_PROGRAM_CHANGE = 0x8000,
    PARAM_FLAG_IS_BYPASS = 0x10000,
    PARAM_ROOT_UNIT_ID = 0,
};

typedef struct ParameterInfo {
    size_t index;
    const char *key;  // key in the saved parameter map
    uint32_t vst3_id; // never changes: hosts store automation under it
    const char16_t *title;
    const char16_t *short_title;
    const char16_t *units;
    double min;
    double max;
    double default_value;
    int32_t step_count;
    int32_t flags;
    bool toggle; // plain value is always 0 or 1
} ParameterInfo;

extern const ParameterInfo ParameterTable[PARAM_COUNT];

// The host's parameter record, byte for byte, so that a query copies a whole record.
typedef struct Vst3ParameterInfo {
    uint32_t id;
    char16_t title[128];
    char16_t shortTitle[128];
    char16_t units[128];
    int32_t stepCount;
    double defaultNormalizedValue;
    int32_t unitId;
    int32_t flags;
} Vst3ParameterInfo;

extern const Vst3ParameterInfo Vst3ParameterTable[PARAM_COUNT];

// Output-only rows, listed to a host after the six: the level meters the processor reports, in
// dBFS from METER_FLOOR_DB to 0. Read-only and never automated, no part of the saved state; a
// row's index field is its place in the host's list (PARAM_COUNT and on).
enum { METER_INPUT, METER_OUTPUT, METER_COUNT };

extern const ParameterInfo MeterTable[METER_COUNT];
extern const Vst3ParameterInfo Vst3MeterTable[METER_COUNT];

// Row index of a meter's host identifier, or -1.
int meter_find(uint32_t vst3_id);

// Linear maps between the host's 0..1 and a meter's dBFS range; neither clamps.
double meter_to_normalized(double db);
double meter_to_plain(double normalized);

// A meter's text and the value of a text, as param_format and param_parse do for the six.
void meter_format(double normalized, char16_t out[128]);
bool meter_parse(const char16_t *text, double *normalized);

// The factory presets as one list a host selects from, listed after the meters: the root
// unit's program-change parameter, whose plain value is a preset's place in the preset table
// (plugin/presets.h holds as many). Selecting one sets the five values other than Bypass; the
// selection is no part of the saved state.
enum { PROGRAM_COUNT = 10, PROGRAM_LIST_ID = 1, PROGRAM_ROW_INDEX = PARAM_COUNT + METER_COUNT };

extern const ParameterInfo ProgramRow;
extern const Vst3ParameterInfo Vst3ProgramRecord;

// The program a host's 0..1 value selects: the nearest, clamped to the list.
size_t program_from_normalized(double normalized);
double program_to_normalized(size_t program);

// Every row's default_value as a plain float, in row order.
void param_defaults(float values[PARAM_COUNT]);

// Row index of a host identifier, or -1.
int param_find(uint32_t vst3_id);

// Linear maps between the host's 0..1 and the row's range; neither clamps.
double param_to_plain(size_t index, double normalized);
double param_to_normalized(size_t index, double plain);

// The value the parameter may hold: toggles snap to 0 or 1, then the range clamps.
double param_sanitize(size_t index, double plain);

// Plain value rounded to two decimals, no units; always NUL-terminated within 128 units.
void param_format(size_t index, double normalized, char16_t out[128]);

// The number a text begins with (after blanks: a sign, digits with an optional point and
// fraction, an optional exponent; whatever follows, a unit say, is ignored) as a normalised
// value, unclamped. False, with *normalized untouched, for text that begins with no number
// ("", "abc", "-", ".", "%") and for numbers beyond the double range ("1e999"). For host text
// boxes only: saved states never pass through here.
bool param_parse(size_t index, const char16_t *text, double *normalized);
