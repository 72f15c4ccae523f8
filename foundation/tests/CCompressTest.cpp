/*
 * Checks a codec whose blocks are a 4-byte length, low byte first, followed by code bits, high bit
 * first. Hand-worked blocks pin the format, round trips show that packing and unpacking undo each
 * other, and cut, damaged or mislabelled blocks must be refused or unpacked to exactly the stated
 * length. PlainUnpacker is a slow second decoder that keeps its own adaptive code tree, so
 * comparing its bytes with the codec's holds both to the same tree. Results are read through the
 * codec's output pointer, so the helpers copy them into vectors before the codec goes away.
 */
#include "foundation/CCompress.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The output pointer belongs to a local codec, so the block is copied into a vector before that
// codec goes out of scope.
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
    // When a fresh codec refuses its block, output is still null; both ends of the range are then
    // null and out becomes empty.
    out->assign(c.output ? c.output : nullptr, c.output ? c.output + c.outputLength : nullptr);
    return rc;
}

// Overwrites the length field, low byte first, and leaves the code bits alone: 1100 is 0x44C and
// is stored as 4C 04 00 00. The block must hold at least 4 bytes.
void SetStatedLength(Bytes& block, uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        block[size_t(i)] = uint8_t(length >> (8 * i));
}

// std::mt19937 gives the same sequence for a seed on every platform, so a failing case can be
// repeated exactly.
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
    // Only whole 12-byte records are written and the tail is filled with zeros: 5000 bytes are 416
    // records and 8 zeros. Ids rise by 1 to 7, so their upper bytes mostly repeat and the packer
    // finds matches.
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

// Bytes drawn with falling odds (byte b about twice as likely as b + 1), so
// that the code tree grows deep on one side.
Bytes Skewed(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    // Counts the leading zeros of a random word: half of the words give 0, a quarter give 1, and
    // so on. Setting the lowest bit keeps the word from being zero, so the largest value is 31.
    for (auto& b : out)
        b = uint8_t(std::countl_zero(uint32_t(rng()) | 1u));
    return out;
}

// The unpacking loop of the 1988 program as it stands, bit by bit, one tree
// level at a time, with its own tree: the oracle the unpacker's short cuts
// are held to, and through it the packer's tree as well.
class PlainUnpacker {
public:
    // Returns 1 and the stated number of bytes, or 0 when the header is bad
    // or the code bits run out first.
    int Unpack(const Bytes& block, Bytes* out)
    {
        out->clear();
        if (block.size() < 4)
            return 0;
        // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more is not
        // shifted into the sign bit of an int.
        const int32_t length = int32_t(uint32_t(block[0]) | uint32_t(block[1]) << 8 | uint32_t(block[2]) << 16 |
                                       uint32_t(block[3]) << 24);
        // The cheapest match takes 1 tree bit, 3 prefix bits and 6 low bits and yields at most 60
        // bytes, which is 6 bytes per bit. A length above that bound cannot be met, and is refused
        // before memory is reserved for it.
        if (length <= 0 || length > CCompress::kMaxLength || int64_t(length) > int64_t(block.size() - 4) * 8 * 6)
            return 0;
        m_Block = &block;
        m_Bit = 32;
        StartHuff();
        // Built aside and moved to out at the very end, so a call that fails midway leaves out
        // empty.
        Bytes text;
        text.reserve(size_t(length));
        while (int32_t(text.size()) < length) {
            // Walks down from the root. A son below T is the first of two neighbouring nodes and
            // the next bit picks one of them; a son of T or more is a leaf and holds symbol + T.
            unsigned c = m_Son[R];
            while (c < T)
                c = m_Son[c + Bit()];
            c -= T;
            // The tree must learn each symbol, literal or match, before the next one is decoded.
            // One update left out would give the following symbols other codes than the packer
            // used.
            Update(c);
            if (c < 256) {
                // Bit gives zeros past the end, so a symbol can look complete without being in the
                // block. It counts only if its bits were really there.
                if (Overrun())
                    return 0;
                text.push_back(uint8_t(c));
                continue;
            }
            unsigned high = 0;
            int prefixBits = 0;
            unsigned prefix = 0;
            // The position prefix: 1 code of 3 bits, 3 of 4, 8 of 5, 12 of
            // 6, 24 of 7 and 16 of 8, assigned in order.
            const int counts[] = {1, 3, 8, 12, 24, 16};
            // first is the lowest code of the current length. For the bits 0100, the 3-bit value 2
            // is outside the single code, so high becomes 1 and first becomes 2; the 4-bit value 4
            // is 2 above first, so high ends as 3. The counts use up the whole code space (1/8 +
            // 3/16 + 8/32 + 12/64 + 24/128 + 16/256 = 1), so a code is found by 8 bits and li
            // stays inside the table.
            unsigned first = 0;
            for (int li = 0;; ++li) {
                while (prefixBits < li + 3) {
                    prefix = prefix << 1 | Bit();
                    ++prefixBits;
                }
                if (prefix - first < unsigned(counts[li])) {
                    high += prefix - first;
                    break;
                }
                high += unsigned(counts[li]);
                first = (first + unsigned(counts[li])) << 1;
            }
            unsigned low = 0;
            for (int k = 0; k < 6; ++k)
                low = low << 1 | Bit();
            if (Overrun())
                return 0;
            // Position 0 is the byte just before the end of the text. The start is fixed before
            // copying, because the text grows in the loop, and it may be negative.
            const int64_t from = int64_t(text.size()) - int64_t(high << 6 | low) - 1;
            // Symbol 256 copies 3 bytes and symbol 313 copies 60. Bytes are appended one at a
            // time, so a match may read bytes it has just written: position 0 repeats the last
            // byte.
            for (unsigned k = 0; k < c - 253 && int32_t(text.size()) < length; ++k) {
                const int64_t at = from + k;
                // Writing starts at slot 4036 of a 4096-byte ring, so a position before the text
                // falls on the ring's first content: at = -1 is slot 4035, a blank, while at =
                // -4037 wraps to slot 4095, a zero.
                const int64_t slot = (4096 - 60 + at) & 4095;
                text.push_back(at >= 0 ? text[size_t(at)] : slot < 4096 - 60 ? uint8_t(0x20) : uint8_t(0));
            }
        }
        *out = std::move(text);
        return 1;
    }

private:
    // 256 byte values and the match lengths 3 to 60 make 314 symbols. A binary tree with 314
    // leaves has 627 nodes, numbered 0 to 626 with the root last.
    static constexpr unsigned N_CHAR = 256 - 2 + 60;
    static constexpr unsigned T = N_CHAR * 2 - 1;
    static constexpr unsigned R = T - 1;

    // Keeps counting past the end of the block while returning zeros; that count is what Overrun
    // looks at afterwards.
    unsigned Bit()
    {
        const size_t byte = size_t(m_Bit / 8);
        const unsigned bit = byte < m_Block->size() ? ((*m_Block)[byte] >> (7 - m_Bit % 8)) & 1u : 0u;
        ++m_Bit;
        return bit;
    }
    bool Overrun() const { return m_Bit > int64_t(m_Block->size()) * 8; }

    void StartHuff()
    {
        // Leaves take nodes 0 to 313 with frequency 1, and each later node joins the next two
        // unpaired ones, so frequencies never fall as node numbers rise. Update depends on that
        // order.
        for (unsigned i = 0; i < N_CHAR; ++i) {
            m_Freq[i] = 1;
            m_Son[i] = i + T;
            m_Prnt[i + T] = i;
        }
        for (unsigned i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
            m_Freq[j] = m_Freq[i] + m_Freq[i + 1];
            m_Son[j] = i;
            m_Prnt[i] = m_Prnt[i + 1] = j;
        }
        // The extra cell holds more than a node's frequency can reach, so the search in Update
        // stops there. Parent 0 marks the root: parents have higher numbers than their sons, so
        // node 0 is never a real parent.
        m_Freq[T] = 0xFFFF;
        m_Prnt[R] = 0;
    }
    void Reconst()
    {
        // Moves the leaves to the front in their present order and halves their frequencies,
        // rounding up so that none becomes 0: 5 gives 3 and 1 stays 1.
        unsigned j = 0;
        for (unsigned i = 0; i < T; ++i) {
            if (m_Son[i] >= T) {
                m_Freq[j] = (m_Freq[i] + 1) / 2;
                m_Son[j] = m_Son[i];
                ++j;
            }
        }
        // Rebuilds the inner nodes by joining pairs and sliding each sum down to its sorted place.
        // The strict comparison puts a sum after equal ones; another tie order would give a tree
        // with different codes.
        for (unsigned i = 0, jj = N_CHAR; jj < T; i += 2, ++jj) {
            const unsigned f = m_Freq[i] + m_Freq[i + 1];
            unsigned k = jj;
            while (k > 0 && f < m_Freq[k - 1])
                --k;
            for (unsigned m = jj; m > k; --m) {
                m_Freq[m] = m_Freq[m - 1];
                m_Son[m] = m_Son[m - 1];
            }
            m_Freq[k] = f;
            m_Son[k] = i;
        }
        // The two sons of an inner node are neighbours, so one son index sets two parent links; a
        // leaf has just one.
        for (unsigned i = 0; i < T; ++i) {
            const unsigned k = m_Son[i];
            m_Prnt[k] = i;
            if (k < T)
                m_Prnt[k + 1] = i;
        }
    }
    void Update(unsigned c)
    {
        // The root's frequency starts at 314 and grows by one per symbol, so the first rebuild
        // comes after 32454 symbols. It keeps frequencies below the 0xFFFF of the extra cell.
        if (m_Freq[R] == 0x8000)
            Reconst();
        c = m_Prnt[c + T];
        do {
            const unsigned k = ++m_Freq[c];
            unsigned l = c + 1;
            // A node that outgrows its neighbour changes places with the last node still below its
            // new frequency. In a fresh tree leaf 65 rises to 2 and swaps with node 313, the last
            // one holding 1. The climb then goes on from the new place.
            if (k > m_Freq[l]) {
                while (k > m_Freq[l + 1])
                    ++l;
                m_Freq[c] = m_Freq[l];
                m_Freq[l] = k;
                const unsigned i = m_Son[c];
                m_Prnt[i] = l;
                if (i < T)
                    m_Prnt[i + 1] = l;
                const unsigned j = m_Son[l];
                m_Son[l] = i;
                m_Prnt[j] = c;
                if (j < T)
                    m_Prnt[j + 1] = c;
                m_Son[c] = j;
                c = l;
            }
        } while ((c = m_Prnt[c]) != 0);
    }

    const Bytes* m_Block = nullptr;
    int64_t m_Bit = 0;
    // m_Freq has one cell more than there are nodes. m_Prnt holds the parent of node n at n, and
    // the leaf node of symbol s at T + s.
    unsigned m_Freq[T + 1] = {};
    unsigned m_Prnt[T + N_CHAR] = {};
    unsigned m_Son[T] = {};
};

}  // namespace

// Hand-worked from the initial tree: 'A' is leaf 65, nine levels deep, code
// 111001101; the last byte is filled with zero bits.
TEST(CCompressTest, OneByteGivesTheHandWorkedBlock)
{
    // In the fresh tree the parent of node i is 314 + i / 2 and the low bit of i is its code bit.
    // The path 65, 346, 487, 557, 592, 610, 619, 623, 625 gives 1, 0, 1, 1, 0, 0, 1, 1, 1, which
    // is read backwards from the root.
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
    // Position 59 starts the match 60 bytes before the text. A nearer position would unpack to the
    // same blanks, so this also pins which one the packer picks.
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
    // Two ways of being empty: nothing assigned at all, then a valid pointer with length 0.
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
    // The bytes 01 00 00 10 state 2^28 + 1. The bytes 00 01 00 00 state 256, while two code bytes
    // can yield at most 2 * 8 * 6 = 96.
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
        // A good block goes first, so that there is an output whose pointer, length and content
        // can be seen to survive the refusal.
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
    // Keeps the length field and half of the code bytes, so the header still states 5000 when the
    // bits run out.
    block.resize(4 + (block.size() - 4) / 2);
    Bytes out;
    EXPECT_EQ(Unpack(block, &out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(CCompressTest, StatedLengthBeyondTheCodeFails)
{
    Bytes block = Pack(Bytes(1000, 0x78));
    // After the 1000 real bytes only the zero bits that fill the last byte are left, too few for
    // another 100 bytes.
    SetStatedLength(block, 1100);
    Bytes out;
    EXPECT_EQ(Unpack(block, &out), 0);
}

// The run ends with a 39-byte match; a stated length inside it must stop the
// copy there instead of writing the whole match.
TEST(CCompressTest, OutputStopsAtTheStatedLength)
{
    // One literal and 16 matches of 60 bytes make 961, so 990 lies 29 bytes into the last match.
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
    // Equal to the block of a fresh codec, so nothing of the large run carries over.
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
                // Keeps between 1 byte and the whole block, so cuts inside the length field occur
                // too.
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
        // The allocation has exactly the block's size, so the sanitizer notices a read one byte
        // past it; a vector may have spare capacity there.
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
    // Both outcomes must occur, or one branch above would have tested nothing.
    EXPECT_GT(refused, 0);
    EXPECT_GT(decoded, 0);
}

// Blocks from our packer and blocks of random bits, some cut or stated
// longer than their code: the unpacker must agree with the plain one on the
// result and on every byte.
TEST(CCompressTest, UnpackingAgreesWithThePlainProgram)
{
    struct Case {
        const char* name;
        Bytes block;
    };
    std::vector<Case> cases = {
        {"code table 1 MiB", Pack(CodeTableLike(1u << 20, 31))},
        {"skewed bytes", Pack(Skewed(300000, 32))},
        {"random bytes", Pack(RandomBytes(100000, 33))},
        {"blanks and text", Pack(Text(std::string(5000, ' ') + std::string(3000, 'x') + "PFYH ZGPA WKA"))},
    };
    for (uint32_t seed = 0; seed < 6; ++seed) {
        // Random bits always lead to some symbol and some position, so such a block fails only
        // when its bits end before the stated 30000 to 115000 bytes.
        Bytes noise = RandomBytes(4 + 20000 + seed * 3000, 40 + seed);
        SetStatedLength(noise, 30000 + seed * 17000);
        cases.push_back({"random bits", noise});
    }
    Bytes cut = cases[0].block;
    cut.resize(cut.size() / 3);
    cases.push_back({"cut code table", cut});

    CCompress codec;
    PlainUnpacker plain;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expected;
        const int expectedRc = plain.Unpack(c.block, &expected);
        codec.input = c.block.data();
        codec.inputLength = int32_t(c.block.size());
        ASSERT_EQ(codec.UnCompress(), expectedRc);
        if (expectedRc == 1) {
            EXPECT_TRUE(Bytes(codec.output, codec.output + codec.outputLength) == expected);
        }
    }
}
