/*
 * Checks that conversions from double, sums and products stop at the ends of the int64_t range
 * where plain arithmetic would overflow, and that NaN becomes 0. Tables hold each input beside its
 * expected results.
 */
#include "marketdata/SaturatingMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(SaturatingMath, DoublesStopAtTheEndsOfTheRange)
{
    struct Case {
        double v;
        int64_t truncated, rounded;
    } cases[] = {
        {0.0, 0, 0},
        {2.5, 2, 3},
        {-2.5, -2, -2},                       // v + 0.5 = -2.0
        {7e16 * 240 * 100, kMax, kMax},       // a damaged volume against an average of 1
        {9223372036854775808.0, kMax, kMax},  // 2^63, one past the largest value
        {9223372036854774784.0, 9223372036854774784LL, 9223372036854774784LL},  // largest double below 2^63
        {-9223372036854775808.0, kMin, kMin},                                   // -2^63 + 0.5 is -2^63 again
        {-1e19, kMin, kMin},
        {HUGE_VAL, kMax, kMax},
        {-HUGE_VAL, kMin, kMin},
        {std::nan(""), 0, 0},
    };
    // Just below 2^63 neighbouring doubles are 1024 apart, so adding 0.5 to 2^63 - 1024 changes
    // nothing and rounding agrees with truncation.
    for (const Case& c : cases) {
        EXPECT_EQ(SaturatingInt64(c.v), c.truncated) << c.v;
        EXPECT_EQ(SaturatingRound(c.v), c.rounded) << c.v;
    }
}

TEST(SaturatingMath, SumsAndProductsStopAtTheEndsOfTheRange)
{
    struct Case {
        int64_t a, b, sum, product;
    } cases[] = {
        {2, 3, 5, 6},
        {kMax, 500, kMax, kMax},
        {kMin, -1, kMin, kMax},
        {kMax, -1, kMax - 1, -kMax},
        {kMin, 1, kMin + 1, kMin},
        {-4000000000LL, 4000000000LL, 0, kMin},
    };
    // The product kMin * -1 is 2^63, one more than kMax, so it stops at kMax; kMax * -1 fits and
    // gives -kMax.
    for (const Case& c : cases) {
        EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(SaturatingMul(c.a, c.b), c.product) << c.a << " * " << c.b;
    }
}

}  // namespace
