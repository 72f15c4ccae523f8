/*
 * Enciphers and deciphers single 8-byte blocks by working on arrays that hold one bit per byte.
 * EnCodeDES copies a block in and out around EnCode, which has GetKeys derive sixteen round keys,
 * spreads the block into bits, runs sixteen rounds through S_Replace and packs the bits again.
 * Both directions share this path and differ only in the order of the round keys. The tables and
 * the bit orders belong together: a change to any of them makes data enciphered earlier
 * unreadable.
 */
#include "libs/coderkit/CDESCoder.h"

#include <cstring>

namespace {

// The DES tables, each entry a 1-based position in the bit array it reads.
constexpr std::uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22,
    14, 6, 64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3, 61, 53, 45, 37,
    29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// The inverse of kIP: kIP takes position 58 to place 1, and entry 58 here is 1. Deciphering
// depends on this pairing.
constexpr std::uint8_t kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31, 38, 6, 46, 14, 54, 22,
    62, 30, 37, 5, 45, 13, 53, 21, 61, 29, 36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27, 34, 2, 42, 10,
    50, 18, 58, 26, 33, 1, 41, 9, 49, 17, 57, 25};

// Each group of six is four neighbouring bits plus the bit on either side, wrapping from 32 to 1,
// so 16 of the 32 bits are used twice.
constexpr std::uint8_t kE[48] = {32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13, 12, 13, 14, 15, 16, 17, 16,
    17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10, 2, 8, 24, 14, 32, 27, 3,
    9, 19, 13, 30, 6, 22, 11, 4, 25};

// No multiple of 8 occurs. As Bit2Byte puts the lowest bit first, position 8 is the top bit of the
// first key byte, so the top bit of every key byte has no effect: 0x41 and 0xC1 act alike.
constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19,
    11, 3, 60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5,
    28, 20, 12, 4};

// The first 24 entries read only the first key half (1 to 28), the other 24 only the second.
constexpr std::uint8_t kPC2[48] = {14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13,
    2, 41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, a full turn of each half.
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Indexed by box, row and column; values are 0 to 15.
constexpr std::uint8_t kS[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7}, {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
        {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0}, {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10}, {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
        {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15}, {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8}, {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
        {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7}, {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15}, {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
        {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4}, {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9}, {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
        {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14}, {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11}, {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
        {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6}, {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1}, {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
        {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2}, {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7}, {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
        {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
        {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// out[i] = in[table[i] - 1]: every table holds 1-based positions.
template <std::size_t N> void Permute(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t (&table)[N])
{
    // out and in must be different arrays, as entries are still read after others have been
    // written. out needs room for N entries.
    for (std::size_t i = 0; i < N; ++i)
        out[i] = in[table[i] - 1];
}

// Moves the 28 bits towards higher positions by n; the last bits wrap round
// to the front.
void RotateHalf(std::uint8_t* half, int n)
{
    // The copy keeps bits that the loop would overwrite. With n = 2, entry 0 moves to 2 and
    // entries 26 and 27 wrap to 0 and 1.
    std::uint8_t copy[28];
    std::memcpy(copy, half, sizeof copy);
    for (int i = 0; i < 28; ++i)
        half[(i + n) % 28] = copy[i];
}

}  // namespace

// A byte 0x06 becomes 0, 1, 1, 0, 0, 0, 0, 0.
void CDESCoder::Bit2Byte(std::uint8_t bits[64], const std::uint8_t bytes[8])
{
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k)
            bits[8 * j + k] = static_cast<std::uint8_t>((bytes[j] >> k) & 1);
}

void CDESCoder::Byte2Bit(std::uint8_t bytes[8], const std::uint8_t bits[64])
{
    for (int j = 0; j < 8; ++j) {
        std::uint8_t b = 0;
        for (int k = 0; k < 8; ++k)
            if (bits[8 * j + k])
                b = static_cast<std::uint8_t>(b | (1u << k));
        bytes[j] = b;
    }
}

void CDESCoder::GetKeys(const std::uint8_t key[8], std::uint8_t subkeys[16][48])
{
    std::uint8_t keyBits[64];
    Bit2Byte(keyBits, key);
    std::uint8_t cd[56];
    Permute(cd, keyBits, kPC1);
    // The rotations add up in cd, so a round key depends on all shifts before it and the rounds
    // must run in order.
    for (int r = 0; r < 16; ++r) {
        RotateHalf(cd, kShifts[r]);
        RotateHalf(cd + 28, kShifts[r]);
        Permute(subkeys[r], cd, kPC2);
    }
}

void CDESCoder::S_Replace(std::uint8_t out[32], const std::uint8_t in[48])
{
    std::uint8_t s[32];
    for (int j = 0; j < 8; ++j) {
        const std::uint8_t* b = in + 6 * j;
        // The outer two bits choose the row and the inner four the column, the lower index being
        // the less significant. The group 1, 0, 1, 1, 0, 0 in the first box gives row 1, column 6
        // and the value 13, stored below as 1, 0, 1, 1.
        const int row = ((b[5] & 1) << 1) | (b[0] & 1);
        const int col = ((b[4] & 1) << 3) | ((b[3] & 1) << 2) | ((b[2] & 1) << 1) | (b[1] & 1);
        const std::uint8_t v = kS[j][row][col];
        for (int k = 0; k < 4; ++k)
            s[4 * j + k] = static_cast<std::uint8_t>((v >> k) & 1);
    }
    Permute(out, s, kP);
}

void CDESCoder::EnCode(const std::uint8_t block[8], const std::uint8_t key[8], std::uint8_t out[8], int mode)
{
    std::uint8_t subkeys[16][48];
    GetKeys(key, subkeys);

    std::uint8_t bits[64];
    Bit2Byte(bits, block);
    std::uint8_t h[64];  // h[0..31] is the first half, h[32..63] the second
    Permute(h, bits, kIP);

    for (int r = 0; r < 16; ++r) {
        // Taking the round keys last to first is all that turns enciphering into deciphering.
        const std::uint8_t* k = subkeys[mode == 0 ? 15 - r : r];
        std::uint8_t x[48];
        Permute(x, h, kE);
        for (int i = 0; i < 48; ++i)
            x[i] ^= k[i];
        std::uint8_t f[32];
        S_Replace(f, x);
        // The first half becomes the second, and the old second half XOR f becomes the first. f is
        // complete before h changes, and next holds the new bit until h[i] has been saved.
        for (int i = 0; i < 32; ++i) {
            const std::uint8_t next = f[i] ^ h[32 + i];
            h[32 + i] = h[i];
            h[i] = next;
        }
    }

    // The halves are exchanged once more after the last round; without this the same rounds with
    // reversed keys would not undo the cipher.
    std::uint8_t pre[64];  // second half first
    std::memcpy(pre, h + 32, 32);
    std::memcpy(pre + 32, h, 32);
    Permute(bits, pre, kFP);
    Byte2Bit(out, bits);
}

// Reads exactly 8 bytes whatever they hold, so a shorter text needs padding by the caller. The
// local copies are what let in and out overlap.
void CDESCoder::EnCodeDES(const char* in, const std::uint8_t* key, char* out, int mode)
{
    std::uint8_t block[8];
    std::memcpy(block, in, 8);
    std::uint8_t result[8] = {};
    EnCode(block, key, result, mode);
    std::memcpy(out, result, 8);
}
