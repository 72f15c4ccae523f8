// The chart builders and the return curve on a small model in a folder of
// its own: the chart files parsed back (head attributes in order, rows,
// UTF-16LE with CR LF), the edge cases of the minute and K-line charts, the
// refusals that write nothing, the held stocks' closes into test.db, a
// K-line file read back as the bar cache across an ex-rights event, and
// breakline.xml of a small worked scenario.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "libs/stockxmlkit/stockXml.h"
#include "links/Ksvar.h"
#include "pages/ChartBuilders.h"
#include "pages/ReturnCurve.h"
#include "pages/Zxginfo.h"
#include "pages/tests/ChartFixtures.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/tests/TestFolder.h"

namespace {

// A file that can't be opened gives an empty string, not an error, so callers check the size
// before they look at single bytes.
std::string ReadBytes(const std::string& path)
{
    // Binary mode keeps the byte order mark and the CR LF pairs as they lie on disk; text mode
    // could translate line ends on some platforms and spoil the byte checks.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A chart file as the page reads it: the two heads and the rows.
struct TParsedChart {
    // Tells a file that failed to load from one that loaded without rows; in both cases rows is
    // empty.
    bool loaded = false;
    std::string chartHead, dataSetHead;
    std::vector<std::string> rows;  // "date,value"
};

// Reads a chart back through the XML library, so the tests compare what is on disk and not the
// text a builder returned. When the load fails the result keeps its defaults: loaded false, empty
// heads, no rows. Each row joins the date attribute and the value attribute with a comma.
TParsedChart Parse(const std::string& path)
{
    TParsedChart p;
    CStockXml doc;
    if (!doc.LoadXML(path.c_str()))
        return p;
    p.loaded = true;
    p.chartHead = doc.GetChartHead(true, false);
    p.dataSetHead = doc.GetDataSetHead(true, false);
    p.rows = doc.GetDataSet("", true, "set");
    return p;
}

// Gives each test a temporary folder and a fresh model. KSVar and the program folder are
// process-wide, so SetUp puts them into a known state and TearDown undoes what a test left there;
// without that, held codes, curves or advice of one test would show up in the charts of the next.
class ChartBuildersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitEventLoop();
        SetProgramFolderForTests(folder.Path());
        std::filesystem::create_directories(folder.Path() + "data");
        // The model comes after the folder setup, so that data/ exists and the program folder
        // points at it before any chart object is made.
        charts = std::make_unique<CChartModel>(folder.Path());
        KSVar.m_cAdvice = '0';
    }
    void TearDown() override
    {
        // The model goes first, while the program folder is still set and the temporary folder
        // still exists.
        charts.reset();
        KSVar.ClearCodes();
        KSVar.ReplaceDayRecommended({});
        KSVar.ReplaceReturnCurve({});
        KSVar.ReplacePortfolios({});
        KSVar.m_cAdvice = '0';
        SetProgramFolderForTests("");
    }
    CGlobalVar& Model() { return charts->Model(); }
    // Path() ends with a separator, so the parts are simply joined; relative must not begin with
    // one.
    std::string Data(const std::string& relative) const { return folder.Path() + "data/" + relative; }

    // Declared before charts, so it is destroyed after it: members are destroyed in reverse order,
    // and the model must not outlive its folder.
    TestFolder folder;
    std::unique_ptr<CChartModel> charts;
};

TEST(ChartNumber, TheGeneralFormatWithFifteenDigits)
{
    // Fifteen significant digits hide binary rounding: 10.1 * 3 is slightly below 30.3 as a double
    // and still prints as 30.3. A number with more whole digits than that switches to the exponent
    // form. Negative zero, NaN and infinity all become a plain 0, so a chart attribute holds a
    // number in each of these cases.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {10.5, "10.5"},
        {12, "12"},
        {0, "0"},
        {-0.0, "0"},
        {-3.25, "-3.25"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345678.0, "1.23456789012346e+17"},
        {10.1 * 3, "30.3"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChartNumber(c.value), c.text) << c.value;
    // Codes are padded to six digits but never cut: 1 becomes 000001, while 1000001 keeps its
    // seven digits and so stays distinct from it.
    EXPECT_EQ(ChartStockCode(1), "000001");
    EXPECT_EQ(ChartStockCode(600000), "600000");
    EXPECT_EQ(ChartStockCode(1000001), "1000001");
}

TEST_F(ChartBuildersTest, AMinuteChartFileHoldsTheHeadsInOrderAndOneRowPerMinute)
{
    // Prices are whole thousandths, in the order previous close, open, high, low, last: 10020 is
    // 10.02 in the rows below.
    charts->AddGoods(600000, "浦发银行", 10000, 10020, 10350, 9870, 10180);
    KSVar.ReplaceDayRecommended({[] {
        CLSRecommendedData r;
        r.kind = 0;
        r.code = "600000";
        // A float can't hold 9.88 exactly; the head prints it with three decimals, which rounds
        // the error away and gives 9.880.
        r.price = 9.88f;
        r.quantity = 500;
        return r;
    }()});
    // Advice reaches the head only while this flag is '1'; the end of the test builds the same
    // chart with '0' and expects both attributes empty.
    KSVar.m_cAdvice = '1';
    // The same minute twice: the file keeps one row, the text both.
    charts->SetMinuteRequest(600000, {ChartMinute(931, 10010, 1200, 10005), ChartMinute(932, 0, 300, 10008),
                                         ChartMinute(933, 10100, 4096, 10030)});
    const AnsiString text = BuildMinuteChartXml(Model(), KSVar);
    // Minute charts lie in a folder named after the trading date, with the stock code in the file
    // name.
    const std::string path = Data("minute/20240105/minute600000.xml");
    const TParsedChart file = Parse(path);
    ASSERT_TRUE(file.loaded);
    EXPECT_EQ(file.chartHead,
        "<chart frequence='Minute' caption='600000 浦发银行' preClose='10.00' latestDate='20240105' market='CN' "
        "priceChartType='Line' stockCode='600000' horPLineExpandScale='0' operateInfo='0,9.880' "
        "operateTipInfo='建议:9.880 以下买入 500股'>\n");
    EXPECT_EQ(file.dataSetHead, "<dataset LDATE='20240105' INUM='3' LName='开,高,低,价,量,均'>\n");
    // The row date is the trading date followed by the minute: 20240105 and 931 give 202401050931.
    // Open, high and low are the day's figures from the quote and repeat in each row; only price,
    // volume and average belong to the minute. Minute 932 has price 0 and therefore shows the
    // previous close, 10.
    EXPECT_EQ(file.rows, (std::vector<std::string>{"202401050931,10.02,10.35,9.87,10.01,1200,10.005",
                             "202401050932,10.02,10.35,9.87,10,300,10.008",
                             "202401050933,10.02,10.35,9.87,10.1,4096,10.03"}))
        << "a minute without a price carries the reference price";
    // The returned text has the same heads as the file, but its rows follow one another without
    // line breaks, so the two can't be compared as whole strings.
    EXPECT_EQ(text.str(),
        file.chartHead + file.dataSetHead +
            "<set date='202401050931' value='10.02,10.35,9.87,10.01,1200,10.005' />"
            "<set date='202401050932' value='10.02,10.35,9.87,10,300,10.008' />"
            "<set date='202401050933' value='10.02,10.35,9.87,10.1,4096,10.03' /></dataset></chart>");
    const std::string bytes = ReadBytes(path);
    // Stops the test before substr and the searches work on a missing or truncated file.
    ASSERT_GE(bytes.size(), 4u);
    // FF FE is the UTF-16 little-endian byte order mark. The lengths are given explicitly here and
    // below because the patterns further down contain zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    EXPECT_NE(bytes.find(std::string("\r\0\n\0", 4)), std::string::npos);
    // The first LF must sit two bytes after the first CR, one UTF-16 unit. A bare LF ahead of that
    // pair would be found earlier and break the equality.
    EXPECT_EQ(bytes.find(std::string("\n\0", 2)), bytes.find(std::string("\r\0\n\0", 4)) + 2)
        << "every line break is CR LF";

    // Without the current flag the advice stays out.
    KSVar.m_cAdvice = '0';
    // The second build overwrites the same file; its text is not needed because the check reads
    // the head from disk.
    BuildMinuteChartXml(Model(), KSVar);
    EXPECT_NE(Parse(path).chartHead.find("operateInfo='' operateTipInfo=''>"), std::string::npos);
}

TEST_F(ChartBuildersTest, AMinuteChartWithoutMinutesHasOnePlaceholderAndTheOpenAsReference)
{
    // The reference price falls back in a fixed order: previous close, then last price, then open.
    // With 0 and 10180 the head shows 10.18; with both zero it shows the open, 10.02.
    const struct {
        const char* name;
        uint32_t preClose, last;
        const char* preCloseText;
    } cases[] = {
        {"previous close", 10000, 10180, "10.00"},
        {"last price", 0, 10180, "10.18"},
        {"open", 0, 0, "10.02"},
    };
    for (const auto& c : cases) {
        charts->AddGoods(600000, "浦发银行", c.preClose, 10020, 10350, 9870, c.last);
        charts->SetMinuteRequest(600000, {});
        EXPECT_FALSE(BuildMinuteChartXml(Model(), KSVar).IsEmpty()) << c.name;
        const TParsedChart file = Parse(Data("minute/20240105/minute600000.xml"));
        EXPECT_NE(file.chartHead.find(std::string("preClose='") + c.preCloseText + "'"), std::string::npos)
            << c.name << ": " << file.chartHead;
        // INUM counts the minutes received, so it stays 0 although the file holds one placeholder
        // row.
        EXPECT_NE(file.dataSetHead.find("INUM='0'"), std::string::npos) << c.name;
        // The placeholder's price is the open in all three cases, even where the head's reference
        // price is 10.00 or 10.18. It stands at the first minute, 0931, with zero volume and
        // average.
        EXPECT_EQ(file.rows, (std::vector<std::string>{"202401050931,10.02,10.35,9.87,10.02,0,0"})) << c.name;
    }
}

TEST_F(ChartBuildersTest, KLineChartsNameTheirPeriodFolderAndDates)
{
    charts->AddGoods(1, "上证指数", 3000000, 3001000, 3050000, 2990000, 3010000);
    charts->AddGoods(1000001, "平安银行", 12000, 12000, 12000, 12000, 12000);
    charts->AddGoods(600000, "浦发银行", 10000, 10020, 10350, 9870, 10180);
    // Day and week keys are yyyymmdd and get 0000 appended as the time; minute keys are yymmddhhmm
    // and get the century in front, so 2401051000 becomes 202401051000. Minute periods also get a
    // folder for the trading date, while day and week files lie directly in theirs. Volume is
    // multiplied by 100 for the stocks but not for the index: 1500 stays 1500 in the first case
    // and becomes 150000 in the others.
    const struct {
        uint32_t id;
        int16_t type, period;
        uint32_t key;
        const char* file;
        const char* frequence;
        const char* date;
        const char* value;
    } cases[] = {
        {1, 4, 1, 20240104, "day/day000001.xml", "Day", "202401040000", "3001,3050,2990,3010,1500,7000000"},
        {1000001, 4, 2, 20240104, "week/week1000001.xml", "Week", "202401040000",
            "12,12,12,12,150000,7000000"},
        {600000, 3, 15, 2401051000, "min15/20240105/min15600000.xml", "Min15", "202401051000",
            "10,10.2,9.9,10.1,150000,7000000"},
        {600000, 3, 7, 2401051000, "min1/20240105/min1600000.xml", "Min1", "202401051000",
            "10,10.2,9.9,10.1,150000,7000000"},
    };
    for (const auto& c : cases) {
        // Ids 1 and 1000001 both show the code 000001, one being an index and the other a stock,
        // so the table needs both to prove that their charts don't mix.
        const bool index = c.id == 1;
        const bool flat = c.id == 1000001;
        const CDay bar = index ? ChartBar(c.key, 3001000, 3050000, 2990000, 3010000, 1500, 7000000)
            : flat             ? ChartBar(c.key, 12000, 12000, 12000, 12000, 1500, 7000000)
                               : ChartBar(c.key, 10000, 10200, 9900, 10100, 1500, 7000000);
        charts->SetKLineRequest(c.id, c.type, c.period, {bar}, true, 0);
        CStockDayList held;
        const AnsiString text = BuildDayChartXml(Model(), KSVar, c.id, c.type, c.period, held, nullptr);
        ASSERT_FALSE(text.IsEmpty()) << c.file;
        const TParsedChart file = Parse(Data(c.file));
        ASSERT_TRUE(file.loaded) << c.file;
        // The file name and stockCode use this full code, seven digits for 1000001, while the
        // caption uses the six digits in shown. Without the longer form the stock and the index
        // would share one name.
        const std::string code = ChartStockCode(c.id).str();
        const std::string name = index ? "上证指数" : flat ? "平安银行" : "浦发银行";
        const std::string shown = index ? "000001" : flat ? "000001" : "600000";
        // K-line heads carry a zero preClose and latestDate even though the quotes above have a
        // previous close, and they have no operate attributes, unlike the minute head.
        EXPECT_EQ(file.chartHead,
            std::string("<chart frequence='") + c.frequence + "' caption='" + shown + " " + name +
                "' preClose='0.00' latestDate='0' market='CN' priceChartType='CandleStick' stockCode='" + code +
                "' horPLineExpandScale='0'>\n")
            << c.file;
        EXPECT_EQ(file.dataSetHead, "<dataset LDATE='0' INUM='1' LName='开,高,低,价,量,额'>\n") << c.file;
        EXPECT_EQ(file.rows, (std::vector<std::string>{std::string(c.date) + "," + c.value})) << c.file;
        // No code was added to KSVar, so the builder has no held stock whose closes it should
        // keep.
        EXPECT_TRUE(held.Points().empty()) << "nothing is held";
    }
}

TEST_F(ChartBuildersTest, TwoBarsOfOneDateLeaveOneRowInTheFileAndTwoInTheText)
{
    charts->AddGoods(600000, "浦发银行", 10000, 10020, 10350, 9870, 10180);
    CNewDayData* klines = charts->SetKLineRequest(
        600000, 4, 1, {ChartBar(20240103, 10000, 10000, 10000, 10000, 1, 1)}, true, 0);
    {
        // The bars are changed under the object's own lock, and the block ends the hold before the
        // builder is called on the same object.
        TCriticalSectionHolder hold(klines->m_Guard);
        CFDay again = klines->m_Adjusted[0];
        // A different close makes the two rows differ in content, so the single row in the file
        // comes from the shared date and not from equal values.
        again.close = 10.5;
        klines->m_Adjusted.Add(again);
        // The expected count has to grow with the added bar, so that the object stays consistent
        // with the two bars it now holds.
        klines->m_nExpected = 2;
    }
    CStockDayList held;
    const std::string text = BuildDayChartXml(Model(), KSVar, 600000, 4, 1, held, nullptr).str();
    EXPECT_EQ(Parse(Data("day/day600000.xml")).rows.size(), 1u);
    size_t rows = 0;
    // The opening bracket in the pattern keeps the dataset element out of the count. Each search
    // starts one character further on, so the loop moves forward and ends at npos.
    for (size_t at = text.find("<set "); at != std::string::npos; at = text.find("<set ", at + 1))
        ++rows;
    EXPECT_EQ(rows, 2u);
}

// Empty text is how both builders report a refusal, and callers must read it that way. The steps
// build on one another: each removes a different precondition while the others still hold, so it
// is clear which one caused the refusal.
TEST_F(ChartBuildersTest, NothingToBuildOrNowhereToSaveGivesNoTextAndNoFile)
{
    charts->AddGoods(600000, "浦发银行", 10000, 10020, 10350, 9870, 10180);
    CStockDayList held;
    // No request in use, no pending request, an unsupported type.
    EXPECT_TRUE(BuildMinuteChartXml(Model(), KSVar).IsEmpty());
    EXPECT_TRUE(BuildDayChartXml(Model(), KSVar, 600000, 4, 1, held, nullptr).IsEmpty());
    charts->SetKLineRequest(600000, 4, 1, {ChartBar(20240103, 10000, 10100, 9900, 10050, 10, 100)}, true, 0);
    // A request for type 4 exists at this point, so the refusal comes from asking for type 2 and
    // not from having no data at all.
    EXPECT_TRUE(BuildDayChartXml(Model(), KSVar, 600000, 2, 1, held, nullptr).IsEmpty());
    // A minute request in use is no K-line request, and the reverse.
    charts->SetKLineRequest(600000, 4, 1, {ChartBar(20240103, 10000, 10100, 9900, 10050, 10, 100)}, false, 0);
    EXPECT_TRUE(BuildMinuteChartXml(Model(), KSVar).IsEmpty());

    // A goods the model lost: nothing is written.
    Model().AddMulitDayData(777777, 4, 1);
    // The request borrows the bars of 600000, so it has data and only the lookup of the goods
    // 777777 can fail.
    Model().FindMulitDayData(777777, 4, 1)->m_pData = Model().FindMulitDayData(600000, 4, 1)->m_pData;
    EXPECT_TRUE(BuildDayChartXml(Model(), KSVar, 777777, 4, 1, held, nullptr).IsEmpty());
    // The borrowed pointer is taken back at once, so that a single request refers to those bars
    // when the model is later cleared.
    Model().FindMulitDayData(777777, 4, 1)->m_pData = nullptr;
    EXPECT_FALSE(FileExists(Data("day/day777777.xml")));

    // A file that cannot be replaced: no page may be pointed at the old one.
    std::filesystem::create_directories(Data("day/day600000.xml/x"));
    // A folder with something in it now has the chart's name, and a file can't replace it.
    // Creating that folder also depends on the earlier refusals having written nothing: a regular
    // file of that name would make create_directories throw.
    EXPECT_TRUE(BuildDayChartXml(Model(), KSVar, 600000, 4, 1, held, nullptr).IsEmpty());

    // No trading date yet: no folder to write into.
    Model().TradeDate = 0;
    // Minutes are present, so the missing date is the only reason left for the refusal.
    charts->SetMinuteRequest(600000, {ChartMinute(931, 10010, 1200, 10005)});
    EXPECT_TRUE(BuildMinuteChartXml(Model(), KSVar).IsEmpty());
}

TEST_F(ChartBuildersTest, ACacheFolderRemovedAfterItsFirstChartIsMadeAgainByTheNext)
{
    charts->AddGoods(600000, "浦发银行", 10000, 10020, 10350, 9870, 10180);
    charts->SetKLineRequest(600000, 4, 1, {ChartBar(20240103, 10000, 10100, 9900, 10050, 10, 100)}, true, 0);
    charts->SetMinuteRequest(600000, {ChartMinute(931, 10010, 1200, 10005)});
    CStockDayList held;
    // Both builds must succeed first, so that the folders have been made once and anything the
    // program remembers about them is in place.
    ASSERT_FALSE(BuildDayChartXml(Model(), KSVar, 600000, 4, 1, held, nullptr).IsEmpty());
    ASSERT_FALSE(BuildMinuteChartXml(Model(), KSVar).IsEmpty());
    // The user clears the cache while the program runs.
    std::filesystem::remove_all(Data(""));
    // The requests are not set again: a build leaves its request usable, and the same data can be
    // written a second time.
    EXPECT_FALSE(BuildDayChartXml(Model(), KSVar, 600000, 4, 1, held, nullptr).IsEmpty());
    EXPECT_TRUE(Parse(Data("day/day600000.xml")).loaded);
    EXPECT_FALSE(BuildMinuteChartXml(Model(), KSVar).IsEmpty());
    EXPECT_TRUE(Parse(Data("minute/20240105/minute600000.xml")).loaded);
}

TEST_F(ChartBuildersTest, AHeldStocksDayChartStoresOneClosePerDateTheLaterWinning)
{
    zxginfo store(folder.Path() + "data/test.db");
    CStockDayList held;
    // The store asks for the points through this callback, which refers to held. It is cleared at
    // the end of the test because held is declared after store and is destroyed before it.
    store.SetStockDayListProvider([&held] { return held.Points(); });
    charts->AddGoods(600000, "浦发银行", 10000, 10020, 10350, 9870, 10180);
    charts->AddGoods(600036, "招商银行", 30000, 30000, 30000, 30000, 30000);
    // Only this code counts as held; 600036 gets a chart as well but is never added.
    KSVar.AddCode(600000);
    charts->SetKLineRequest(600000, 4, 1,
        {ChartBar(20240102, 10000, 10100, 9900, 10050, 10, 100), ChartBar(20240103, 10050, 10200, 10000, 10150, 10, 100)},
        true, 0);
    ASSERT_FALSE(BuildDayChartXml(Model(), KSVar, 600000, 4, 1, held, &store).IsEmpty());
    // The second chart holds only 20240103. Its close of 10.3 replaces 10.15, while the close of
    // 20240102 from the first chart stays, which makes two points in all.
    charts->SetKLineRequest(600000, 4, 1, {ChartBar(20240103, 10050, 10200, 10000, 10300, 10, 100)}, true, 0);
    ASSERT_FALSE(BuildDayChartXml(Model(), KSVar, 600000, 4, 1, held, &store).IsEmpty());
    // A stock not held stores nothing.
    charts->SetKLineRequest(600036, 4, 1, {ChartBar(20240103, 30000, 30000, 30000, 30000, 1, 1)}, true, 0);
    ASSERT_FALSE(BuildDayChartXml(Model(), KSVar, 600036, 4, 1, held, &store).IsEmpty());

    const std::vector<CLSSYChartData::ChartData> points = held.Points();
    // Must stop the test on a wrong count, since the next lines index the vector.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].date, 20240102u);
    EXPECT_DOUBLE_EQ(points[0].value, 10.05);
    EXPECT_EQ(points[1].date, 20240103u);
    EXPECT_DOUBLE_EQ(points[1].value, 10.3);
    // With 0 and 1 as the middle arguments the result is the stored close itself, so this reads
    // back what the build put into the database. A stock without stored closes gives 0.
    EXPECT_DOUBLE_EQ(static_cast<double>(store.GetProfitAt("600000", 0, 1, "20240103")), 10.3);
    EXPECT_DOUBLE_EQ(static_cast<double>(store.GetProfitAt("600000", 0, 1, "20240102")), 10.05);
    EXPECT_DOUBLE_EQ(static_cast<double>(store.GetProfitAt("600036", 0, 1, "20240103")), 0);

    held.RemoveStockDayData(600000);
    EXPECT_TRUE(held.Points().empty());
    store.SetStockDayListProvider({});
}

// A cash dividend of 0.50 a share and 3 bonus shares for 10 on 2024-01-03:
// forward, the bars before it are scaled down to the level after it.
CFHSP Dividend()
{
    CFHSP e;
    e.goodsId = 600000;
    e.date = 20240103;
    // Amounts are per share in units of one ten-millionth: 0.50 gives 5000000, and 3 bonus shares
    // for 10 are 0.3 a share, which gives 3000000.
    e.cash = 5000000;
    e.bonusShares = 3000000;
    return e;
}

// The file holds adjusted prices but serves as the cache of raw bars, so reading it must undo the
// adjustment exactly. The test runs raw bars, adjusted bars, file, raw bars and adjusted bars
// again, once for each direction of adjustment.
TEST_F(ChartBuildersTest, AKLineFileReadBackAsTheCacheGivesTheBarsItWasBuiltFrom)
{
    charts->AddGoods(600000, "浦发银行", 0, 0, 0, 0, 0);
    Model().GetFHSPAll().Add(Dividend());
    const std::vector<CDay> raw = {ChartBar(20231229, 13000, 13400, 12800, 13300, 52000, 690000000),
        ChartBar(20240102, 13300, 13500, 13100, 13150, 41000, 540000000),
        ChartBar(20240103, 9800, 10100, 9700, 10050, 88000, 880000000),
        ChartBar(20240104, 10050, 10300, 9900, 10200, 61000, 620000000)};
    // Mode 2 adjusts forward and mode 1 backward; the same raw bars must survive both.
    for (const uint8_t mode : {uint8_t{2}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(mode));
        charts->SetKLineRequest(600000, 4, 1, raw, true, mode);
        // The adjusted bars are copied before the build, because the request is cleared later. A
        // missing data object gives an empty list, and the size check then ends the test instead
        // of a null pointer.
        const std::vector<CFDay> shown = Model().FindMulitDayData(600000, 4, 1)->m_pData != nullptr
            ? dynamic_cast<CNewDayData*>(Model().FindMulitDayData(600000, 4, 1)->m_pData)->CopyAdjusted()
            : std::vector<CFDay>{};
        ASSERT_EQ(shown.size(), 4u);
        // Forward the bars before the event move, backward those from it on.
        const size_t moved = mode == 2 ? 0 : 3;
        // Without this check an adjustment that did nothing would let the whole round trip pass.
        // By the usual ex-rights rule the first close of 13.3 becomes (13.3 - 0.5) / 1.3, about
        // 9.85, far more than 0.1 away.
        EXPECT_GT(std::fabs(shown[moved].close - raw[moved].close / 1000.0), 0.1) << "the chart is adjusted";
        CStockDayList held;
        ASSERT_FALSE(BuildDayChartXml(Model(), KSVar, 600000, 4, 1, held, nullptr).IsEmpty());
        // Drops the request and its object, so the bars asked for next can't come from the ones
        // still in memory.
        Model().ClearMulitDayData();

        // Asked for again: a new object reads the file as its cache.
        CData* again;
        {
            CGoods* g = Model().FindGoods(600000);
            // The goods' lock is held while it looks up or makes its data object. The reference
            // obtained here is given back with Release at the end of the round.
            TCriticalSectionHolder hold(g->m_Lock);
            again = g->GetDataObject(4, 1, mode, 1);
        }
        auto* klines = dynamic_cast<CNewDayData*>(again);
        ASSERT_NE(klines, nullptr);
        const std::vector<CDay> cached = klines->CopyBars();
        ASSERT_EQ(cached.size(), raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            EXPECT_EQ(cached[i].key, raw[i].key);
            EXPECT_EQ(cached[i].open, raw[i].open) << raw[i].key;
            EXPECT_EQ(cached[i].high, raw[i].high) << raw[i].key;
            EXPECT_EQ(cached[i].low, raw[i].low) << raw[i].key;
            EXPECT_EQ(cached[i].close, raw[i].close) << raw[i].key;
            // Volume and amount are stored packed, so they are unpacked before comparing. The file
            // carries the volume of a stock times 100, which the reader has to divide out again to
            // get 52000 back.
            EXPECT_EQ(PackedToInt64(cached[i].volume), PackedToInt64(raw[i].volume)) << raw[i].key;
            EXPECT_EQ(PackedToInt64(cached[i].amount), PackedToInt64(raw[i].amount)) << raw[i].key;
        }
        // Adjusting bars that were never restored would shift them twice: the first close would go
        // from about 9.85 to about 7.19 in forward mode, far outside the tolerance.
        const std::vector<CFDay> redrawn = klines->CopyAdjusted();
        ASSERT_EQ(redrawn.size(), shown.size());
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_NEAR(redrawn[i].close, shown[i].close, 1e-9) << "adjusted once, not twice: " << shown[i].key;
        again->Release();
    }
}

TEST_F(ChartBuildersTest, ADaySeriesWithDaysOfNoTradesAndGapsIsAnnouncedAtTheNextStartAsItWasReceived)
{
    // What the next request tells the server (count, first and last key,
    // check) must be what the last run received, or the server answers with
    // a reset and the whole series at every start.
    charts->AddGoods(600519, "贵州茅台", 0, 0, 0, 0, 0);
    // Both forms of an idle day must survive the file. The second has only zeros in its bar, so a
    // reader that drops empty rows would change the count.
    const struct {
        const char* name;
        bool priced;  // a day without trades carries the last close, or no price at all
    } cases[] = {{"days without trades at the last close", true}, {"days without trades and without a price", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CDay> raw;
        uint32_t day = 20231101;
        uint32_t close = 180000;
        for (int i = 0; i < 40; ++i) {
            const bool idle = i % 6 == 3;  // seven days of no trades
            if (idle) {
                // close still holds the price of the last day with trades, since idle days don't
                // change it.
                const uint32_t p = c.priced ? close : 0;
                raw.push_back(ChartBar(day, p, p, p, p, 0, 0));
            } else {
                // Prices in steps the link can send (tenths of the stored unit).
                close = close + static_cast<uint32_t>(i * 37 % 90) * 10 - 400;
                raw.push_back(ChartBar(day, close - 300, close + 500, close - 700, close, 30000 + i, 5400000000 + i));
            }
            // Gaps: weekends and a holiday week.
            day += (i % 5 == 4) ? 3 : (i == 12 ? 8 : 1);
            // Months are treated as 30 days long, which is enough for rising keys: 20231131
            // becomes 20231201. The next step turns month 13 into January of the following year,
            // so 20231301 becomes 20240101.
            if (day % 100 > 30)
                day = (day / 100 + 1) * 100 + day % 100 - 30;
            if (day % 10000 / 100 == 13)
                day = (day / 10000 + 1) * 10000 + 100 + day % 100;
        }
        // The steps end at 20240101. The check keeps the series before the model's trading date if
        // someone changes the gaps or the number of bars.
        ASSERT_LT(raw.back().key, 20240105u);
        CNewDayData* received = charts->SetKLineRequest(600519, 4, 1, raw, true, 0);
        // Taken from the object that received the bars, before anything is written, as the measure
        // for what the file must give back.
        const CKLineCacheInfo announced = received->GetCacheInfo();
        ASSERT_EQ(announced.count, 40u);
        CStockDayList held;
        ASSERT_FALSE(BuildDayChartXml(Model(), KSVar, 600519, 4, 1, held, nullptr).IsEmpty());
        // The next start: a new model, which knows only the file.
        charts.reset();
        // The old model was destroyed beforehand; a plain assignment would construct the new one
        // while the old one still lived on the same folder.
        charts = std::make_unique<CChartModel>(folder.Path());
        charts->AddGoods(600519, "贵州茅台", 0, 0, 0, 0, 0);

        CData* again;
        {
            CGoods* g = Model().FindGoods(600519);
            TCriticalSectionHolder hold(g->m_Lock);
            again = g->GetDataObject(4, 1, 0, 1);
        }
        auto* klines = dynamic_cast<CNewDayData*>(again);
        ASSERT_NE(klines, nullptr);
        // No bars were set on this object, so count, keys and check can only come from the file.
        const CKLineCacheInfo next = klines->GetCacheInfo();
        EXPECT_EQ(next.count, announced.count);
        EXPECT_EQ(next.firstKey, announced.firstKey);
        EXPECT_EQ(next.lastKey, announced.lastKey);
        EXPECT_EQ(next.check, announced.check);
        again->Release();
        // Removes the file so that the second case doesn't start with the cache of the first.
        std::filesystem::remove(ChartFilePath(Model(), 4, 1, "600519", false).str());
    }
}

// ---- the return curve ----

CLSSYChartData Curve(std::vector<std::pair<uint32_t, double>> points)
{
    CLSSYChartData c;
    // Points keep the order given, even when the dates don't rise, which the worked scenario
    // relies on.
    for (const auto& [date, value] : points)
        c.points.push_back({0, date, value});
    return c;
}

TEST(StockDayList, KeepsTheFirstPutOrderReplacesARepeatedDateInPlaceAndForgetsARemovedStock)
{
    InitEventLoop();
    using P = CLSSYChartData::ChartData;
    struct TStep {
        const char* what;
        uint32_t removed;  // 0: a put of point
        P point;
        std::vector<P> after;
    };
    // The steps run on one list, each starting from what the previous one left, and after holds
    // the complete expected content. Inserting or moving a step therefore changes what all later
    // ones must expect.
    const std::vector<TStep> steps = {
        {"two stocks, interleaved", 0, {600000, 20240102, 10.0}, {{600000, 20240102, 10.0}}},
        {"", 0, {1, 20240102, 3000}, {{600000, 20240102, 10.0}, {1, 20240102, 3000}}},
        {"", 0, {600000, 20240103, 10.5}, {{600000, 20240102, 10.0}, {1, 20240102, 3000}, {600000, 20240103, 10.5}}},
        {"a repeated (goods, date) keeps its place", 0, {600000, 20240102, 9.5},
            {{600000, 20240102, 9.5}, {1, 20240102, 3000}, {600000, 20240103, 10.5}}},
        {"the same date of another stock is its own point", 0, {1, 20240103, 3030},
            {{600000, 20240102, 9.5}, {1, 20240102, 3000}, {600000, 20240103, 10.5}, {1, 20240103, 3030}}},
        {"a removed stock leaves the others in order", 600000, {}, {{1, 20240102, 3000}, {1, 20240103, 3030}}},
        {"a stock whose points moved up is still replaced in place", 0, {1, 20240103, 3040},
            {{1, 20240102, 3000}, {1, 20240103, 3040}}},
        {"a removed stock put again comes last", 0, {600000, 20240102, 11.0},
            {{1, 20240102, 3000}, {1, 20240103, 3040}, {600000, 20240102, 11.0}}},
        {"removing a stock not held changes nothing", 7, {}, {{1, 20240102, 3000}, {1, 20240103, 3040}, {600000, 20240102, 11.0}}},
        {"", 0, {1, 20240102, 2990}, {{1, 20240102, 2990}, {1, 20240103, 3040}, {600000, 20240102, 11.0}}},
    };
    CStockDayList list;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TStep& step = steps[i];
        // Zero marks a put, so this table can't express the removal of goods 0.
        if (step.removed != 0)
            list.RemoveStockDayData(step.removed);
        else
            list.PutStockDayClose(step.point.first, step.point.date, step.point.value);
        const std::vector<P> points = list.Points();
        ASSERT_EQ(points.size(), step.after.size()) << "step " << i << " " << step.what;
        ASSERT_EQ(list.Size(), step.after.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            EXPECT_EQ(points[k].first, step.after[k].first) << "step " << i << " point " << k << " " << step.what;
            EXPECT_EQ(points[k].date, step.after[k].date) << "step " << i << " point " << k;
            // Values are stored and not computed, so exact comparison is right here.
            EXPECT_EQ(points[k].value, step.after[k].value) << "step " << i << " point " << k;
        }
    }
}

// The held stocks' replies as the day goes: each stock's chart taken out and
// put back among the others', dates in order, a bar again, a late date put
// before an earlier one, stocks that come and go, long enough that the list
// closes up its holes several times. After every step it must hold what a
// plain list of first-put order holds.
TEST(StockDayList, RepliesOfManyStocksKeepThePointsAPlainListKeeps)
{
    InitEventLoop();
    using P = CLSSYChartData::ChartData;
    std::vector<P> plain;
    // The reference model searches from the front, replaces a match in place and otherwise
    // appends. It is slow but plainly correct, which makes it fit to judge the real list.
    const auto put = [&plain](uint32_t id, uint32_t date, double close) {
        for (P& p : plain)
            if (p.first == id && p.date == date) {
                p.value = close;
                return;
            }
        plain.push_back({id, date, close});
    };
    const auto remove = [&plain](uint32_t id) {
        std::erase_if(plain, [id](const P& p) { return p.first == id; });
    };
    // A failed ASSERT leaves only this lambda, not the test, so where names the round and stock to
    // tell the first failure from those that follow.
    const auto same = [](const std::vector<P>& got, const std::vector<P>& want, const std::string& where) {
        ASSERT_EQ(got.size(), want.size()) << where;
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_EQ(got[k].first, want[k].first) << where << " point " << k;
            ASSERT_EQ(got[k].date, want[k].date) << where << " point " << k;
            ASSERT_EQ(got[k].value, want[k].value) << where << " point " << k;
        }
    };

    CStockDayList list;
    const std::vector<uint32_t> stocks = {600000, 600016, 1, 2, 300750};
    for (int round = 0; round < 12; ++round) {
        for (std::size_t s = 0; s < stocks.size(); ++s) {
            const uint32_t id = stocks[s];
            // Every third round the last stock is sold: its chart comes no more.
            if (id == 300750 && round % 3 == 2) {
                // Happens in rounds 2, 5, 8 and 11. Every change goes to both lists, or the
                // comparison would lose its meaning.
                list.RemoveStockDayData(id);
                remove(id);
                continue;
            }
            list.RemoveStockDayData(id);
            remove(id);
            // Three to six bars, varying with stock and round: stock index 1 in round 2 gets 3 + 3
            // % 4 = 6. The changing lengths leave holes of different sizes in the list.
            const int bars = 3 + static_cast<int>((s + static_cast<std::size_t>(round)) % 4);
            for (int d = 0; d < bars; ++d) {
                // Quarters are exact in binary, so values such as 20 + 2 + 0.25 = 22.25 can be
                // compared without a tolerance.
                const double close = 10.0 * static_cast<double>(s + 1) + round + d * 0.25;
                list.PutStockDayClose(id, 20240102 + static_cast<uint32_t>(d), close);
                put(id, 20240102 + static_cast<uint32_t>(d), close);
            }
            // The day's bar again, and a date before the first one, late.
            list.PutStockDayClose(id, 20240102, 1.5 + round);
            put(id, 20240102, 1.5 + round);
            // The earlier date is put last and must stay there: the list keeps the order of the
            // first put, not the order of dates.
            if ((round + static_cast<int>(s)) % 2 == 0) {
                list.PutStockDayClose(id, 20231229, 2.5 + round);
                put(id, 20231229, 2.5 + round);
            }
            const std::string where = "round " + std::to_string(round) + " stock " + std::to_string(id);
            ASSERT_EQ(list.Size(), plain.size()) << where;
            same(list.Points(), plain, where);
            // The points of all stocks are checked after each change, not only those of the
            // changed one, so an index left wrong by another stock's removal shows at once.
            for (const uint32_t other : stocks) {
                std::vector<P> own;
                for (const P& p : plain)
                    if (p.first == other)
                        own.push_back(p);
                same(list.PointsOf(other), own, where + " points of " + std::to_string(other));
            }
        }
    }
    // A stock never held has no points, and its removal changes nothing.
    EXPECT_TRUE(list.PointsOf(7).empty());
    list.RemoveStockDayData(7);
    same(list.Points(), plain, "after removing a stock not held");
}

TEST(IndexDayList, FindsTheFirstPointOfADateAndThePreviousDate)
{
    CIndexDayList list;
    // Refill returns how many points it took, and each call replaces the former content.
    EXPECT_EQ(list.Refill({{0, 20240102, 3000}, {0, 20240103, 3030}}), 2u);
    EXPECT_EQ(list.GetPreviousIndexDate(), 0u) << "fewer than three points";
    list.Refill({{0, 20240102, 3000}, {0, 20240103, 3030}, {0, 20240103, 1}, {0, 20240104, 2970}});
    // The previous date is the one before the last, although 20240103 appears twice. Looking that
    // date up gives its first point, 3030, and not the later 1.
    EXPECT_EQ(list.GetPreviousIndexDate(), 20240103u);
    EXPECT_DOUBLE_EQ(list.FindIndexDayData(20240103).value, 3030);
    // A date that isn't in the list gives a zero point, so callers must test the date, not only
    // the value.
    const CLSSYChartData::ChartData none = list.FindIndexDayData(20240105);
    EXPECT_EQ(none.date, 0u);
    EXPECT_EQ(none.value, 0);
}

TEST_F(ChartBuildersTest, TheReturnCurveOfAWorkedScenario)
{
    // The index, the trading date 2024-01-05 live at 2985.00.
    charts->AddGoods(1, "上证指数", 2970000, 2975000, 2990000, 2960000, 2985000);
    CIndexDayList index;
    // The index list says 2980 for the trading date while the live quote says 2985. The expected
    // -0.500 is 2985 / 3000 - 1, which proves that the live price wins; 2980 would give -0.667.
    index.Refill({{0, 20240102, 3000}, {0, 20240103, 3030}, {0, 20240104, 2970}, {0, 20240105, 2980}});
    // Curve A from 1.00; curve B starts at 0 and repeats two of A's dates.
    KSVar.ReplaceReturnCurve({Curve({{20240102, 1.0}, {20240103, 1.05}, {20240108, 1.2}, {20240105, 1.1}}),
        Curve({}), Curve({{20240103, 0}, {20240104, 0.5}})});
    CLSTzzhData portfolio;
    // Replaces curve A's own value on the trading date: 1.1 / 1.0 would be 10.000, but the row
    // shows 7.250.
    portfolio.totalReturn = 0.0725;
    KSVar.ReplacePortfolios({portfolio});
    // The book starts on 2024-01-03 with 100000; 100 shares bought at 10.00.
    std::ofstream(Data("grzcglq.xml"), std::ios::binary)
        << "<chart m_dblInitMoney='100000' m_zzc='100000'><dataset IMINDATE='20240103'></dataset></chart>";
    // Own return is profit over capital: (10.5 - 10.0) * 100 = 50 on 100000 is 0.050 percent on
    // 0103, and 100 on 100000 is 0.100 on 0105. No close is stored for 0104, so that day carries
    // the 0.050 of the day before.
    zxginfo trades(Data("test.db"));
    trades.AddTrade("600000", 10.0, 100, "20240102", "", 0);
    trades.UpsertClosePrice(600000, 20240102, 10.0);
    trades.UpsertClosePrice(600000, 20240103, 10.5);
    trades.UpsertClosePrice(600000, 20240105, 11.0);

    CReturnCurveSources sources;
    sources.store = &KSVar;
    sources.model = &Model();
    sources.trades = &trades;
    sources.index = &index;
    sources.path = Data("breakline.xml");
    // Counts the calls that let the loop run during a long build. The expected sum is three
    // curves, the empty one included, plus four and two points; 0108 counts although it gives no
    // row.
    int pumped = 0;
    sources.pump = [&pumped] { ++pumped; };
    const std::string text = BuildBreakLineXml(sources).str();

    const TParsedChart file = Parse(sources.path);
    ASSERT_TRUE(file.loaded);
    EXPECT_EQ(file.chartHead,
        "<chart caption='资产曲线图' showNames='1' baseFontSize='12' bgColor='000000' borderColor='ffffff' "
        "scaleColor='4d4d4d' vValueBgColor='565656' reticleColor='aaaaaa' baseFontColor='ffffff' "
        "borderThinkness='2' captionBarWidth='8' showCaption='1' showScaleNum='0' scaleNumFontSize='11' "
        "minKLineWidth='2' kLineBorderThinkness='1' scaleLength='5' scaleMultiVar='16' captionMargin='4' "
        "captionBold='1' maxKLineWidth='40'>\n");
    EXPECT_EQ(file.dataSetHead, "<dataset LName='上证指数,岚枢收益,自选股收益' LColor='ffe400,ff3b3b,A64DFF'>\n");
    // 0102: before the book's start, own "0". 0103 and 0104: curve B's rows,
    // built last, replace A's; its zero base gives product returns of zero,
    // and its base date's index close of 3030 is the base of its changes.
    // 0105: the live index and the portfolio's total return. 0108: no index
    // point, no row.
    EXPECT_EQ(file.rows, (std::vector<std::string>{"20240102,0.000,0.000,0", "20240103,0.000,0.000,0.050",
                             "20240104,-1.980,0.000,0.050", "20240105,-0.500,7.250,0.100"}));
    EXPECT_EQ(text.substr(text.size() - 18), "</dataset></chart>");
    // This is curve A's row for 0103, 3030 / 3000 and 1.05 / 1.0, which curve B later replaces in
    // the file.
    EXPECT_NE(text.find("<set date='20240103' value='1.000,5.000,0.050' />"), std::string::npos)
        << "the text keeps every row as built";
    // Curve B starts at 0, so dividing by its base unguarded would make 0 / 0 and print as nan.
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(pumped, 3 + 6) << "between curves and between points";

    // The light gold skin colours the head. The book, read once a build,
    // is read again by the next: its capital halved doubles every own return.
    std::ofstream(Data("grzcglq.xml"), std::ios::binary | std::ios::trunc)
        << "<chart m_dblInitMoney='50000' m_zzc='50000'><dataset IMINDATE='20240103'></dataset></chart>";
    sources.lightGold = true;
    BuildBreakLineXml(sources);
    const TParsedChart gold = Parse(sources.path);
    // Only the last column changes: 50 on 50000 is 0.100 percent. The index and product columns
    // don't depend on the book.
    EXPECT_EQ(gold.rows, (std::vector<std::string>{"20240102,0.000,0.000,0", "20240103,0.000,0.000,0.100",
                             "20240104,-1.980,0.000,0.100", "20240105,-0.500,7.250,0.200"}));
    EXPECT_NE(gold.chartHead.find("bgColor='ffffff' borderColor='795310' scaleColor='291e02' "
                                  "vValueBgColor='ebb75d' reticleColor='7a2b00' baseFontColor='4e3e12'"),
        std::string::npos);
    EXPECT_NE(gold.dataSetHead.find("LColor='c29b00,790b00,A64DFF'"), std::string::npos);
}

TEST_F(ChartBuildersTest, AReturnCurveWithoutIndexPointsHasHeadsOnlyAndNoBaseWritesOneHundredths)
{
    CIndexDayList index;
    KSVar.ReplaceReturnCurve({Curve({{20240102, 1.0}, {20240103, 1.05}})});
    // Neither a trade store nor a pump is set, so the builder has to do without both; the own
    // return then stays at 0.000.
    CReturnCurveSources sources;
    sources.store = &KSVar;
    sources.model = &Model();
    sources.index = &index;
    sources.path = Data("breakline.xml");
    BuildBreakLineXml(sources);
    // A row needs an index point for its date, and the list is still empty, so neither point of
    // the curve gives one.
    EXPECT_TRUE(Parse(sources.path).rows.empty());

    // The curve's first date is not an index date: the index column is 1.00.
    index.Refill({{0, 20240103, 3030}});
    BuildBreakLineXml(sources);
    // The curve's first point still serves as the base of the product return, 1.05 / 1.0 giving
    // 5.000, but it gets no row of its own because 20240102 has no index point.
    EXPECT_EQ(Parse(sources.path).rows, (std::vector<std::string>{"20240103,1.00,5.000,0.000"}));
}

}  // namespace

namespace {

// The files the stock page's tests draw: made by the builders, read back.
TEST(ChartFixtureFiles, AMinuteAndADayFileForThePageTests)
{
    // This test stands outside the fixture class, so it sets up the loop and the program folder
    // itself and resets the folder at the end.
    InitEventLoop();
    TestFolder folder;
    SetProgramFolderForTests(folder.Path());
    {
        // The inner block destroys the model before the program folder is reset.
        CChartModel charts(folder.Path());
        const TChartFixtureFiles files = WriteChartFixtures(charts);
        // An empty path means that the chart was not written; stopping here avoids parsing
        // nothing.
        ASSERT_FALSE(files.minute.empty());
        ASSERT_FALSE(files.day.empty());
        EXPECT_EQ(files.minute, folder.Path() + "data/minute/20240105/minute600000.xml");
        EXPECT_EQ(files.day, folder.Path() + "data/day/day600000.xml");
        const TParsedChart minute = Parse(files.minute);
        const TParsedChart day = Parse(files.day);
        // A full trading day has 240 minutes, two in each hour pair of 120: 0931 to 1130 and 1301
        // to 1500.
        ASSERT_EQ(minute.rows.size(), 240u);
        // Thirteen characters are the twelve digits of date and time and the comma after them, so
        // the check doesn't depend on the prices.
        EXPECT_EQ(minute.rows.front().substr(0, 13), "202401050931,");
        EXPECT_EQ(minute.rows.back().substr(0, 13), "202401051500,");
        ASSERT_EQ(day.rows.size(), 60u);
        EXPECT_EQ(day.rows.front().substr(0, 13), "202310090000,");
        EXPECT_NE(day.chartHead.find("priceChartType='CandleStick'"), std::string::npos);
    }
    SetProgramFolderForTests("");
}

}  // namespace
