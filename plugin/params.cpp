#include "plugin/params.h"

#include <math.h>
#include <stddef.h>

// Identifiers: the sdbm hash of the key with bit 31 cleared (bypass hashes its key plus a
// space). They are written out because hosts have saved automation under these numbers.
constexpr ParameterInfo ParameterTable[PARAM_COUNT] = {
    {PARAM_DRIVE, "drive", 1955105482u, u"Drive", u"Drive", u"%", 0, 100, 50, 0,
     PARAM_FLAG_CAN_AUTOMATE, false},
    {PARAM_TONE, "tone", 1278044914u, u"Tone", u"Tone", u"%", 0, 100, 50, 0,
     PARAM_FLAG_CAN_AUTOMATE, false},
    {PARAM_HEAT, "heat", 417465296u, u"Heat", u"Heat", u"%", 0, 100, 50, 0, PARAM_FLAG_CAN_AUTOMATE,
     false},
    {PARAM_MIX, "mix", 907392060u, u"Mix", u"Mix", u"%", 0, 100, 100, 0, PARAM_FLAG_CAN_AUTOMATE,
     false},
    {PARAM_VOLUME, "volume", 115099194u, u"Volume", u"Volume", u"%", 0, 200, 100, 0,
     PARAM_FLAG_CAN_AUTOMATE, false},
    {PARAM_BYPASS, "bypass", 150732888u, u"Bypass", u"Bypass", u"", 0, 1, 0, 1,
     PARAM_FLAG_CAN_AUTOMATE | PARAM_FLAG_IS_BYPASS, true},
};

// The meters' identifiers follow the same hash scheme, of their keys.
constexpr ParameterInfo MeterTable[METER_COUNT] = {
    {PARAM_COUNT + METER_INPUT, "input_level", 765588751u, u"Input Level", u"In", u"dB", -60, 0,
     -60, 0, PARAM_FLAG_IS_READ_ONLY, false},
    {PARAM_COUNT + METER_OUTPUT, "output_level", 1405666662u, u"Output Level", u"Out", u"dB", -60,
     0, -60, 0, PARAM_FLAG_IS_READ_ONLY, false},
};

// Hashed from its key, as the others.
constexpr ParameterInfo ProgramRow = {PROGRAM_ROW_INDEX,
                                      "program",
                                      1993004164u,
                                      u"Program",
                                      u"Program",
                                      u"",
                                      0,
                                      PROGRAM_COUNT - 1,
                                      0,
                                      PROGRAM_COUNT - 1,
                                      PARAM_FLAG_CAN_AUTOMATE | PARAM_FLAG_IS_LIST |
                                          PARAM_FLAG_IS_PROGRAM_CHANGE,
                                      false};

static constexpr double normalized_value(const ParameterInfo *row, double plain)
{
    return (plain - row->min) / (row->max - row->min);
}

static constexpr void copy_string128(char16_t out[128], const char16_t *text)
{
    for (size_t i = 0; text[i] != 0 && i < 127; ++i)
        out[i] = text[i];
}

// A row in the host's layout; the strings' unused code units stay zero.
static constexpr Vst3ParameterInfo vst3_record(const ParameterInfo *row)
{
    Vst3ParameterInfo record{};
    record.id = row->vst3_id;
    copy_string128(record.title, row->title);
    copy_string128(record.shortTitle, row->short_title);
    copy_string128(record.units, row->units);
    record.stepCount = row->step_count;
    record.defaultNormalizedValue = normalized_value(row, row->default_value);
    record.unitId = PARAM_ROOT_UNIT_ID;
    record.flags = row->flags;
    return record;
}

// Built from the rows when the module is compiled, so a query copies a ready record.
constexpr Vst3ParameterInfo Vst3ParameterTable[PARAM_COUNT] = {
    vst3_record(&ParameterTable[PARAM_DRIVE]),  vst3_record(&ParameterTable[PARAM_TONE]),
    vst3_record(&ParameterTable[PARAM_HEAT]),   vst3_record(&ParameterTable[PARAM_MIX]),
    vst3_record(&ParameterTable[PARAM_VOLUME]), vst3_record(&ParameterTable[PARAM_BYPASS]),
};

constexpr Vst3ParameterInfo Vst3MeterTable[METER_COUNT] = {
    vst3_record(&MeterTable[METER_INPUT]),
    vst3_record(&MeterTable[METER_OUTPUT]),
};

constexpr Vst3ParameterInfo Vst3ProgramRecord = vst3_record(&ProgramRow);

static_assert(sizeof(Vst3ParameterInfo) == 792, "host parameter record size");
static_assert(alignof(Vst3ParameterInfo) == 8, "host parameter record alignment");
static_assert(offsetof(Vst3ParameterInfo, id) == 0, "id offset");
static_assert(offsetof(Vst3ParameterInfo, title) == 4, "title offset");
static_assert(offsetof(Vst3ParameterInfo, shortTitle) == 260, "shortTitle offset");
static_assert(offsetof(Vst3ParameterInfo, units) == 516, "units offset");
static_assert(offsetof(Vst3ParameterInfo, stepCount) == 772, "stepCount offset");
static_assert(offsetof(Vst3ParameterInfo, defaultNormalizedValue) == 776,
              "defaultNormalizedValue offset");
static_assert(offsetof(Vst3ParameterInfo, unitId) == 784, "unitId offset");
static_assert(offsetof(Vst3ParameterInfo, flags) == 788, "flags offset");

// Beyond this magnitude the digit loop of param_format is no longer exact, and an infinity
// would keep it going forever; such values are shown as "inf".
static const double FORMAT_LIMIT = 1e15;

// 2^53: every whole number up to here is a double, exactly.
static const double PARSE_EXACT_LIMIT = 9007199254740992.0;

// Past 10^309 a power of ten is no longer a double; a typed exponent is capped well beyond it.
static const double DOUBLE_LIMIT = 1e308;
static const int PARSE_EXPONENT_CAP = 100000;

void param_defaults(float values[PARAM_COUNT])
{
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        values[i] = (float)ParameterTable[i].default_value;
}

int param_find(uint32_t vst3_id)
{
    for (int i = 0; i < PARAM_COUNT; ++i) {
        if (ParameterTable[i].vst3_id == vst3_id)
            return i;
    }
    return -1;
}

int meter_find(uint32_t vst3_id)
{
    for (int i = 0; i < METER_COUNT; ++i) {
        if (MeterTable[i].vst3_id == vst3_id)
            return i;
    }
    return -1;
}

size_t program_from_normalized(double normalized)
{
    double step = normalized * (PROGRAM_COUNT - 1) + 0.5;
    if (!(step >= 0)) // below the list, or NaN
        return 0;
    return step >= PROGRAM_COUNT - 1 ? PROGRAM_COUNT - 1 : (size_t)step;
}

double program_to_normalized(size_t program)
{
    return normalized_value(&ProgramRow, (double)program);
}

double meter_to_normalized(double db)
{
    return normalized_value(&MeterTable[METER_INPUT], db);
}

double meter_to_plain(double normalized)
{
    const ParameterInfo *row = &MeterTable[METER_INPUT];
    return (row->max - row->min) * normalized + row->min;
}

double param_to_plain(size_t index, double normalized)
{
    const ParameterInfo *row = &ParameterTable[index];
    return (row->max - row->min) * normalized + row->min;
}

double param_to_normalized(size_t index, double plain)
{
    return normalized_value(&ParameterTable[index], plain);
}

double param_sanitize(size_t index, double plain)
{
    const ParameterInfo *row = &ParameterTable[index];
    if (row->toggle)
        plain = plain >= 0.5 ? 1.0 : 0.0;
    // A NaN would pass both comparisons below and poison the engine's filters for good.
    if (plain != plain)
        return row->min;
    if (plain < row->min)
        return row->min;
    if (plain > row->max)
        return row->max;
    return plain;
}

static size_t put_text(char16_t *out, size_t at, const char *text)
{
    while (*text)
        out[at++] = (char16_t)*text++;
    return at;
}

// Digits of a whole number below FORMAT_LIMIT, which a double and a uint64_t hold exactly.
static size_t put_whole(char16_t *out, size_t at, uint64_t whole)
{
    char digits[20];
    size_t count = 0;
    do {
        digits[count++] = (char)('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (count > 0)
        out[at++] = (char16_t)digits[--count];
    return at;
}

// Rounded to the nearest hundredth, so a value set exactly shows as set: Volume 58 arrives as
// 0.28999999999999998 of 200, which is 57.999999999999993 and must read "58.00". The whole
// part and the fraction are split before rounding (both exact) so only the fraction is scaled.
static size_t put_rounded(char16_t *out, size_t at, double v)
{
    double whole = floor(v);
    double cents = floor((v - whole) * 100 + 0.5);
    if (cents >= 100) {
        whole = whole + 1;
        cents = 0;
    }
    at = put_whole(out, at, (uint64_t)whole);
    out[at++] = '.';
    out[at++] = (char16_t)('0' + (int)cents / 10);
    out[at++] = (char16_t)('0' + (int)cents % 10);
    return at;
}

static void format_plain(double v, char16_t out[128])
{
    size_t at = 0;
    if (v != v) {
        at = put_text(out, at, "nan");
    } else {
        if (v < 0) {
            out[at++] = '-';
            v = -v;
        }
        if (v >= FORMAT_LIMIT) {
            at = put_text(out, at, "inf");
        } else {
            at = put_rounded(out, at, v);
        }
    }
    out[at] = 0;
}

static bool is_digit(char16_t c)
{
    return c >= '0' && c <= '9';
}

// An exponent's "e", sign and digits, or 0 with text left where it was when no digit follows
// (so "5 e" is 5 with some text after it). Its size is capped: past the cap every value is
// either out of range or zero anyway.
static int parse_exponent(const char16_t **text)
{
    const char16_t *at = *text;
    if (*at != 'e' && *at != 'E')
        return 0;
    ++at;
    int sign = 1;
    if (*at == '-' || *at == '+')
        sign = *at++ == '-' ? -1 : 1;
    if (!is_digit(*at))
        return 0;
    int exponent = 0;
    for (; is_digit(*at); ++at)
        exponent = exponent < PARSE_EXPONENT_CAP ? exponent * 10 + (*at - '0') : exponent;
    *text = at;
    return sign * exponent;
}

// digits * 10^shift. One division by a power of ten, exact up to 10^22, gives the double
// nearest a plain decimal text ("57.5" is 575 / 10, "56.99" is 5699 / 100).
static double scaled(double digits, int shift)
{
    if (digits == 0)
        return 0;
    double power = 1;
    for (int i = 0; i < (shift < 0 ? -shift : shift) && power <= DOUBLE_LIMIT; ++i)
        power = power * 10;
    return shift < 0 ? digits / power : digits * power;
}

// What a musician types into a host's box: blanks, an optional sign, digits with an optional
// point and fraction (a digit at least, before or after the point), an optional exponent, then
// anything at all (a unit, say). Text without such a number, or whose number is out of the
// double range, is refused: read as 0, a typo would silently set Drive or Volume to 0. The
// fraction's digits beyond what a double holds exactly are ignored. Saved states never come
// through here; they carry their values as floats.
static bool parse_plain(const char16_t *text, double *plain)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    double sign = 1;
    if (*text == '-' || *text == '+')
        sign = *text++ == '-' ? -1 : 1;
    bool digits = false;
    double v = 0;
    for (; is_digit(*text); ++text, digits = true)
        v = v * 10 + (*text - '0');
    int shift = 0;
    if (*text == '.') {
        for (++text; is_digit(*text); ++text, digits = true) {
            if (v * 10 + 9 <= PARSE_EXACT_LIMIT) {
                v = v * 10 + (*text - '0');
                --shift;
            }
        }
    }
    if (!digits)
        return false;
    double value = sign * scaled(v, shift + parse_exponent(&text));
    if (!(value - value == 0)) // an infinity, or NaN from one
        return false;
    *plain = value;
    return true;
}

void param_format(size_t index, double normalized, char16_t out[128])
{
    format_plain(param_to_plain(index, normalized), out);
}

bool param_parse(size_t index, const char16_t *text, double *normalized)
{
    double plain = 0;
    if (!parse_plain(text, &plain))
        return false;
    *normalized = param_to_normalized(index, plain);
    return true;
}

void meter_format(double normalized, char16_t out[128])
{
    format_plain(meter_to_plain(normalized), out);
}

bool meter_parse(const char16_t *text, double *normalized)
{
    double plain = 0;
    if (!parse_plain(text, &plain))
        return false;
    *normalized = meter_to_normalized(plain);
    return true;
}
