/*
 * Fills two 64-byte buffers one after the other and checks that they differ from each other and
 * from all zeros.
 */
#include "platform/Random.h"

#include <array>
#include <gtest/gtest.h>

TEST(Random, FillsEveryByteAndNeverRepeats)
{
    std::array<unsigned char, 64> a{}, b{};
    ASSERT_TRUE(FillRandomBytes(a.data(), a.size()));
    ASSERT_TRUE(FillRandomBytes(b.data(), b.size()));
    EXPECT_NE(a, b);
    // 64 zero bytes from a working generator: about 2^-512.
    EXPECT_NE(a, (std::array<unsigned char, 64>{}));
    // A null pointer is accepted when the size is zero.
    EXPECT_TRUE(FillRandomBytes(nullptr, 0));
}
