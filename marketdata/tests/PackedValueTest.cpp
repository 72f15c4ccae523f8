// The decoders pack and unpack numbers inline; both must agree with
// Int64ToPacked and PackedToInt64 everywhere, most of all where a rounding
// step carries a value over a power of 16 or into saturation.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "marketdata/CPackedInt.h"
#include "marketdata/QuoteBitReader.h"

namespace {

TEST(PackedValue, InlinePackingAgreesWithTheLibrary)
{
    std::vector<int64_t> values = {0, 1, -1, kPackedMantissaMax, kPackedMantissaMin,
        std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
        std::numeric_limits<int64_t>::min() + 1};
    // Around every power of two, and around each step's rounding edge:
    // (2^28 - 1) * 16^k + 8 * (16^k - 1) / 15 and its neighbours.
    for (int bit = 0; bit < 63; ++bit) {
        for (int64_t d = -3; d <= 3; ++d) {
            const int64_t v = (int64_t{1} << bit) + d;
            values.push_back(v);
            values.push_back(-v);
        }
    }
    uint64_t power = 1, halves = 0;
    for (int k = 0; k <= 8; ++k) {
        for (const uint64_t top : {(uint64_t{1} << 28) - 1, uint64_t{1} << 28}) {
            const uint64_t edge = top * power + halves;
            for (int64_t d = -2; d <= 2; ++d) {
                const int64_t v = static_cast<int64_t>(edge) + d;
                values.push_back(v);
                values.push_back(-v);
            }
        }
        halves += 8 * power;
        power *= 16;
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const int shift = 1 + static_cast<int>(random() % 63);
        values.push_back(static_cast<int64_t>(random() >> shift));
        values.push_back(-static_cast<int64_t>(random() >> shift));
    }
    for (const int64_t v : values) {
        CPackedInt expected;
        Int64ToPacked(expected, v);
        const CPackedInt got = quotebits::Packed(v);
        ASSERT_EQ(got.m_nRaw, expected.m_nRaw) << v;
        ASSERT_EQ(quotebits::Value(got), PackedToInt64(got)) << v;
    }
}

}  // namespace
