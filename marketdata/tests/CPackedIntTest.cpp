/*
 * Pins down a 32-bit packed integer with a signed 29-bit mantissa in the low bits and a 3-bit
 * exponent on top, worth mantissa * 16^exponent. The tests cover packing, unpacking, saturation at
 * both ends, addition and the trip through a byte buffer.
 */
#include "marketdata/CPackedInt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "foundation/CBuffer.h"

namespace {

TEST(CPackedIntTest, PackingRoundsAndScales)
{
    struct Case {
        int64_t v;
        int32_t mantissa;
        int exponent;
    };
    // Values that fit stay exact; larger ones are divided by 16 with rounding until they do.
    // 4294967288 / 16 is 268435455 remainder 8, which rounds up to 268435456, one too many, so a
    // second division gives 16777216 with exponent 2.
    const Case cases[] = {
        {0, 0, 0},
        {268435455, 268435455, 0},
        {-268435456, -268435456, 0},
        {268435456, 16777216, 1},
        {-268435457, -16777216, 1},  // remainder -1 rounds toward zero
        {268435464, 16777217, 1},    // remainder 8 rounds up
        {-268435464, -16777217, 1},  // remainder -8 rounds away from zero
        {4294967288, 16777216, 2},   // the first rounding leaves the range again
        {int64_t{268435455} << 28, 268435455, 7},
    };
    for (const Case& c : cases) {
        CPackedInt p;
        Int64ToPacked(p, c.v);
        EXPECT_EQ(p.Mantissa(), c.mantissa) << c.v;
        EXPECT_EQ(p.Exponent(), c.exponent) << c.v;
    }
}

TEST(CPackedIntTest, UnpackingSignExtendsTheMantissa)
{
    CPackedInt p;
    // Mantissa bits all set mean -1, and exponent 1 makes that -16.
    SetPackedBits(p, (1u << 29) | 0x1FFFFFFFu);
    EXPECT_EQ(PackedToInt64(p), -16);
    SetPackedBits(p, 0xFFFFFFFFu);
    EXPECT_EQ(PackedToInt64(p), -(int64_t{1} << 28));
    SetPackedBits(p, (7u << 29) | 268435455u);
    EXPECT_EQ(PackedToInt64(p), int64_t{268435455} << 28);
    ClearPacked(p);
    EXPECT_EQ(PackedBits(p), 0u);
}

TEST(CPackedIntTest, ValuesBeyondTheRangeSaturate)
{
    // The largest exponent is 7 and 16^7 is 2^28. The negative end reaches one step further, as in
    // two's complement.
    const int64_t top = int64_t{268435455} << 28;
    const int64_t bottom = -(int64_t{268435456} << 28);
    struct Case {
        int64_t v;
        int64_t expected;
    };
    const Case cases[] = {
        {std::numeric_limits<int64_t>::max(), top}, {std::numeric_limits<int64_t>::min(), bottom},
        {int64_t{1} << 60, top}, {-(int64_t{1} << 60), bottom},
        {top + (int64_t{1} << 27), top},  // rounding past the last step
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackedToInt64(MakePacked(c.v)), c.expected) << c.v;
}

TEST(CPackedIntTest, AddAndCopy)
{
    CPackedInt p = MakePacked(100);
    AddToPacked(p, 23);
    EXPECT_EQ(PackedToInt64(p), 123);
    // 123 plus the int64 maximum does not fit in an int64, yet the sum must saturate and not wrap
    // to a negative value.
    AddToPacked(p, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(PackedToInt64(p), int64_t{268435455} << 28);
    CPackedInt q;
    CopyPacked(q, p);
    EXPECT_EQ(q, p);
}

TEST(CPackedIntTest, TravelsAsItsRawWordInABuffer)
{
    CBuffer buf;
    buf.readMode = 1;
    CPackedInt p = MakePacked(-268435457);
    buf.WritePackedNumber(p);
    ASSERT_EQ(buf.GetDataSize(), 4u);
    const uint8_t* b = buf.GetBuffer(0);
    // Assembled byte by byte, so the check does not depend on the host's byte order. The top byte
    // is cast first because shifting it as an int could reach the sign bit.
    uint32_t raw = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    EXPECT_EQ(raw, PackedBits(p));
    EXPECT_EQ(buf.ReadPackedNumber<CPackedInt>(), p);
}

}  // namespace
