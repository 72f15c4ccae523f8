// The K-line side of CNewDayData: the chart cache, price adjustment and the
// bars of the requested period.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "marketdata/CNewDayData.h"
#include "marketdata/Dividends.h"
#include "marketdata/tests/DataTestKit.h"

namespace {

constexpr uint32_t kStock = 600000;   // wire price factor 10, divisor 1000, lot 100
constexpr uint32_t kIndex = 1399001;  // wire price factor 1, lot 1

std::vector<CDay> Rows(const std::vector<std::string>& rows, uint32_t id = kStock, int16_t type = 4, int16_t period = 1,
    uint32_t tradeDate = 20120314)
{
    std::vector<CDay> bars;
    CNewDayData::ParseCacheRows(rows, id, type, period, tradeDate, bars);
    return bars;
}

CFHSP Event(uint32_t date, int64_t cash, int64_t bonus, int64_t rightsRatio = 0, uint32_t rightsPrice = 0)
{
    CFHSP e;
    e.goodsId = kStock;
    e.date = date;
    e.cash = cash;
    e.bonusShares = bonus;
    e.rightsRatio = rightsRatio;
    e.rightsPrice = rightsPrice;
    return e;
}

// An object of the stock with bars given as (key, close in stored units,
// volume), every price equal to the close.
class Series : public ::testing::Test {
protected:
    Series() : m_model(20120330) { d.m_pGoods = m_model.Model().GetOrAddGoods(kStock); }
    void Use(int16_t type, int16_t period, uint8_t mode)
    {
        d.m_nType = type;
        d.m_nPeriod = period;
        d.m_cAdjustMode = mode;
    }
    ModelWithDate m_model;
    CNewDayData d;
};

}  // namespace

// ---- cache rows ----

TEST(KLineCacheRows, SixPiecesSevenPiecesLimitsAndRounding)
{
    struct Case {
        const char* what;
        std::string row;
        uint32_t id;
        int16_t type;
        bool kept;
        uint32_t key = 0, open = 0, high = 0, low = 0, close = 0;
        int64_t volume = 0, amount = 0;
    };
    const Case cases[] = {
        {"plain row", "20120314,10.50,10.80,10.20,10.60,123456", kStock, 4, true, 20120314, 10500, 10800, 10200, 10600,
            123456, 0},
        {"seven pieces of no known form", "20120314,10.50,10.80,10.20,10.60,123456,1", kStock, 4, false},
        {"five pieces", "20120314,10.50,10.80,10.20,10.60", kStock, 4, false},
        {"key after the trading day", "20120315,10.50,10.80,10.20,10.60,1", kStock, 4, false},
        {"empty key reads as 0", ",10.50,10.80,10.20,10.60,1", kStock, 4, true, 0, 10500, 10800, 10200, 10600, 1, 0},
        {"key that is no number", "2012031x,10.50,10.80,10.20,10.60,1", kStock, 4, false},
        // Stored units are rounded to the nearest, then to the link's tenths.
        {"tenths of a stock", "20120313,10.505,10.504,10.204,10.205,7", kStock, 4, true, 20120313, 10510, 10500, 10200,
            10210, 7, 0},
        {"index keeps thousandths, rounded", "20120313,1.005,2.675,0.29,4.35,7.9", kIndex, 4, true, 20120313, 1005,
            2675, 290, 4350, 7, 0},
        {"negative price", "20120313,-1,10,10,10,1", kStock, 4, false},
        {"price beyond the stored range", "20120313,1e30,10,10,10,1", kStock, 4, false},
        {"not a number", "20120313,nan,10,10,10,1", kStock, 4, false},
        {"negative volume", "20120313,10,10,10,10,-5", kStock, 4, false},
        // The day-chart builder's rows: 12-digit date, volume in shares, amount.
        {"builder day row", "201203140000,10.5,10.8,10.2,10.6,12345600,130000000", kStock, 4, true, 20120314, 10500,
            10800, 10200, 10600, 123456, 130000000},
        {"builder day row with a time", "201203141030,10.5,10.8,10.2,10.6,100,1", kStock, 4, false},
        {"builder intraday row", "201203141030,10.5,10.8,10.2,10.6,12345600,1300", kStock, 3, true, 1203141030, 10500,
            10800, 10200, 10600, 123456, 1300},
        {"builder intraday row of the next day", "201203150931,10.5,10.8,10.2,10.6,100,1", kStock, 3, false},
        {"builder row of another century", "191203141030,10.5,10.8,10.2,10.6,100,1", kStock, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CDay> bars = Rows({c.row}, c.id, c.type, c.type == 3 ? 5 : 1);
        ASSERT_EQ(bars.size(), c.kept ? 1u : 0u);
        if (!c.kept)
            continue;
        EXPECT_EQ(bars[0].key, c.key);
        EXPECT_EQ(bars[0].open, c.open);
        EXPECT_EQ(bars[0].high, c.high);
        EXPECT_EQ(bars[0].low, c.low);
        EXPECT_EQ(bars[0].close, c.close);
        EXPECT_EQ(PackedToInt64(bars[0].volume), c.volume);
        EXPECT_EQ(PackedToInt64(bars[0].amount), c.amount);
    }
}

TEST(KLineCacheRows, IntradayPeriodsKeepOnlyTheNewestRows)
{
    struct Case {
        uint32_t id;
        int16_t type, period;
        int kept;
    };
    const Case cases[] = {
        {kStock, 3, 30, 2392},
        {kStock, 3, 60, 2392},
        {kStock, 3, 1, 2160},
        {kStock, 3, 0, 2160},
        {kStock, 3, -1, 2160},
        {kStock, 3, 5, 1152},
        {kStock, 3, 15, 1152},
        {4000001, 3, 30, 2691},
        {kStock, 4, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNewDayData::KeptCount(c.id, c.type, c.period), c.kept) << c.id << " " << c.type << "/" << c.period;

    // 1153 rows for 5-minute bars: the oldest one is dropped.
    std::vector<std::string> rows;
    for (int i = 0; i < 1153; ++i)
        rows.push_back(std::to_string(1203010000 + i) + ",10,10,10,10,1");
    const std::vector<CDay> bars = Rows(rows, kStock, 3, 5);
    ASSERT_EQ(bars.size(), 1152u);
    EXPECT_EQ(bars.front().key, 1203010001u);
}

// A cache file as the day-chart builder saves it (GBK form here), read back
// when the object is prepared for the same goods and period.
TEST(KLineCacheFile, PreparedObjectReadsTheBuildersFile)
{
    ModelWithDate model(20120314);
    const std::string folder = model.Model().GetDataPath(4, 2, true).str();
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder + "week600000.xml", std::ios::binary)
        << "<chart latestDate='20120314'>\r\n"
           "\t<dataset LDATE='20120314' INUM='3'>\r\n"
           "\t\t<set date='201203020000' value='10.5,10.8,10.2,10.6,12345600,130000000'/>\r\n"
           "\t\t<set date='201203090000' value='10.6,11,10.5,10.9,1000,10900'/>\r\n"
           "\t\t<set date='201203160000' value='11,11,11,11,100,1100'/>\r\n"
           "\t</dataset>\r\n"
           "</chart>\r\n";
    CNewDayData d;
    d.m_pGoods = model.Model().GetOrAddGoods(kStock);
    d.m_nType = 4;
    d.m_nPeriod = 2;
    d.Prepare();
    const std::vector<CDay> bars = d.CopyBars();
    ASSERT_EQ(bars.size(), 2u);  // the row after the trading day is skipped
    EXPECT_EQ(bars[0].key, 20120302u);
    EXPECT_EQ(bars[0].close, 10600u);
    EXPECT_EQ(PackedToInt64(bars[0].volume), 123456);
    EXPECT_EQ(bars[1].key, 20120309u);
    EXPECT_EQ(bars[1].high, 11000u);
    const std::vector<CFDay> weeks = d.CopyAdjusted();
    ASSERT_EQ(weeks.size(), 2u);
    EXPECT_DOUBLE_EQ(weeks[1].close, 10.9);
    EXPECT_EQ(d.GetExpected(), 2);
    EXPECT_EQ(d.GetCount(), 2);
}

TEST(KLineCacheFile, MissingOrDamagedFileGivesAnEmptyStart)
{
    ModelWithDate model(20120314);
    const std::string folder = model.Model().GetDataPath(4, 1, true).str();
    CNewDayData d;
    d.m_pGoods = model.Model().GetOrAddGoods(kStock);
    d.m_nType = 4;
    d.m_nPeriod = 1;
    d.Prepare();
    EXPECT_TRUE(d.CopyBars().empty());
    std::ofstream(folder + "day600000.xml", std::ios::binary) << "<chart><dataset><set date='20120301";
    d.Prepare();
    EXPECT_TRUE(d.CopyBars().empty());
    EXPECT_EQ(d.GetCount(), 0);
}

// ---- adjustment ----

// Day bars of 10.00 each with a suspension from 20120314 to 20120316:
//   bars    20120312 20120313 | gap | 20120319 20120320 20120321
//   events  E0 20120301 cash 0.2   E1 20120313 cash 0.5
//           E2 20120315 (in the gap) ten bonus shares per ten
//           E3 20120320 rights 0.3 per share at 5.000
//           E4 20120322 (after the newest bar) cash 1.0
// Forward (a bar takes the events after its day up to 20120321, in the
// order they happened; price p to the level after them):
//   0321, 0320: none                          10
//   0319: E3: (p + 1.5) / 1.3                 11.5 / 1.3
//   0313: E2, E3: (p / 2 + 1.5) / 1.3         6.5 / 1.3 = 5
//   0312: E1, E2, E3: ((p - 0.5) / 2 + 1.5) / 1.3   6.25 / 1.3
// Backward (a bar takes the events up to its day; price to the level
// before them): 0312: E0: p + 0.2 = 10.2; 0313: + E1: 10.7;
//   0319: + E2: 2p + 0.7 = 20.7; 0320, 0321: + E3: 2(1.3p - 1.5) + 0.7 = 23.7
TEST_F(Series, AdjustmentBothWaysAcrossSeveralEventsAndAGap)
{
    for (uint32_t key : {20120312u, 20120313u, 20120319u, 20120320u, 20120321u})
        d.m_Bars.Add(Bar(key, 10000, 1000));
    for (const CFHSP& e : {Event(20120301, 2000000, 0), Event(20120313, 5000000, 0), Event(20120315, 0, 10000000),
             Event(20120320, 0, 0, 3000000, 5000), Event(20120322, 10000000, 0)})
        d.m_Events.Add(e);

    struct Case {
        uint8_t mode;
        double close[5];
        double volume[5];
    };
    const Case cases[] = {
        {2, {6.25 / 1.3, 5.0, 11.5 / 1.3, 10, 10}, {2600, 2600, 1300, 1000, 1000}},
        {1, {10.2, 10.7, 20.7, 23.7, 23.7}, {1000, 1000, 500, 1000 / 2.6, 1000 / 2.6}},
        {0, {10, 10, 10, 10, 10}, {1000, 1000, 1000, 1000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        Use(4, 1, c.mode);
        d.CalcAll();
        const std::vector<CFDay> bars = d.CopyAdjusted();
        ASSERT_EQ(bars.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(bars[i].close, c.close[i], 1e-9) << bars[i].key;
            EXPECT_NEAR(bars[i].open, c.close[i], 1e-9) << bars[i].key;
            EXPECT_NEAR(bars[i].volume, c.volume[i], 1e-6) << bars[i].key;
        }
    }
}

// One event: backward leaves the bars before it and moves the bars from its
// day on; forward leaves the bars from its day on and moves the older ones.
TEST_F(Series, OneEventSplitsTheSeriesOnItsDay)
{
    for (uint32_t key : {20120313u, 20120314u, 20120315u, 20120316u})
        d.m_Bars.Add(Bar(key, 10000, 1000));
    d.m_Events.Add(Event(20120315, 1500000, 0));  // cash 0.15
    Use(4, 1, 1);
    d.CalcAll();
    std::vector<CFDay> bars = d.CopyAdjusted();
    EXPECT_DOUBLE_EQ(bars[0].close, 10.0);
    EXPECT_DOUBLE_EQ(bars[1].close, 10.0);
    EXPECT_DOUBLE_EQ(bars[2].close, 10.15);
    EXPECT_DOUBLE_EQ(bars[3].close, 10.15);
    Use(4, 1, 2);
    d.CalcAll();
    bars = d.CopyAdjusted();
    EXPECT_DOUBLE_EQ(bars[0].close, 9.85);
    EXPECT_DOUBLE_EQ(bars[1].close, 9.85);
    EXPECT_DOUBLE_EQ(bars[2].close, 10.0);
    EXPECT_DOUBLE_EQ(bars[3].close, 10.0);
}

TEST_F(Series, IntradayBarsAdjustByTheirDay)
{
    for (uint32_t key : {1203141500u, 1203150931u, 1203151500u})
        d.m_Bars.Add(Bar(key, 10000, 100));
    d.m_Events.Add(Event(20120315, 0, 10000000));
    Use(3, 1, 2);
    d.CalcAll();
    const std::vector<CFDay> bars = d.CopyAdjusted();
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_DOUBLE_EQ(bars[0].close, 5.0);
    EXPECT_DOUBLE_EQ(bars[1].close, 10.0);
    EXPECT_DOUBLE_EQ(bars[2].close, 10.0);
}

TEST_F(Series, NoAdjustmentDividesByThePriceDivisor)
{
    CDay b = Bar(20120314, 10600, 123456, 10500, 10800, 10200);
    b.amount = MakePacked(1300000);
    b.trades = 77;
    b.group1[0] = MakePacked(5);
    b.group3[2] = MakePacked(9);
    b.flowTotal1 = 3;
    d.m_Bars.Add(b);
    d.m_Events.Add(Event(20120301, 5000000, 0));
    Use(4, 1, 0);
    d.CalcAll();
    const std::vector<CFDay> bars = d.CopyAdjusted();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_DOUBLE_EQ(bars[0].open, 10.5);
    EXPECT_DOUBLE_EQ(bars[0].high, 10.8);
    EXPECT_DOUBLE_EQ(bars[0].low, 10.2);
    EXPECT_DOUBLE_EQ(bars[0].close, 10.6);
    EXPECT_DOUBLE_EQ(bars[0].volume, 123456);
    EXPECT_DOUBLE_EQ(bars[0].amount, 1300000);
    EXPECT_EQ(bars[0].trades, 77u);
    EXPECT_DOUBLE_EQ(bars[0].group1[0], 5);
    EXPECT_DOUBLE_EQ(bars[0].group3[2], 9);
    EXPECT_EQ(bars[0].flowTotal1, 3u);
}

// ---- period bars ----

TEST_F(Series, PeriodBarsGroupByCalendarAndTradingMinutes)
{
    struct Case {
        const char* what;
        int16_t type, period;
        std::vector<uint32_t> keys;
        std::vector<uint32_t> barKeys;  // the key of each resulting bar
    };
    const Case cases[] = {
        {"weeks", 4, 2, {20120312, 20120313, 20120314, 20120315, 20120316, 20120319}, {20120316, 20120319}},
        // 2012-12-31 is a Monday: it shares its week with 2013-01-04.
        {"weeks across a year end", 4, 2, {20121227, 20121228, 20121231, 20130104, 20130107},
            {20121228, 20130104, 20130107}},
        {"months across a year end", 4, 3, {20121227, 20121228, 20121231, 20130104, 20130107}, {20121231, 20130107}},
        {"quarters", 4, 4, {20120105, 20120330, 20120402}, {20120330, 20120402}},
        {"half years", 4, 5, {20120105, 20120629, 20120702}, {20120629, 20120702}},
        {"years", 4, 6, {20121228, 20121231, 20130104}, {20121231, 20130104}},
        {"days stay days", 4, 1, {20120312, 20120313}, {20120312, 20120313}},
        // The morning ends at 11:30 and the afternoon starts at 13:01: no
        // bar spans the lunch break.
        {"15 minutes across lunch", 3, 15, {1203141116, 1203141130, 1203141301, 1203141315, 1203141316},
            {1203141130, 1203141315, 1203141316}},
        {"60 minutes across lunch", 3, 60, {1203141031, 1203141130, 1203141301, 1203141400, 1203141401},
            {1203141130, 1203141400, 1203141401}},
        {"minutes of two days", 3, 60, {1203131500, 1203140931}, {1203131500, 1203140931}},
        {"default intraday period", 3, -1, {1203140931, 1203140932, 1203140933, 1203140934}, {1203140933, 1203140934}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.m_Bars.Clear();
        // Closes rise by 0.01 a bar, each with 100 of volume, so every
        // period bar shows where it started and ended.
        uint32_t close = 10000;
        for (uint32_t key : c.keys) {
            d.m_Bars.Add(Bar(key, close, 100, close - 10, close + 50, close - 50));
            close += 10;
        }
        Use(c.type, c.period, 0);
        d.CalcAll();
        const std::vector<CFDay> bars = d.CopyAdjusted();
        std::vector<uint32_t> keys;
        for (const CFDay& b : bars)
            keys.push_back(b.key);
        EXPECT_EQ(keys, c.barKeys);
        // The first period bar: the open of its first single bar, the close
        // of its last, the extremes and the summed volume.
        size_t n = 0;
        while (n < c.keys.size() && c.keys[n] <= c.barKeys[0])
            ++n;
        EXPECT_DOUBLE_EQ(bars[0].open, 9.99);
        EXPECT_NEAR(bars[0].close, 10.0 + 0.01 * static_cast<double>(n - 1), 1e-9);
        EXPECT_NEAR(bars[0].high, 10.05 + 0.01 * static_cast<double>(n - 1), 1e-9);
        EXPECT_DOUBLE_EQ(bars[0].low, 9.95);
        EXPECT_DOUBLE_EQ(bars[0].volume, 100.0 * static_cast<double>(n));
    }
}

TEST_F(Series, DefaultDayPeriodGroupsTensOfBarsFromTheOldest)
{
    for (int i = 0; i < 25; ++i)
        d.m_Bars.Add(Bar(20120101 + static_cast<uint32_t>(i), 10000 + 10 * static_cast<uint32_t>(i), 1));
    Use(4, -1, 0);
    d.CalcAll();
    const std::vector<CFDay> bars = d.CopyAdjusted();
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].key, 20120110u);
    EXPECT_EQ(bars[1].key, 20120120u);
    EXPECT_EQ(bars[2].key, 20120125u);
    EXPECT_DOUBLE_EQ(bars[0].volume, 10);
    EXPECT_DOUBLE_EQ(bars[2].volume, 5);
    EXPECT_DOUBLE_EQ(bars[1].open, 10.1);
}

TEST_F(Series, BarsWithoutACloseNeverEnterTheSeries)
{
    d.m_Bars.Add(Bar(20120312, 0, 100));
    d.m_Bars.Add(Bar(20120313, 10000, 100));
    d.m_Bars.Add(Bar(20120314, 0, 100));
    d.m_Bars.Add(Bar(20120315, 10100, 100));
    for (int16_t period : {1, 2}) {
        Use(4, period, 0);
        d.CalcAll();
        const std::vector<CFDay> bars = d.CopyAdjusted();
        for (const CFDay& b : bars)
            EXPECT_GT(b.close, 0.0);
        EXPECT_EQ(bars.size(), period == 1 ? 2u : 1u);
        EXPECT_DOUBLE_EQ(bars.back().volume, period == 1 ? 100.0 : 200.0);
    }
}

// A cache row and a reply for one key are two single bars with the same key:
// a period bar takes only what the second adds.
TEST_F(Series, TheSameSingleBarTwiceCountsOnce)
{
    d.m_Bars.Add(Bar(20120312, 10000, 100));
    d.m_Bars.Add(Bar(20120313, 10000, 100));
    d.m_Bars.Add(Bar(20120313, 10200, 150, 10000, 10300, 9900));
    Use(4, 2, 0);
    d.CalcAll();
    std::vector<CFDay> bars = d.CopyAdjusted();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_DOUBLE_EQ(bars[0].volume, 250);
    EXPECT_DOUBLE_EQ(bars[0].close, 10.2);
    EXPECT_DOUBLE_EQ(bars[0].high, 10.3);
    EXPECT_DOUBLE_EQ(bars[0].low, 9.9);
    Use(4, 1, 0);
    d.CalcAll();
    EXPECT_EQ(d.CopyAdjusted().size(), 3u);
}

TEST_F(Series, TodaysBarComesFromTheQuoteForDayBarsOnly)
{
    CGoods* g = d.m_pGoods;
    {
        TCriticalSectionHolder hold(g->m_Lock);
        g->m_nLast = 10500;
        g->m_nOpen = 10400;
        g->m_nHigh = 10600;
        g->m_nLow = 10300;
        g->m_Volume = MakePacked(50000);
    }
    Use(4, 1, 0);
    d.Prepare();
    std::vector<CDay> bars = d.CopyBars();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].key, 20120330u);
    EXPECT_EQ(bars[0].close, 10500u);
    EXPECT_EQ(PackedToInt64(bars[0].volume), 500);
    EXPECT_EQ(d.GetCount(), 1);
    Use(3, 5, 0);
    d.Prepare();
    EXPECT_TRUE(d.CopyBars().empty());
}

TEST_F(Series, PrepareTakesTheGoodsEventsFromTheModel)
{
    m_model.Model().GetFHSPAll().Add(Event(20120315, 0, 10000000));
    Use(4, 1, 2);
    d.Prepare();
    ASSERT_EQ(d.m_Events.GetSize(), 1);
    EXPECT_EQ(d.m_Events[0].date, 20120315u);
}
