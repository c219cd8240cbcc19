/*
 * Pins the scalar approximations of fast_math.h: printed reference values for each function, error
 * bounds over wide sweeps, the sine's exact repetition and the cosine as a shifted sine,
 * mask-based rounding against the C library, and the sign of zeros, subnormals, infinities and
 * NaNs. Reference values are checked against digit strings through matches_printed.
 */
#include <gtest/gtest.h>
#include <math.h>

#include "engine/fast_math.h"
#include "printed.h"

namespace {

struct Case {
    const char *what;
    float got;
    const char *want;
};

TEST(FastMath, ReferenceValues)
{
    // The approximations are not exact everywhere: rcp(1) and sqrt(4) are fixed at their
    // approximate results.
    const Case cases[] = {
        {"rcp(1)", fast_rcp(1.0f), "0.999987900"},
        {"pow2(0)", fast_pow2(0.0f), "1"},
        {"pow2(-1)", fast_pow2(-1.0f), "0.5"},
        {"pow2(1)", fast_pow2(1.0f), "2"},
        {"pow2(-2), through i = -3 and f = 1", fast_pow2(-2.0f), "0.25"},
        {"pow2(-126.5)", fast_pow2(-126.5f), "0"},
        {"sin2pi(0.25)", fast_sin2pi(0.25f), "1"},
        {"cos2pi(0)", fast_cos2pi(0.0f), "1"},
        {"sin2pi(0.1)", fast_sin2pi(0.1f), "0.578194618"},
        {"sqrt(0)", fast_sqrt(0.0f), "0"},
        {"sqrt(4)", fast_sqrt(4.0f), "2.00001168"},
        {"omega(1)", fast_omega(1.0f), "1.00121665"},
        {"omega(-10)", fast_omega(-10.0f), "4.5374e-5"},
        {"omega(2e9)", fast_omega(2e9f), "2e9"},
        {"ln(2)", fast_ln(2.0f), "0.693150461"},
        {"ln(10)", fast_ln(10.0f), "2.30493665"},
        {"ceil(4)", fast_ceil(4.0f), "4"},
        {"ceil(3.675)", fast_ceil(3.675f), "4"},
        {"ceil(0.91875)", fast_ceil(0.91875f), "1"},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(matches_printed(c.got, c.want)) << c.what;

    // the exact values must be exact, not merely close
    EXPECT_EQ(fast_pow2(-2.0f), 0.25f);
    EXPECT_EQ(fast_sqrt(4.0f), 2.00001168f);
    // EXPECT_EQ cannot tell -0 from +0, so signbit checks that the half turn gives -0.
    float half_turn = fast_sin2pi(0.5f);
    EXPECT_EQ(half_turn, 0.0f);
    EXPECT_TRUE(signbit(half_turn)) << "sin2pi(0.5) is -0";
}

TEST(FastMath, ErrorBounds)
{
    // Multiplying by 1.37 sweeps 1e-30 to 1e30 on both signs; the product is formed in double so
    // the check adds no float rounding.
    for (float x = 1e-30f; x < 1e30f; x *= 1.37f) {
        EXPECT_LT(fabs(fast_rcp(x) * (double)x - 1.0), 1.3e-5) << x;
        EXPECT_LT(fabs(fast_rcp(-x) * -(double)x - 1.0), 1.3e-5) << -x;
    }
    for (float x = -125.9f; x < 127.0f; x += 0.0371f)
        EXPECT_LT(fabs(fast_pow2(x) / exp2((double)x) - 1.0), 7e-4) << x;
    // range reduction keeps tiny and huge arguments accurate
    for (float x : {1e-30f, 1e-20f, 3.0f, 1e20f, 1e30f, 3e38f})
        EXPECT_LT(fabs(fast_sqrt(x) / sqrt((double)x) - 1.0), 1e-5) << x;
    // A subnormal and a negative argument both give exactly 0.
    EXPECT_EQ(fast_sqrt(1e-39f), 0.0f);
    EXPECT_EQ(fast_sqrt(-4.0f), 0.0f);
    // The sine bound is absolute, 0.0109, over two turns on each side of zero.
    for (float x = -2.0f; x < 2.0f; x += 0.00137f)
        EXPECT_LT(fabs(fast_sin2pi(x) - sin(6.283185307179586 * x)), 0.0109) << x;
    // omega solves w + ln w = x; its worst case is just above the first piece's border
    for (float x = -20.0f; x < 100.0f; x += 0.0173f) {
        double w = fast_omega(x);
        double w_true = w;
        // Fifty Newton steps on w + ln w - x, whose derivative is 1 + 1/w, refine the
        // approximation into the true root, which needs w above zero.
        for (int i = 0; i < 50; ++i)
            w_true -= (w_true + log(w_true) - x) / (1.0 + 1.0 / w_true);
        EXPECT_LT(fabs(w / w_true - 1.0), 0.038) << x;
    }
}

TEST(FastMath, SineRepeatsEveryTurn)
{
    for (int i = -1024; i <= 1024; ++i) {
        float x = i / 512.0f;
        // Multiples of 1/512 are exact in float, so adding three turns or a quarter turn adds no
        // rounding, and the results must match bit for bit.
        EXPECT_EQ(fast_sin2pi(x + 3.0f), fast_sin2pi(x)) << x;
        EXPECT_EQ(fast_cos2pi(x), fast_sin2pi(x + 0.25f)) << x;
    }
}

TEST(FastMath, RoundingByMasks)
{
    // Halves, the float just below 1, values around 2^23, large values and subnormals of both
    // signs.
    const float values[] = {0.0f,        -0.0f, 0.5f,   -0.5f,  0.99999994f, 1.0f,
                            -1.0f,       2.5f,  -2.5f,  -3.0f,  8388607.5f,  8388609.0f,
                            -8388609.0f, 1e10f, -1e10f, 1e-40f, -1e-40f};
    for (float y : values) {
        EXPECT_EQ(fast_trunc(y), truncf(y)) << y;
        // Truncation keeps the sign of zero: -0.5 gives -0.
        EXPECT_EQ(signbit(fast_trunc(y)), signbit(y)) << y;
        EXPECT_EQ(fast_floor(y), floorf(y)) << y;
        EXPECT_EQ(fast_ceil(y), ceilf(y)) << y;
    }
    EXPECT_EQ(fast_trunc(INFINITY), INFINITY);
}

TEST(FastMath, Sign)
{
    const struct {
        float x, sign;
    } cases[] = {
        {1.5f, 1.0f},  {-2.0f, -1.0f},   {1e-40f, 1.0f},     {-1e-40f, -1.0f}, {0.0f, 0.0f},
        {-0.0f, 0.0f}, {INFINITY, 1.0f}, {-INFINITY, -1.0f}, {NAN, 1.0f},      {-NAN, -1.0f},
    };
    for (const auto &c : cases) {
        float s = fast_sign(c.x);
        EXPECT_EQ(s, c.sign) << c.x;
        // The sign of either zero must be +0, which EXPECT_EQ alone would not catch.
        EXPECT_FALSE(signbit(s) && s == 0.0f) << "zero sign is +0 for " << c.x;
    }
}

} // namespace
