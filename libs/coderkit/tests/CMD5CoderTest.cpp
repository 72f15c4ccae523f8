// Digests against the RFC 1321 test suite and the padding boundaries.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "libs/coderkit/CMD5Coder.h"

namespace {

// Pre-fills the buffer so that untouched bytes can be told from written ones: index 32 has to turn
// into the terminator while index 33 keeps its 'x'. The length passed comes from size(), so zero
// bytes inside the data count too.
std::string Hex(const std::string& data)
{
    char out[40];
    std::memset(out, 'x', sizeof out);
    CMD5Coder::EncodeMD5(
        reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<std::uint32_t>(data.size()), out);
    EXPECT_EQ(out[32], '\0');
    EXPECT_EQ(out[33], 'x');  // 33 bytes, no more
    return out;
}

TEST(CMD5Coder, TestSuiteDigests)
{
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The 62- and 80-character texts take two blocks each, because padding adds at least 9 bytes:
    // 62 + 9 = 71, past 64.
    for (const Case& c : cases)
        EXPECT_EQ(Hex(c.text), c.digest) << '"' << c.text << '"';
}

// 55 bytes leave room for the 0x80 byte and the length in one block; 56 do
// not and need a second; 64 fill a block of their own.
TEST(CMD5Coder, PaddingAtTheBlockBoundaries)
{
    EXPECT_EQ(Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
    // 768 bytes are twelve whole blocks, so the padding needs a thirteenth. The values run from 0
    // to 255 three times, which brings in zero bytes and bytes with the top bit set.
    std::string bytes;
    for (int i = 0; i < 768; ++i)
        bytes.push_back(static_cast<char>(i & 0xFF));
    EXPECT_EQ(Hex(bytes), "e6899eaaf06fd702f3ed3f988eb19362");
}

TEST(CMD5Coder, RawDigestIsTheStateWordsLittleEndian)
{
    // The seventeenth byte is a guard: the raw form must write 16 bytes and no terminator.
    char raw[17];
    raw[16] = 'x';
    CMD5Coder::EncodeMD5Raw(reinterpret_cast<const std::uint8_t*>("abc"), 3, raw);
    // The first state word, 0x98500190, is stored low byte first as 90 01 50 98.
    EXPECT_EQ(0, std::memcmp(raw, "\x90\x01\x50\x98\x3c\xd2\x4f\xb0\xd6\x96\x3f\x7d\x28\xe1\x7f\x72", 16));
    EXPECT_EQ(raw[16], 'x');
}

TEST(CMD5Coder, StepFunctions)
{
    EXPECT_EQ(CMD5Coder::RotateLeft(0x80000001u, 1), 3u);
    EXPECT_EQ(CMD5Coder::RotateLeft(0x12345678u, 0), 0x12345678u);
    // A count of 32 must return the input, though a plain C++ shift of a 32-bit value by 32 is
    // undefined.
    EXPECT_EQ(CMD5Coder::RotateLeft(0x12345678u, 32), 0x12345678u);
    EXPECT_EQ(CMD5Coder::F(0xF0F0u, 0xFF00u, 0x0FF0u), 0xFF00u);  // y where x is set, z elsewhere
    EXPECT_EQ(CMD5Coder::H(1, 2, 4), 7u);
    std::uint32_t a = 1;
    // The sum is 6, and 6 rotated left by 4 is 0x60.
    CMD5Coder::FF(a, 0, 0, 0, 2, 4, 3);  // 0 + RotateLeft(1 + F(0,0,0) + 2 + 3, 4)
    EXPECT_EQ(a, 0x60u);
}

}  // namespace
