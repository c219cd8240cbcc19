// Comparing engine values with figures as they are printed in the design notes.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// A figure with all nine significant digits names one float exactly; a shorter one holds to
// half a unit in its last digit.
static inline ::testing::AssertionResult matches_printed(float got, const char *printed)
{
    int significant = 0, after_point = 0;
    bool seen_point = false, leading = true;
    const char *p = printed;
    for (; *p && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            seen_point = true;
        } else if (*p >= '0' && *p <= '9') {
            if (seen_point)
                ++after_point;
            if (*p != '0')
                leading = false;
            if (!leading)
                ++significant;
        }
    }
    int exponent = *p ? atoi(p + 1) : 0;
    double want = strtod(printed, nullptr);
    bool ok;
    if (significant >= 9)
        ok = got == strtof(printed, nullptr);
    else
        ok = fabs((double)got - want) <= 0.5 * pow(10.0, exponent - after_point);
    if (ok)
        return ::testing::AssertionSuccess();
    char text[32];
    snprintf(text, sizeof text, "%.9g", got);
    return ::testing::AssertionFailure() << "got " << text << ", printed " << printed;
}
