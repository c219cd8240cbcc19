/*
 * Checks that each four-lane function of fast_math4.h gives, lane by lane, exactly the bits of its
 * scalar counterpart. PAIRS ties a scalar and a lane function under a name, with two wrappers
 * giving the two-argument min and the double-precision product a one-argument form. fill_inputs
 * builds one shared array of special values, whole quick-path vectors and random values;
 * expect_lanes_match_scalar runs every pair over it in groups of four, once in the caller's
 * floating-point mode and once under the flush-to-zero guard.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include "engine/fast_math4.h"
#include "engine/ftz.h"

namespace {

struct Pair {
    const char *name;
    float (*scalar)(float);
    f4 (*lanes)(f4);
};

static float min_half(float x)
{
    // Min is tested with a fixed second operand of 0.5.
    return fast_min(x, 0.5f);
}
static f4 min_half4(f4 x)
{
    return f4_min(x, f4_set(0.5f));
}
static float times_double(float x)
{
    // Widens to double, multiplies and rounds back to float once; the lane form must round the
    // same way to give the same bits.
    return (float)((double)x * -0.045552);
}
static f4 times_double4(f4 x)
{
    return f4_mul_double(x, -0.045552);
}

static const Pair PAIRS[] = {
    {"rcp", fast_rcp, fast4_rcp},          {"pow2", fast_pow2, fast4_pow2},
    {"log2", fast_log2, fast4_log2},       {"trunc", fast_trunc, fast4_trunc},
    {"floor", fast_floor, fast4_floor},    {"sin2pi", fast_sin2pi, fast4_sin2pi},
    {"cos2pi", fast_cos2pi, fast4_cos2pi}, {"tan2pi", fast_tan2pi, fast4_tan2pi},
    {"sqrt", fast_sqrt, fast4_sqrt},       {"omega", fast_omega, fast4_omega},
    {"min", min_half, min_half4},          {"double product", times_double, times_double4},
};

// Ends and borders of every piece, then random bit patterns (every exponent, NaNs, infinities,
// subnormals) and random values in the ranges the engine uses.
static void fill_inputs(float *x, size_t count)
{
    // Borders of the pieces, the next float toward zero past some of them, subnormals of both
    // signs, the smallest normal float, values around 2^23 where floats lose their fraction bits,
    // 2^31, infinities and NaNs of both signs: 29 entries.
    const float special[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             0.5f,
                             0.25f,
                             -2.0f,
                             8.0f,
                             nextafterf(8.0f, 0.0f),
                             -3.34145951f,
                             nextafterf(-3.34145951f, 0.0f),
                             -126.0f,
                             -126.5f,
                             1e9f,
                             2e9f,
                             1e-30f,
                             1e30f,
                             3e38f,
                             1e-39f,
                             -1e-39f,
                             1.17549435e-38f,
                             8388608.0f,
                             8388607.5f,
                             -8388609.0f,
                             2147483648.0f,
                             INFINITY,
                             -INFINITY,
                             NAN,
                             -NAN};
    size_t n = 0;
    for (float v : special)
        x[n++] = v;
    uint64_t state = 0x9e3779b97f4a7c15ull;
    // Whole vectors inside the ranges where the lanes take quick paths: angles in (0, 0.5) for
    // the tangent, arguments below -3.34 for omega; their ends first, then random runs.
    while (n % 4)
        x[n++] = 0.0f;
    // (and three just outside: a zero of either sign, a turn past 0.75)
    const float quick[] = {1e-30f,
                           0.25f,
                           nextafterf(0.5f, 0.0f),
                           0.1f,
                           nextafterf(-3.34145951f, -4.0f),
                           -4.0f,
                           -126.5f,
                           -1e30f,
                           -0.0f,
                           0.1f,
                           0.2f,
                           0.3f,
                           0.0f,
                           0.1f,
                           0.2f,
                           0.3f,
                           0.8f,
                           0.75f,
                           0.3f,
                           0.1f};
    // The 29 specials and three zero pads make 32 floats, so these 20 values form five whole
    // vectors: tangent angles, omega arguments, then angles with -0.0, angles with +0.0, and a
    // vector with 0.8 past 0.75.
    for (float v : quick)
        x[n++] = v;
    // 4000 values, vector by vector in turn: odd vectors get angles in [0, 0.5), even ones omega
    // arguments from -3.3415 down to about -203.3; 4000 is a multiple of four, so the vectors stay
    // whole.
    for (size_t end = n + 4000; n < end; ++n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 24 bits of the state divided by 2^24 give a uniform value in [0, 1).
        float u = (float)(state >> 40) / 16777216.0f; // [0, 1)
        x[n] = (n / 4) % 2 ? u * 0.5f : -3.3415f - u * 200.0f;
    }
    // Until count: odd indices pass the 32 random bits to fast_float, even ones get a uniform
    // value in [-range, range), with range 200 where n is a multiple of three and 20 elsewhere.
    while (n < count) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        uint32_t r = (uint32_t)(state >> 32);
        float range = n % 3 ? 20.0f : 200.0f;
        x[n] = n % 2 ? fast_float(r) : ((int32_t)r / 2147483648.0f) * range;
        ++n;
    }
}

static void expect_lanes_match_scalar(void)
{
    // 40000 is a multiple of four, so the loop below covers every input.
    static float x[40000];
    fill_inputs(x, sizeof x / sizeof x[0]);
    for (const Pair &p : PAIRS) {
        int failures = 0;
        // A pair stops being scanned once five failures are reached.
        for (size_t i = 0; i + 4 <= sizeof x / sizeof x[0] && failures < 5; i += 4) {
            float lanes[4];
            _mm_storeu_ps(lanes, p.lanes(_mm_loadu_ps(x + i)));
            for (int k = 0; k < 4; ++k) {
                // Comparing bits, not floats, makes signed zeros and NaN payloads count and lets
                // equal NaNs match.
                uint32_t want = fast_bits(p.scalar(x[i + k])), got = fast_bits(lanes[k]);
                // A single vector can add up to four failures, so this guard caps the reports at
                // five.
                if (want != got && failures++ < 5)
                    ADD_FAILURE() << p.name << "(" << x[i + k] << "): lanes " << lanes[k] << " ("
                                  << std::hex << got << "), scalar " << p.scalar(x[i + k]) << " ("
                                  << want << ")" << std::dec;
            }
        }
    }
}

TEST(FastMath4, LanesGiveTheScalarBits)
{
    expect_lanes_match_scalar();
}

TEST(FastMath4, LanesGiveTheScalarBitsUnderFlushToZero)
{
    FtzGuard guard = ftz_enter();
    expect_lanes_match_scalar();
    ftz_leave(guard);
}

TEST(FastMath4, PreviousLane)
{
    float out[4];
    // The lanes move up by one, the scalar fills lane 0 and the old lane 3 is dropped.
    _mm_storeu_ps(out, f4_previous(_mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f), 9.0f));
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 2.0f);
    EXPECT_EQ(out[3], 3.0f);
}

} // namespace
