// The block cipher against vectors worked from the DES tables under this
// cipher's own bit order, step by step and for whole blocks.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/coderkit/CDESCoder.h"

namespace {

using Block = std::array<std::uint8_t, 8>;

Block FromHex(const char* hex)
{
    Block b{};
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return b;
}

std::vector<int> OnePositions(const std::uint8_t* bits, int n)
{
    std::vector<int> ones;
    for (int i = 0; i < n; ++i)
        if (bits[i])
            ones.push_back(i + 1);
    return ones;
}

TEST(CDESCoder, BytesExpandLeastSignificantBitFirst)
{
    const std::uint8_t bytes[8] = {0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x00};
    std::uint8_t bits[64];
    CDESCoder::Bit2Byte(bits, bytes);
    // 0x01 of byte 0 is position 1; 0x80 of byte 1 is position 16; 0xA0 of
    // byte 6 is bits 5 and 7, positions 54 and 56.
    EXPECT_EQ(OnePositions(bits, 64), (std::vector<int>{1, 16, 54, 56}));

    std::uint8_t back[8];
    CDESCoder::Byte2Bit(back, bits);
    EXPECT_EQ(0, std::memcmp(back, bytes, 8));
}

// A key with only position 1 set: PC-1 puts that bit at C position 8. The
// half rotates towards higher positions by the running sum of the shifts
// (1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28), so the bit sits
// at C positions 9, 10, 12, 14, 16, 18, 20, 22, 23, 25, 27, 1, 3, 5, 7, 8.
// PC-2 drops C positions 9, 18, 22 and 25 and takes the others at the
// positions below.
TEST(CDESCoder, KeyScheduleRotatesTowardsHigherPositions)
{
    const std::uint8_t key[8] = {0x01, 0, 0, 0, 0, 0, 0, 0};
    std::uint8_t subkeys[16][48];
    CDESCoder::GetKeys(key, subkeys);
    const std::vector<std::vector<int>> expected = {
        {}, {12}, {15}, {1}, {19}, {}, {22}, {}, {13}, {}, {21}, {5}, {7}, {6}, {20}, {18}};
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(OnePositions(subkeys[r], 48), expected[r]) << "round " << r + 1;
}

// The output of S-box 1 lands, through P, at output positions 9, 17, 23 and
// 31 (its bits 0, 1, 2 and 3).
int Box1Value(const std::uint8_t out[32]) { return out[8] | out[16] << 1 | out[22] << 2 | out[30] << 3; }

TEST(CDESCoder, SBoxRowAndColumnComeFromTheGroupsBitsInReverse)
{
    struct Case {
        std::uint8_t group[6];  // b0 .. b5
        int value;              // S1[row][column]
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, 14},  // row 0, column 0
        {{1, 0, 0, 0, 0, 0}, 0},   // b0 is the low bit of the row: row 1
        {{0, 0, 0, 0, 0, 1}, 4},   // b5 the high one: row 2
        {{0, 1, 0, 0, 0, 0}, 4},   // b1 the low bit of the column: column 1
        {{0, 0, 0, 0, 1, 0}, 3},   // b4 the high one: column 8
        {{1, 1, 1, 1, 1, 1}, 13},  // row 3, column 15
    };
    for (const Case& c : cases) {
        std::uint8_t in[48] = {};
        std::memcpy(in, c.group, 6);
        std::uint8_t out[32];
        CDESCoder::S_Replace(out, in);
        EXPECT_EQ(Box1Value(out), c.value) << int(c.group[0]) << int(c.group[5]);
    }
}

// All groups zero: row 0, column 0 of every box gives 14, 15, 10, 7, 2, 12,
// 4, 13, written bit 0 first, and then P.
TEST(CDESCoder, SBoxOutputOfZeroGoesThroughP)
{
    const std::uint8_t in[48] = {};
    std::uint8_t out[32];
    CDESCoder::S_Replace(out, in);
    const std::uint8_t expected[32] = {
        0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0};
    EXPECT_EQ(0, std::memcmp(out, expected, 32));
}

// Whole blocks, worked through the tables separately from this code.
TEST(CDESCoder, BlocksEncryptToWorkedVectorsAndBack)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4BEDD84F90E5A8A1"},
        {"133457799BBCDFF1", "0123456789ABCDEF", "661B55E65E88E7EC"},
        {"0102030405060708", "76656C6D6F726121", "AB250C1CF80853D1"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "B41227B06F1A575E"},
    };
    for (const Case& c : cases) {
        const Block key = FromHex(c.key), plain = FromHex(c.plain), cipher = FromHex(c.cipher);
        Block out{};
        CDESCoder::EnCode(plain.data(), key.data(), out.data(), 1);
        EXPECT_EQ(out, cipher) << c.key;
        CDESCoder::EnCode(cipher.data(), key.data(), out.data(), 0);
        EXPECT_EQ(out, plain) << c.key;
    }
}

TEST(CDESCoder, DiffersFromDesOnItsBestKnownVector)
{
    // DES gives 85E813540F0AB405 for this key and block.
    const Block key = FromHex("133457799BBCDFF1"), plain = FromHex("0123456789ABCDEF");
    Block out{};
    CDESCoder::EnCode(plain.data(), key.data(), out.data(), 7);
    EXPECT_NE(out, FromHex("85E813540F0AB405"));
}

TEST(CDESCoder, EnCodeDESWorksInPlaceOnTextBlocks)
{
    const Block key = FromHex("0102030405060708");
    char text[9] = "velmora!";
    CDESCoder::EnCodeDES(text, key.data(), text, 1);
    EXPECT_EQ(0, std::memcmp(text, "\xAB\x25\x0C\x1C\xF8\x08\x53\xD1", 8));
    EXPECT_EQ(text[8], '\0');  // only the block is written
    CDESCoder::EnCodeDES(text, key.data(), text, 0);
    EXPECT_STREQ(text, "velmora!");
}

}  // namespace
