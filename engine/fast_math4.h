// The fast approximations on four lanes at once (SSE2): lane by lane the same IEEE operations
// in the same order as their scalar forms in fast_math.h, so each lane gives the same bits.
// Branches become selections between both sides.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "engine/fast_math.h"

typedef __m128 f4;
typedef __m128i i4;

ENGINE_INLINE f4 f4_set(float x)
{
    return _mm_set1_ps(x);
}
ENGINE_INLINE f4 f4_add(f4 a, f4 b)
{
    return _mm_add_ps(a, b);
}
ENGINE_INLINE f4 f4_sub(f4 a, f4 b)
{
    return _mm_sub_ps(a, b);
}
ENGINE_INLINE f4 f4_mul(f4 a, f4 b)
{
    return _mm_mul_ps(a, b);
}
ENGINE_INLINE i4 f4_bits(f4 x)
{
    return _mm_castps_si128(x);
}
ENGINE_INLINE f4 f4_float(i4 b)
{
    return _mm_castsi128_ps(b);
}
ENGINE_INLINE i4 i4_set(uint32_t x)
{
    return _mm_set1_epi32((int32_t)x);
}

// mask ? a : b, lane by lane (mask lanes all ones or all zeros)
ENGINE_INLINE f4 f4_select(f4 mask, f4 a, f4 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

ENGINE_INLINE i4 i4_select(i4 mask, i4 a, i4 b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// a < b ? a : b, which is what minps computes
ENGINE_INLINE f4 f4_min(f4 a, f4 b)
{
    return _mm_min_ps(a, b);
}

ENGINE_INLINE f4 f4_abs(f4 x)
{
    return f4_float(_mm_and_si128(f4_bits(x), i4_set(0x7fffffffu)));
}

ENGINE_INLINE f4 fast4_rcp(f4 x)
{
    f4 r = f4_float(_mm_sub_epi32(i4_set(0x7ef0e840u), f4_bits(x)));
    r = f4_sub(f4_add(r, r), f4_mul(f4_mul(x, r), r));
    r = f4_sub(f4_add(r, r), f4_mul(f4_mul(x, r), r));
    return r;
}

ENGINE_INLINE f4 fast4_pow2(f4 x)
{
    i4 i = _mm_cvttps_epi32(x);
    i = _mm_add_epi32(i, _mm_srai_epi32(f4_bits(x), 31)); // minus 1 where the sign bit is set
    f4 f = f4_sub(x, _mm_cvtepi32_ps(i));
    f4 r = f4_float(_mm_add_epi32(_mm_slli_epi32(i, 23), i4_set(0x3f800000u)));
    f4 poly = f4_add(f4_mul(f4_add(f4_mul(f4_set(0.0794415399f), f), f4_set(0.227411285f)), f),
                     f4_set(0.693147182f));
    f4 y = f4_add(r, f4_mul(f4_mul(f, r), poly));
    return _mm_andnot_ps(_mm_cmplt_ps(x, f4_set(-126.0f)), y);
}

ENGINE_INLINE f4 fast4_log2(f4 x)
{
    i4 b = f4_bits(x);
    f4 e = _mm_cvtepi32_ps(_mm_srli_epi32(b, 23));
    f4 m = f4_float(_mm_or_si128(_mm_and_si128(b, i4_set(0x7fffffu)), i4_set(0x3f800000u)));
    f4 poly = f4_add(f4_mul(f4_add(f4_mul(f4_set(0.164042562f), m), f4_set(-1.09886527f)), m),
                     f4_set(3.14829803f));
    return f4_add(f4_mul(poly, m), f4_add(e, f4_set(-129.21347f)));
}

// Clearing the fraction bits is truncation toward zero: below 2^23 the integer conversion
// gives the same value (with the sign put back for a zero result), above it y is integral.
ENGINE_INLINE f4 fast4_trunc(f4 y)
{
    f4 sign = f4_float(_mm_and_si128(f4_bits(y), i4_set(0x80000000u)));
    f4 t = _mm_or_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(y)), sign);
    return f4_select(_mm_cmplt_ps(f4_abs(y), f4_set(8388608.0f)), t, y);
}

ENGINE_INLINE f4 fast4_floor(f4 y)
{
    f4 t = fast4_trunc(y);
    f4 down =
        _mm_and_ps(_mm_cmplt_ps(y, _mm_setzero_ps()), _mm_cmplt_ps(f4_sub(y, t), _mm_setzero_ps()));
    return f4_select(down, f4_sub(t, f4_set(1.0f)), t);
}

// The turn folded into [0, 1) already (floor(x) = +0, and x - +0 is x).
ENGINE_INLINE f4 fast4_sin2pi_folded(f4 f)
{
    f4 a = f4_add(f4_add(f, f), f4_set(-1.0f));
    f4 abs_a = f4_abs(a);
    f4 b = f4_abs(f4_add(f4_add(abs_a, abs_a), f4_set(-1.0f)));
    f4 theta = f4_add(f4_mul(b, f4_set(-1.57079637f)), f4_set(1.57079637f));
    f4 s = f4_select(_mm_cmplt_ps(a, _mm_setzero_ps()), f4_set(1.0f), f4_set(-1.0f));
    f4 poly = f4_add(f4_mul(theta, f4_set(-0.11073982f)), f4_set(-0.0573853403f));
    return f4_mul(f4_add(f4_mul(poly, f4_mul(theta, theta)), theta), s);
}

ENGINE_INLINE f4 fast4_sin2pi(f4 x)
{
    return fast4_sin2pi_folded(f4_sub(x, fast4_floor(x)));
}

ENGINE_INLINE f4 fast4_cos2pi(f4 x)
{
    return fast4_sin2pi(f4_add(x, f4_set(0.25f)));
}

ENGINE_INLINE f4 fast4_tan2pi(f4 u)
{
    // prewarping asks for angles below a quarter turn: then neither turn needs folding
    // (a zero is left to the general path, where -0 folds to +0)
    f4 in_range = _mm_and_ps(_mm_cmpgt_ps(u, _mm_setzero_ps()), _mm_cmplt_ps(u, f4_set(0.5f)));
    if (_mm_movemask_ps(in_range) == 0xf)
        return f4_mul(fast4_sin2pi_folded(u),
                      fast4_rcp(fast4_sin2pi_folded(f4_add(u, f4_set(0.25f)))));
    return f4_mul(fast4_sin2pi(u), fast4_rcp(fast4_cos2pi(u)));
}

// The range reduction adds 2^64 below 2^-63 and removes it above 2^65, chosen by the top two
// exponent bits, as the scalar form's shifted constants do.
ENGINE_INLINE f4 fast4_sqrt(f4 x)
{
    i4 b = f4_bits(x);
    i4 top = _mm_and_si128(b, i4_set(0x60000000u));
    i4 small = _mm_cmpeq_epi32(top, _mm_setzero_si128());
    i4 large = _mm_cmpeq_epi32(top, i4_set(0x60000000u));
    i4 step = _mm_sub_epi32(large, small); // +1 where small, -1 where large
    i4 scale_in = _mm_slli_epi32(step, 29), scale_out = _mm_slli_epi32(step, 28);
    b = _mm_add_epi32(b, scale_in);
    f4 xs = f4_float(b);
    f4 h = f4_mul(fast4_rcp(xs), f4_set(0.5f));
    i4 guess = _mm_add_epi32(_mm_srli_epi32(_mm_add_epi32(b, i4_set(0xc07d5ed9u)), 1),
                             i4_set(0x3f7d8fc7u));
    f4 r = f4_float(_mm_and_si128(guess, i4_set(0x7fffffffu)));
    r = f4_add(f4_mul(f4_sub(f4_set(0.5f), f4_mul(f4_mul(h, r), r)), r), r);
    r = f4_add(f4_mul(f4_sub(f4_set(0.5f), f4_mul(f4_mul(h, r), r)), r), r);
    r = f4_float(_mm_sub_epi32(f4_bits(r), scale_out));
    return _mm_andnot_ps(_mm_cmplt_ps(x, f4_set(FAST_FLT_MIN)), r);
}

ENGINE_INLINE f4 fast4_omega(f4 x)
{
    // Below -3.34 the first guess is 0; inside the clipping stage's coefficients every lane
    // usually lies there, and the other guesses need not be worked out.
    if (_mm_movemask_ps(_mm_cmplt_ps(x, f4_set(-3.34145951f))) == 0xf) {
        f4 t = _mm_setzero_ps();
        f4 p = fast4_pow2(f4_mul(f4_sub(x, t), f4_set(1.44269502f)));
        return f4_sub(t, f4_mul(fast4_rcp(f4_add(f4_set(1.0f), t)), f4_sub(t, p)));
    }
    f4 cubic = f4_add(
        f4_mul(f4_add(f4_mul(f4_add(f4_mul(f4_set(-0.00131429313f), x), f4_set(0.0477593131f)), x),
                      f4_set(0.36319527f)),
               x),
        f4_set(0.631318331f));
    f4 large = f4_add(f4_mul(fast4_log2(x), f4_set(-0.693147182f)), x);
    f4 t = f4_select(_mm_cmplt_ps(x, f4_set(8.0f)), cubic, large);
    t = _mm_andnot_ps(_mm_cmplt_ps(x, f4_set(-3.34145951f)), t);
    f4 p = fast4_pow2(f4_mul(f4_sub(x, t), f4_set(1.44269502f)));
    f4 w = f4_sub(t, f4_mul(fast4_rcp(f4_add(f4_set(1.0f), t)), f4_sub(t, p)));
    return f4_select(_mm_cmpge_ps(x, f4_set(1e9f)), x, w);
}

// (float)((double)x * k) on each lane.
ENGINE_INLINE f4 f4_mul_double(f4 x, double k)
{
    __m128d lo = _mm_mul_pd(_mm_cvtps_pd(x), _mm_set1_pd(k));
    __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), _mm_set1_pd(k));
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

// x shifted up by one lane, with first entering lane 0: each lane's previous sample.
ENGINE_INLINE f4 f4_previous(f4 x, float first)
{
    return _mm_move_ss(_mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(first));
}
