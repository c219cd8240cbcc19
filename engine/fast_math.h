// Short single-precision approximations used everywhere in the engine instead of the C
// library: they define the engine's exact numbers, so every operation below is one IEEE
// single-precision operation in the order written (products left to right, no FMA).
#pragma once

#include <stdint.h>
#include <string.h>
#include <xmmintrin.h>

#define FAST_FLT_MIN 1.17549435e-38f

// Per-sample functions are inlined into the engine's loop whatever the compiler's size
// heuristics say: a call there would push the filter states through memory.
#define ENGINE_INLINE static inline __attribute__((always_inline))

ENGINE_INLINE uint32_t fast_bits(float x)
{
    uint32_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}

ENGINE_INLINE float fast_float(uint32_t b)
{
    float x;
    memcpy(&x, &b, sizeof x);
    return x;
}

// A value that is not a number gives the second operand, so a clamp catches it.
ENGINE_INLINE float fast_min(float a, float b)
{
    return a < b ? a : b;
}
ENGINE_INLINE float fast_max(float a, float b)
{
    return a > b ? a : b;
}

// Truncation toward zero as the processor does it: out-of-range and NaN give INT32_MIN.
ENGINE_INLINE int32_t fast_to_int(float x)
{
    return _mm_cvtt_ss2si(_mm_set_ss(x));
}

ENGINE_INLINE float fast_rcp(float x)
{
    float r = fast_float(0x7ef0e840u - fast_bits(x));
    r = (r + r) - (x * r) * r;
    r = (r + r) - (x * r) * r;
    return r;
}

ENGINE_INLINE float fast_pow2(float x)
{
    if (x < -126.0f)
        return 0.0f;
    // floor for non-integers; negative integers (and -0) land one lower, with f = 1
    int32_t i = fast_to_int(x);
    if (fast_bits(x) >> 31)
        i = (int32_t)((uint32_t)i - 1u);
    float f = x - (float)i;
    float r = fast_float(((uint32_t)i << 23) + 0x3f800000u);
    return r + (f * r) * ((0.0794415399f * f + 0.227411285f) * f + 0.693147182f);
}

ENGINE_INLINE float fast_exp(float x)
{
    return fast_pow2(x * 1.44269502f);
}

// log2 approximation from exponent and a cubic in the mantissa.
ENGINE_INLINE float fast_log2(float x)
{
    uint32_t b = fast_bits(x);
    float e = (float)(int32_t)(b >> 23);
    float m = fast_float((b & 0x7fffffu) | 0x3f800000u);
    return ((0.164042562f * m + (-1.09886527f)) * m + 3.14829803f) * m + (e + (-129.21347f));
}

ENGINE_INLINE float fast_ln(float x)
{
    return fast_log2(x) * 0.693147182f;
}

ENGINE_INLINE float fast_trunc(float y)
{
    uint32_t b = fast_bits(y);
    int32_t e = (int32_t)((b >> 23) & 0xffu);
    if (e <= 126)
        return fast_float(b & 0x80000000u);
    int32_t n = 150 - e;
    if (n < 0)
        n = 0;
    if (n > 23)
        n = 23;
    return fast_float(b & ~((1u << n) - 1u));
}

ENGINE_INLINE float fast_floor(float y)
{
    float t = fast_trunc(y);
    return (y < 0.0f && y - t < 0.0f) ? t - 1.0f : t;
}

ENGINE_INLINE float fast_ceil(float y)
{
    float t = fast_trunc(y);
    return (t - y < 0.0f && !(y < 0.0f)) ? t + 1.0f : t;
}

// sin(2 pi x): fold the turn into a quarter wave, odd polynomial in the angle.
ENGINE_INLINE float fast_sin2pi(float x)
{
    float f = x - fast_floor(x);
    float a = (f + f) + (-1.0f);
    float abs_a = fast_float(fast_bits(a) & 0x7fffffffu);
    float b = (abs_a + abs_a) + (-1.0f);
    b = fast_float(fast_bits(b) & 0x7fffffffu);
    float theta = b * (-1.57079637f) + 1.57079637f;
    float s = a < 0.0f ? 1.0f : -1.0f;
    return ((theta * (-0.11073982f) + (-0.0573853403f)) * (theta * theta) + theta) * s;
}

ENGINE_INLINE float fast_cos2pi(float x)
{
    return fast_sin2pi(x + 0.25f);
}

// tan(pi f / fs) for u = f / (2 fs) in turns.
ENGINE_INLINE float fast_tan2pi(float u)
{
    return fast_sin2pi(u) * fast_rcp(fast_cos2pi(u));
}

ENGINE_INLINE float fast_sqrt(float x)
{
    if (x < FAST_FLT_MIN)
        return 0.0f;
    // scale very small or very large arguments by 2^64 / 2^-64 so the estimate stays normal
    uint32_t b = fast_bits(x);
    uint32_t c = ((b >> 26) & 0x38u) & 0x1fu;
    b += (0x200000e0u << c) & 0xe0000000u;
    float xs = fast_float(b);
    float h = fast_rcp(xs) * 0.5f;
    float r = fast_float((((b + 0xc07d5ed9u) >> 1) + 0x3f7d8fc7u) & 0x7fffffffu);
    r = (0.5f - (h * r) * r) * r + r;
    r = (0.5f - (h * r) * r) * r + r;
    return fast_float(fast_bits(r) - ((0x100000f0u << c) & 0xf0000000u));
}

// Wright omega: the w with w + ln w = x. A piecewise first guess, then one Newton step.
ENGINE_INLINE float fast_omega(float x)
{
    if (x >= 1e9f)
        return x;
    float t;
    if (x < -3.34145951f)
        t = 0.0f;
    else if (x < 8.0f)
        t = ((-0.00131429313f * x + 0.0477593131f) * x + 0.36319527f) * x + 0.631318331f;
    else
        t = fast_log2(x) * (-0.693147182f) + x;
    float p = fast_pow2((x - t) * 1.44269502f);
    return t - fast_rcp(1.0f + t) * (t - p);
}

// -1, 0 or +1: the sign of x on a 1 where x is not zero (a value that is not a number
// counts as not zero). Bit operations instead of a table or a branch, since the clipping
// stage's recursion waits for it.
ENGINE_INLINE float fast_sign(float x)
{
    uint32_t b = fast_bits(x);
    uint32_t one = (b & 0x80000000u) | fast_bits(1.0f);
    return fast_float(x != 0.0f ? one : 0u);
}
