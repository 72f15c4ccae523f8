#include "marketdata/SaturatingMath.h"

#include <cmath>
#include <limits>

int64_t SaturatingInt64(double v)
{
    // 2^63 is exact as a double; every double below it and at or above -2^63
    // truncates to a value that int64_t holds.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isnan(v))
        return 0;
    if (v >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (v < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int64_t SaturatingRound(double v) { return SaturatingInt64(v + 0.5); }

int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (!__builtin_add_overflow(a, b, &r))
        return r;
    return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t SaturatingMul(int64_t a, int64_t b)
{
    int64_t r;
    if (!__builtin_mul_overflow(a, b, &r))
        return r;
    return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}
