// The page texts of the data-centre store, for an empty store and for a store
// with GBK names: each compared as parsed JSON and, where the layout matters
// to the page, as the exact escaped text.

#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "links/KSJson.h"
#include "links/Ksvar.h"
#include "links/tests/StoreModelKit.h"
#include "platform/TextCodec.h"

namespace {

// An object of string members, written with GBK texts.
using Object = std::map<std::string, std::string>;

// A parse error is recorded with EXPECT, as the fatal ASSERT macros cannot be used in a function
// that returns a value; the caller then goes on with whatever v holds. The text '' of an empty
// result is not JSON, so the tests compare it directly.
Json::Value Parse(const AnsiString& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value v;
    std::string errors;
    const std::string& s = text.str();
    EXPECT_TRUE(reader->parse(s.data(), s.data() + s.size(), &v, &errors)) << errors << "\n" << s;
    return v;
}

// The parsed array against objects given in GBK; every value must be a string.
void ExpectArray(const AnsiString& text, const std::vector<Object>& want)
{
    const Json::Value v = Parse(text);
    // A fatal check leaves only this helper, not the test that called it. It is needed here
    // because the loop below indexes v and want side by side.
    ASSERT_TRUE(v.isArray()) << text.str();
    ASSERT_EQ(v.size(), want.size()) << text.str();
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(v[i].isObject());
        // Together with the look-up of each wanted key this makes the two sets of members equal: a
        // missing key fails below, and an extra one fails here.
        EXPECT_EQ(v[i].size(), want[i].size());
        for (const auto& [key, value] : want[i]) {
            ASSERT_TRUE(v[i].isMember(key)) << key;
            ASSERT_TRUE(v[i][key].isString()) << key;
            // The reader returns UTF-8 while the expected texts are GBK, so the value is converted
            // before the comparison. The keys are plain ASCII and are the same in both.
            EXPECT_EQ(v[i][key].asString(), GbkToUtf8(value)) << key;
        }
    }
}

// The texts are ASCII: what jsoncpp wrote for the UTF-8 names is escapes.
void ExpectAscii(const AnsiString& text)
{
    // The loop variable has to be unsigned. Where char is signed, a byte such as 0xD6 would be
    // negative, lie below 0x80 and pass.
    for (unsigned char c : text.str())
        ASSERT_LT(c, 0x80) << text.str();
}

// Stands in for the index's day data: it answers from a map and notes each date it was asked for,
// so a test can check which day was chosen as well as the result.
class FixedIndexDays : public CKSVar::IIndexDayData {
public:
    std::map<uint32_t, double> values;
    // Mutable because the look-up is const in the interface but still has to record the call.
    mutable std::vector<uint32_t> asked;
    CLSSYChartData::ChartData FindIndexDayData(uint32_t date) const override
    {
        asked.push_back(date);
        // Uses find and not operator[], which would insert the date and could not be called on the
        // map in a const method. An unknown date gives a default-made point, which the store shows
        // as "--".
        const auto it = values.find(date);
        if (it == values.end())
            return {};
        return {0, date, it->second};
    }
};

CLSRecommendedData Recommendation(int16_t kind, const char* code, double quantity, float price, uint32_t date = 0)
{
    CLSRecommendedData r;
    r.kind = kind;
    r.code = code;
    r.quantity = quantity;
    r.price = price;
    r.date = date;
    return r;
}

CLSTzzhData::ZH Position(const char* code, double quantity, double costPrice, const char* second = "")
{
    CLSTzzhData::ZH z;
    z.code = code;
    z.quantity = quantity;
    z.costPrice = costPrice;
    z.secondText = second;
    return z;
}

// Fills a model with goods that each serve one case and hands it to the store. The prices are
// last, previous close and open, in thousandths: {11000, 10000, 10500} shows as 11.00, 10.00 and
// 10.50, and a 0 means that the price is missing.
class PageTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Model.Model().TradeDate = 20120305;
        m_Model.Add(1, "上证指数", {2500000, 2400000, 2450000});
        m_Model.Add(600000, "浦发银行", {11000, 10000, 10500}, "银行");
        m_Model.Add(600036, "招商银行", {9000, 10000, 9800}, "银行");
        m_Model.Add(600016, "MSYH", {0, 10000, 0});  // no trade yet
        m_Model.Add(600015, "HXYH", {10500, 0, 0});  // no previous close
        m_Model.Add(500001, "基金金泰", {1000, 1000, 1000});
        m_Model.Add(10001, "GZ0001", {100000, 100000, 100000});
        m_Store.SetModel(&m_Model.Model());
    }
    // Declared before m_Store and therefore destroyed after it, as the store is given a pointer to
    // this model in SetUp.
    StoreModel m_Model;
    CKSVar m_Store;
};

// ---- an empty store ----

TEST_F(PageTexts, EmptyStore)
{
    // Every output starts with a text of its own, so the comparison shows whether the call wrote
    // to it. Here '' must replace the "x", neither adding to it nor leaving it.
    AnsiString json = "x";
    m_Store.GetRecommendedJson(json);
    EXPECT_EQ(json.str(), "''");
    json = "x";
    m_Store.GetRecommendedNamesJson(json);
    EXPECT_EQ(json.str(), "''");
    json = "x";
    m_Store.GetStockRecommendedJson("600000", json);
    EXPECT_EQ(json.str(), "''");
    json = "x";
    m_Store.GetStockInfoJson(json);
    EXPECT_EQ(json.str(), "''");

    // Without portfolios the ratio and the sign are not touched at all, so a caller keeps what it
    // passed in. The total is written even then, as zero with a plus sign and four decimals.
    AnsiString ratio = "keep", total = "x", sign = "keep";
    json = "x";
    m_Store.GetPositionsJson(ratio, total, json, sign);
    EXPECT_EQ(json.str(), "''");
    EXPECT_EQ(ratio.str(), "keep");
    EXPECT_EQ(sign.str(), "keep");
    EXPECT_EQ(total.str(), "+0.0000%");

    AnsiString holdings = "x", categories = "x";
    m_Store.GetAssetDistributionJson(holdings, categories);
    EXPECT_EQ(holdings.str(), "''");
    EXPECT_EQ(categories.str(), "''");

    // Never empty: the index is always there. No curve, so the trading date
    // is the day, and without a point of that day there is no return.
    FixedIndexDays index;
    m_Store.GetReturnCurveJson(json, index);
    EXPECT_EQ(json.str(),
        "[\n"
        "   {\n"
        "      \"_C\" : \"000001\",\n"
        "      \"_CF\" : \"0\",\n"
        "      \"_D\" : \"20120305\",\n"
        "      \"_N\" : \"\\u4e0a\\u8bc1\\u6307\\u6570\",\n"
        "      \"_SY\" : \"--\"\n"
        "   }\n"
        "]\n");
    // Exactly one look-up, for the trading date set in the fixture.
    EXPECT_EQ(index.asked, std::vector<uint32_t>{20120305});
}

TEST(PageTextsWithoutModel, GoodsCountAsMissing)
{
    CKSVar s;
    // This store never gets a model. The recommendation still comes out with its code, only the
    // name falls back to "--", and the trading date in the curve becomes 0.
    s.ReplaceDayRecommended({Recommendation(0, "600000", 100, 1)});
    AnsiString json;
    s.GetRecommendedNamesJson(json);
    ExpectArray(json, {{{"_C", "600000"}, {"_N", "--"}}});
    FixedIndexDays index;
    s.GetReturnCurveJson(json, index);
    ExpectArray(json, {{{"_C", "000001"}, {"_N", "--"}, {"_SY", "--"}, {"_D", "0"}, {"_CF", "0"}}});
}

TEST(PageTextsOfTwoModels, EachStoreReadsTheModelItWasGiven)
{
    // The first model built is also the process's; the second store must
    // not read it.
    StoreModel first, second;
    first.Add(600000, "AAAA", {11000, 10000, 10500});
    second.Add(600000, "BBBB", {22000, 20000, 21000});
    CKSVar a, b;
    a.SetModel(&first.Model());
    b.SetModel(&second.Model());
    // Both stores hold the same code, so the name in the result can only come from the model
    // behind each of them.
    for (CKSVar* s : {&a, &b})
        s->ReplaceDayRecommended({Recommendation(0, "600000", 1, 1)});
    AnsiString ja, jb;
    a.GetRecommendedNamesJson(ja);
    b.GetRecommendedNamesJson(jb);
    ExpectArray(ja, {{{"_C", "600000"}, {"_N", "AAAA"}}});
    ExpectArray(jb, {{{"_C", "600000"}, {"_N", "BBBB"}}});
    // Taking the model away must work at any time: the recommendation stays in the store, and the
    // name goes back to "--".
    a.SetModel(nullptr);
    a.GetRecommendedNamesJson(ja);
    ExpectArray(ja, {{{"_C", "600000"}, {"_N", "--"}}});
}

// ---- recommendations ----

TEST_F(PageTexts, DayRecommendations)
{
    // The same code stands first and last with different prices. The full list keeps both rows in
    // the order given, while the list of names below has the code once.
    m_Store.ReplaceDayRecommended({
        Recommendation(0, "600036", 1000, 12.34f),
        Recommendation(1, "600000", 200, 9.5f),
        Recommendation(0, "", 300, 5),
        Recommendation(0, "600036", 100, 12),
    });
    AnsiString json;
    m_Store.GetRecommendedJson(json);
    ExpectAscii(json);
    // The link is built around the name and ends in the code. A row with an empty code keeps its
    // link, with nothing after the fixed part and "--" as its name.
    const char* link = "<a href='$FUN_RECOMMENDED_STOCKINFO";
    ExpectArray(json,
        {
            {{"_C", "600036"}, {"_N", std::string(link) + "600036'>招商银行</a>"}, {"_JYMRJ", "12.34"},
                {"_JYCW", "1000"}, {"_F", "0"}},
            {{"_C", "600000"}, {"_N", std::string(link) + "600000'>浦发银行</a>"}, {"_JYMRJ", "9.50"}, {"_JYCW", "200"},
                {"_F", "1"}},
            {{"_C", ""}, {"_N", std::string(link) + "'>--</a>"}, {"_JYMRJ", "5.00"}, {"_JYCW", "300"}, {"_F", "0"}},
            {{"_C", "600036"}, {"_N", std::string(link) + "600036'>招商银行</a>"}, {"_JYMRJ", "12.00"},
                {"_JYCW", "100"}, {"_F", "0"}},
        });

    // Each code once, ascending by bytes; the empty code first.
    m_Store.GetRecommendedNamesJson(json);
    EXPECT_EQ(json.str(),
        "[\n"
        "   {\n"
        "      \"_C\" : \"\",\n"
        "      \"_N\" : \"--\"\n"
        "   },\n"
        "   {\n"
        "      \"_C\" : \"600000\",\n"
        "      \"_N\" : \"\\u6d66\\u53d1\\u94f6\\u884c\"\n"
        "   },\n"
        "   {\n"
        "      \"_C\" : \"600036\",\n"
        "      \"_N\" : \"\\u62db\\u5546\\u94f6\\u884c\"\n"
        "   }\n"
        "]\n");
}

TEST_F(PageTexts, RecommendationLinkIsExact)
{
    m_Store.ReplaceDayRecommended({Recommendation(1, "600000", 200, 9.5f)});
    AnsiString json;
    m_Store.GetRecommendedJson(json);
    EXPECT_EQ(json.str(),
        "[\n"
        "   {\n"
        "      \"_C\" : \"600000\",\n"
        "      \"_F\" : \"1\",\n"
        "      \"_JYCW\" : \"200\",\n"
        "      \"_JYMRJ\" : \"9.50\",\n"
        "      \"_N\" : \"<a href='$FUN_RECOMMENDED_STOCKINFO600000'>\\u6d66\\u53d1\\u94f6\\u884c</a>\"\n"
        "   }\n"
        "]\n");
}

TEST_F(PageTexts, StockRecommendations)
{
    // Two rows of 600000 with another code between them, to show that rows are picked by code and
    // keep their order. Unlike the day list, these carry a date and a name without a link.
    m_Store.ReplaceStockRecommended({
        Recommendation(1, "600000", 200, 9.5f, 20120301),
        Recommendation(0, "600036", 100, 8, 20120302),
        Recommendation(0, "600000", 300, 9.25f, 20120303),
        Recommendation(1, "sz000002", 10, 1, 20120304),
    });
    AnsiString json;
    m_Store.GetStockRecommendedJson("600000", json);
    ExpectArray(json,
        {
            {{"_C", "600000"}, {"_N", "浦发银行"}, {"_JYMRJ", "9.50"}, {"_JYCW", "200"}, {"_F", "1"},
                {"_D", "20120301"}},
            {{"_C", "600000"}, {"_N", "浦发银行"}, {"_JYMRJ", "9.25"}, {"_JYCW", "300"}, {"_F", "0"},
                {"_D", "20120303"}},
        });
    // Asked for in upper case, stored in lower case: the codes are matched without regard to case,
    // and the row shows the stored spelling.
    m_Store.GetStockRecommendedJson("SZ000002", json);
    ExpectArray(json,
        {{{"_C", "sz000002"}, {"_N", "--"}, {"_JYMRJ", "1.00"}, {"_JYCW", "10"}, {"_F", "1"}, {"_D", "20120304"}}});
    // No matching row gives '' as for an empty store, not an empty array, although the store holds
    // other recommendations.
    m_Store.GetStockRecommendedJson("600001", json);
    EXPECT_EQ(json.str(), "''");
}

// ---- positions ----

TEST_F(PageTexts, Positions)
{
    CLSTzzhData first, second;
    first.positions = {
        Position("600000", 1000, 10, "持有"),  // 11.00 against 10.00 and a cost of 10
        Position("600036", 500, 0),            // 9.00 against 10.00, no cost price
        Position("600016", 100, 12.5),         // no trade: the previous close is the price
        Position("600015", 100, 10.5),         // no previous close
    };
    first.costRatio = 0.9;
    first.positionReturn = 0.2;
    first.totalReturn = 0.0123;
    // The positions of both portfolios end up in one array, in portfolio order, so 600999 is the
    // fifth row and not the first of another list.
    second.positions = {Position("600999", 10, 1)};  // not in the goods table
    second.costRatio = 0.123456;
    second.positionReturn = 0;
    m_Store.ReplacePortfolios({first, second});
    CLSStockNewsData n1, n2, other;
    n1.code = "600000";
    n1.title = "标题一";
    // The blanks around the code do not keep this item from matching 600000. Its title follows the
    // first one in _DP with nothing between them.
    n2.code = " 600000 ";
    n2.id = 2;
    n2.title = "标题二";
    other.code = "600036";
    other.id = 3;
    other.title = "x";
    m_Store.MergeStockNews({n1, n2, other});
    // This is what sets _F to "1" for 600000; the rows of the other codes have "0".
    m_Store.AddCode(600000);

    AnsiString ratio, total, json, sign;
    m_Store.GetPositionsJson(ratio, total, json, sign);
    ExpectAscii(json);
    // _LJZF is the price against the previous close and _SY the price against the cost. For 600016
    // the price is the close, 10.00, so they are +0.00% and (10 - 12.5) / 12.5 = -20.00%. A change
    // that was worked out as zero has a plus sign; "0.00%" without one means there was no close or
    // no cost to divide by. Without goods both are empty.
    ExpectArray(json,
        {
            {{"_C", "600000"}, {"_N", "浦发银行"}, {"_MRJ", "10.000"}, {"_CW", "1000"}, {"_SPJ", "11.00"},
                {"_LJZF", "+10.00%"}, {"_SY", "+10.00%"}, {"_CF", "0"}, {"_S", "持有"}, {"_OPEN", "10.50"},
                {"_CLOSE", "10.00"}, {"_DP", "标题一标题二"}, {"_F", "1"}},
            {{"_C", "600036"}, {"_N", "招商银行"}, {"_MRJ", "0.000"}, {"_CW", "500"}, {"_SPJ", "9.00"},
                {"_LJZF", "-10.00%"}, {"_SY", "0.00%"}, {"_CF", "0"}, {"_S", ""}, {"_OPEN", "9.80"},
                {"_CLOSE", "10.00"}, {"_DP", "x"}, {"_F", "0"}},
            {{"_C", "600016"}, {"_N", "MSYH"}, {"_MRJ", "12.500"}, {"_CW", "100"}, {"_SPJ", "10.00"},
                {"_LJZF", "+0.00%"}, {"_SY", "-20.00%"}, {"_CF", "0"}, {"_S", ""}, {"_OPEN", "--"}, {"_CLOSE", "10.00"},
                {"_DP", ""}, {"_F", "0"}},
            {{"_C", "600015"}, {"_N", "HXYH"}, {"_MRJ", "10.500"}, {"_CW", "100"}, {"_SPJ", "10.50"},
                {"_LJZF", "0.00%"}, {"_SY", "+0.00%"}, {"_CF", "0"}, {"_S", ""}, {"_OPEN", "--"}, {"_CLOSE", "--"},
                {"_DP", ""}, {"_F", "0"}},
            {{"_C", "600999"}, {"_N", "--"}, {"_MRJ", "1.000"}, {"_CW", "10"}, {"_SPJ", "--"}, {"_LJZF", ""},
                {"_SY", ""}, {"_CF", "0"}, {"_S", ""}, {"_OPEN", "--"}, {"_CLOSE", "--"}, {"_DP", ""}, {"_F", "0"}},
        });
    // Only the last portfolio's costRatio is shown: 0.123456 gives 12.3456%, and the 0.9 of the
    // first leaves no trace.
    EXPECT_EQ(ratio.str(), "12.3456%");  // the last portfolio's
    EXPECT_EQ(sign.str(), "-1");
    EXPECT_EQ(total.str(), "+1.2300%");
}

// ---- asset distribution ----

TEST_F(PageTexts, AssetDistributionOfCashOnly)
{
    CLSTzzhData pf;
    pf.cash = 5000;
    m_Store.ReplacePortfolios({pf});
    AnsiString holdings, categories;
    m_Store.GetAssetDistributionJson(holdings, categories);
    // Without positions the cash is the only row, and it is the same in both lists: there it
    // stands as a holding, here as a category.
    const char* text = "[\n"
                       "   {\n"
                       "      \"_N\" : \"\\u5269\\u4f59\\u8d44\\u91d1\",\n"
                       "      \"_V\" : \"5000\"\n"
                       "   }\n"
                       "]\n";
    EXPECT_EQ(holdings.str(), text);
    EXPECT_EQ(categories.str(), text);
}

TEST_F(PageTexts, AssetDistribution)
{
    CLSTzzhData first, second;
    // Amounts are shown as whole numbers, rounded: 5000.4 becomes 5000, and the 100 * 12.346 =
    // 1234.6 below becomes 1235.
    first.cash = 5000.4;
    first.positions = {
        Position("600000", 100, 10),      // bank, 1000
        Position("600036", 100, 12.346),  // bank, 1234.6
        Position("500001", 1000, 1),      // fund
        Position("600999", 10, 1),        // no goods: a category without a name
        Position("10001", 10, 100),       // bond
    };
    second.cash = 99;  // only the first portfolio counts
    second.positions = {Position("600016", 1, 1)};
    m_Store.ReplacePortfolios({first, second});

    AnsiString holdings, categories;
    // The holdings follow the order of the positions with the cash last, whereas the categories
    // are merged and sorted. The two banks give 1000 + 1234.6 = 2234.6, shown as 2235. Sorted by
    // Unicode code point, the bonds (U+503A) would come before the funds (U+57FA); by GBK bytes
    // they come last.
    m_Store.GetAssetDistributionJson(holdings, categories);
    ExpectAscii(holdings);
    ExpectArray(holdings,
        {
            {{"_N", "浦发银行"}, {"_V", "1000"}},
            {{"_N", "招商银行"}, {"_V", "1235"}},
            {{"_N", "基金金泰"}, {"_V", "1000"}},
            {{"_N", "--"}, {"_V", "10"}},
            {{"_N", "GZ0001"}, {"_V", "1000"}},
            {{"_N", "剩余资金"}, {"_V", "5000"}},
        });
    // Labels ascending by their GBK bytes, each with its summed cost.
    EXPECT_EQ(categories.str(),
        "[\n"
        "   {\n"
        "      \"_N\" : \"\",\n"
        "      \"_V\" : \"10\"\n"
        "   },\n"
        "   {\n"
        "      \"_N\" : \"\\u57fa\\u91d1\",\n"
        "      \"_V\" : \"1000\"\n"
        "   },\n"
        "   {\n"
        "      \"_N\" : \"\\u5269\\u4f59\\u8d44\\u91d1\",\n"
        "      \"_V\" : \"5000\"\n"
        "   },\n"
        "   {\n"
        "      \"_N\" : \"\\u94f6\\u884c\",\n"
        "      \"_V\" : \"2235\"\n"
        "   },\n"
        "   {\n"
        "      \"_N\" : \"\\u503a\\u5238\",\n"
        "      \"_V\" : \"1000\"\n"
        "   }\n"
        "]\n");
}

TEST(AssetClasses, LabelsAndSums)
{
    StoreModel model;
    // Prices are left empty because neither the class nor the label depends on them; the code and
    // the category text decide.
    model.Add(600000, "PFYH", {}, "银行");
    model.Add(500001, "JJJT", {});
    model.Add(10001, "GZ", {});
    model.Add(1, "SZZS", {});
    model.Add(1000001, "PAYH", {}, "银行2");  // the Shenzhen goods a missing Shanghai code falls back to
    // Funds and bonds have a class of their own, 2 and 1, and a fixed label. Everything else is
    // -1, and its label is the text stored with the goods, or nothing when the code is unknown or
    // empty.
    struct Case {
        const char* code;
        int assetClass;
        const char* label;
    } cases[] = {
        {"600000", -1, "银行"},
        {"500001", 2, "基金"},
        {"10001", 1, "债券"},
        {"1", -1, "银行2"},  // an index: GetGoodsIDText takes the Shenzhen goods
        {"600999", -1, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetAssetClass(&model.Model(), c.code), c.assetClass) << c.code;
        EXPECT_EQ(GetCategoryLabel(&model.Model(), c.code).str(), c.label) << c.code;
        // Without a model even a code that was found above gives -1 and an empty label, so callers
        // need not check the pointer first.
        EXPECT_EQ(GetAssetClass(nullptr, c.code), -1) << c.code;
        EXPECT_EQ(GetCategoryLabel(nullptr, c.code).str(), "") << c.code;
    }
    // The label has to match as a whole: "a" sums 1 + 3.5 = 4.5 and leaves out "ab". These values
    // are exact in binary, so plain equality will do.
    const std::vector<tzzhlink> values = {{"a", 1}, {"b", 2}, {"a", 3.5}, {"ab", 4}};
    EXPECT_EQ(SumCategory(values, "a"), 4.5);
    EXPECT_EQ(SumCategory(values, "c"), 0);
    // The label decides first, so "a" with 9 stands before "ab" with 0. The value counts only
    // between equal labels, which keeps entries of one label next to each other after sorting.
    EXPECT_LT((tzzhlink{"a", 9}), (tzzhlink{"ab", 0}));
    EXPECT_LT((tzzhlink{"a", 1}), (tzzhlink{"a", 2}));
}

TEST(JsonTextOfGbk, BytesThatAreNotGbkAreLeftOut)
{
    EXPECT_EQ(JsonText("浦发银行"), GbkToUtf8("浦发银行"));
    // 0xD0 opens a two-byte character whose second byte is missing. Only this half is dropped; the
    // three whole characters before it stay.
    EXPECT_EQ(JsonText("浦发银\xD0"), GbkToUtf8("浦发银"));  // a name cut inside a character
    // 0xFF cannot open a GBK character, so it is dropped alone and does not take the z after it
    // along. The z also ends the escape in this literal, as it is not a hexadecimal digit.
    EXPECT_EQ(JsonText("a\xFFz\xFF"), "az");
    EXPECT_EQ(JsonText(""), "");
}

// Codes from the data centre reach markup only as digits; names are pasted
// as HTML text. Pages set these texts as HTML.
TEST_F(PageTexts, LinksTakeOnlyDigitCodesAndEscapeNames)
{
    // The name holds the five characters that matter in HTML text and attributes, <, >, ', & and
    // ", so that each has to appear in its escaped form in the expected link.
    m_Model.Add(600100, "<i>'&\"", {});
    struct Case {
        const char* code;
        std::string recommended;  // the _N of the day recommendation
        std::string stockInfo;    // the _N of the position
    };
    const std::string rec = "<a href='$FUN_RECOMMENDED_STOCKINFO";
    const std::string info = "<a href='$FUN_STOCKINFO";
    // A link is built when the code has nothing but digits, and the empty code counts as such. Any
    // other character, even the trailing blank of "600000 ", leaves just the name. Finding the
    // name is a separate step: it succeeds with that blank, but not with the prefix in "sh600000".
    const Case cases[] = {
        {"600000", rec + "600000'>浦发银行</a>", info + "600000'>浦发银行</a>"},
        {"", rec + "'>--</a>", info + "'>--</a>"},
        {"600100", rec + "600100'>&lt;i&gt;&#39;&amp;&quot;</a>", info + "600100'>&lt;i&gt;&#39;&amp;&quot;</a>"},
        // The name is found (the code reads as 600000 up to its quote), the
        // code is not pasted.
        {"600000'><img src=x onerror=alert(1)>", "浦发银行", "浦发银行"},
        {"'><script>alert(1)</script>", "--", "--"},
        {"600000 ", "浦发银行", "浦发银行"},
        {"sh600000", "--", "--"},
    };
    // The replace calls drop the rows of the previous case, so each result has exactly one row,
    // and v[0] belongs to the code under test.
    for (const Case& c : cases) {
        m_Store.ReplaceDayRecommended({Recommendation(0, c.code, 1, 1)});
        CLSTzzhData pf;
        pf.positions = {Position(c.code, 1, 1)};
        m_Store.ReplacePortfolios({pf});
        AnsiString json;
        m_Store.GetRecommendedJson(json);
        Json::Value v = Parse(json);
        ASSERT_EQ(v.size(), 1u) << c.code;
        EXPECT_EQ(v[0]["_N"].asString(), GbkToUtf8(c.recommended)) << c.code;
        // _C carries the code exactly as it was stored, even where _N leaves it out; it is plain
        // data and no part of the link.
        EXPECT_EQ(v[0]["_C"].asString(), c.code);
        m_Store.GetStockInfoJson(json);
        v = Parse(json);
        ASSERT_EQ(v.size(), 1u) << c.code;
        EXPECT_EQ(v[0]["_N"].asString(), GbkToUtf8(c.stockInfo)) << c.code;
        EXPECT_EQ(v[0]["_C"].asString(), c.code);
    }
}

// ---- stock information and return curve ----

TEST_F(PageTexts, StockInfo)
{
    CLSTzzhData pf;
    pf.positions = {Position("600000", 1, 1), Position("600036", 1, 1), Position("600999", 1, 1)};
    m_Store.ReplacePortfolios({pf});
    AnsiString json;
    m_Store.GetStockInfoJson(json);
    const CGlobalVar& m = m_Model.Model();
    // Builds the expected row with the model's own field texts, so it checks which field goes into
    // which member but not how the numbers are formatted. The fixed values at the end of the test
    // cover that.
    auto row = [&m](const char* code, const std::string& name, const char* trend) {
        return Object{{"_C", code}, {"_N", "<a href='$FUN_STOCKINFO" + std::string(code) + "'>" + name + "</a>"},
            {"_CJ", m.GetFieldText(code, 4).str()}, {"_XS", m.GetFieldText(code, 500).str()},
            {"_ZD", m.GetFieldText(code, -120).str()}, {"_ZDF", m.GetFieldText(code, -140).str()}, {"_CF", trend}};
    };
    // The trend follows from the last price against the previous close: 11.00 over 10.00 gives 1,
    // 9.00 under 10.00 gives -1, and a code without goods gives 0.
    ExpectArray(json, {row("600000", "浦发银行", "1"), row("600036", "招商银行", "-1"), row("600999", "--", "0")});
    const Json::Value v = Parse(json);
    EXPECT_EQ(v[0]["_CJ"].asString(), "11.00");
    EXPECT_EQ(v[0]["_ZDF"].asString(), "+10.00%");
    EXPECT_EQ(v[2]["_CJ"].asString(), "--");
}

TEST_F(PageTexts, ReturnCurve)
{
    CLSSYChartData curve;
    // The later date stands first on purpose. The day asked for must be the earliest of the curve,
    // 20120102, and not that of its first point.
    curve.points = {{0, 20120110, 1}, {0, 20120102, 2}};
    CLSTzzhData up, down;
    // Each portfolio gives a row of its own, with no plus sign on a gain: 0.05 shows as 5.0000%
    // with trend 1, and -0.0123456 is rounded to -1.2346% with trend -1.
    up.totalReturn = 0.05;
    down.totalReturn = -0.0123456;
    m_Store.ReplacePortfolios({up, down});

    // indexLast is in thousandths and the points are in index points: 2500000 is 2500, and against
    // 2000 that is 25.0000%. A return of zero and a missing one both have trend 0, and only the
    // text, "0.0000%" or "--", tells them apart.
    struct Case {
        bool withCurve;
        uint32_t indexLast;
        std::map<uint32_t, double> points;
        uint32_t wantDay;
        const char* wantSy;
        const char* wantCf;
    } cases[] = {
        {true, 2500000, {{20120102, 2000}}, 20120102, "25.0000%", "1"},
        {true, 1500000, {{20120102, 2000}}, 20120102, "-25.0000%", "-1"},
        {true, 2000000, {{20120102, 2000}}, 20120102, "0.0000%", "0"},
        {false, 2500000, {{20120305, 2500}}, 20120305, "0.0000%", "0"},  // no curve: the trading date
        {true, 2500000, {{20120305, 2500}}, 20120102, "--", "0"},        // no point of the first day
        {true, 0, {{20120102, 2000}}, 20120102, "--", "0"},              // no index price
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wantDay);
        m_Store.ReplaceReturnCurve(c.withCurve ? std::vector<CLSSYChartData>{curve} : std::vector<CLSSYChartData>{});
        // Changes the price in the model the store already reads from, without setting the model
        // again. The goods are there because SetUp added them, so the pointer is not null.
        m_Model.Model().FindGoods(1)->m_nLast = c.indexLast;
        // Made anew for each case, so that asked holds only the look-ups of this call.
        FixedIndexDays index;
        index.values = c.points;
        AnsiString json;
        m_Store.GetReturnCurveJson(json, index);
        // The day is looked up once in each case, even when the index has no price and no return
        // can follow.
        EXPECT_EQ(index.asked, std::vector<uint32_t>{c.wantDay});
        // The portfolio rows do not depend on the curve or the index and stay the same in every
        // case. _D is the trading date throughout; the day the index return starts from appears
        // only in the look-up.
        ExpectArray(json,
            {
                {{"_C", "111111"}, {"_N", "岚枢"}, {"_SY", "5.0000%"}, {"_D", "20120305"}, {"_CF", "1"}},
                {{"_C", "111111"}, {"_N", "岚枢"}, {"_SY", "-1.2346%"}, {"_D", "20120305"}, {"_CF", "-1"}},
                {{"_C", "000001"}, {"_N", "上证指数"}, {"_SY", c.wantSy}, {"_D", "20120305"}, {"_CF", c.wantCf}},
            });
    }
}

}  // namespace
