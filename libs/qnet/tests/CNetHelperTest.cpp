/*
 * Pins down the exact bytes, return values and refusals of CNetHelper. Writers work on buffers
 * prefilled with kUntouched, so a byte written past the expected end shows up. Refused reads are
 * given a target with known old content, so even a partial write is noticed. Tables of cases are
 * walked by one loop, with SCOPED_TRACE naming the failing row. After the two byte orders come the
 * length limits that both share, a record read with one running offset, and the two helpers that
 * stand apart.
 */
#include "libs/qnet/CNetHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes of dest[0..n) as unsigned values, for readable failure output.
Bytes Head(const char* dest, int n)
{
    return Bytes(reinterpret_cast<const unsigned char*>(dest), reinterpret_cast<const unsigned char*>(dest) + n);
}

// An exactly sized heap copy, so that AddressSanitizer sees any read past its end.
std::vector<char> Exact(const Bytes& b) { return std::vector<char>(b.begin(), b.end()); }

// Prefill for destination buffers: where it is still found after a call, the call did not write.
constexpr char kUntouched = '\x5A';

}  // namespace

TEST(CNetHelperNetworkOrder, IntegersAreWrittenBigEndianAndReadBack)
{
    // The wire bytes are spelled out by hand and not computed, so a mistake in the byte order
    // cannot cancel out between writer and reader.
    struct Case {
        std::uint64_t value;  // the low `size` bytes (2 for odd sizes) are used
        int size;
        Bytes wire;
    };
    const Case cases[] = {
        {0x0102030405060708ull, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0x11223344, 4, {0x11, 0x22, 0x33, 0x44}},
        {0xFFFFFFFE, 4, {0xFF, 0xFF, 0xFF, 0xFE}},
        {0x1122, 2, {0x11, 0x22}},
        {0x1122, 3, {0x11, 0x22}},  // any size but 4 and 8 moves two bytes
        {0x1122, 1, {0x11, 0x22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        char buf[16];
        std::memset(buf, kUntouched, sizeof buf);
        // The address of a 64-bit value is passed for every size. On a little-endian host its low
        // bytes come first, so a 2-byte write of 0x1122 finds exactly those two.
        EXPECT_EQ(CNetHelper::N_Int2Mem(buf, &c.value, c.size), c.size);
        EXPECT_EQ(Head(buf, static_cast<int>(c.wire.size())), c.wire);
        // The byte right after the expected output must be untouched; the longest row uses 8 of
        // the 16 bytes.
        EXPECT_EQ(buf[c.wire.size()], kUntouched);

        // The smallest count the reader accepts: 3 for size 3, which moves two bytes but returns
        // 3, and 2 for size 1, which still reads two.
        const int needed = std::max<int>(c.size, static_cast<int>(c.wire.size()));
        // Starts at zero because a short read fills only the low bytes, and the whole variable is
        // compared below.
        std::uint64_t back = 0;
        EXPECT_EQ(CNetHelper::N_Mem2Int(&back, buf, c.size, needed), c.size);
        // Two wire bytes give (1 << 16) - 1 = 0xFFFF. Eight are handled apart because shifting a
        // 64-bit value by 64 is undefined.
        const std::uint64_t mask = c.wire.size() == 8 ? ~0ull : (1ull << (8 * c.wire.size())) - 1;
        EXPECT_EQ(back, c.value & mask);
    }
}

TEST(CNetHelperNetworkOrder, DoubleTravelsAsItsIeeeBytesMostSignificantFirst)
{
    // -2.5 is -1.25 * 2^1: the sign bit and the exponent 1024 give C00, and the fraction 0.25
    // gives the following 4.
    const double value = -2.5;  // C0 04 00 00 00 00 00 00
    char buf[8];
    ASSERT_EQ(CNetHelper::N_Int2Mem(buf, &value, 8), 8);
    EXPECT_EQ(Head(buf, 8), (Bytes{0xC0, 0x04, 0, 0, 0, 0, 0, 0}));
    double back = 0;
    ASSERT_EQ(CNetHelper::N_Mem2Int(&back, buf, 8, 8), 8);
    // Exact comparison is right here, since the bits are moved and never rounded.
    EXPECT_EQ(back, value);
}

TEST(CNetHelperNetworkOrder, IntegerReaderRefusesWhatIsNotThere)
{
    struct Case {
        int size;
        int available;
    };
    // One byte short of what each size needs, plus sizes no caller may pass.
    const Case cases[] = {{8, 7}, {4, 3}, {2, 1}, {3, 2}, {2, 0}, {4, -4}, {0, 8}, {-1, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << "/" << c.available);
        // A negative available gives an empty source; without the max it would turn into an
        // enormous size.
        const auto src = Exact(Bytes(static_cast<std::size_t>(std::max(c.available, 0)), 0x77));
        // Differs from the 0x77 source bytes, so a single byte copied before the refusal would
        // change it.
        std::uint64_t out = 0x1111111111111111ull;
        // Size 3 with 2 bytes is refused although two bytes are all it would move, because its
        // result of 3 would exceed what is available.
        EXPECT_EQ(CNetHelper::N_Mem2Int(&out, src.data(), c.size, c.available), CNetHelper::kDamaged);
        EXPECT_EQ(out, 0x1111111111111111ull);
    }
}

TEST(CNetHelperNetworkOrder, StringsCarryABigEndianLengthPrefix)
{
    struct Case {
        const char* text;
        int lenSize;
        Bytes wire;
    };
    const Case cases[] = {
        {"abc", 2, {0, 3, 'a', 'b', 'c'}},
        {"abc", 4, {0, 0, 0, 3, 'a', 'b', 'c'}},
        {"abc", 3, {0, 3, 'a', 'b', 'c'}},  // any other length size means two bytes
        {"", 2, {0, 0}},
        {"", 4, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << "/" << c.lenSize);
        char buf[16];
        std::memset(buf, kUntouched, sizeof buf);
        const int n = static_cast<int>(c.wire.size());
        EXPECT_EQ(CNetHelper::N_String2Mem(buf, AnsiString(c.text), c.lenSize), n);
        EXPECT_EQ(Head(buf, n), c.wire);
        // Also shows that no terminator is written after the text.
        EXPECT_EQ(buf[n], kUntouched);

        AnsiString back("stale");  // a read replaces, never keeps old bytes
        // Exactly n bytes are offered, so a reader that asked for one more than it needs would
        // fail here.
        EXPECT_EQ(CNetHelper::N_Mem2String(back, buf, c.lenSize, n), n);
        EXPECT_EQ(back, c.text);
    }
}

TEST(CNetHelperNetworkOrder, StringReaderRejectsDamagedLengths)
{
    // Each row runs once against a target holding "old". Refused rows must leave that text,
    // accepted rows must replace it, and the empty text counts as accepted.
    struct Case {
        const char* what;
        Bytes wire;
        int lenSize;
        int result;  // expected; kDamaged leaves the target as it was
        const char* text;
    };
    // In the row with a long text cut short, 7 bytes are there and the prefix takes 4, so 3 remain
    // for an announced 4. The largest field values would turn negative if they were taken as
    // signed.
    const Case cases[] = {
        {"whole", {0, 3, 'a', 'b', 'c'}, 2, 5, "abc"},
        {"trailing bytes stay unread", {0, 2, 'a', 'b', 'c'}, 2, 4, "ab"},
        {"text one byte short", {0, 3, 'a', 'b'}, 2, CNetHelper::kDamaged, "old"},
        {"prefix one byte short", {0}, 2, CNetHelper::kDamaged, "old"},
        {"nothing", {}, 4, CNetHelper::kDamaged, "old"},
        {"long prefix short", {0, 0, 3}, 4, CNetHelper::kDamaged, "old"},
        {"long text short", {0, 0, 0, 4, 'a', 'b', 'c'}, 4, CNetHelper::kDamaged, "old"},
        {"16-bit field 0x8000", {0x80, 0x00, 'a'}, 2, CNetHelper::kDamaged, "old"},
        {"16-bit field 0xFFFF", {0xFF, 0xFF, 'a'}, 2, CNetHelper::kDamaged, "old"},
        {"32-bit field 0x80000000", {0x80, 0, 0, 0, 'a'}, 4, CNetHelper::kDamaged, "old"},
        {"32-bit field 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 4, CNetHelper::kDamaged, "old"},
        {"empty", {0, 0}, 2, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto src = Exact(c.wire);
        AnsiString s("old");
        // The count handed over is the true size of the copy, so the reader has to notice the
        // shortage from the count alone.
        EXPECT_EQ(CNetHelper::N_Mem2String(s, src.data(), c.lenSize, static_cast<int>(src.size())), c.result);
        EXPECT_EQ(s, c.text);
    }
}

// The field is signed on both sides: 0x8000 and above is damage even when that
// many bytes follow it, and 0x7FFF is the largest length read whole.
TEST(CNetHelperReaders, SixteenBitFieldAtOrAboveHalfRangeIsDamageEvenWhenTheBytesExist)
{
    // Gives the three readers one signature so that the same cases run on each. The lambdas
    // capture nothing, which is what lets them convert to a plain function pointer; bigEndian
    // tells the loop how to lay out the field.
    struct Reader {
        const char* name;
        bool bigEndian;
        int (*read)(AnsiString& s, const char* src, int available);
    };
    const Reader readers[] = {
        {"N_Mem2String", true,
            [](AnsiString& s, const char* src, int n) { return CNetHelper::N_Mem2String(s, src, 2, n); }},
        {"H_Mem2String", false,
            [](AnsiString& s, const char* src, int n) { return CNetHelper::H_Mem2String(s, src, n); }},
        {"H_Mem2String chars", false,
            [](AnsiString& s, const char* src, int n) {
                // 65536 bytes exceed any 16-bit length, so a refusal can never come from the
                // capacity check.
                std::vector<char> dest(0x10000, kUntouched);
                const int r = CNetHelper::H_Mem2String(dest.data(), static_cast<int>(dest.size()), src, n);
                // The result counts the 2-byte prefix, so the text is r - 2 long. On a refusal s
                // keeps "old", as with the other two readers.
                if (r >= 0)
                    s = AnsiString(dest.data(), static_cast<std::size_t>(r - 2));
                return r;
            }},
    };
    struct Case {
        std::uint16_t field;
        int result;
    };
    const Case cases[] = {{0x7FFF, 2 + 0x7FFF}, {0x8000, CNetHelper::kDamaged}, {0xFFFF, CNetHelper::kDamaged}};
    for (const auto& r : readers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << r.name << " " << c.field);
            // Holds as many text bytes as the largest field can announce. Too little input is thus
            // ruled out as a reason, and only the range check can refuse.
            std::vector<char> src(2 + 0xFFFF, 'x');
            // For 0x7FFF, hi is 7F and lo is FF: the big-endian reader gets 7F FF, the
            // little-endian ones FF 7F.
            const std::uint8_t hi = static_cast<std::uint8_t>(c.field >> 8), lo = static_cast<std::uint8_t>(c.field);
            src[0] = static_cast<char>(r.bigEndian ? hi : lo);
            src[1] = static_cast<char>(r.bigEndian ? lo : hi);
            AnsiString s("old");
            EXPECT_EQ(r.read(s, src.data(), static_cast<int>(src.size())), c.result);
            if (c.result < 0)
                EXPECT_EQ(s, "old");
            else
                EXPECT_EQ(s.str(), std::string(c.field, 'x'));
        }
    }
}

TEST(CNetHelperHostOrder, IntegersAndChunksAreCopiedAsTheyLie)
{
    const unsigned char chunk[7] = {1, 2, 3, 4, 5, 6, 7};
    // Size 7 shows that any count is copied as it is, with no fallback to two bytes as in the
    // network-order calls. Size 0 must leave even the first byte alone.
    for (int size : {0, 1, 2, 4, 7}) {
        SCOPED_TRACE(size);
        // One byte more than the largest size, so there is always a guard byte at buf[size].
        char buf[8];
        std::memset(buf, kUntouched, sizeof buf);
        EXPECT_EQ(CNetHelper::H_Int2Mem(buf, chunk, size), size);
        EXPECT_EQ(Head(buf, size), Bytes(chunk, chunk + size));
        EXPECT_EQ(buf[size], kUntouched);

        unsigned char back[8] = {};
        EXPECT_EQ(CNetHelper::H_Mem2Int(back, buf, size, size), size);
        EXPECT_EQ(Bytes(back, back + size), Bytes(chunk, chunk + size));
    }
    const std::uint32_t v = 0x11223344;
    char buf[4];
    CNetHelper::H_Int2Mem(buf, &v, 4);
    // The reversed look is simply how a little-endian host stores the number; no conversion takes
    // place.
    EXPECT_EQ(Head(buf, 4), (Bytes{0x44, 0x33, 0x22, 0x11}));
}

TEST(CNetHelperHostOrder, BadSizesMoveNothing)
{
    char dest[4];
    std::memset(dest, kUntouched, sizeof dest);
    const std::uint32_t v = 1;
    // The writer answers a negative size with 0 and not with kDamaged, so a caller's offset stays
    // where it is.
    EXPECT_EQ(CNetHelper::H_Int2Mem(dest, &v, -1), 0);
    EXPECT_EQ(dest[0], kUntouched);

    const auto src = Exact({1, 2, 3});
    std::uint32_t out = 0xAAAAAAAA;
    // Three refusals in turn: more than is available, a negative size, and a negative available
    // that counts as 0. All share one target, which is checked once at the end.
    EXPECT_EQ(CNetHelper::H_Mem2Int(&out, src.data(), 4, 3), CNetHelper::kDamaged);
    EXPECT_EQ(CNetHelper::H_Mem2Int(&out, src.data(), -1, 3), CNetHelper::kDamaged);
    EXPECT_EQ(CNetHelper::H_Mem2Int(&out, src.data(), 1, -1), CNetHelper::kDamaged);
    EXPECT_EQ(out, 0xAAAAAAAAu);
}

TEST(CNetHelperHostOrder, StringsCarryALittleEndianLengthPrefix)
{
    char buf[16];
    std::memset(buf, kUntouched, sizeof buf);
    EXPECT_EQ(CNetHelper::H_String2Mem(buf, AnsiString("abc")), 5);
    // Six bytes are compared for a result of 5, so the last one proves that nothing follows the
    // text.
    EXPECT_EQ(Head(buf, 6), (Bytes{3, 0, 'a', 'b', 'c', kUntouched}));

    std::memset(buf, kUntouched, sizeof buf);
    // The count and not the terminator decides the length: two of six characters are written.
    EXPECT_EQ(CNetHelper::H_String2Mem(buf, "abcdef", 2), 4);
    EXPECT_EQ(Head(buf, 5), (Bytes{2, 0, 'a', 'b', kUntouched}));

    // The buffer is not refilled before this call, so only the two prefix bytes are compared.
    EXPECT_EQ(CNetHelper::H_String2Mem(buf, AnsiString()), 2);
    EXPECT_EQ(Head(buf, 2), (Bytes{0, 0}));

    // A negative count writes an empty text instead of copying "backwards".
    std::memset(buf, kUntouched, sizeof buf);
    EXPECT_EQ(CNetHelper::H_String2Mem(buf, "abc", -3), 2);
    EXPECT_EQ(Head(buf, 3), (Bytes{0, 0, kUntouched}));
}

TEST(CNetHelperHostOrder, StringReadersRejectDamagedLengths)
{
    // Every row is run through both forms of the reader, which must agree on the result. Only the
    // character form uses destCapacity, and a capacity of 0 is enough for an empty text.
    struct Case {
        const char* what;
        Bytes wire;
        int destCapacity;  // for the character form
        int result;
        const char* text;  // kDamaged leaves "old"
    };
    const Case cases[] = {
        {"whole", {3, 0, 'a', 'b', 'c'}, 3, 5, "abc"},
        {"empty", {0, 0}, 0, 2, ""},
        {"trailing bytes stay unread", {1, 0, 'a', 'b'}, 8, 3, "a"},
        {"text one byte short", {3, 0, 'a', 'b'}, 8, CNetHelper::kDamaged, "old"},
        {"prefix one byte short", {3}, 8, CNetHelper::kDamaged, "old"},
        {"nothing", {}, 8, CNetHelper::kDamaged, "old"},
        {"field 0x8000", {0x00, 0x80, 'a'}, 8, CNetHelper::kDamaged, "old"},
        {"field 0xFFFF", {0xFF, 0xFF, 'a'}, 8, CNetHelper::kDamaged, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto src = Exact(c.wire);
        const int available = static_cast<int>(src.size());

        AnsiString s("old");
        EXPECT_EQ(CNetHelper::H_Mem2String(s, src.data(), available), c.result);
        EXPECT_EQ(s, c.text);

        // The three extra bytes make room for "old" even at capacity 0 and lie beyond what the
        // reader is told it may fill.
        std::vector<char> dest(static_cast<std::size_t>(c.destCapacity) + 3, kUntouched);
        std::memcpy(dest.data(), "old", 3);
        // Kept for comparison: a refusal must leave the buffer equal to it, a success must leave
        // everything behind the text equal to it.
        const std::vector<char> before = dest;
        EXPECT_EQ(CNetHelper::H_Mem2String(dest.data(), c.destCapacity, src.data(), available), c.result);
        if (c.result >= 0) {
            const auto n = static_cast<std::size_t>(c.result - 2);
            EXPECT_EQ(std::string(dest.data(), n), c.text);
            // No terminator is added: everything after the text is as it was.
            EXPECT_TRUE(std::equal(dest.begin() + static_cast<std::ptrdiff_t>(n), dest.end(),
                before.begin() + static_cast<std::ptrdiff_t>(n)));
        } else {
            EXPECT_EQ(dest, before);
        }
    }
}

TEST(CNetHelperHostOrder, CharacterReaderKeepsWithinTheDestination)
{
    const auto src = Exact({4, 0, 'a', 'b', 'c', 'd'});
    std::vector<char> dest(3, kUntouched);
    // All 6 source bytes are present, so it is the capacity of 3 against a text of 4 that causes
    // the refusal.
    EXPECT_EQ(CNetHelper::H_Mem2String(dest.data(), 3, src.data(), 6), CNetHelper::kDamaged);
    EXPECT_EQ(dest, std::vector<char>(3, kUntouched));
    dest.resize(4);
    // Four bytes hold the text exactly, since none is needed for a terminator.
    EXPECT_EQ(CNetHelper::H_Mem2String(dest.data(), 4, src.data(), 6), 6);
    EXPECT_EQ(std::string(dest.data(), 4), "abcd");
}

// A text too long for a 16-bit field is cut to 32767 bytes rather than being
// written with a length that reads back negative.
TEST(CNetHelperWriters, SixteenBitPrefixedTextsAreCutAt32767Bytes)
{
    // Puts the three writers behind one signature. Their outputs differ only in the prefix, the
    // same 32767 in either byte order.
    struct Writer {
        const char* name;
        int (*write)(char* dest, const std::string& text);
        Bytes prefix;  // the field for 32767
    };
    const Writer writers[] = {
        {"N_String2Mem", [](char* d, const std::string& t) { return CNetHelper::N_String2Mem(d, AnsiString(t), 2); },
            {0x7F, 0xFF}},
        {"H_String2Mem", [](char* d, const std::string& t) { return CNetHelper::H_String2Mem(d, AnsiString(t)); },
            {0xFF, 0x7F}},
        {"H_String2Mem chars",
            [](char* d, const std::string& t) {
                return CNetHelper::H_String2Mem(d, t.data(), static_cast<int>(t.size()));
            },
            {0xFF, 0x7F}},
    };
    for (const auto& w : writers) {
        // The limit itself, one more, and two far above it. 70000 is also beyond 16 bits: simply
        // dropping the upper bits would announce 70000 - 65536 = 4464 bytes.
        for (std::size_t length : {std::size_t{32767}, std::size_t{32768}, std::size_t{40000}, std::size_t{70000}}) {
            SCOPED_TRACE(::testing::Message() << w.name << " " << length);
            std::string text(length, 'q');
            text[32766] = 'e';  // the last byte that fits
            // Room for the prefix, the longest text and one guard byte, 32770 in all.
            std::vector<char> dest(2 + 32767 + 1, kUntouched);
            ASSERT_EQ(w.write(dest.data(), text), 2 + 32767);
            EXPECT_EQ(Head(dest.data(), 2), w.prefix);
            // Together with the guard check below this fixes the cut on both sides: index 32766 of
            // the text is still copied, and nothing after it.
            EXPECT_EQ(dest[2 + 32766], 'e');
            EXPECT_EQ(dest[2 + 32767], kUntouched);
        }
    }
}

TEST(CNetHelperWriters, LongPrefixedTextIsNotCut)
{
    const std::string text(70000, 'z');
    // Sized exactly, with no guard byte, as prefix and text should fill it completely.
    std::vector<char> dest(4 + text.size());
    ASSERT_EQ(CNetHelper::N_String2Mem(dest.data(), AnsiString(text), 4), 4 + 70000);
    // 70000 is 0x00011170, a length that needs the third byte of the prefix.
    EXPECT_EQ(Head(dest.data(), 4), (Bytes{0x00, 0x01, 0x11, 0x70}));
    AnsiString back;
    ASSERT_EQ(CNetHelper::N_Mem2String(back, dest.data(), 4, static_cast<int>(dest.size())), 4 + 70000);
    EXPECT_EQ(back.str(), text);
}

// A reply parsed with one running offset: cut anywhere, the walk stops with
// kDamaged at the field that was cut and never reads past the end.
TEST(CNetHelperRunningOffset, TruncatedRecordFailsAtTheCutField)
{
    std::vector<char> whole(64);
    int end = 0;
    const std::uint16_t kind = 7;
    const std::uint32_t id = 600000;
    const double price = 10.25;
    // The record mixes a 2-, a 4- and an 8-byte number, a network-order text and a host-order
    // text, so both families have to work with the same offset.
    end += CNetHelper::N_Int2Mem(whole.data() + end, &kind, 2);
    end += CNetHelper::N_Int2Mem(whole.data() + end, &id, 4);
    end += CNetHelper::N_Int2Mem(whole.data() + end, &price, 8);
    end += CNetHelper::N_String2Mem(whole.data() + end, AnsiString("abcd"), 2);
    end += CNetHelper::H_String2Mem(whole.data() + end, AnsiString("xy"));
    // The texts count with their prefixes: 2 + 4 and 2 + 2, which brings the record to 24 bytes.
    ASSERT_EQ(end, 2 + 4 + 8 + 6 + 4);

    // Offsets at which each field ends; a cut before one of them fails that field.
    const int fieldEnds[] = {2, 6, 14, 20, 24};
    for (int len = 0; len <= end; ++len) {
        SCOPED_TRACE(len);
        // A fresh copy of exactly len bytes for each cut, so that reading on into the rest of the
        // record cannot go unnoticed.
        const auto src = Exact(Bytes(whole.begin(), whole.begin() + len));
        std::uint16_t k = 0;
        std::uint32_t i = 0;
        double p = 0;
        AnsiString a, b;
        int off = 0;
        int fieldsRead = 0;
        // Adds a result to the offset only if it is not negative; otherwise kDamaged would move
        // the offset back by one. Returning false ends the chain below.
        const auto step = [&](int n) {
            if (n < 0)
                return false;
            off += n;
            EXPECT_LE(off, len);
            ++fieldsRead;
            return true;
        };
        // The && chain matters twice: it stops at the first refusal, and it makes each call
        // compute its offset after the step before it has been added. With len 10 the first two
        // fields are read, off is 6, and the 8-byte number finds only 4 bytes, so fieldsRead stays
        // 2.
        step(CNetHelper::N_Mem2Int(&k, src.data() + off, 2, len - off)) &&
            step(CNetHelper::N_Mem2Int(&i, src.data() + off, 4, len - off)) &&
            step(CNetHelper::N_Mem2Int(&p, src.data() + off, 8, len - off)) &&
            step(CNetHelper::N_Mem2String(a, src.data() + off, 2, len - off)) &&
            step(CNetHelper::H_Mem2String(b, src.data() + off, len - off));

        // Counts the fields that end at or before the cut: for len 10 these are the ends 2 and 6.
        int expectedFields = 0;
        for (int e : fieldEnds)
            expectedFields += len >= e ? 1 : 0;
        EXPECT_EQ(fieldsRead, expectedFields);
        // Values are compared only for the complete record; for the cuts, the number of fields
        // read is what counts.
        if (len == end) {
            EXPECT_EQ(k, kind);
            EXPECT_EQ(i, id);
            EXPECT_EQ(p, price);
            EXPECT_EQ(a, "abcd");
            EXPECT_EQ(b, "xy");
        }
    }
}

TEST(CNetHelperOther, IPAddressToLong)
{
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    // A number missing at the end fails with or without its dot, and a wrong separator fails at
    // once. The highest address yields the same value as a failure, so the result alone does not
    // tell them apart.
    const Case cases[] = {
        {"192.168.1.2", 0xC0A80102u},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"10.0.0.1:8080", 0x0A000001u},  // what follows the fourth number is ignored
        {" 10. 0.0.1", 0x0A000001u},     // blanks before a number, as %d allows
        {"256.0.0.1", 0x00000001u},      // no range check: 256 * 2^24 wraps away
        {"1.2.3.-1", 0x010202FFu},
        {"1.2.3", 0xFFFFFFFFu},
        {"1.2.3.", 0xFFFFFFFFu},
        {"1,2,3,4", 0xFFFFFFFFu},
        {"a.b.c.d", 0xFFFFFFFFu},
        {"", 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CNetHelper::IPAddresstoLong(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(CNetHelper::IPAddresstoLong(nullptr), 0xFFFFFFFFu);
}

TEST(CNetHelperOther, SetInvalidFillsEveryByte)
{
    // Starts from an ordinary number, so the NaN found later must come from the call.
    float value = 1.5f;
    CNetHelper::SetInvalid(value);
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    // The bytes are checked because many bit patterns are NaN, and because a NaN never compares
    // equal, not even to itself.
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(std::isnan(value));
}
