/*
 * Tests the byte image of a queue matrix and of its entries. A matrix is two values, a counted
 * first side, a third value, a counted second side and a fixed tail of money flows and statistics.
 * Exact sizes and hand-made blocks fix the format from outside, while round trips check that Write
 * and Read agree. The tests set readMode to 1 before they read from a buffer.
 */
#include "marketdata/CQueueMatrix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/CBuffer.h"

namespace {

// Copies from the start of the buffer, also after it has been read, which the round trip relies on
// when it compares both images.
std::vector<uint8_t> Bytes(const CBuffer& b) { return std::vector<uint8_t>(b.GetBuffer(0), b.GetBuffer(0) + b.Used()); }

void Load(CBuffer& b, const std::vector<uint8_t>& bytes)
{
    b.readMode = 1;
    b.Write(bytes.data(), static_cast<int>(bytes.size()));
}

// Little-endian appenders for hand-made blocks.
void U8(std::vector<uint8_t>& v, uint8_t x) { v.push_back(x); }
void U16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(x & 0xFF);
    v.push_back(x >> 8);
}
// Low byte first: 0x01020304 becomes 04 03 02 01.
void U32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The three numbers are key, key + 1 and key + 2, so two swapped fields would show up in the
// bytes.
CHisOrderQueue Entry(uint32_t key, std::vector<uint32_t> volumes, uint8_t kind = 0)
{
    CHisOrderQueue e;
    e.m_nKey = key;
    e.m_nValue2 = key + 1;
    e.m_cFlag = 7;
    e.m_nValue3 = key + 2;
    e.m_OrderVolumes = std::move(volumes);
    e.m_cKind = kind;
    return e;
}

TEST(CQueueMatrix, EmptyMatrixIs1032BytesAndReadsBackEmpty)
{
    CQueueMatrix m;
    CBuffer b;
    m.Write(&b);
    // 4 + 4 + 2 for two values and a count, 4 + 2 for the third value and the other count, and 2 *
    // 96 + 2 * 412 for the tail make 1032.
    ASSERT_EQ(b.Used(), 1032u);

    CQueueMatrix back;
    // Filled beforehand, so the checks below show that Read replaces old content.
    back.m_Side1.Add(Entry(5, {1}));
    back.m_nValue1 = 9;
    b.readMode = 1;
    back.Read(&b);
    EXPECT_EQ(back.m_Side1.GetCount(), 0);
    EXPECT_EQ(back.m_Side2.GetCount(), 0);
    EXPECT_EQ(back.m_nValue1, 0u);
    EXPECT_EQ(b.GetDataSize(), 0u);
}

TEST(CQueueMatrix, EntryImageSizesByKind)
{
    // The common part is 1 + 4 + 4 + 1 + 4 + 2 = 16 bytes plus 3 * 4 for the volumes, 28 in all.
    // Kind 1 adds 16 + 2 * 4 + 2 + 5 = 31, which gives 59.
    struct Case {
        uint8_t kind;
        uint32_t extra;
        int states;
        uint32_t size;
    } cases[] = {
        {0, 0, 0, 28},  // three order volumes, no extended part
        {1, 2, 1, 59},  // plus 4 extended values, 2 extra, a count and one 5-byte state
        {2, 2, 1, 28},  // any kind but 1 carries no extended part
    };
    for (const Case& c : cases) {
        CHisOrderQueue e = Entry(100, {10, 20, 30}, c.kind);
        // The fourth extended value is the number of extra values that follow it.
        e.m_Extended[3] = c.extra;
        for (int i = 0; i < c.states; ++i)
            e.m_States.Add(COrderStatus{77, 3});
        CBuffer b;
        e.Write(&b);
        EXPECT_EQ(b.Used(), c.size) << "kind " << int(c.kind);
    }
}

TEST(CQueueMatrix, HandMadeEntryBytes)
{
    CHisOrderQueue e = Entry(0x01020304, {0xA0B0C0D0}, 1);
    // The last element announces one extra value, so of m_Extra just the first is written.
    e.m_Extended = {11, 12, 13, 1};
    e.m_Extra[0] = 0x55;
    e.m_States.Add(COrderStatus{0x0A0D1A00, 0x1A});
    CBuffer b;
    e.Write(&b);
    std::vector<uint8_t> want;
    U8(want, 1);
    U32(want, 0x01020304);
    U32(want, 0x01020305);
    U8(want, 7);
    U32(want, 0x01020306);
    U16(want, 1);
    U32(want, 0xA0B0C0D0);
    for (uint32_t v : {11u, 12u, 13u, 1u})
        U32(want, v);
    U32(want, 0x55);
    U16(want, 1);
    U32(want, 0x0A0D1A00);
    U8(want, 0x1A);
    EXPECT_EQ(Bytes(b), want);
}

TEST(CQueueMatrix, SidesComeBackSortedWithTheirOwnLists)
{
    std::vector<uint8_t> block;
    U32(block, 1);
    U32(block, 2);
    U16(block, 3);
    // Keys arrive unsorted and Read has to sort them. Volumes and states are derived from the key,
    // so a list that ended up with the wrong entry would be noticed.
    for (uint32_t key : {30u, 10u, 20u}) {
        U8(block, 1);
        U32(block, key);
        U32(block, 0);
        U8(block, 0);
        U32(block, 0);
        U16(block, 2);
        U32(block, key * 10);
        U32(block, key * 10 + 1);
        for (uint32_t v : {0u, 0u, 0u, 0u})
            U32(block, v);
        U16(block, 1);
        U32(block, key + 5);
        U8(block, static_cast<uint8_t>(key));
    }
    U32(block, 3);
    U16(block, 0);
    // Two blocks of 96 and two of 412 bytes form the tail. With this filler, finding 0xEE in the
    // last statistics byte shows that Read got to the very end.
    block.resize(block.size() + 96 * 2 + 412 * 2, 0xEE);

    CQueueMatrix m;
    m.m_Side2.Add(Entry(1, {1}));  // replaced, not merged
    CBuffer b;
    Load(b, block);
    m.Read(&b);
    ASSERT_EQ(m.m_Side1.GetCount(), 3);
    EXPECT_EQ(m.m_Side2.GetCount(), 0);
    const uint32_t order[] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
        const CHisOrderQueue& e = m.m_Side1[i];
        EXPECT_EQ(e.m_nKey, order[i]);
        EXPECT_EQ(e.m_OrderVolumes, (std::vector<uint32_t>{order[i] * 10, order[i] * 10 + 1}));
        ASSERT_EQ(e.m_States.GetSize(), 1);
        EXPECT_EQ(e.m_States[0].value, order[i] + 5);
    }
    EXPECT_EQ(m.m_Statistics2[411], 0xEE);
    EXPECT_EQ(m.m_nValue3, 3u);
}

TEST(CQueueMatrix, ClearThenWriteGivesTheEmptyImage)
{
    CQueueMatrix empty;
    CBuffer emptyImage;
    empty.Write(&emptyImage);

    // Something is set in the head, on both sides, in a money flow and in a statistics block, so a
    // part that Clear forgot would differ from the empty image.
    CQueueMatrix m;
    m.m_nValue1 = 5;
    m.m_Side1.Add(Entry(3, {1, 2}));
    m.m_Side2.Add(Entry(4, {}, 1));
    m.m_MoneyFlow1.countA[2] = 9;
    m.m_Statistics1[104] = 1;
    m.Clear();
    CBuffer b;
    m.Write(&b);
    EXPECT_EQ(Bytes(b), Bytes(emptyImage));
}

TEST(CQueueMatrix, WriteReadRoundTrip)
{
    CQueueMatrix m;
    m.m_nValue1 = 1;
    m.m_nValue2 = 2;
    m.m_nValue3 = 3;
    CHisOrderQueue a = Entry(50, {5, 6, 7}, 1);
    // Ten is the most extra values an entry can hold, so this one is full.
    a.m_Extended = {1, 2, 3, 10};
    for (uint32_t i = 0; i < 10; ++i)
        a.m_Extra[i] = 100 + i;
    a.m_States.Add(COrderStatus{1, 2});
    m.m_Side1.Add(a);
    m.m_Side1.Add(Entry(50, {9}));  // equal keys keep insertion order
    m.m_Side2.Add(Entry(7, {}));
    m.m_MoneyFlow2.amountB[3] = MakePacked(-123456789);
    m.m_Statistics2[304] = 0x42;
    CBuffer b;
    m.Write(&b);
    b.readMode = 1;
    CQueueMatrix back;
    back.Read(&b);
    ASSERT_EQ(back.m_Side1.GetCount(), 2);
    EXPECT_EQ(back.m_Side1[0].m_OrderVolumes.size(), 3u);
    EXPECT_EQ(back.m_Side1[0].m_Extra[9], 109u);
    EXPECT_EQ(back.m_Side1[1].m_OrderVolumes, std::vector<uint32_t>{9});
    EXPECT_EQ(back.m_MoneyFlow2.amountB[3], m.m_MoneyFlow2.amountB[3]);
    EXPECT_EQ(back.m_Statistics2[304], 0x42);
    CBuffer again;
    // Writing the copy again and comparing the bytes also covers the fields that are not checked
    // one by one.
    back.Write(&again);
    EXPECT_EQ(Bytes(again), Bytes(b));
}

// An entry announcing more extra values than it can hold: the surplus is
// read past, so the next entry is read where the writer put it.
TEST(CQueueMatrix, ExtraCountAboveTenKeepsTheStreamAligned)
{
    std::vector<uint8_t> block;
    U8(block, 1);
    U32(block, 10);
    U32(block, 0);
    U8(block, 0);
    U32(block, 0);
    U16(block, 0);
    // Announces 12 extra values, 1000 to 1011, where ten fit. The last one kept is 1009, and the
    // count is lowered to 10 to match what is stored.
    for (uint32_t v : {0u, 0u, 0u, 12u})
        U32(block, v);
    for (uint32_t i = 0; i < 12; ++i)
        U32(block, 1000 + i);
    U16(block, 1);
    U32(block, 0xCAFE);
    U8(block, 9);
    // The next entry, kind 0.
    U8(block, 0);
    U32(block, 20);
    U32(block, 0);
    U8(block, 0);
    U32(block, 0);
    U16(block, 1);
    U32(block, 777);

    CBuffer b;
    Load(b, block);
    CHisOrderQueue first, second;
    first.Read(&b);
    second.Read(&b);
    // The state and the second entry come out right only if 1010 and 1011 were consumed as well.
    EXPECT_EQ(first.m_Extended[3], 10u);
    EXPECT_EQ(first.m_Extra[9], 1009u);
    ASSERT_EQ(first.m_States.GetSize(), 1);
    EXPECT_EQ(first.m_States[0].value, 0xCAFEu);
    EXPECT_EQ(second.m_nKey, 20u);
    EXPECT_EQ(second.m_OrderVolumes, std::vector<uint32_t>{777});
    EXPECT_EQ(b.GetDataSize(), 0u);
}

// Counts are written as u16, so 32768 entries and more must come back.
TEST(CQueueMatrix, SideCountsAreUnsigned)
{
    CQueueMatrix m;
    // Read as a signed 16-bit number, 32770 would be -32766.
    for (uint32_t i = 0; i < 32770; ++i)
        m.m_Side1.Add(Entry(i, {}));
    CBuffer b;
    m.Write(&b);
    b.readMode = 1;
    CQueueMatrix back;
    back.Read(&b);
    EXPECT_EQ(back.m_Side1.GetCount(), 32770);
    EXPECT_EQ(b.GetDataSize(), 0u);
}

TEST(CQueueMatrix, ShortBlockThrowsTheBufferUnderflow)
{
    CQueueMatrix m;
    m.m_Side1.Add(Entry(1, {1, 2, 3}));
    CBuffer full;
    m.Write(&full);
    const std::vector<uint8_t> bytes = Bytes(full);
    // The cuts hit different stages: no data, inside the first value, inside the key of the entry
    // that starts at byte 10, after the first of its three volumes, and one byte short of the full
    // tail.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{12}, size_t{30}, bytes.size() - 1}) {
        CBuffer b;
        Load(b, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        CQueueMatrix back;
        bool threw = false;
        try {
            back.Read(&b);
        } catch (int code) {
            threw = code == -1;
        }
        EXPECT_TRUE(threw) << "cut at " << cut;
    }
}

}  // namespace
