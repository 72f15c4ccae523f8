/*
 * Checks that the market model survives being saved to and loaded from its binary files,
 * Goods5.dat, Index3.dat and Group2.dat in the L2Data folder. Most tests fill a CGlobalVar inside
 * a brace block, whose end destroys it and so writes the files; a second CGlobalVar on the same
 * folder then loads them. In between, a test may change bytes on disk, or it builds a file
 * directly from records in a CBuffer. The byte offsets and sizes used here repeat the file
 * layouts, so a layout change must be followed in these numbers.
 */
#include "marketdata/ModelFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/CBuffer.h"
#include "marketdata/Globalvar.h"

namespace fs = std::filesystem;

namespace {

class ModelFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array. Each test gets its own folder, which keeps the files of one test out of
        // the next.
        char pattern[] = "/tmp/velmora-files-XXXXXX";
        // The closing slash matters, because file names are appended to m_dir directly.
        m_dir = std::string(mkdtemp(pattern)) + "/";
        fs::create_directories(m_dir + "L2Data");
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code form does not throw when something cannot be removed, so cleaning up
        // cannot hide the result of the test.
        fs::remove_all(m_dir, ec);
    }
    CGlobalVarSetup Setup() const
    {
        CGlobalVarSetup s;
        // Both folders are the same, so every model built from this setup loads and saves the same
        // files.
        s.programFolder = s.workingFolder = m_dir;
        return s;
    }
    std::vector<uint8_t> FileBytes(const std::string& name) const
    {
        std::ifstream in(m_dir + name, std::ios::binary);
        // A missing file gives an empty vector, not an error, which is why callers that index the
        // bytes check the size first.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        // Opening this way empties an existing file. The stream is a temporary, closed at the end
        // of the statement, so a model created next sees the complete contents.
        std::ofstream(m_dir + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string m_dir;
};

TEST_F(ModelFiles, GoodsIndexAndGroupsSurviveARestart)
{
    {
        CGlobalVar m(Setup());
        CGoods* g = m.GetOrAddGoods(600000);
        std::memcpy(g->m_ShortName.data(), "PFYH", 4);
        g->m_nPreClose = 10000;
        g->m_nLast = 10523;
        g->m_strEnglishName = "SPDB";
        g->Queues().m_nValue2 = 42;
        m.GetOrAddGoods(1000000);                 // code 0: a placeholder, never saved
        m.GetOrAddGoods(1000002)->m_nListed = 0;  // not in the latest code table
        m.GetOrAddGoods(1399001)->m_nLast = 12345;
        CIndex stat;
        stat.m_nFalling = 9;
        stat.m_Series32[2][240] = 77;
        m.SetIndexStat(1399305, stat);
        CGroup* group = m.GetOrAddGroup(2005);
        group->m_strName = "BANKS";
        // Index 32 is the last of 33 values and is absent from group records below version 3, so
        // reading it back shows that the full form was saved.
        group->m_Stats[32] = MakePacked(-5);
    }  // destruction saves
    // 2 bytes of version plus 8 blocks of 6375 bytes: 2 + 51000 = 51002.
    EXPECT_EQ(fs::file_size(m_dir + "L2Data/Index3.dat"), 51002u);
    const std::vector<uint8_t> goods = FileBytes("L2Data/Goods5.dat");
    ASSERT_GE(goods.size(), 6u);
    // The file starts with a little-endian 16-bit version, followed by a 32-bit record count whose
    // lowest byte is goods[2].
    EXPECT_EQ(goods[0] | goods[1] << 8, 23);
    EXPECT_EQ(goods[2], 2);  // two records: 600000 and 1399001

    CGlobalVar m(Setup());
    EXPECT_EQ(m.GetGoodsCount(), 2);
    CGoods* g = m.FindGoods(600000);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetNameText(), "PFYH");
    EXPECT_EQ(g->m_nLast, 10523u);
    EXPECT_EQ(g->m_strEnglishName, "SPDB");
    EXPECT_EQ(g->GetQueues().m_nValue2, 42u);
    EXPECT_EQ(g->m_cBoardKind, 1);  // classified on load
    EXPECT_EQ(m.FindGoods(1399001)->m_nLast, 12345u);
    EXPECT_EQ(m.CopyIndexStat(1399305).m_nFalling, 9);
    EXPECT_EQ(m.CopyIndexStat(1399305).m_Series32[2][240], 77u);
    CGroup* group = m.FindGroup(2005);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_strName, "BANKS");
    EXPECT_EQ(group->m_Stats[32], MakePacked(-5));
}

TEST_F(ModelFiles, GoodsFileCountAboveItsRecordsLoadsWhatIsThere)
{
    {
        CGlobalVar m(Setup());
        m.GetOrAddGoods(600000)->m_nLast = 1;
        m.GetOrAddGoods(600001)->m_nLast = 2;
    }
    std::vector<uint8_t> bytes = FileBytes("L2Data/Goods5.dat");
    // Only the low byte of the count changes. The loader has to stop at the end of the data
    // instead of trusting the count.
    bytes[2] = 3;  // says three, holds two
    WriteBytes("L2Data/Goods5.dat", bytes);
    CGlobalVar m(Setup());
    EXPECT_EQ(m.GetGoodsCount(), 2);
    EXPECT_EQ(m.FindGoods(600001)->m_nLast, 2u);

    // Cut inside the second record: the first stays, the second is created
    // and keeps what was read of it.
    bytes.resize(bytes.size() - 500);
    WriteBytes("L2Data/Goods5.dat", bytes);
    CGlobalVar cut(Setup());
    EXPECT_EQ(cut.FindGoods(600000)->m_nLast, 1u);
}

TEST_F(ModelFiles, IndexBlocksIgnoreTheirFirstFourBytes)
{
    {
        CGlobalVar m(Setup());
        CIndex stat;
        stat.m_nRising = 11;
        stat.m_Further1[3] = 5;
        m.SetIndexStat(1, stat);
    }
    std::vector<uint8_t> bytes = FileBytes("L2Data/Index3.dat");
    // Blocks start at 2 + 6375 * k. The fill ruins the first four bytes of all eight, so the
    // values can still be found for id 1 only if a block is matched to its id by its position.
    for (int k = 0; k < 8; ++k)
        std::memset(&bytes[2 + 6375 * k], 0xAB, 4);
    bytes[0] = 9;  // any version
    WriteBytes("L2Data/Index3.dat", bytes);
    CGlobalVar m(Setup());
    EXPECT_EQ(m.CopyIndexStat(1).m_nRising, 11);
    EXPECT_EQ(m.CopyIndexStat(1).m_Further1[3], 5);
}

TEST_F(ModelFiles, GroupRecordsByVersion)
{
    for (int16_t version : {2, 3}) {
        CGroup g(1005);
        g.m_strName = "NEW";
        for (int i = 0; i < 33; ++i)
            g.m_Stats[static_cast<size_t>(i)] = MakePacked(i + 1);
        CBuffer b;
        g.Write(b, version);
        // A 2-byte length and the 3 letters of the name, then 4 bytes per value: 24 values (96
        // bytes) before version 3, 33 values (132 bytes) from it on.
        EXPECT_EQ(b.Used(), 2u + 3u + (version < 3 ? 96u : 132u));
        // Switches the same buffer from writing to reading, so the record just written is read
        // back.
        b.readMode = 1;
        CGroup back(1005);
        back.Read(b, version);
        EXPECT_EQ(back.m_strName, "NEW");
        EXPECT_EQ(back.m_Stats[23], MakePacked(24));
        // Index 23 is the last value both versions hold; 24 is the first that version 2 lacks, and
        // it must come back as the default.
        EXPECT_EQ(back.m_Stats[24], version < 3 ? CPackedInt() : MakePacked(25));
        // Nothing may be left over, since in a file the next record starts where this one ended.
        EXPECT_EQ(b.GetDataSize(), 0u);
    }
}

// Figures that only a damaged file holds: every field of the stock-detail
// row and the ratio fields still give texts (the sanitizers watch the
// conversions behind them).
TEST_F(ModelFiles, ExtremeFiguresFromTheGoodsFileGiveTexts)
{
    // The averages and share counts set to 1 below make the ratios as large as they can get from
    // this figure. Saving and reloading also sends it through the packed form.
    const CPackedInt huge = MakePacked(70000000000000000LL);
    {
        CGlobalVar m(Setup());
        CGoods* stock = m.GetOrAddGoods(600000);
        stock->m_nTime = 100000;
        stock->m_Volume = huge;
        stock->m_PreviousVolume = huge;
        stock->m_AverageVolume = MakePacked(1);
        stock->m_CirculatingShares = MakePacked(1);
        CGoods* future = m.GetOrAddGoods(4000001);
        future->m_Amount = huge;
        future->m_Volume = huge;
        future->m_AverageVolume = MakePacked(1);
    }
    CGlobalVar m(Setup());
    ASSERT_EQ(m.GetGoodsCount(), 2);
    for (const char* id : {"600000", "4000001"}) {
        for (int16_t field : {int16_t{-160}, int16_t{-162}, int16_t{-163}, int16_t{-180}, int16_t{501}}) {
            EXPECT_NE(m.GetFieldText(id, field), "") << id << " field " << field;
        }
        EXPECT_NE(m.GetQuoteRow(id), "") << id;
    }
    // Results too large for 64 bits are expected to stop at the largest value instead of wrapping
    // round to a negative one.
    EXPECT_EQ(m.FindGoods(600000)->GetFieldRaw(-160), INT64_MAX);
    EXPECT_EQ(m.FindGoods(600000)->GetFieldRaw(-163), INT64_MAX);
    EXPECT_EQ(m.FindGoods(4000001)->GetFieldRaw(501), INT64_MAX);
}

TEST_F(ModelFiles, DamagedFilesNeverCrashTheLoad)
{
    {
        CGlobalVar m(Setup());
        for (uint32_t id = 600000; id < 600020; ++id) {
            CGoods* g = m.GetOrAddGoods(id);
            // Puts an entry into the queue block of each record, so that random damage can also
            // hit the queue data.
            g->Queues().m_Side1.Add(CHisOrderQueue());
            g->m_nLast = id;
        }
        m.GetOrAddGroup(3001)->m_strName = "R";
    }
    const std::vector<uint8_t> goods = FileBytes("L2Data/Goods5.dat");
    const std::vector<uint8_t> groups = FileBytes("L2Data/Group2.dat");
    // The fixed seed makes the 60 rounds identical on every run, so a failing round can be
    // repeated.
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        // Each round starts from the intact bytes. The model of the previous round saved its own
        // version of the files when it was destroyed, so both are written anew.
        std::vector<uint8_t> g = goods, r = groups;
        for (int f = 0; f < 6; ++f)
            g[rng() % g.size()] = static_cast<uint8_t>(rng());
        r[rng() % r.size()] = static_cast<uint8_t>(rng());
        // Every third round also cuts the goods file at a random length, which can be 0 and leave
        // an empty file.
        if (round % 3 == 0)
            g.resize(rng() % g.size());
        WriteBytes("L2Data/Goods5.dat", g);
        WriteBytes("L2Data/Group2.dat", r);
        CGlobalVar m(Setup());
        EXPECT_LE(m.GetGoodsCount(), 20);  // one goods at most per record in the file
        EXPECT_LE(m.GetGroupCount(), 1);
    }
}

// Every goods-file version loads the fields it has and zeroes the others; a
// file of any version comes back, after the next save, as version 23 with
// the same fields.
TEST_F(ModelFiles, EveryGoodsFileVersionLoadsAndSavesAsTheLatest)
{
    // Sets at least one field for each version step tested below, all to nonzero values, so a
    // field that was not loaded differs from one that was.
    auto fill = [](CGoods& g) {
        g.m_nPreClose = 10000;
        g.m_nAttribute = 5;
        g.m_PreviousNetBuying = MakePacked(-70);
        g.m_nNominalPrice = 6;
        g.Queues().m_nValue2 = 42;
        g.m_strEnglishName = "SPDB";
        g.m_nIndustry = 17;
        g.m_n20DayClose = 9;
        g.m_nPreSettlement = 8;
        g.m_nSettlement = 7;
        g.m_cInflowStreak = 3;
    };
    CBuffer base;
    {
        CGoods g;
        fill(g);
        g.WriteRecord(base, 1);
    }
    CBuffer withQueues;
    {
        CGoods g;
        fill(g);
        g.WriteRecord(withQueues, 2);
    }
    // Version 2 adds only the queue block to version 1, so the difference of the two sizes is the
    // length of that block for this content.
    const uint32_t q = withQueues.Used() - base.Used();  // the queue block
    EXPECT_EQ(base.Used(), 274u);
    struct Case {
        uint16_t version;
        uint32_t recordSize;  // beyond the version-1 record and the queue block
    } cases[] = {
        {1, 0},
        {2, 0},
        {3, 4},
        {10, 12},
        {11, 12 + 2 + 4 + 4 + 1},
        {16, 23 + 13},
        {20, 36 + 16},
        {21, 52 + 4},
        {23, 56 + 1},
    };
    for (const Case& c : cases) {
        CBuffer file;
        file.WriteWord(c.version);
        file.WriteDWord(2);
        for (uint32_t id : {600000u, 1000001u}) {
            CGoods g;
            // An id is market times 1000000 plus code, so 1000001 is code 1 of market 1.
            g.m_cMarket = static_cast<uint8_t>(id / 1000000);
            g.m_nCode = id % 1000000;
            fill(g);
            file.WriteDWord(id);
            // Taken after the id is written, so the measured size is that of the record alone.
            const uint32_t before = file.Used();
            g.WriteRecord(file, c.version);
            EXPECT_EQ(file.Used() - before, 274u + c.recordSize + (c.version >= 2 ? q : 0u)) << c.version;
        }
        ASSERT_TRUE(file.SaveToFile(m_dir + "L2Data/Goods5.dat"));
        auto check = [&](const CGlobalVar& m, const char* when) {
            ASSERT_EQ(m.GetGoodsCount(), 2) << c.version << when;
            // Looking at the second goods also proves that the first record was read to its exact
            // length: one byte too many or too few would shift all the fields checked here.
            const CGoods& g = *m.FindGoods(1000001u);
            const uint16_t v = c.version;
            EXPECT_EQ(g.m_nPreClose, 10000u) << v << when;
            EXPECT_EQ(g.GetQueues().m_nValue2, v >= 2 ? 42 : 0) << v << when;
            EXPECT_EQ(g.m_PreviousNetBuying, v >= 3 ? MakePacked(-70) : CPackedInt()) << v << when;
            EXPECT_EQ(g.m_nAttribute, v >= 10 ? 5u : 0u) << v << when;
            EXPECT_EQ(g.m_nNominalPrice, v >= 10 ? 6u : 0u) << v << when;
            EXPECT_EQ(g.m_strEnglishName.str(), v >= 11 ? "SPDB" : "") << v << when;
            EXPECT_EQ(g.m_nIndustry, v >= 16 ? 17 : 0) << v << when;
            EXPECT_EQ(g.m_n20DayClose, v >= 16 ? 9u : 0u) << v << when;
            EXPECT_EQ(g.m_nPreSettlement, v >= 20 ? 8u : 0u) << v << when;
            EXPECT_EQ(g.m_nSettlement, v >= 21 ? 7u : 0u) << v << when;
            EXPECT_EQ(g.m_cInflowStreak, v >= 23 ? 3 : 0) << v << when;
        };
        {
            // The end of this block destroys the model, which writes the file in the latest
            // version. The bytes read next depend on that.
            CGlobalVar m(Setup());
            check(m, " loaded");
        }
        const std::vector<uint8_t> saved = FileBytes("L2Data/Goods5.dat");
        ASSERT_GE(saved.size(), 2u);
        EXPECT_EQ(saved[0] | saved[1] << 8, 23);
        CGlobalVar again(Setup());
        // The same expectations hold after conversion: a field the old version lacked stays zero
        // in the new file, and the others keep their values.
        check(again, " saved and loaded again");
    }
}

// A goods whose market does not fit a byte cannot be held; its record is
// stepped over and the records after it load.
TEST_F(ModelFiles, RecordsOfIdsTheTableCannotHoldAreSteppedOver)
{
    CBuffer file;
    file.WriteWord(23);
    file.WriteDWord(3);
    // 300000001 divided by 1000000 is market 300, above the 255 a byte can hold. It stands in the
    // middle, so the last record loads only if the unusable one is read over at full length.
    for (uint32_t id : {600000u, 300000001u, 1000001u}) {
        CGoods g;
        g.m_nLast = id % 1000;
        // This id decides which goods the record belongs to; the market and code of g are not set
        // here.
        file.WriteDWord(id);
        g.WriteRecord(file, 23);
    }
    ASSERT_TRUE(file.SaveToFile(m_dir + "L2Data/Goods5.dat"));
    CGlobalVar m(Setup());
    EXPECT_EQ(m.GetGoodsCount(), 2);
    ASSERT_NE(m.FindGoods(1000001u), nullptr);
    EXPECT_EQ(m.FindGoods(1000001u)->m_nLast, 1u);
}

TEST_F(ModelFiles, IndexValueCountAboveTenReadsAsTen)
{
    {
        CGlobalVar m(Setup());
        CIndex stat;
        stat.m_cValueCount = 4;
        stat.m_Values[9] = 77;
        m.SetIndexStat(11, stat);
    }
    std::vector<uint8_t> bytes = FileBytes("L2Data/Index3.dat");
    const std::size_t k = 6;  // id 11 has the seventh block
    for (uint8_t count : {uint8_t{11}, uint8_t{255}, uint8_t{10}, uint8_t{0}}) {
        // Past the 2-byte version and six whole blocks, the count is at offset 6322 of the block:
        // 2 + 38250 + 6322 = 44574.
        bytes[2 + 6375 * k + 6322] = count;
        WriteBytes("L2Data/Index3.dat", bytes);
        CGlobalVar m(Setup());
        const CIndex stat = m.CopyIndexStat(11);
        EXPECT_EQ(stat.m_cValueCount, std::min<uint8_t>(count, 10)) << int{count};
        // All ten values are stored whatever the count says: the last one was saved with a count
        // of 4 and still loads with a count of 0.
        EXPECT_EQ(stat.m_Values[9], 77u);
    }
}

TEST_F(ModelFiles, AFileThatCannotBeWrittenIsReportedAndLeftAlone)
{
    // A folder in the file's place: the rename over it fails, and whatever
    // is there stays.
    fs::create_directories(m_dir + "L2Data/Group2.dat/keep");
    CGroup g(2001);
    g.m_strName = "X";
    // SaveGroupFile hands the callback a function to be called once per group; one call here makes
    // a file of one record.
    EXPECT_FALSE(SaveGroupFile(m_dir + "L2Data/Group2.dat", [&](const auto& f) { f(g); }));
    EXPECT_TRUE(fs::is_directory(m_dir + "L2Data/Group2.dat/keep"));
    for (const auto& e : fs::directory_iterator(m_dir + "L2Data"))
        EXPECT_EQ(e.path().filename(), "Group2.dat") << "no temporary file is left behind";

    fs::remove_all(m_dir + "L2Data/Group2.dat");
    // The same call works once the folder is gone, so the failure above came from the folder and
    // not from the data.
    EXPECT_TRUE(SaveGroupFile(m_dir + "L2Data/Group2.dat", [&](const auto& f) { f(g); }));
    // Version 2, count 4, id 4, name length 2, the one letter of the name, and 33 values of 4
    // bytes: 145 in all.
    EXPECT_EQ(FileBytes("L2Data/Group2.dat").size(), 2u + 4u + 4u + 2u + 1u + 132u);
}

}  // namespace
