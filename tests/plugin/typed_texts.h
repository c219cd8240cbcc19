// Texts a musician may type into a host's box for Drive (0..100), with what each must give:
// accepted with the plain value (unclamped) or refused. The parameter tests read them through
// param_parse, the VST 3 and CLAP harnesses through the hosts' text calls.
#pragma once

typedef struct TypedText {
    const char *text;
    bool accepted;
    double plain;
} TypedText;

inline const TypedText typed_texts[] = {
    // A number, with whatever follows it: units, percent signs, more text.
    {"50", true, 50},
    {"57.5", true, 57.5},
    {"56.99", true, 56.99},
    {"58.00", true, 58},
    {"57.5 %", true, 57.5},
    {"12abc", true, 12},
    {"007%", true, 7},
    {"5.", true, 5},
    {"1.2.3", true, 1.2},
    {"150", true, 150},
    {"-3", true, -3},
    {"-2.25", true, -2.25},
    // Blanks before it, a plus sign, a fraction without a whole part, an exponent.
    {" 5", true, 5},
    {"\t42", true, 42},
    {"+5", true, 5},
    {".5", true, 0.5},
    {"-.5", true, -0.5},
    {"5e1", true, 50},
    {"2.5E+1", true, 25},
    {"5 e", true, 5},
    {"7e", true, 7},
    {"0e999", true, 0},
    // No number: typos must not turn a knob to 0.
    {"", false, 0},
    {"   ", false, 0},
    {"abc", false, 0},
    {"zzz?", false, 0},
    {"?", false, 0},
    {"x1", false, 0},
    {"-", false, 0},
    {"+", false, 0},
    {".", false, 0},
    {"%", false, 0},
    {"--5", false, 0},
    {"- 5", false, 0},
    {"e5", false, 0},
    // Not finite, or beyond the double range.
    {"nan", false, 0},
    {"NaN", false, 0},
    {"inf", false, 0},
    {"-inf", false, 0},
    {"1e999", false, 0},
    {"-1e400", false, 0},
};
