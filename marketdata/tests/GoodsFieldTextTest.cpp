/*
 * Checks the display text that GoodsFieldText builds for a goods field, chosen by a signed id,
 * against exact strings. Each text test fills a CGoods with integer prices in thousandths and with
 * packed volumes and amounts, asks for fields and compares the bytes, which are GBK for the
 * Chinese units and circled digits. One stock record is built once for the big table; the other
 * tests build their own records so that they can vary single values. Some checks go past
 * GoodsFieldText, to FormatTwoDecimals, to the raw value of field 501 and to the list
 * kQuoteRowFields.
 */
#include "marketdata/GoodsFieldText.h"

#include <gtest/gtest.h>

#include <cstring>

#include "marketdata/CGoods.h"

namespace {

// GBK texts compared outside the test macros.
const std::string kWan = "\xCD\xF2";  // 万
// 万 is 10^4 and 亿 is 10^8, so an amount of 25,000,000 reads 2500万 and 150,000,000 shares read
// 1.500亿.
const std::string kYi = "\xD2\xDA";   // 亿

CGoods& Stock()
{
    // The initialiser runs on the first call only and the record is never deleted, so callers all
    // get the same object. A change made through the returned reference would reach later callers.
    static CGoods* g = [] {
        auto* x = new CGoods;
        x->m_cMarket = 0;
        x->m_nCode = 600000;
        std::memcpy(x->m_ShortName.data(), "PFYH", 4);
        x->m_strEnglishName = "SPDB";
        std::memcpy(x->m_Prefix.data(), "XDXR", 4);
        x->m_nPreClose = 10000;
        x->m_nOpen = 10100;
        x->m_nHigh = 1000000;  // 1000.00
        x->m_nLow = 9900;
        x->m_nLast = 10523;
        x->m_nLimitUp = 1200000;
        x->m_Volume = MakePacked(2400000);
        x->m_Amount = MakePacked(25000000000LL);
        x->m_TotalShares = MakePacked(150000000);
        x->m_CirculatingShares = MakePacked(100000000);
        x->m_CurrentVolume = MakePacked(1200);
        x->Levels().m_AskPrice[5] = 10560;              // ask 5
        x->Levels().m_LevelVolume[5] = MakePacked(50);  // ask 5: half a hand
        x->Levels().m_BidPrice[0] = 10520;              // bid 1
        // Index 10 of the shared volume array belongs to bid 1: field 611 shows these 4000 shares
        // as 40 hands.
        x->Levels().m_LevelVolume[10] = MakePacked(4000);
        x->JBM().reportDate = 20120630;
        x->JBM().values[29] = MakePacked(250000);
        return x;
    }();
    return *g;
}

TEST(GoodsFieldText, StockTexts)
{
    // The wanted texts follow from the values in Stock(). Fields -162 and -163 divide the volume
    // of 2,400,000 by the 100,000,000 circulating shares, which gives 2.40%. Field -145 is
    // (1000000 - 9900) / 10000, or 9901.00%. The half hand of ask 5 shows as dashes in field 606;
    // it is not rounded up to 1.
    struct Case {
        int16_t id;
        std::string want;
    } cases[] = {
        {4, "10.52"},
        {0, "10.00"},
        {1, "10.10"},
        {2, "1000.00"},  // prices of 999 and more are shown too
        {3, "9.90"},
        {106, "10.56"},
        {110, "--"},
        {111, "10.52"},
        {115, "--"},
        {8, "1200.00"},
        {9, "--"},
        {500, "24000"},
        {506, "--"},
        {-500, "24000"},
        {501, "2500" + kWan},
        {504, "1.500" + kYi},
        {507, "12"},
        {606, "--"},
        {611, "40"},
        {-162, "2.40%"},
        {-163, "2.40%"},
        {-161, "21.04\xA2\xDA"},  // ② for a half-year report
        {-140, "+5.23%"},
        {-145, "+9901.00%"},
        {-120, "0.52"},
        {-1, "PFYH"},
        {-2, "600000"},
        {-701, "SPDB"},
        {-702, "XDXR"},
        {-704, ""},
        {17, "--"},
        {-999, "--"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GoodsFieldText(Stock(), c.id).str(), c.want) << "field " << c.id;
}

TEST(GoodsFieldText, FallsAndIndexes)
{
    CGoods g;
    g.m_cMarket = 0;
    g.m_nCode = 600001;
    g.m_nPreClose = 10000;
    g.m_nLast = 9477;
    g.m_nHigh = 0;
    EXPECT_EQ(GoodsFieldText(g, -140).str(), "-5.23%");
    EXPECT_EQ(GoodsFieldText(g, -120).str(), "-0.52");
    // A zero price on a stock shows as dashes, but a zero volume is a real value and shows as 0.
    EXPECT_EQ(GoodsFieldText(g, 2).str(), "--");
    EXPECT_EQ(GoodsFieldText(g, 500).str(), "0");
    // An unchanged price gives dashes in both change fields. The raw difference decides this, not
    // the rounded text: a last price of 10004 against 10000 gives 0.00 in
    // HalfCentsRoundAwayFromZero.
    g.m_nLast = 10000;
    EXPECT_EQ(GoodsFieldText(g, -140).str(), "--");
    EXPECT_EQ(GoodsFieldText(g, -120).str(), "--");

    CGoods index;
    index.m_cMarket = 0;
    index.m_nCode = 1;
    index.m_nHigh = 3000000;
    EXPECT_EQ(GoodsFieldText(index, 2).str(), "3000.00");
    // The low was not set, yet the index shows 0.00 where the stock above shows dashes for its
    // zero high.
    EXPECT_EQ(GoodsFieldText(index, 3).str(), "0.00");
}

TEST(GoodsFieldText, EarningsRatioSuffixByReportQuarter)
{
    // The ratio is price / (0.25 * 12 / month). For June that is 10.523 / 0.5 = 21.046, wanted as
    // 21.04, so this field cuts extra digits where prices round them. January ends no quarter, so
    // 10.523 / 3 gives 3.50 without a circled digit.
    struct Case {
        uint32_t report;
        std::string want;
    } cases[] = {
        // Earnings of 0.25 over the report's months, scaled to a year.
        {20120630, "21.04\xA2\xDA"},
        {20121231, "42.09\xA2\xDC"},
        {20120115, "3.50"},
        {20120930, "31.56\xA2\xDB"},
        {20120331, "10.52\xA2\xD9"},
    };
    for (const Case& c : cases) {
        CGoods g;
        g.m_cMarket = 0;
        g.m_nCode = 600000;
        g.m_nLast = 10523;
        g.JBM().reportDate = c.report;
        g.JBM().values[29] = MakePacked(250000);
        EXPECT_EQ(GoodsFieldText(g, -161).str(), c.want) << c.report;
    }
    CGoods loss;
    loss.m_cMarket = 0;
    loss.m_nCode = 600000;
    loss.m_nLast = 10523;
    loss.JBM().reportDate = 20121231;
    loss.JBM().values[29] = MakePacked(-250000);
    EXPECT_EQ(GoodsFieldText(loss, -161).str(), "-42.09\xA2\xDC");
    // Without earnings there is nothing to divide by, so the field falls back to dashes; a loss
    // above still gives a negative ratio.
    loss.JBM().values[29] = CPackedInt();
    EXPECT_EQ(GoodsFieldText(loss, -161).str(), "--");
}

// Thousandths ending in 5 are halves and round up, whether the double lies
// exactly on the half (10.125) or just below it (2.675); negative changes
// round away from zero too.
TEST(GoodsFieldText, HalfCentsRoundAwayFromZero)
{
    struct Case {
        uint32_t last;
        const char* price;
        const char* change;
    } cases[] = {
        {10125, "10.13", "0.13"},
        {2675, "2.68", "-7.33"},
        {10004, "10.00", "0.00"},
        {10995, "11.00", "1.00"},
        {9875, "9.88", "-0.13"},
    };
    for (const Case& c : cases) {
        CGoods g;
        g.m_cMarket = 0;
        g.m_nCode = 600000;
        g.m_nPreClose = 10000;
        g.m_nLast = c.last;
        EXPECT_EQ(GoodsFieldText(g, 4).str(), c.price) << c.last;
        EXPECT_EQ(GoodsFieldText(g, -120).str(), c.change) << c.last;
    }
    EXPECT_EQ(FormatTwoDecimals(-0.125).str(), "-0.13");
}

// The amount of a futures goods is kept in units and shown in thousandths;
// the largest packed amount saturates the field, and rounding it to units
// must not overflow.
TEST(GoodsFieldText, LargestAmountRoundsWithoutOverflow)
{
    CGoods g;
    g.m_cMarket = 4;
    g.m_nCode = 1;
    g.m_Amount = MakePacked(70000000000000000LL);
    // 7e16 units would be 7e19 thousandths, above the INT64_MAX of about 9.22e18. The assert ends
    // the test if the field did not saturate, because the text below is worked out from that
    // limit: 9223372036854775807 / 1000 / 10^8 is 92233720.
    ASSERT_EQ(g.GetFieldRaw(501), INT64_MAX);
    EXPECT_EQ(std::string(GoodsFieldText(g, 501).c_str()), "92233720" + kYi);
}

TEST(GoodsFieldText, QuoteRowFieldList)
{
    // Order matters in this list. Checking both ends and two neighbours in the middle catches an
    // entry added or dropped before index 25, since it would shift them.
    EXPECT_EQ(kQuoteRowFields.front(), -701);
    EXPECT_EQ(kQuoteRowFields[25], 4);
    EXPECT_EQ(kQuoteRowFields[26], 507);
    EXPECT_EQ(kQuoteRowFields.back(), 504);
}

}  // namespace
