// Valuation of the model portfolio at live prices, the small questions about
// the portfolio, the day recommendations and the return curve, the date
// shift, and the reader of the personal asset book.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "links/Ksvar.h"
#include "links/KsvarValuation.h"
#include "links/tests/StoreModelKit.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

CLSTzzhData::ZH Position(const char* code, double quantity, double costPrice, double value3 = 0, double value4 = 0)
{
    CLSTzzhData::ZH z;
    z.code = code;
    z.quantity = quantity;
    z.costPrice = costPrice;
    z.value3 = value3;
    z.value4 = value4;
    return z;
}

CLSNewsTitlesData Title(const char* text)
{
    CLSNewsTitlesData t;
    t.title = text;
    return t;
}

CLSRecommendedData Recommendation(int16_t kind, const char* code, double quantity, float price)
{
    CLSRecommendedData r;
    r.kind = kind;
    r.code = code;
    r.quantity = quantity;
    r.price = price;
    return r;
}

// ---- date shift ----

TEST(AddDaysToDate, CivilCalendar)
{
    struct Case {
        uint32_t date;
        int days;
        uint32_t want;
    } cases[] = {
        {20120228, 2, 20120301},        // through a leap day
        {20120301, -1, 20120229},       // back onto it
        {20130228, 1, 20130301},        // no leap day
        {20000228, 1, 20000229},        // a century divisible by 400 leaps
        {19000228, 1, 19000301},        // other centuries do not
        {20111231, 1, 20120101},        // year end
        {20120101, -1, 20111231},       // and back
        {20120131, 30, 20120301},       // over a short month
        {20120430, 1, 20120501},        // 30-day month end
        {20120101, 366, 20130101},      // a whole leap year
        {19700101, -1, 19691231},       // before the epoch
        {20120315, 0, 20120315},        //
        {10000101, -1, 9991231},        // leaves 8 digits, as yyyymmdd of year 999
        {120301, 5, 120301},            // not 8 digits
        {0, 1, 0},                      //
        {100000000, 1, 100000000},      // 9 digits
        {20120230, 1, 20120230},        // no 30th of February
        {20110229, 1, 20110229},        // no leap day in 2011
        {20121301, 1, 20121301},        // month 13
        {20120001, 1, 20120001},        // month 0
        {20120100, 1, 20120100},        // day 0
        {20120132, 1, 20120132},        // day 32
        {99991231, 1, 99991231},        // beyond year 9999
        {10000101, INT_MIN, 10000101},  // before year 1
        {20120101, INT_MAX, 20120101},  //
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddDaysToDate(c.date, c.days), c.want) << c.date << " " << c.days;
}

// ---- valuation ----

class Valuation : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Model.Add(600000, "浦发银行", {11000, 10000, 10500});
        m_Model.Add(600036, "招商银行", {0, 20000, 0});  // no trade yet: the previous close counts
        m_Store.SetModel(&m_Model.Model());
    }
    StoreModel m_Model;
    CKSVar m_Store;
};

TEST_F(Valuation, PortfolioAtLivePrices)
{
    CLSTzzhData pf;
    pf.initialCapital = 100000;
    pf.cash = 50000;
    pf.positions = {
        Position("600000", 1000, 10, 100, 10000), Position("600036", 500, 25, 0, 12500),
        Position("600999", 100, 5),  // not in the goods table: price 0
        Position("600000", 0, 0),    // no cost price
    };
    pf.positions[2].positionReturn = 7;  // no value4: kept
    pf.positions[3].positionReturn = 8;
    CLSTzzhData empty;  // no positions, no cash, no capital: kept as it is
    empty.costRatio = 0.5;
    empty.totalReturn = 0.25;
    empty.positionReturn = 0.125;
    m_Store.ReplacePortfolios({pf, empty});
    m_Store.ReplaceNewsTitles(606, {Title("600000,12"), Title(" 600036 , 7 "), Title("600000,99")});
    m_Store.ReplaceNewsTitles(101, {Title("600999,5")});  // another class

    EXPECT_DOUBLE_EQ(m_Store.RevaluePortfolio(), 50000 + 11000 + 10000);

    const std::vector<CLSTzzhData> after = m_Store.GetPortfolios();
    ASSERT_EQ(after.size(), 2u);
    const CLSTzzhData& a = after[0];
    const double total = 71000;
    EXPECT_DOUBLE_EQ(a.costRatio, 23000 / total);
    EXPECT_DOUBLE_EQ(a.totalReturn, total / 100000 - 1);
    EXPECT_DOUBLE_EQ(a.positionReturn, (21000.0 + 100 - 22500) / 22500);

    struct Want {
        double changeAgainstCost, costWeight, positionReturn;
        int32_t listed;
    } want[] = {
        {11.0 / 10 - 1, 10000 / total, (11000.0 + 100 - 10000) / 10000, 12},
        {20.0 / 25 - 1, 12500 / total, (10000.0 - 12500) / 12500, 7},
        {-1, 500 / total, 7, 0},
        {0, 0, 8, 12},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(a.positions[i].changeAgainstCost, want[i].changeAgainstCost);
        EXPECT_DOUBLE_EQ(a.positions[i].costWeight, want[i].costWeight);
        EXPECT_DOUBLE_EQ(a.positions[i].positionReturn, want[i].positionReturn);
        EXPECT_EQ(a.positions[i].listedNumber, want[i].listed);
    }
    EXPECT_EQ(after[1].costRatio, 0.5);
    EXPECT_EQ(after[1].totalReturn, 0.25);
    EXPECT_EQ(after[1].positionReturn, 0.125);

    EXPECT_DOUBLE_EQ(m_Store.GetTotalReturn(), (total / 100000 - 1) + 0.25);
    EXPECT_EQ(m_Store.GetTotalReturnText().str(), "-4.0000%");
    EXPECT_EQ(m_Store.GetPositionCount(), 0);  // two portfolios
    const std::vector<AnsiString> codes = m_Store.GetPortfolioCodes();
    EXPECT_EQ(codes, (std::vector<AnsiString>{"600000", "600036", "600999", "600000"}));
}

TEST_F(Valuation, LivePricesMoveTheValues)
{
    CLSTzzhData pf;
    pf.initialCapital = 10000;
    pf.positions = {Position("600000", 1000, 10)};
    m_Store.ReplacePortfolios({pf});
    EXPECT_DOUBLE_EQ(m_Store.RevaluePortfolio(), 11000);
    EXPECT_EQ(m_Store.GetTotalReturnText().str(), "+10.0000%");
    m_Model.Model().FindGoods(600000)->m_nLast = 9000;  // a quote push
    EXPECT_DOUBLE_EQ(m_Store.RevaluePortfolio(), 9000);
    EXPECT_EQ(m_Store.GetTotalReturnText().str(), "-10.0000%");
    EXPECT_EQ(m_Store.GetPositionCount(), 1);
}

TEST(ValuationQuestions, EmptyStore)
{
    CKSVar s;
    EXPECT_EQ(s.RevaluePortfolio(), 0);
    EXPECT_EQ(s.GetTotalReturn(), 0);
    EXPECT_EQ(s.GetTotalReturnText().str(), "+0.0000%");
    EXPECT_EQ(s.GetPositionCount(), 0);
    EXPECT_TRUE(s.GetPortfolioCodes().empty());
    EXPECT_EQ(s.GetListedNumber("600000"), 0);
    EXPECT_EQ(s.GetFirstChartDate(), 0u);
}

TEST(ValuationQuestions, TradeAdvice)
{
    CKSVar s;
    s.ReplaceDayRecommended({
        Recommendation(0, "600000", 1000, 12.34f), Recommendation(1, "600036", 200, 9.5f),
        Recommendation(2, "600016", 200, 9.5f), Recommendation(1, "sz000002", 300, 5),
        Recommendation(0, "600000", 1, 1),  // the first of a code decides
    });
    struct Case {
        const char* code;
        const char* adviceCode;
        const char* adviceText;
    } cases[] = {
        {"600000", "0,12.340", "建议:12.340 以下买入 1000股"},
        {"600036", "1,9.500", "建议:9.500 以上卖出 200股"},
        {"600016", "2,9.500", ""},
        {"SZ000002", "1,5.000", "建议:5.000 以上卖出 300股"},
    };
    for (const Case& c : cases) {
        AnsiString code = "x", text = "x";
        EXPECT_TRUE(s.GetTradeAdvice(c.code, code, text)) << c.code;
        EXPECT_EQ(code.str(), c.adviceCode);
        EXPECT_EQ(text.str(), c.adviceText);
    }
    AnsiString code = "keep", text = "keep";
    EXPECT_FALSE(s.GetTradeAdvice("600001", code, text));
    EXPECT_FALSE(s.GetTradeAdvice(" 600000", code, text));  // not trimmed
    EXPECT_EQ(code.str(), "keep");
    EXPECT_EQ(text.str(), "keep");
}

TEST(ValuationQuestions, FirstChartDate)
{
    CKSVar s;
    s.ReplaceReturnCurve({CLSSYChartData()});
    EXPECT_EQ(s.GetFirstChartDate(), 0u);  // a record without points

    CLSSYChartData a, b;
    a.points = {{0, 20120305, 1.5}, {0, 20120102, 1.0}};
    b.points = {{0, 20111230, 0.5}, {0, 20120401, 2.0}};
    s.ReplaceReturnCurve({CLSSYChartData(), a, b});
    EXPECT_EQ(s.GetFirstChartDate(), 20111230u);
}

// ---- the asset book ----

// A program folder with a data folder, installed as the program's folder for
// the test's length.
class AssetBook : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(m_Folder.Path() + "data");
        SetProgramFolderForTests(m_Folder.Path());
    }
    void TearDown() override { SetProgramFolderForTests(""); }

    void Write(const std::string& bytes)
    {
        std::ofstream(m_Folder.Path() + "data/grzcglq.xml", std::ios::binary | std::ios::trunc) << bytes;
    }
    // Loads with the outputs and the first date preset to sentinels.
    std::vector<CLSSYChartData::ChartData> Load()
    {
        m_InitMoney = -1;
        m_Total = -1;
        m_Store.m_nMinDate = 1;
        return m_Store.LoadAssetChart(m_InitMoney, m_Total);
    }

    TestFolder m_Folder;
    CKSVar m_Store;
    double m_InitMoney = 0, m_Total = 0;
};

// The book as the asset manager writes it, worked by hand: GBK bytes, chart
// attributes for the money, the first date on the data set, and per holding
// a key (",<goods id>") and a value (name, quantity, cost, base date) whose
// joined text gives the six fields of a row.
const char kBook[] = "<chart m_dblInitMoney='100000.5' m_zzc='123456.78'>\r\n"
                     "\t<dataset INUM='0' IMINDATE='20120102'>\r\n"
                     "\t\t<set date=',600000' value='浦发银行,1000,10.50,20120102'/>\r\n"
                     "\t\t<set date=',600036' value='招商银行,1500,12.25,20120305'/>\r\n"
                     "\t</dataset>\r\n"
                     "</chart>\r\n";

void ExpectPoints(const std::vector<CLSSYChartData::ChartData>& got, const std::vector<CLSSYChartData::ChartData>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << i;
        EXPECT_EQ(got[i].date, want[i].date) << i;
        EXPECT_EQ(got[i].value, want[i].value) << i;
    }
}

TEST_F(AssetBook, ReadsTheManagersBook)
{
    Write(kBook);
    ExpectPoints(Load(), {{600000, 1000, 10.5}, {600036, 1500, 12.25}});
    EXPECT_EQ(m_InitMoney, 100000.5);
    EXPECT_EQ(m_Total, 123456.78);
    EXPECT_EQ(m_Store.m_nMinDate.load(), 20120102u);
}

TEST_F(AssetBook, ReadsTheUnicodeForm)
{
    Write("\xFF\xFE" + Utf16ToLeBytes(GbkToUtf16(kBook)));
    ExpectPoints(Load(), {{600000, 1000, 10.5}, {600036, 1500, 12.25}});
    EXPECT_EQ(m_Store.m_nMinDate.load(), 20120102u);
}

TEST_F(AssetBook, MissingBookChangesNothing)
{
    EXPECT_TRUE(Load().empty());
    EXPECT_EQ(m_InitMoney, -1);
    EXPECT_EQ(m_Total, -1);
    EXPECT_EQ(m_Store.m_nMinDate.load(), 1u);
}

TEST_F(AssetBook, UnreadableBooksYieldNothing)
{
    const char* books[] = {
        "<chart m_dblInitMoney='5' m_zzc='6'><dataset IMINDATE='20120102'><set a='1'",  // cut short
        "<chart m_dblInitMoney='5'><dataset></chart>",                                  // mismatched
        "\xFF\xFE<\0c\0",                                                               // odd unicode
        "",                                                                             // empty file
        "<other m_dblInitMoney='5'/>",                                                  // not a chart
    };
    for (const char* b : books) {
        Write(b);
        EXPECT_TRUE(Load().empty()) << b;
        EXPECT_EQ(m_InitMoney, 0) << b;
        EXPECT_EQ(m_Total, 0) << b;
        EXPECT_EQ(m_Store.m_nMinDate.load(), 0u) << b;
    }
}

TEST_F(AssetBook, FieldsAreTakenByPosition)
{
    Write("<chart m_dblInitMoney='1' m_zzc='2'><dataset IMINDATE='20120305'>"
          "<set a='' b='600000' c='x' d='20120305' e='1000' f='y'/>"                 // the plain case
          "<set a='招商,银行' b='600036' c='1,5' d='20120306' e='2000' f='a,b,c'/>"  // ten fields once joined
          "<set date=',600019' value='宝钢股份,300,5.5,20120306'/>"                  // two attributes, six fields
          "<set a='' b='600016' c='x' d='20120307' e='3000'/>"                       // five fields
          "<set a='' b='600015' c='x' d='20120308' e='4000' f='' g=''/>"             // seven
          "<set a='' b='x600' c='' d='' e='y' f=''/>"                                // not numbers: 0
          "<note a='' b='600017' c='x' d='20120309' e='5000' f=''/>"                 // not a row
          "</dataset></chart>");
    ExpectPoints(Load(), {{600000, 20120305, 1000}, {600019, 300, 5.5}, {0, 0, 0}});
    EXPECT_EQ(m_Store.m_nMinDate.load(), 20120305u);
}

TEST_F(AssetBook, OutOfRangeNumbersAreKeptToAWord)
{
    Write("<chart m_dblInitMoney='1e400' m_zzc='-'><dataset IMINDATE='99999999999999999999'>"
          "<set a='' b='4294967297' c='' d='-1' e='1e999' f=''/>"
          "</dataset></chart>");
    const auto points = Load();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].first, 1u);  // 2^32 + 1 kept to 32 bits
    EXPECT_EQ(points[0].date, 0xFFFFFFFFu);
    EXPECT_TRUE(points[0].value > 1e308);
    EXPECT_TRUE(m_InitMoney > 1e308);
    EXPECT_EQ(m_Total, 0);
    EXPECT_EQ(m_Store.m_nMinDate.load(), static_cast<uint32_t>(LONG_MAX));
}

}  // namespace

namespace {

// The worker replaces the portfolio and the class-606 titles while the main
// thread revalues and builds the position text: no hold nests, so neither
// waits on the other for ever, and every revaluation sees a whole list.
// Also run under ThreadSanitizer with the other link tests.
TEST_F(Valuation, RevaluesWhileTheWorkerReplaces)
{
    CLSTzzhData pf;
    pf.initialCapital = 10000;
    pf.positions = {Position("600000", 1000, 10), Position("600036", 500, 25)};
    m_Store.ReplacePortfolios({pf});
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i) {
            m_Store.ReplacePortfolios({pf});
            m_Store.ReplaceNewsTitles(606, {Title("600000,1"), Title("600036,2")});
        }
        done = true;
    });
    int rounds = 0;
    while (!done.load() || rounds < 10) {
        EXPECT_DOUBLE_EQ(m_Store.RevaluePortfolio(), 21000);  // a whole list each time
        AnsiString ratio, total, json, sign;
        m_Store.GetPositionsJson(ratio, total, json, sign);
        ++rounds;
    }
    worker.join();
    EXPECT_DOUBLE_EQ(m_Store.RevaluePortfolio(), 21000);
    EXPECT_EQ(m_Store.GetPortfolios()[0].positions[1].listedNumber, 2);
}

}  // namespace
