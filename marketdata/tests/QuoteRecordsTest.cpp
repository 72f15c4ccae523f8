/*
 * Pins the byte layout of the minute, day and goods snapshot images, then the order of a minute
 * array. For an image, a test fills a record with distinct values, writes it, picks single fields
 * out with At16 and At32 at fixed offsets, and passes the image through the reader. The literal
 * offsets matter because a writer and a reader that moved a field together would still agree with
 * each other.
 */
#include "marketdata/QuoteRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Assembles a little-endian word. The top byte is widened to uint32_t before the shift, since a
// byte of 0x80 or more shifted by 24 does not fit in the int it would be promoted to.
uint32_t At32(const std::vector<uint8_t>& img, int off)
{
    return img[off] | (img[off + 1] << 8) | (img[off + 2] << 16) | (static_cast<uint32_t>(img[off + 3]) << 24);
}
uint16_t At16(const std::vector<uint8_t>& img, int off)
{
    return static_cast<uint16_t>(img[off] | (img[off + 1] << 8));
}

CPackedInt P(uint32_t raw) { return CPackedInt::FromRawData(raw); }

TEST(QuoteRecordsTest, MinuteImageOffsets)
{
    CMinute m;
    m.time = 0x0931;
    m.price = 0x11111111;
    m.volume = P(0x22222222);
    m.amount = P(0x33333333);
    m.trades = 0x44444444;
    m.averagePrice = 0x55555555;
    m.price2 = 0x66666666;
    m.price3 = 0x77777777;
    m.volume2 = P(0x88888888);
    m.volume3 = P(0x99999999);
    m.flow1.countA[0] = 0xA1;
    m.flow1.amountB[3] = P(0xA2);
    m.flow0.countB[2] = 0xB1;
    m.flow0.volumeA[1] = P(0xB2);
    m.extraVolumes1[1] = P(0xC1);
    m.extraVolumes2[0] = P(0xC2);
    m.extraCount = 0xD1D2D3D4;
    m.extraValue1 = 0xE1E2;
    m.extraValue2 = 0xF1F2;

    // The extra byte of 0xEE stands guard behind the image: a writer that runs one byte too far
    // changes it.
    std::vector<uint8_t> img(kMinuteImageSize + 1, 0xEE);
    WriteMinute(m, img.data());
    EXPECT_EQ(img[kMinuteImageSize], 0xEE) << "wrote past the image";
    struct Field {
        int off;
        uint32_t value;
    };
    // The two flow blocks take 96 bytes each: flow1 starts at 38 and flow0 at 38 + 96 = 134.
    // Entries are four bytes wide, so amountB[3] lies at 80 + 3 * 4 = 92 inside its block.
    const Field fields[] = {
        {2, 0x11111111},
        {6, 0x22222222},
        {10, 0x33333333},
        {14, 0x44444444},
        {18, 0x55555555},
        {22, 0x66666666},
        {26, 0x77777777},
        {30, 0x88888888},
        {34, 0x99999999},
        {38, 0xA1},
        {38 + 80 + 12, 0xA2},
        {134 + 16 + 8, 0xB1},
        {134 + 32 + 4, 0xB2},
        {234, 0xC1},
        {238, 0xC2},
        {246, 0xD1D2D3D4},
    };
    for (const Field& f : fields)
        EXPECT_EQ(At32(img, f.off), f.value) << "offset " << f.off;
    EXPECT_EQ(At16(img, 0), 0x0931);
    EXPECT_EQ(At16(img, 250), 0xE1E2);
    EXPECT_EQ(At16(img, 252), 0xF1F2);

    CMinute back;
    ReadMinute(back, img.data());
    EXPECT_TRUE(back == m);
}

TEST(QuoteRecordsTest, DayImageOffsets)
{
    CDay d;
    d.key = 20120315;
    d.open = 1;
    d.high = 2;
    d.low = 3;
    d.close = 4;
    d.trades = 5;
    d.volume = P(6);
    d.amount = P(7);
    d.outerVolume = P(8);
    d.flowTotal1 = 9;
    d.flowTotal2 = 10;
    d.group1[2] = P(11);
    d.group2[0] = P(12);
    d.group3[1] = P(13);
    d.group4[2] = P(14);
    d.extraValue1 = 15;
    d.extraValue2 = 16;
    std::vector<uint8_t> img(kDayImageSize + 1, 0xEE);
    WriteDay(d, img.data());
    EXPECT_EQ(img[kDayImageSize], 0xEE);
    // Four groups of three words start at 44, 56, 68 and 80, so group1[2] is at 44 + 8 = 52 and
    // group4[2] at 80 + 8 = 88.
    const int offsets[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 52, 56, 72, 88};
    const uint32_t values[] = {20120315, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(At32(img, offsets[i]), values[i]) << offsets[i];
    EXPECT_EQ(At16(img, 92), 15);
    EXPECT_EQ(At16(img, 94), 16);
    // The buffer was filled with 0xEE, so a zero here shows that the writer clears these bytes.
    EXPECT_EQ(At32(img, 96), 0u);
    CDay back;
    ReadDay(back, img.data());
    EXPECT_TRUE(back == d);
}

TEST(QuoteRecordsTest, SnapshotImageOffsets)
{
    CGoodsDynamic g;
    g.goodsId = 600000;
    CQuoteSnapshot& s = g.snapshot;
    s.time = 93015;
    s.last = 0x20;
    s.openInterest = P(0x24);
    s.bidLevels = 5;
    s.askLevels = 6;
    s.levelPrices[9] = 0x31;   // bid 1
    s.levelPrices[10] = 0x32;  // ask 1
    s.levelVolumes[0] = P(0x33);
    s.levelVolumes[19] = P(0x34);
    s.averageBidPrice = 0x41;
    s.currentVolume = P(0x42);
    s.phase = 3;
    s.openInterestChange = P(0x43);
    s.riseSpeedPrice = 0x44;
    s.field13 = -2;
    s.flow1.countA[0] = 0x51;
    s.flow0.countA[0] = 0x52;
    s.nominalPrice = 0x61;
    s.auctionFlag = 1;
    std::vector<uint8_t> img(kGoodsDynamicImageSize + 1, 0xEE);
    WriteGoodsDynamic(g, img.data());
    EXPECT_EQ(img[kGoodsDynamicImageSize], 0xEE);
    const int b = 4;  // the goods id comes first
    EXPECT_EQ(At32(img, 0), 600000u);
    EXPECT_EQ(At32(img, b + 4), 93015u);
    EXPECT_EQ(At32(img, b + 20), 0x20u);
    EXPECT_EQ(At32(img, b + 36), 0x24u);
    EXPECT_EQ(img[b + 40], 5);
    EXPECT_EQ(img[b + 41], 6);
    // Prices start at b + 42 and volumes at b + 122, so slot 9, bid 1, is at 42 + 9 * 4 = 78.
    EXPECT_EQ(At32(img, b + 78), 0x31u);
    EXPECT_EQ(At32(img, b + 82), 0x32u);
    EXPECT_EQ(At32(img, b + 122), 0x33u);
    EXPECT_EQ(At32(img, b + 198), 0x34u);
    EXPECT_EQ(At32(img, b + 202), 0x41u);
    EXPECT_EQ(At32(img, b + 222), 0x42u);
    EXPECT_EQ(img[b + 226], 3);
    EXPECT_EQ(At32(img, b + 227), 0x43u);
    EXPECT_EQ(At32(img, b + 231), 0x44u);
    EXPECT_EQ(At32(img, b + 235), 0xFFFFFFFEu);
    EXPECT_EQ(At32(img, b + 239), 0x51u);
    EXPECT_EQ(At32(img, b + 335), 0x52u);
    EXPECT_EQ(At32(img, b + 431), 0x61u);
    EXPECT_EQ(img[b + 435], 1);
    CGoodsDynamic back;
    ReadGoodsDynamic(back, img.data());
    // Writing the record again and comparing images also covers bytes that the offsets above leave
    // out.
    std::vector<uint8_t> again(kGoodsDynamicImageSize);
    WriteGoodsDynamic(back, again.data());
    EXPECT_TRUE(std::equal(again.begin(), again.end(), img.begin()));
}

TEST(QuoteRecordsTest, MinutesKeyedByTime)
{
    CMinuteSortArray a;
    CMinute m;
    // The times go in out of order and 931 comes a second time below, so both the sorting and the
    // replacing are tested.
    for (uint16_t t : {1301, 931, 1130}) {
        m.time = t;
        m.price = t;
        a.AddOrReplace(m);
    }
    m.time = 931;
    m.price = 7;
    a.AddOrReplace(m);
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[0].time, 931);
    EXPECT_EQ(a[0].price, 7u);
    EXPECT_EQ(a[2].time, 1301);
}

}  // namespace
