/*
 * Checks that variable-length codes packed into a CBuffer decode to the right values and leave the
 * bit position and the buffer cursor where they belong. The first tests use hand-written bit
 * patterns; later ones read back what CBitWriter wrote, or run two decoders over equal bytes and
 * compare the outcomes step by step. Failed reads throw ints, which Thrown turns into values that
 * can be compared. The stream claims bytes from the buffer in 4-byte words, so the cursor can run
 * ahead of the bit position, and several expectations rest on that.
 */
#include "marketdata/CBitStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/CBuffer.h"
#include "marketdata/QuoteBitReader.h"
#include "marketdata/tests/TestBits.h"
#include "tools/encoders/CBitWriter.h"

namespace {

// Runs f and returns the int it throws, or 0 if it returns normally, so success and failure can go
// through one comparison. An exception of another type is not caught here and passes on to the
// test framework.
int Thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (int e) {
        return e;
    }
    return 0;
}

using Table = CCodeTableRef;
const auto& kTables = kCodeTables;

// No code may be the start of another, or bits matched from the left could fit two entries. The
// codes need not cover every pattern, though: UnknownPatternsAndMissingTables reads some that
// match nothing.
TEST(CBitStreamTest, EveryTableIsAPrefixCode)
{
    for (const Table& t : kTables) {
        int escapes = 0;
        for (int i = 0; i < t.count; ++i) {
            const CCodeEntry& a = t.entries[i];
            EXPECT_GE(a.codeLength, 1) << t.name;
            EXPECT_LE(a.codeLength, 16) << t.name;
            // Codes are stored right-aligned, so a 3-bit code must be below 8. A larger one would
            // have bits that no 3-bit pattern can equal.
            EXPECT_LT(a.code, 1u << a.codeLength) << t.name << " entry " << i;
            EXPECT_LE(a.valueWidth, 32) << t.name;
            if (a.kind == 'O')
                ++escapes;
            for (int j = 0; j < t.count; ++j) {
                if (i == j)
                    continue;
                const CCodeEntry& b = t.entries[j];
                // Skipping shorter codes keeps the shift count below from going negative. The pair
                // comes up again with i and j swapped, so nothing is missed. Two identical codes
                // of equal length fail as well, because the shift is then 0.
                if (b.codeLength < a.codeLength)
                    continue;
                // The shift leaves the first a.codeLength bits of b. With a = 10 and b = 110 it
                // gives 11, which differs; b = 101 would give 10 and fail.
                EXPECT_NE(b.code >> (b.codeLength - a.codeLength), a.code)
                    << t.name << ": entry " << i << " is a prefix of entry " << j;
            }
        }
        // An 'O' entry carries the raw value instead of an offset or delta, so it serves values
        // that the other entries cannot express.
        EXPECT_EQ(escapes, 1) << t.name;
    }
}

// Value bits are two's complement, and the entry's offset moves them away from zero on both sides.
// "10 000000" is 0 + 8 = 8, while "10 111111" is -1 - 8 = -9. "110 10000000" is -128 - 40 = -168.
// This way a longer code does not repeat values that a shorter one already covers.
TEST(CBitStreamTest, SignedCodesFromTheirBits)
{
    struct Case {
        const char* bits;
        uint32_t value;
        int used;
    };
    const Case cases[] = {
        {"0 1101", static_cast<uint32_t>(-3), 5},
        {"10 111111", static_cast<uint32_t>(-9), 8},
        {"0 0111", 7, 5},
        {"10 000000", 8, 8},
        {"110 01111111", 167, 11},
        {"110 10000000", static_cast<uint32_t>(-168), 11},
        {"1111 10000000 00000000 00000000 00000001", 0x80000001u, 36},
    };
    for (const Case& c : cases) {
        CBuffer buf;
        Fill(buf, Bits(c.bits, 8));
        CBitStream s(&buf);
        uint32_t value = 0;
        uint8_t used = 0;
        s.ReadCode(value, used, QuoteCodes02);
        EXPECT_EQ(value, c.value) << c.bits;
        // The count covers code and value bits together: 3 + 8 = 11 for the 110 entry, 4 + 32 = 36
        // for the escape.
        EXPECT_EQ(used, c.used) << c.bits;
        EXPECT_EQ(s.GetPosition(), c.used) << c.bits;
    }
}

TEST(CBitStreamTest, EachKindOfEntry)
{
    struct Case {
        const CCodeEntry* table;
        int32_t count;
        const char* bits;
        int32_t value;
    };
    // An entry without value bits is a constant, as in "0" for 3 or "1110" for 999999. The
    // hundreds kinds apply the offset before scaling: 1700 is (1 + 16) * 100 and -3300 is (-1 -
    // 32) * 100. The plain entry giving 4097 is 1 + 4096.
    const Case cases[] = {
        {QuoteCodes01, QuoteCodes01Count, "0", 3}, {QuoteCodes01, QuoteCodes01Count, "10 0101", 5},
        {QuoteCodes05, QuoteCodes05Count, "10 0011", 300},  // hundreds
        {QuoteCodes05, QuoteCodes05Count, "0 00000001", 1700},
        {QuoteCodes06, QuoteCodes06Count, "0 111011", -500},  // signed hundreds
        {QuoteCodes06, QuoteCodes06Count, "10 11111111", -3300},
        {QuoteCodes04, QuoteCodes04Count, "10 0000000000000001", 4097},
        {QuoteCodes14, QuoteCodes14Count, "1110", 999999}, {BarCodes17, BarCodes17Count, "1111", 0},
        {BarCodes01, BarCodes01Count, "111 0000000100000000", 256},  // escape of 16 bits
    };
    for (const Case& c : cases) {
        CBuffer buf;
        Fill(buf, Bits(c.bits, 8));
        CBitStream s(&buf);
        uint32_t value = 0;
        uint8_t used = 0;
        s.ReadCode(value, used, c.table, c.count);
        EXPECT_EQ(static_cast<int32_t>(value), c.value) << c.bits;
    }
}

// Tells three failures apart by the int thrown: -3 when no entry matches or the table is null or
// empty, -2 when the data runs out, and -4 when the stream has no buffer.
TEST(CBitStreamTest, UnknownPatternsAndMissingTables)
{
    CBuffer buf;
    Fill(buf, Bits("111 00000", 8));
    CBitStream s(&buf);
    uint32_t v = 0;
    uint8_t used = 0;
    EXPECT_EQ(Thrown([&] { s.ReadCode(v, used, BarCodes12); }), -3);
    EXPECT_EQ(Thrown([&] { s.ReadCode(v, used, nullptr, 3); }), -3);
    EXPECT_EQ(Thrown([&] { s.ReadCode(v, used, BarCodes12, 0); }), -3);

    CBuffer buf15;
    Fill(buf15, Bits("11111 000", 8));
    CBitStream s15(&buf15);
    EXPECT_EQ(Thrown([&] { s15.ReadCode(v, used, BarCodes15); }), -3);

    // With no bytes at all the read fails for lack of data, so the result is -2 and not the -3 of
    // an unmatched pattern.
    CBuffer empty;
    empty.readMode = 1;
    CBitStream e(&empty);
    EXPECT_EQ(Thrown([&] { e.ReadCode(v, used, BarCodes12); }), -2);
    CBitStream none(nullptr);
    EXPECT_EQ(Thrown([&] { none.ReadBits(3); }), -4);
}

// An escape replaces the reference instead of adding to it, so the first read gives 10 and not
// 1010. Both reads return 36, the 4 code bits plus 32 raw bits.
TEST(CBitStreamTest, EscapesIgnoreTheReference)
{
    CBuffer buf;
    Fill(buf, Bits("1111 00000000 00000000 00000000 00001010  1111 10100000 00000000 00000000 00000111", 12));
    CBitStream s(&buf);
    uint32_t ref = 1000;
    uint32_t v = 0;
    EXPECT_EQ(s.ReadDelta(v, BarCodes04, &ref), 36);
    EXPECT_EQ(v, 10u);
    // For a packed value the 32 escape bits are its raw representation, which is why the check
    // compares PackedBits and not a number.
    CPackedInt pref = MakePacked(5000);
    CPackedInt out;
    EXPECT_EQ(s.ReadPackedDelta(out, BarCodes04, &pref), 36);
    EXPECT_EQ(PackedBits(out), 0xA0000007u);
}

// The same bits "0 0011" give 100 + 3 = 103, or 100 - 3 = 97 when the subtract flag is set. The
// last code holds -3 and is applied to a packed reference.
TEST(CBitStreamTest, DeltasAddOrSubtract)
{
    CBuffer buf;
    Fill(buf, Bits("0 0011  0 0011  0 1101"));
    CBitStream s(&buf);
    uint32_t ref = 100, v = 0;
    s.ReadDelta(v, BarCodes04, &ref);
    EXPECT_EQ(v, 103u);
    s.ReadDelta(v, BarCodes04, &ref, true);
    EXPECT_EQ(v, 97u);
    // 2^40 does not fit in 32 bits, so the delta has to be applied to the full number that the
    // packed form stands for, not to its raw bits.
    CPackedInt pref = MakePacked(int64_t{1} << 40);
    CPackedInt out;
    s.ReadPackedDelta(out, BarCodes04, &pref);
    EXPECT_EQ(out, MakePacked((int64_t{1} << 40) - 3));
}

// A count outside 1 to 32 returns 0 without throwing and leaves both position and cursor alone,
// whether the call reads or peeks.
TEST(CBitStreamTest, ReadBitsOutsideOneToThirtyTwoReadsNothing)
{
    CBuffer buf;
    Fill(buf, Bits("1010 1010", 8));
    CBitStream s(&buf);
    EXPECT_EQ(s.ReadBits(0), 0u);
    EXPECT_EQ(s.ReadBits(33), 0u);
    EXPECT_EQ(s.ReadBits(-1, false), 0u);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(buf.Cursor(), 0u);
    EXPECT_EQ(s.ReadBits(4), 0xAu);
    EXPECT_EQ(s.ReadBits(32, false), 0xA0000000u);
    EXPECT_EQ(s.GetPosition(), 4);
    // This takes the position from bit 4 to bit 36 and claims the second word, so the cursor
    // reaches the end of the 8 bytes. 28 claimed bits remain, fewer than the 32 the next peek asks
    // for.
    s.ReadBits(32);
    // Nothing unread is left to peek into.
    EXPECT_EQ(Thrown([&] { s.ReadBits(32, false); }), -2);
}

TEST(CBitStreamTest, SectionsEndOnWholeWords)
{
    // 40 bits of section, padded to 8 bytes, then a u32 field.
    std::vector<uint8_t> bytes = Bits("11110000 11110000 11110000 11110000 10101010", 4);
    // These bytes are 0x12345678 in little-endian order. They come out right only if the cursor
    // skipped the three padding bytes after the 40-bit section.
    bytes.insert(bytes.end(), {0x78, 0x56, 0x34, 0x12});
    CBuffer buf;
    Fill(buf, bytes);
    {
        CBitStream s(&buf);
        EXPECT_EQ(s.ReadBits(32), 0xF0F0F0F0u);
        EXPECT_EQ(buf.Cursor(), 4u);
        EXPECT_EQ(s.ReadBits(8), 0xAAu);
        EXPECT_EQ(buf.Cursor(), 8u);
    }
    EXPECT_EQ(buf.ReadDWord(), 0x12345678u);

    // The same section one byte short of its last word.
    CBuffer cut;
    // The 8 bits wanted are present in 0xAA, but claiming them takes a whole word and just 3 bytes
    // are left after the first one, so the read throws.
    Fill(cut, {0xF0, 0xF0, 0xF0, 0xF0, 0xAA, 0, 0});
    CBitStream s(&cut);
    s.ReadBits(32);
    EXPECT_EQ(Thrown([&] { s.ReadBits(8); }), -2);
}

// A stream opened after other fields were read begins at the cursor. GetStart counts bytes, here
// 4, and the first bit is the top bit of the byte found there, 0x80.
TEST(CBitStreamTest, ReadBitsStartsAtTheBufferCursor)
{
    CBuffer buf;
    Fill(buf, {0x01, 0x02, 0x03, 0x04, 0x80, 0, 0, 0});
    buf.ReadDWord();
    CBitStream s(&buf);
    EXPECT_EQ(s.GetStart(), 4);
    EXPECT_EQ(s.ReadBits(1), 1u);
}

TEST(CBitStreamTest, PeeksNeverSeeBytesPastTheData)
{
    // The block holds stale nonzero bytes beyond the data; a peek must read
    // them as zero, and a code that needs them must fail.
    CBuffer buf;
    buf.readMode = 1;
    const uint8_t bytes[] = {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    buf.Write(bytes, 8);
    // Shortens the data to the single byte 0x80. Peeks fill up with zeros from there on, so 16
    // bits read as 0x8000 and 32 bits as 0x80000000.
    buf.DeleteTail(7);
    ASSERT_EQ(buf.GetDataSize(), 1u);
    CBitStream s(&buf);
    EXPECT_EQ(s.ReadBits(16, false), 0x8000u);
    EXPECT_EQ(s.ReadBits(32, false), 0x80000000u);
    // "10" + 8 value bits of BarCodes09 would need the stale bytes.
    uint32_t v = 0;
    uint8_t used = 0;
    EXPECT_NE(Thrown([&] { s.ReadCode(v, used, BarCodes09); }), 0);
}

// A peek moves neither the bit position nor the cursor, so the 32-bit read afterwards still starts
// at the first bit. The 33rd bit then claims a second whole word, taking the cursor from 4 to 8.
TEST(CBitStreamTest, PeekingClaimsNothing)
{
    CBuffer buf;
    Fill(buf, Bits("1 0000000 00000000 00000000 00000001  1"));
    CBitStream s(&buf);
    EXPECT_EQ(s.ReadBits(8, false), 0x80u);
    EXPECT_EQ(buf.Cursor(), 0u);
    EXPECT_EQ(s.ReadBits(32), 0x80000001u);
    EXPECT_EQ(buf.Cursor(), 4u);
    EXPECT_EQ(s.ReadBits(1), 1u);
    EXPECT_EQ(buf.Cursor(), 8u);
}

// What the sending side writes, the stream reads back with the code
// lengths of the table.
TEST(CBitStreamTest, WriterAndReaderAgreeOnCodeLengths)
{
    struct Case {
        int32_t value;
        int bits;
    };
    // The values sit at the edges where the code length changes: 7 takes 5 bits and 8 takes 8, 39
    // takes 8 and 40 takes 11, 167 takes 11 and 168 takes 20. The last one, 2^20, needs the 36-bit
    // escape.
    const Case quote02[] = {{-8, 5}, {7, 5}, {8, 8}, {39, 8}, {-9, 8}, {-40, 8}, {40, 11}, {167, 11}, {-41, 11},
        {-168, 11}, {168, 20}, {-32935, 20}, {1 << 20, 36}};
    CBitWriter w;
    for (const Case& c : quote02)
        w.WriteCode(static_cast<uint32_t>(c.value), QuoteCodes02);
    CBuffer buf;
    Fill(buf, w.Finish());
    CBitStream s(&buf);
    for (const Case& c : quote02) {
        uint32_t v = 0;
        uint8_t used = 0;
        s.ReadCode(v, used, QuoteCodes02);
        EXPECT_EQ(static_cast<int32_t>(v), c.value);
        EXPECT_EQ(used, c.bits) << c.value;
    }
}

TEST(CBitStreamTest, EveryEntryOfEveryTableRoundTrips)
{
    for (const Table& t : kTables) {
        CBitWriter w;
        std::vector<std::pair<int, uint32_t>> sent;  // entry, raw bits
        for (int i = 0; i < t.count; ++i) {
            const CCodeEntry& e = t.entries[i];
            // Shifting a 32-bit value by 32 is undefined in C++, so full-width entries get their
            // mask directly.
            uint32_t top = e.valueWidth >= 32 ? 0xFFFFFFFFu : (1u << e.valueWidth) - 1;
            // Tries the edges of the value field. For 4 bits these are 0, 1, 15, 7 and 8, where 7
            // and 8 are the largest and smallest values when read as signed. For an entry without
            // value bits all five become 0.
            for (uint32_t raw : {0u, 1u & top, top, top >> 1, (top >> 1) + (e.valueWidth ? 1u : 0u)}) {
                raw &= top;
                w.WriteEntry(e, raw);
                sent.push_back({i, raw});
            }
        }
        CBuffer buf;
        Fill(buf, w.Finish());
        CBitStream s(&buf);
        for (auto [i, raw] : sent) {
            const CCodeEntry& e = t.entries[i];
            uint32_t v = 0;
            uint8_t used = 0;
            const CCodeEntry* got = s.ReadCode(v, used, t.entries, t.count);
            // Compares addresses, so the very entry that was written must be found. After a wrong
            // match the later reads would start at the wrong bit, hence ASSERT, which ends the
            // test.
            ASSERT_EQ(got, &e) << t.name << " entry " << i;
            EXPECT_EQ(used, e.codeLength + e.valueWidth) << t.name;
            uint32_t back = 0;
            // An escape returns its raw bits unchanged. For other kinds the value has the offset,
            // sign or scale worked in, so RawFor turns it back into raw bits, and it must succeed
            // in doing so.
            if (e.kind == 'O')
                EXPECT_EQ(v, raw) << t.name;
            else
                EXPECT_TRUE(CBitWriter::RawFor(e, v, back) && back == raw)
                    << t.name << " entry " << i << " raw " << raw;
        }
    }
}

TEST(CBitStreamTest, PackedDeltasRoundTripExactly)
{
    const CPackedInt ref = MakePacked(123456789012);
    // Covers a zero delta, small and large distances from the reference, 2^50, which is further
    // away than 32 bits can express, and two values built from raw bits. The comparison is on raw
    // bits too, so an equal number in another representation would fail.
    const CPackedInt values[] = {MakePacked(0), MakePacked(1), MakePacked(-70000), MakePacked(123456789012),
        MakePacked(123456789012 + 4096), MakePacked(int64_t{1} << 50), CPackedInt::FromRawData((1u << 29) | 16u),
        CPackedInt::FromRawData(0xFFFFFFFFu)};
    for (const CCodeEntry* table : {BarCodes06, BarCodes08, BarCodes17, QuoteCodes10}) {
        // The loop variable is a plain pointer and has lost the array size, so the count must be
        // given here. A table added to the list needs its own count unless it has four entries.
        int32_t count = table == BarCodes17 ? BarCodes17Count : 4;
        for (bool subtract : {false, true}) {
            CBitWriter w;
            for (const CPackedInt& v : values) {
                // Each value goes out twice, first absolute and then against ref. The reading loop
                // must keep this order, since nothing in the bits tells the two apart.
                w.WritePackedDelta(v, table, count);
                w.WritePackedDelta(v, table, count, &ref, subtract);
            }
            CBuffer buf;
            Fill(buf, w.Finish());
            CBitStream s(&buf);
            for (const CPackedInt& v : values) {
                CPackedInt a, b;
                s.ReadPackedDelta(a, table, count);
                s.ReadPackedDelta(b, table, count, &ref, subtract);
                EXPECT_EQ(PackedBits(a), PackedBits(v));
                EXPECT_EQ(PackedBits(b), PackedBits(v));
            }
        }
    }
}

// Tables the index cannot hold or holds oddly, beside the real ones: a code
// longer than the index, a constant that carries value bits, two entries
// with the same code (the first wins), a code wider than its length (never
// matches) and a signed 32-bit value.
const CCodeEntry kLongCodes[] = {{0, 1, 'D', 4, 0}, {0x3FE, 10, 'D', 8, 16}, {0x3FF, 10, 'O', 32, 0}};
const CCodeEntry kConstantWithBits[] = {{0, 1, 'C', 3, 7}, {1, 1, 'D', 5, 0}};
// A leading 1 takes the first entry, 00 the signed 32-bit one, and 01 the last, which has no value
// bits. The second entry loses to the first, and 9 does not fit in two bits.
const CCodeEntry kOddTable[] = {
    {1, 1, 'h', 6, 3}, {1, 1, 'D', 2, 0}, {9, 2, 'D', 3, 0}, {0, 2, 'I', 32, 5}, {1, 2, 'H', 0, 2}};

// Every read through an index must leave exactly what the table walk leaves:
// value, bit count, position, claimed bits, buffer cursor and exception, at
// every distance from the end of the data (where the index gives way to the
// walk) and for tables it cannot index.
TEST(CBitStreamTest, IndexedReadsMatchTheTableWalk)
{
    std::vector<Table> tables(std::begin(kTables), std::end(kTables));
    tables.push_back({"long codes", kLongCodes, 3});
    tables.push_back({"constant with bits", kConstantWithBits, 2});
    tables.push_back({"odd table", kOddTable, 5});
    // The fixed seed makes each run produce the same bytes and operations, so the trial and step
    // named in a failure can be reached again.
    std::mt19937 rng(16);
    for (const Table& t : tables) {
        const CCodeIndex index(t.entries, t.count);
        for (int trial = 0; trial < 60; ++trial) {
            // Lengths run from 0 to 22 bytes, so some trials fail at once and others get through
            // several reads before the data ends.
            std::vector<uint8_t> bytes(static_cast<size_t>(trial % 23));
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(rng());
            CBuffer walkBuf, indexBuf;
            for (CBuffer* b : {&walkBuf, &indexBuf}) {
                b->readMode = 1;
                b->Write(bytes.data(), static_cast<int>(bytes.size()));
            }
            CBitStream walk(&walkBuf), indexed(&indexBuf);
            const uint32_t reference = rng();
            const CPackedInt packedReference = CPackedInt::FromRawData(rng() & 0x0FFFFFFFu);
            for (int step = 0; step < 40; ++step) {
                const int op = static_cast<int>(rng() % 4);
                const bool subtract = rng() % 2 != 0;
                // Both sides start from the same marker values. Outputs are compared even after a
                // throw, so a decoder that writes a result before failing is caught unless the
                // other one does the same.
                uint32_t walkValue = 0xAAAAAAAAu, indexValue = 0xAAAAAAAAu;
                uint8_t walkBits = 0xAA, indexBits = 0xAA;
                CPackedInt walkPacked = CPackedInt::FromRawData(0x55555555u), indexPacked = walkPacked;
                const int walkThrown = Thrown([&] {
                    if (op == 0)
                        walk.ReadCode(walkValue, walkBits, t.entries, t.count);
                    else if (op == 1)
                        walkBits = walk.ReadDelta(walkValue, t.entries, t.count, &reference, subtract);
                    else if (op == 2)
                        walkBits = walk.ReadPackedDelta(walkPacked, t.entries, t.count, &packedReference, subtract);
                    else
                        walkValue = walk.ReadBits(static_cast<int>(1 + step % 32));
                });
                const int indexThrown = Thrown([&] {
                    if (op == 0)
                        indexed.ReadCode(indexValue, indexBits, index);
                    else if (op == 1)
                        indexBits = indexed.ReadDelta(indexValue, index, &reference, subtract);
                    else if (op == 2)
                        indexBits = indexed.ReadPackedDelta(indexPacked, index, &packedReference, subtract);
                    else
                        indexValue = indexed.ReadBits(static_cast<int>(1 + step % 32));
                });
                const std::string where = std::string(t.name) + " trial " + std::to_string(trial) + " step " +
                    std::to_string(step) + " op " + std::to_string(op);
                ASSERT_EQ(walkThrown, indexThrown) << where;
                ASSERT_EQ(walkValue, indexValue) << where;
                ASSERT_EQ(walkBits, indexBits) << where;
                ASSERT_EQ(PackedBits(walkPacked), PackedBits(indexPacked)) << where;
                ASSERT_EQ(walk.GetPosition(), indexed.GetPosition()) << where;
                ASSERT_EQ(walk.GetClaimedBits(), indexed.GetClaimedBits()) << where;
                ASSERT_EQ(walkBuf.Cursor(), indexBuf.Cursor()) << where;
                // The state after the throw has been compared by now. Both streams stopped at the
                // same failure, so the next trial starts with fresh ones.
                if (walkThrown)
                    break;
            }
        }
    }
}

}  // namespace

// The snapshot decoders' reader keeps the position in its own members and
// hands it back to the stream only now and then: every read through it must
// give what the same read on the stream gives (value or exception), and the
// stream must stand where the stream alone would stand (position, claimed
// bits, buffer cursor) whenever it is handed back, at every distance from
// the end of the data and for tables without an index.
TEST(CBitStreamTest, ReaderMatchesTheStreamItHolds)
{
    std::vector<Table> tables(std::begin(kTables), std::end(kTables));
    tables.push_back({"long codes", kLongCodes, 3});
    tables.push_back({"odd table", kOddTable, 5});
    // Kept in the same order as tables, so one number picks a table's name and its index. The
    // pointers let the vector grow without moving a CCodeIndex.
    std::vector<std::unique_ptr<CCodeIndex>> indexes;
    for (const Table& t : tables)
        indexes.push_back(std::make_unique<CCodeIndex>(t.entries, t.count));
    std::mt19937 rng(1016);
    for (int trial = 0; trial < 600; ++trial) {
        std::vector<uint8_t> bytes(static_cast<size_t>(trial % 47));
        // About a quarter of the bytes are forced to 0xFF. Long runs of ones lead to the longer
        // codes and the escapes, which evenly random bytes would reach less often.
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
        CBuffer plainBuf, readerBuf;
        for (CBuffer* b : {&plainBuf, &readerBuf}) {
            b->readMode = 1;
            b->Write(bytes.data(), static_cast<int>(bytes.size()));
            // Starting up to 3 bytes in puts the stream off a 4-byte boundary of the buffer. The
            // min keeps the skip within shorter buffers.
            if (trial % 5 == 1)
                b->Skip(static_cast<uint32_t>(std::min<size_t>(bytes.size(), 3)));  // a stream that starts late
        }
        CBitStream plain(&plainBuf), held(&readerBuf);
        // An ASSERT inside a lambda returns from the lambda and not from the test, so after a
        // mismatch here the loops carry on with the failure recorded.
        auto sameState = [&](const std::string& where) {
            ASSERT_EQ(plain.GetPosition(), held.GetPosition()) << where;
            ASSERT_EQ(plain.GetClaimedBits(), held.GetClaimedBits()) << where;
            ASSERT_EQ(plainBuf.Cursor(), readerBuf.Cursor()) << where;
        };
        {
            quotebits::Reader reader(&held);
            for (int step = 0; step < 60; ++step) {
                const size_t which = rng() % tables.size();
                const CCodeIndex& index = *indexes[which];
                const int op = static_cast<int>(rng() % 8);
                // Ranges from 0 to 34, so the Bits case also covers counts below and above the
                // valid 1 to 32.
                const int n = static_cast<int>(rng() % 35);
                const uint32_t reference = rng();
                const bool subtract = rng() % 2 != 0;
                const CPackedInt packedReference = CPackedInt::FromRawData(rng());
                // On a throw heldValue stays 0, as it is assigned from a return value. The
                // comparison after the reads therefore also requires that the plain stream leaves
                // its output untouched when it fails.
                uint32_t plainValue = 0, heldValue = 0;
                const int plainThrown = Thrown([&] {
                    uint8_t bits = 0;
                    CPackedInt p;
                    switch (op) {
                    case 0:
                        plainValue = n >= 1 ? plain.ReadBits(n) : 0;
                        break;
                    case 1:
                        plain.ReadCode(plainValue, bits, index);
                        break;
                    case 2:
                        plain.ReadDelta(plainValue, index, &reference, subtract);
                        break;
                    case 3:
                        plain.ReadDelta(plainValue, index);
                        break;
                    case 4:
                        plain.ReadPackedDelta(p, index, &packedReference);
                        plainValue = PackedBits(p);
                        break;
                    case 5:
                        plain.ReadPackedDelta(p, index);
                        plainValue = PackedBits(p);
                        break;
                    case 6:
                        plainValue = plain.ReadBits(1);
                        break;
                    default:
                        plainValue = plain.ReadBits(1 + n % 32);
                        break;
                    }
                });
                const int heldThrown = Thrown([&] {
                    switch (op) {
                    case 0:
                        heldValue = reader.Bits(n);
                        break;
                    case 1:
                        heldValue = reader.Code(index);
                        break;
                    case 2:
                        heldValue = reader.Delta(index, reference, subtract);
                        break;
                    case 3:
                        heldValue = reader.Absolute(index);
                        break;
                    case 4:
                        heldValue = PackedBits(reader.PackedDelta(index, packedReference));
                        break;
                    case 5:
                        heldValue = PackedBits(reader.PackedAbsolute(index));
                        break;
                    case 6:
                        heldValue = reader.Bit() ? 1u : 0u;
                        break;
                    default:
                        // Direct hands the held stream to the callable, which moves it behind the
                        // reader's back. The steps that follow show whether the reader picks up
                        // the new position.
                        heldValue = reader.Direct([&](CBitStream* s) { return s->ReadBits(1 + n % 32); });
                        break;
                    }
                });
                const std::string where = "trial " + std::to_string(trial) + " step " + std::to_string(step) + " op " +
                    std::to_string(op) + " table " + tables[which].name;
                ASSERT_EQ(plainThrown, heldThrown) << where;
                ASSERT_EQ(plainValue, heldValue) << where;
                // The state is compared in about a quarter of the steps because looking at it
                // means handing the stream back. Doing so each time would never test a run of
                // reads during which the reader alone knows the position. After a throw it is
                // always compared.
                if (plainThrown || rng() % 4 == 0)
                    reader.Direct([&](CBitStream*) {
                        sameState(where);
                        return 0;
                    });
                if (plainThrown)
                    break;
            }
        }
        // The reader has gone out of scope by now, so this check also covers the position it hands
        // back on destruction when the last reads were not followed by a Direct call.
        sameState("trial " + std::to_string(trial) + " at the end");
    }
}
