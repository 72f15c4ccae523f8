#pragma once
// Integer results that stop at the ends of int64_t instead of leaving the
// range. Field values are computed from numbers that arrive on the quote
// link or from the goods file, and a damaged one (a volume of 7e16 against an
// average of 1) must give a large value, not undefined behaviour.
// Pure functions; any thread.

#include <cstdint>

// v truncated toward zero; INT64_MAX or INT64_MIN when v lies beyond the
// range (infinities included), 0 for NaN.
int64_t SaturatingInt64(double v);
// v rounded half up (v + 0.5, truncated), the rounding of the ratio and
// turnover fields; saturates like SaturatingInt64.
int64_t SaturatingRound(double v);
// a + b and a × b, INT64_MAX or INT64_MIN when the exact result is beyond
// the range.
int64_t SaturatingAdd(int64_t a, int64_t b);
int64_t SaturatingMul(int64_t a, int64_t b);
