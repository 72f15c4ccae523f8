/*
 * Checks a coder that XORs data in place with a repeating key. Crypt returns the number of bytes
 * it handled, 0 while no key is set, and SetKey returns 0 or -1.
 */
#include "foundation/CXorCoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
}

// The key position starts at count mod keyLen, whatever came before.
TEST(CXorCoderTest, KeyPositionDependsOnTheDataLength)
{
    const Bytes key = {0x01, 0x02, 0x04};
    struct Case {
        size_t count;
        Bytes expected;  // the key bytes applied to zero data
    };
    // For four bytes and a key of three, 4 mod 3 = 1, so the run is 0x02, 0x04, and then 0x01,
    // 0x02 after wrapping.
    const Case cases[] = {
        {1, {0x02}},
        {2, {0x04, 0x01}},
        {3, {0x01, 0x02, 0x04}},
        {4, {0x02, 0x04, 0x01, 0x02}},
        {5, {0x04, 0x01, 0x02, 0x04, 0x01}},
    };
    CXorCoder coder;
    ASSERT_EQ(coder.SetKey(key.data(), int(key.size())), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // The second call must give the same bytes, as no position is carried over.
        for (int call = 0; call < 2; ++call) {
            Bytes data(c.count, 0);
            ASSERT_EQ(coder.Crypt(data.data(), data.size()), c.count);
            EXPECT_EQ(data, c.expected);
        }
    }
}

TEST(CXorCoderTest, RefusedKeysKeepTheOldOne)
{
    CXorCoder coder;
    Bytes data = {0x10, 0x20};
    EXPECT_EQ(coder.Crypt(data.data(), data.size()), 0u);
    EXPECT_EQ(data, (Bytes{0x10, 0x20}));

    const Bytes key = {0xFF};
    ASSERT_EQ(coder.SetKey(key.data(), 1), 0);
    const Bytes big(65537, 0x55);
    EXPECT_EQ(coder.SetKey(nullptr, 4), -1);
    EXPECT_EQ(coder.SetKey(key.data(), 0), -1);
    EXPECT_EQ(coder.SetKey(big.data(), 65537), -1);
    // The 0xFF key still applies: 0x10 becomes 0xEF and 0x20 becomes 0xDF.
    ASSERT_EQ(coder.Crypt(data.data(), data.size()), 2u);
    EXPECT_EQ(data, (Bytes{0xEF, 0xDF}));

    // 65536 bytes is the longest key accepted.
    EXPECT_EQ(coder.SetKey(big.data(), 65536), 0);
}
