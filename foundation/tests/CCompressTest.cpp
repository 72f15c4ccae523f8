#include "foundation/CCompress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pack(const Bytes& plain)
{
    CCompress c;
    c.input = plain.data();
    c.inputLength = int32_t(plain.size());
    EXPECT_EQ(c.Compress(), 1);
    return Bytes(c.output, c.output + c.outputLength);
}

// Unpacks block; returns the result code and fills out with the output.
int Unpack(const Bytes& block, Bytes* out)
{
    CCompress c;
    c.input = block.data();
    c.inputLength = int32_t(block.size());
    const int rc = c.UnCompress();
    out->assign(c.output ? c.output : nullptr, c.output ? c.output + c.outputLength : nullptr);
    return rc;
}

void SetStatedLength(Bytes& block, uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        block[size_t(i)] = uint8_t(length >> (8 * i));
}

Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = uint8_t(rng());
    return out;
}

// Records like the code table's: u32 goods id and an 8-byte short name.
Bytes CodeTableLike(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    static const char* const kNames[] = {
        "PFYH    ", "ZGPA    ", "WKA     ", "GZMT    ", "ZSYH    ", "XDYH    ", "BOE A   ", "SXKJ    "};
    Bytes out;
    out.reserve(size);
    uint32_t id = 1000001;
    while (out.size() + 12 <= size) {
        id += 1 + rng() % 7;
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(id >> (8 * i)));
        const char* name = kNames[rng() % 8];
        out.insert(out.end(), name, name + 8);
    }
    out.resize(size, 0);
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Hand-worked from the initial tree: 'A' is leaf 65, nine levels deep, code
// 111001101; the last byte is filled with zero bits.
TEST(CCompressTest, OneByteGivesTheHandWorkedBlock)
{
    const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0xE6, 0x80};
    EXPECT_EQ(Pack({0x41}), expected);
    Bytes out;
    ASSERT_EQ(Unpack(expected, &out), 1);
    EXPECT_EQ(out, Bytes{0x41});
}

// Sixty blanks match the blanks the ring starts with: one length-60 symbol
// (code 11000101) and position 59 (prefix 000, then 111011), 17 bits.
TEST(CCompressTest, LeadingBlanksAreCodedAgainstThePrefilledRing)
{
    const Bytes blanks(60, 0x20);
    const Bytes expected = {0x3C, 0x00, 0x00, 0x00, 0xC5, 0x1D, 0x80};
    EXPECT_EQ(Pack(blanks), expected);
    Bytes out;
    ASSERT_EQ(Unpack(expected, &out), 1);
    EXPECT_EQ(out, blanks);
}

TEST(CCompressTest, RoundTrips)
{
    struct Case {
        const char* name;
        Bytes plain;
    };
    Bytes allValues(256);
    for (int i = 0; i < 256; ++i)
        allValues[size_t(i)] = uint8_t(i);
    const Case cases[] = {
        {"one byte", {0x00}},
        {"run of 1000", Bytes(1000, 0x78)},
        {"just under a match", Bytes(2, 0x41)},
        {"one longest match plus one", Bytes(61, 0x41)},
        {"blanks then text", Text(std::string(100, ' ') + "600000 PFYH 600001 ZGPA")},
        {"every byte value", allValues},
        {"random 70000", RandomBytes(70000, 7)},
        {"code table 4 MiB", CodeTableLike(4u << 20, 11)},
        {"highly repetitive", Text([] {
             std::string s;
             for (int i = 0; i < 3000; ++i)
                 s += "abcabcabd";
             return s;
         }())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes block = Pack(c.plain);
        ASSERT_GE(block.size(), 5u);
        uint32_t stated = 0;
        std::memcpy(&stated, block.data(), 4);
        EXPECT_EQ(stated, c.plain.size());
        Bytes out;
        ASSERT_EQ(Unpack(block, &out), 1);
        EXPECT_TRUE(out == c.plain);
    }
}

TEST(CCompressTest, RepetitiveInputShrinksAndRandomInputMayGrow)
{
    EXPECT_LT(Pack(Bytes(1000, 0x78)).size(), 40u);
    // Random bytes cost more than 8 bits each: the output block outgrows the
    // first capacity of input + 2048 bytes only for larger inputs, but must
    // still hold every byte.
    const Bytes random = RandomBytes(70000, 3);
    EXPECT_GT(Pack(random).size(), random.size());
}

TEST(CCompressTest, EmptyInputIsRefused)
{
    CCompress c;
    EXPECT_EQ(c.Compress(), 0);
    const uint8_t byte = 1;
    c.input = &byte;
    c.inputLength = 0;
    EXPECT_EQ(c.Compress(), 0);
    EXPECT_EQ(c.output, nullptr);
}

TEST(CCompressTest, BadHeadersAreRefusedAndLeaveTheOutput)
{
    struct Case {
        const char* name;
        Bytes block;
    };
    const Case cases[] = {
        {"no bytes", {}},
        {"three bytes", {0x01, 0x00, 0x00}},
        {"zero length", {0x00, 0x00, 0x00, 0x00, 0xE6, 0x80}},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 0xE6, 0x80}},
        {"over 2^28", {0x01, 0x00, 0x00, 0x10, 0xE6, 0x80}},
        {"more than the bits can hold", {0x00, 0x01, 0x00, 0x00, 0xE6, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCompress codec;
        const Bytes good = {0x01, 0x00, 0x00, 0x00, 0xE6, 0x80};
        codec.input = good.data();
        codec.inputLength = int32_t(good.size());
        ASSERT_EQ(codec.UnCompress(), 1);
        uint8_t* before = codec.output;

        // A short block gets a pointer to exactly its bytes, so a read of the
        // length past them is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.block.size() + 1]);
        if (!c.block.empty())
            std::memcpy(exact.get(), c.block.data(), c.block.size());
        codec.input = exact.get();
        codec.inputLength = int32_t(c.block.size());
        EXPECT_EQ(codec.UnCompress(), 0);
        EXPECT_EQ(codec.output, before);
        EXPECT_EQ(codec.outputLength, 1);
        EXPECT_EQ(codec.output[0], 0x41);
    }
}

TEST(CCompressTest, CutBlockFailsInsteadOfReadingZeros)
{
    const Bytes plain = CodeTableLike(5000, 5);
    Bytes block = Pack(plain);
    block.resize(4 + (block.size() - 4) / 2);
    Bytes out;
    EXPECT_EQ(Unpack(block, &out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(CCompressTest, StatedLengthBeyondTheCodeFails)
{
    Bytes block = Pack(Bytes(1000, 0x78));
    SetStatedLength(block, 1100);
    Bytes out;
    EXPECT_EQ(Unpack(block, &out), 0);
}

// The run ends with a 39-byte match; a stated length inside it must stop the
// copy there instead of writing the whole match.
TEST(CCompressTest, OutputStopsAtTheStatedLength)
{
    Bytes block = Pack(Bytes(1000, 0x78));
    SetStatedLength(block, 990);
    Bytes out;
    ASSERT_EQ(Unpack(block, &out), 1);
    EXPECT_EQ(out, Bytes(990, 0x78));
}

TEST(CCompressTest, OneObjectPacksAndUnpacksAgain)
{
    const Bytes big = RandomBytes(20000, 1);
    const Bytes small = Text("600000PFYH");
    CCompress c;
    c.input = big.data();
    c.inputLength = int32_t(big.size());
    ASSERT_EQ(c.Compress(), 1);
    const Bytes bigBlock(c.output, c.output + c.outputLength);
    c.input = small.data();
    c.inputLength = int32_t(small.size());
    ASSERT_EQ(c.Compress(), 1);
    EXPECT_EQ(Bytes(c.output, c.output + c.outputLength), Pack(small));
    c.input = bigBlock.data();
    c.inputLength = int32_t(bigBlock.size());
    ASSERT_EQ(c.UnCompress(), 1);
    EXPECT_TRUE(Bytes(c.output, c.output + c.outputLength) == big);
}

// Damaged blocks from the network: every one must be refused or unpacked to
// exactly its stated length, with no access outside the blocks (the sanitizer
// build checks that).
TEST(CCompressTest, DamagedBlocksNeverOverrun)
{
    const Bytes sources[] = {
        CodeTableLike(3000, 21), RandomBytes(1500, 22), Bytes(700, 0x33), Text(std::string(200, ' ') + "damage")};
    std::vector<Bytes> blocks;
    for (const auto& s : sources)
        blocks.push_back(Pack(s));

    std::mt19937 rng(20240611);
    int refused = 0;
    int decoded = 0;
    CCompress codec;
    for (int iteration = 0; iteration < 4000; ++iteration) {
        Bytes block = blocks[rng() % blocks.size()];
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 5) {
            case 0:
                block[rng() % block.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:
                if (block.size() > 4)
                    block[4 + rng() % (block.size() - 4)] = uint8_t(rng());
                break;
            case 2:
                block.resize(1 + rng() % block.size());
                break;
            case 3:
                for (int k = int(rng() % 16); k > 0; --k)
                    block.push_back(uint8_t(rng()));
                break;
            case 4:
                if (block.size() >= 4)
                    SetStatedLength(block, 1 + rng() % 20000);
                break;
            }
            if (block.empty())
                block.push_back(uint8_t(rng()));
        }
        std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size()]);
        std::memcpy(exact.get(), block.data(), block.size());
        codec.input = exact.get();
        codec.inputLength = int32_t(block.size());
        const int rc = codec.UnCompress();
        if (rc == 1) {
            int32_t stated = 0;
            std::memcpy(&stated, block.data(), 4);
            ASSERT_EQ(codec.outputLength, stated);
            ++decoded;
        } else {
            ASSERT_EQ(rc, 0);
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(decoded, 0);
}
