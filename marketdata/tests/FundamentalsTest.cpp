/*
 * Checks the table of fundamentals records: look-up and replacement by goods id, the scaling of
 * packed figures into values, the name and unit tables, and the exact file layout. The Record
 * helper puts a marker into the first value, so a test can tell which record came back.
 */
#include "marketdata/Fundamentals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "marketdata/tests/TestFiles.h"

namespace {

uint32_t At32(const std::vector<uint8_t>& b, size_t off)
{
    // The top byte is widened to unsigned before the shift, as shifting a promoted int by 24 could
    // run into its sign bit. There is no range check, so the caller must know that off + 3 is
    // inside the buffer.
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

CGoodsJBM Record(uint32_t id, uint32_t marker)
{
    CGoodsJBM r;
    r.goodsId = id;
    r.reportDate = 20111231;
    r.values[0] = MakePacked(marker);
    return r;
}

TEST(FundamentalsTest, FindClearsWhenTheGoodsHasNoRecord)
{
    CJBMAll t;
    CGoodsJBM out = Record(1, 42);
    EXPECT_FALSE(t.Find(600000, out));
    EXPECT_EQ(out.goodsId, 1u) << "an empty table leaves the output alone";

    t.Add(Record(600000, 1));
    t.Add(Record(600010, 2));
    // One id between the two records, one before both and one after both, so a search is made to
    // miss at each position. The output is refilled every time to prove that it is cleared.
    for (uint32_t missing : {600001u, 599999u, 700000u}) {
        out = Record(1, 42);
        EXPECT_FALSE(t.Find(missing, out)) << missing;
        EXPECT_TRUE(out == CGoodsJBM()) << missing;
    }
    ASSERT_TRUE(t.Find(600010, out));
    EXPECT_EQ(PackedToInt64(out.values[0]), 2);
}

TEST(FundamentalsTest, AddReplacesTheGoodsRecord)
{
    CJBMAll t;
    t.Add(Record(600010, 1));
    t.Add(Record(600000, 2));
    t.Add(Record(600010, 3));
    EXPECT_EQ(t.GetCount(), 2);
    CGoodsJBM out;
    t.Find(600010, out);
    EXPECT_EQ(PackedToInt64(out.values[0]), 3);
}

TEST(FundamentalsTest, FieldValues)
{
    CGoodsJBM r;
    r.goodsId = 600000;
    r.reportDate = 20111231;
    r.values[29] = MakePacked(350000);
    r.values[32] = MakePacked(4512);
    r.values[36] = MakePacked(120000);
    // 2^33 does not fit 32 bits, so it is packed with an exponent. As a power of two it comes back
    // exactly: 8589934592 * 0.0001 = 858993.4592.
    r.values[0] = MakePacked(int64_t{1} << 33);
    struct Case {
        int16_t n;
        long double value;
    };
    // Values exist for fields 0 to 37, each with its own factor: 350000 reads as 0.35 in field 29
    // and 4512 as 45.12 in field 32. Numbers outside that range give 0 here, while the raw
    // GetJBMField answers the report date for 103 and the goods id for 38 and -5.
    const Case cases[] = {{29, 0.35L}, {32, 45.12L}, {36, 120000.0L}, {0, 858993.4592L}, {38, 0}, {-1, 0}, {103, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(static_cast<double>(GetJBMValue(r, c.n)), static_cast<double>(c.value), 1e-9) << c.n;
    EXPECT_EQ(GetJBMField(r, 29), MakePacked(350000));
    EXPECT_EQ(PackedBits(GetJBMField(r, 103)), 20111231u);
    EXPECT_EQ(PackedBits(GetJBMField(r, 38)), 600000u);
    EXPECT_EQ(PackedBits(GetJBMField(r, -5)), 600000u);
}

TEST(FundamentalsTest, NamesAndUnits)
{
    EXPECT_EQ(std::string(JBMFieldNames[3]), "\xA3\xC1\xB9\xC9");  // full-width A, then 股
    // The literal is split before the A because a hex escape takes in all hex digits that follow;
    // joined, \xDB and A would be read as one escape.
    EXPECT_EQ(std::string(JBMFieldNames[34]),
        "\xCF\xDE\xCA\xDB"
        "A \xB9\xC9");  // a blank before 股
    EXPECT_EQ(std::string(JBMFieldUnits[36]), "");
    EXPECT_EQ(std::string(JBMFieldUnits[32]), "%");
    EXPECT_EQ(JBMFieldFactors[37], 0.0001);
}

TEST(FundamentalsTest, FileBytesAndShortFiles)
{
    L2DataFolder dir;
    CJBMAll t;
    t.SetVersion(20120316, 90000);
    for (uint32_t i = 0; i < 4; ++i) {
        CGoodsJBM r = Record(600000 + i, 100 + i);
        // A raw bit pattern that must reach the file and come back bit for bit, without being
        // unpacked and packed again.
        r.values[37] = CPackedInt::FromRawData(0xE0000001u);
        r.extra1 = 0x01020304;
        r.extra2 = i;
        t.Add(r);
    }
    ASSERT_TRUE(t.Save(dir.Path()));
    std::vector<uint8_t> bytes = ReadAll(dir.File(CJBMAll::kFileName));
    // A record is 168 bytes: id and report date (8), 38 packed values (152) and two extra fields
    // (8). Value 37 therefore starts at 8 + 37 * 4 = 156 and the extras at 160 and 164. The size
    // is asserted first because At32 reads without bounds checks.
    ASSERT_EQ(bytes.size(), 14u + 4 * 168u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(At32(bytes, 2), 20120316u);
    EXPECT_EQ(At32(bytes, 6), 90000u);
    EXPECT_EQ(At32(bytes, 10), 4u);
    const size_t r1 = 14 + 168;
    EXPECT_EQ(At32(bytes, r1), 600001u);
    EXPECT_EQ(At32(bytes, r1 + 4), 20111231u);
    EXPECT_EQ(At32(bytes, r1 + 8), 101u);
    EXPECT_EQ(At32(bytes, r1 + 8 + 37 * 4), 0xE0000001u);
    EXPECT_EQ(At32(bytes, r1 + 160), 0x01020304u);
    EXPECT_EQ(At32(bytes, r1 + 164), 1u);

    CJBMAll back;
    back.Load(dir.Path());
    EXPECT_EQ(back.GetCount(), 4);
    EXPECT_EQ(back.GetDate(), 20120316u);
    CGoodsJBM out;
    ASSERT_TRUE(back.Find(600003, out));
    EXPECT_EQ(out.extra2, 3u);
    EXPECT_EQ(PackedBits(out.values[37]), 0xE0000001u);

    bytes[10] = 200;   // a count far beyond the data
    bytes.pop_back();  // and the last record cut
    WriteAll(dir.File(CJBMAll::kFileName), bytes);
    CJBMAll cut;
    cut.Load(dir.Path());
    EXPECT_EQ(cut.GetCount(), 3);
}

}  // namespace
