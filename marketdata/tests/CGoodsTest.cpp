/*
 * Fills goods from snapshots, static pushes, day bars and saved records, then reads them back
 * through their members, their computed fields and the bytes they save. Snapshot prices arrive in
 * wire units and are multiplied on the way in, while fields come out as raw integers or scaled
 * doubles. The order book and the queue matrix exist only once something fills them, so many tests
 * compare goods that have them with goods that do not. The registry tests replace the data objects
 * with counting fakes, installed through a factory shared by the program and removed after each
 * test.
 */
#include "marketdata/CGoods.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/CBuffer.h"
#include "marketdata/CBitStream.h"
#include "marketdata/CData.h"
#include "tools/encoders/SnapshotEncoders.h"

namespace {

// The goods file's current record layout.
constexpr uint16_t kGoodsRecordVersion = 23;

// Called before anything is applied, because market and code decide how many levels and which form
// of a push the goods takes.
void SetGoods(CGoods& g, uint8_t market, uint32_t code, uint32_t preClose)
{
    g.m_cMarket = market;
    g.m_nCode = code;
    g.m_nPreClose = preClose;
}

// A snapshot with ten levels a side around 1000 (wire units), volumes 100 × (index + 1).
CQuoteSnapshot TenLevels()
{
    // Zero-filled first, so a test only has to set what it needs and whatever is left out reads as
    // absent.
    CQuoteSnapshot s{};
    s.time = 93100;
    s.open = 995;
    s.high = 1010;
    s.low = 990;
    s.last = 1000;
    s.volume = MakePacked(500000);
    s.amount = MakePacked(500000000);
    s.trades = 321;
    // In a snapshot the twenty prices simply ascend: indexes 0 to 9 are bid 10 up to bid 1, and 10
    // to 19 are ask 1 up to ask 10.
    for (int i = 0; i < 10; ++i) {
        s.levelPrices[i] = 991 + i;        // bid 10 .. bid 1 = 991 .. 1000
        s.levelPrices[10 + i] = 1001 + i;  // ask 1 .. ask 10
    }
    for (int i = 0; i < 20; ++i)
        s.levelVolumes[i] = MakePacked(100 * (i + 1));
    s.bidLevels = s.askLevels = 10;
    s.averageBidPrice = 9000;
    s.totalBidVolume = MakePacked(777);
    s.averageAskPrice = 11000;
    s.totalAskVolume = MakePacked(888);
    s.outerVolume = MakePacked(300000);
    s.currentVolume = MakePacked(1200);
    s.phase = 2;
    s.riseSpeedPrice = 998;
    s.field13 = -17;
    // The numbers cross over on the way in: flow1 ends in the goods' m_MoneyFlow1, but flow0 ends
    // in m_MoneyFlow2.
    s.flow1.countA[1] = 5;
    s.flow0.countB[2] = 6;
    return s;
}

// Counts all places with a price and does not stop at a gap, so levels wrongly kept behind an
// empty one would raise the result.
int PresentLevels(const CGoods& g, bool bids)
{
    int n = 0;
    for (int k = 1; k <= 10; ++k) {
        // The two sides are stored in opposite directions: bid 1 is at index 0, ask 1 at index 9.
        if ((bids ? g.GetLevels().m_BidPrice[k - 1] : g.GetLevels().m_AskPrice[10 - k]) != 0)
            ++n;
    }
    return n;
}

// The snapshot always offers ten levels a side. How many are kept depends on the goods: futures
// keep five even with level kind 2, and indexes and blocks keep none.
TEST(CGoodsApply, LevelsByKindAndMarket)
{
    struct Case {
        const char* name;
        uint8_t market;
        uint32_t code;
        uint8_t levelKind;
        int levels;
    } cases[] = {
        {"level-2 stock", 0, 600000, 2, 10},
        {"level-1 stock", 0, 600000, 1, 5},
        {"futures", 4, 1, 2, 5},
        {"index", 0, 1, 2, 0},
        {"block", 2, 2001, 2, 0},
    };
    for (const Case& c : cases) {
        CGoods g;
        SetGoods(g, c.market, c.code, 10000);
        g.m_cLevelKind = c.levelKind;
        g.ApplySnapshot(TenLevels(), true);
        EXPECT_EQ(PresentLevels(g, true), c.levels) << c.name;
        EXPECT_EQ(PresentLevels(g, false), c.levels) << c.name;
    }
}

// Checks both conversions of a snapshot: prices times the wire factor (1000 becomes 10000), and
// levels moved to the goods' own order.
TEST(CGoodsApply, PricesTakeTheWireFactorAndLevelsTheirPlaces)
{
    CGoods g;
    SetGoods(g, 0, 600000, 10000);
    g.ApplySnapshot(TenLevels(), true);
    EXPECT_EQ(g.m_nTime, 93100u);
    EXPECT_EQ(g.m_nLast, 10000u);
    EXPECT_EQ(g.m_nHigh, 10100u);
    EXPECT_EQ(g.GetLevels().m_BidPrice[0], 10000u);                // bid 1
    EXPECT_EQ(g.GetLevels().m_BidPrice[9], 9910u);                 // bid 10
    EXPECT_EQ(g.GetLevels().m_AskPrice[9], 10010u);                // ask 1
    EXPECT_EQ(g.GetLevels().m_AskPrice[0], 10100u);                // ask 10
    // Volumes are stored in the reverse of the snapshot's order, index i going to 19 - i, so 9
    // goes to 10 and 10 to 9.
    EXPECT_EQ(g.GetLevels().m_LevelVolume[10], MakePacked(1000));  // bid 1's volume (snapshot index 9)
    EXPECT_EQ(g.GetLevels().m_LevelVolume[9], MakePacked(1100));   // ask 1's volume (snapshot index 10)
    EXPECT_EQ(g.m_nAvgBidPrice, 9000u);                            // average prices take no factor
    EXPECT_EQ(g.m_nRiseSpeedPrice, 9980u);
    EXPECT_EQ(g.m_nField13, -17);
    EXPECT_EQ(g.GetQueues().m_MoneyFlow1.countA[1], 5u);
    EXPECT_EQ(g.GetQueues().m_MoneyFlow2.countB[2], 6u);
}

// A side ends at its first level without a price or without a usable volume. The snapshot has
// levels 4 to 10 filled on both sides, yet they must not appear behind the gap.
TEST(CGoodsApply, StopsAtTheFirstEmptyLevel)
{
    CQuoteSnapshot s = TenLevels();
    s.levelPrices[7] = 0;                 // bid 3 has no price
    s.levelVolumes[12] = MakePacked(-1);  // ask 3 has no volume
    CGoods g;
    SetGoods(g, 0, 600000, 10000);
    g.ApplySnapshot(s, true);
    EXPECT_EQ(PresentLevels(g, true), 2);
    EXPECT_EQ(PresentLevels(g, false), 2);
}

// In an auction there is one price and one matched volume. The snapshot brings them only in the
// place of ask 1, and the goods shows them as best bid and best ask alike.
TEST(CGoodsApply, AuctionPutsOnePriceOnBothSides)
{
    for (bool bidSide : {true, false}) {
        CQuoteSnapshot s{};
        s.last = 1000;
        s.levelPrices[10] = 1002;
        s.levelVolumes[10] = MakePacked(5000);
        // What remains unmatched sits one level further out, at index 8 (bid 2) or 11 (ask 2), and
        // may appear on that side only.
        if (bidSide)
            s.levelVolumes[8] = MakePacked(700);
        else
            s.levelVolumes[11] = MakePacked(900);
        s.auctionFlag = 1;
        CGoods g;
        SetGoods(g, 0, 600000, 10000);
        g.ApplySnapshot(s, true);
        EXPECT_EQ(g.GetLevels().m_BidPrice[0], 10020u);
        EXPECT_EQ(g.GetLevels().m_AskPrice[9], 10020u);
        EXPECT_EQ(g.GetLevels().m_LevelVolume[10], MakePacked(5000));
        EXPECT_EQ(g.GetLevels().m_LevelVolume[9], MakePacked(5000));
        EXPECT_EQ(g.GetLevels().m_LevelVolume[11], bidSide ? MakePacked(700) : CPackedInt());  // bid 2
        EXPECT_EQ(g.GetLevels().m_LevelVolume[8], bidSide ? CPackedInt() : MakePacked(900));   // ask 2
    }
}

// For this market only the best level of each side is taken, so bid 2 stays 0 although the
// snapshot has ten levels.
TEST(CGoodsApply, HongKongTakesNominalAndBestPrices)
{
    CQuoteSnapshot s = TenLevels();
    s.nominalPrice = 1003;
    CGoods g;
    SetGoods(g, 3, 5, 10000);
    g.ApplySnapshot(s, true);
    // The factor is asked from the goods, so the test holds for whatever factor this market has.
    const uint32_t f = g.GetWirePriceFactor();
    EXPECT_EQ(g.m_nNominalPrice, 1003 * f);
    EXPECT_EQ(g.GetLevels().m_BidPrice[0], 1000 * f);
    EXPECT_EQ(g.GetLevels().m_AskPrice[9], 1001 * f);
    EXPECT_EQ(g.GetLevels().m_BidPrice[1], 0u);
    EXPECT_EQ(g.m_nAvgBidPrice, 0u);  // Hong Kong stops before the totals
    EXPECT_EQ(g.m_nField13, 0);
}

// Without a reference price the rise speed is measured from the previous close and so equals the
// day's change: 1050 becomes 10500 against 10000, which is 5.00 % or 500.
TEST(CGoodsApply, MissingRiseSpeedReferenceIsThePreviousClose)
{
    CQuoteSnapshot s = TenLevels();
    s.riseSpeedPrice = 0;
    s.last = 1050;
    CGoods g;
    SetGoods(g, 0, 600000, 10000);
    g.ApplySnapshot(s, true);
    EXPECT_EQ(g.m_nRiseSpeedPrice, 10000u);
    EXPECT_EQ(g.GetFieldRaw(-141), g.GetFieldRaw(-140));
    EXPECT_EQ(g.GetFieldRaw(-141), 500);
}

TEST(CGoodsApply, LevelOneGoodsKeepTheirOwnTotals)
{
    CGoods g;
    SetGoods(g, 0, 600000, 10000);
    g.m_cLevelKind = 1;
    // An old value on purpose: neither this 5 nor the snapshot's 777 may be left afterwards.
    g.m_TotalBidVolume = MakePacked(5);
    g.ApplySnapshot(TenLevels(), true);
    EXPECT_EQ(g.m_TotalBidVolume, CPackedInt());  // cleared, not taken
    EXPECT_EQ(g.m_nAvgBidPrice, 0u);
}

// Encodes one snapshot section. With prev null it stands alone, otherwise it is coded against prev
// and can only be read by someone holding the same one. A checkDelta other than 0 spoils its
// check.
std::vector<uint8_t> Section(const CQuoteSnapshot& s, const CQuoteSnapshot* prev, int checkDelta)
{
    CBitWriter w;
    CSnapshotPlan plan;
    plan.level2 = true;
    plan.checkDelta = checkDelta;
    EncodeQuoteSnapshot(w, 0, 10000, s, prev, plan);
    return w.GetBytes();
}

// Feeds encoded bytes to ApplyDynamic and returns its result, 0 when the section was read. The
// previous snapshot is both input and output: it is the base for decoding and is replaced on
// success.
int Apply(CGoods& g, const std::vector<uint8_t>& bytes, CQuoteSnapshot& previous, bool onlyNewer)
{
    CBuffer buf;
    buf.readMode = 1;
    buf.Write(bytes.data(), static_cast<int>(bytes.size()));
    CBitStream bs(&buf);
    return g.ApplyDynamic(&bs, previous, onlyNewer);
}

// The push carries both forms at once with different limits, so the value that arrives shows which
// one was read: stocks take quote, futures take quote2.
TEST(CGoodsPush, StaticPartTakesTheFormOfTheGoodsKind)
{
    struct Case {
        uint8_t market;
        uint32_t code;
        bool secondForm;
    };
    for (const Case c : {Case{1, 600000, false}, Case{4, 1, true}}) {
        CGoods g;
        SetGoods(g, c.market, c.code, 0);
        // Set to 0 so that the 1 checked below must come from the push.
        g.m_nChanged = 0;
        CStaticPush p;
        p.shortName = {'A', 'B', 'C', 0, 0, 0, 0, 0};
        p.englishName = "ABC Co";
        p.preClose = 1234;
        p.attribute = 7;
        p.quote.limitUp = 1357;
        p.quote.levelKind = 2;
        p.quote2.limitUp = 2468;
        p.quote2.settlement = 1300;
        g.ApplyStaticPush(p);
        EXPECT_EQ(g.m_ShortName, p.shortName);
        EXPECT_EQ(g.m_strEnglishName.str(), "ABC Co");
        EXPECT_EQ(g.m_nPreClose, 1234u);
        EXPECT_EQ(g.m_nAttribute, 7u);
        EXPECT_EQ(g.m_nLimitUp, c.secondForm ? 2468u : 1357u) << c.code;
        // Only the second form brings a settlement price. A stock keeps 0 although quote2 is
        // filled.
        EXPECT_EQ(g.m_nSettlement, c.secondForm ? 1300u : 0u) << c.code;
        EXPECT_EQ(g.m_UpdateCounts[0], 1u);
        EXPECT_EQ(g.m_nChanged, 1);
        // The push sets no such text itself, so it must have been derived while the push was
        // applied.
        EXPECT_FALSE(g.m_Pinyin.empty());
    }
    // The prefix part is counted apart and does not mark the goods changed.
    CGoods g;
    SetGoods(g, 1, 600000, 1000);
    g.m_nChanged = 0;
    // The text is packed with its first letter in the lowest byte: 0x53 is S and 0x54 is T.
    g.ApplyPrefixPush(0x00005453u, 2);
    EXPECT_EQ(g.GetPrefixText().str(), "ST");
    EXPECT_EQ(g.m_cStatus, 2);
    EXPECT_EQ(g.m_UpdateCounts[2], 1u);
    EXPECT_EQ(g.m_nChanged, 0);
}

// Sections form a chain, each coded against the one before, so the test follows the goods and the
// base snapshot separately through a good, a damaged and an outdated section.
TEST(CGoodsDynamic, AppliesAndKeepsThePreviousSnapshot)
{
    CGoods g;
    SetGoods(g, 0, 600000, 10000);
    const CQuoteSnapshot s = MakeSampleSnapshot(3, 0, 1000, true);
    CQuoteSnapshot previous{};
    ASSERT_EQ(Apply(g, Section(s, nullptr, 0), previous, false), 0);
    EXPECT_EQ(g.m_nLast, s.last * 10);
    EXPECT_EQ(previous.last, s.last);

    // A damaged follow-up changes neither the goods nor the previous snapshot.
    const CQuoteSnapshot next = MakeSampleFollowUp(4, 0, s, true);
    // A copy, because previous is passed by reference and would otherwise be compared with itself.
    const CQuoteSnapshot kept = previous;
    const uint32_t last = g.m_nLast;
    // The wrong check gives -5. The base must stay as it was, so that a correct section coded
    // against it can still be read.
    EXPECT_EQ(Apply(g, Section(next, &previous, 3), previous, false), -5);
    EXPECT_EQ(g.m_nLast, last);
    EXPECT_EQ(previous.time, kept.time);

    // An older snapshot with onlyNewer is not applied, but becomes the base.
    CQuoteSnapshot older = next;
    // Later than any quote of the day, which makes the next section outdated for this goods.
    g.m_nTime = 235959;
    EXPECT_EQ(Apply(g, Section(older, &previous, 0), previous, true), 0);
    EXPECT_EQ(g.m_nLast, last);
    // The base moves on although the goods did not: the sender codes its next section against this
    // snapshot whether or not it was shown.
    EXPECT_EQ(previous.time, next.time);
}

// ---- fields ----

CGoods& FieldGoods()
{
    // Built once at first use and then shared. The tests using it only read, so they do not depend
    // on their order.
    static CGoods* g = [] {
        auto* x = new CGoods;
        SetGoods(*x, 0, 600000, 10000);
        x->m_nOpen = 10100;
        x->m_nHigh = 10600;
        x->m_nLow = 9900;
        x->m_nLast = 10523;
        x->m_nTime = 100000;
        x->m_Volume = MakePacked(2400000);
        x->m_Amount = MakePacked(25000000000LL);
        x->m_nTrades = 1200;
        x->m_OuterVolume = MakePacked(1000000);
        x->m_CirculatingShares = MakePacked(100000000);
        x->m_TotalShares = MakePacked(150000000);
        x->m_AverageVolume = MakePacked(3000000);
        x->m_PreviousVolume = MakePacked(5600000);
        x->m_n5DayClose = 9800;
        x->m_nCloseBeforeYesterday = 10200;
        x->m_nField13 = -5;
        // Only the best ask and the best bid are set. All other levels stay empty, which is why
        // field 101 reads 0 below.
        x->Levels().m_AskPrice[9] = 10530;
        x->Levels().m_BidPrice[0] = 10520;
        x->Levels().m_LevelVolume[9] = MakePacked(300);
        x->Levels().m_LevelVolume[10] = MakePacked(400);
        x->m_TotalBidVolume = MakePacked(9000);
        x->m_TotalAskVolume = MakePacked(1000);
        x->m_OpenInterest = MakePacked(50);
        x->m_PreviousOpenInterest = MakePacked(80);
        x->m_PreviousNetBuying = MakePacked(-10);
        // With these amounts the net flow is 30000 - 5000 = 25000 for slot 3, and 35000 with slot
        // 2 added. Fields -166 and -165 give them in thousands, 25 and 35.
        x->Queues().m_MoneyFlow1.amountA[3] = MakePacked(30000);
        x->Queues().m_MoneyFlow1.amountA[2] = MakePacked(10000);
        x->Queues().m_MoneyFlow1.amountB[3] = MakePacked(5000);
        x->m_InflowDays = {2, 4, 9};
        x->m_cInflowStreak = 3;
        x->JBM().goodsId = 600000;
        x->JBM().reportDate = 20120630;
        x->JBM().values[29] = MakePacked(250000);  // 0.25 a share for half a year
        x->JBM().values[31] = MakePacked(4000000);
        x->JBM().values[7] = MakePacked(123);
        x->m_cStatus = 4;
        return x;
    }();
    return *g;
}

// Most values can be worked out from FieldGoods: -500 is volume less outer volume, 2400000 -
// 1000000, and -501 is volume per trade, 2400000 / 1200. Fields -148 to -150 and -152 come out one
// above the stored 2, 4, 9 and 3. An id that is not known, such as 7777, gives the goods id.
TEST(CGoodsFields, RawValues)
{
    struct Case {
        int16_t id;
        int64_t want;
    } cases[] = {
        {0, 10000},
        {4, 10523},
        {5, 1200},
        {13, -5},
        {110, 10530},
        {111, 10520},
        {101, 0},
        {610, 300},
        {611, 400},
        {500, 2400000},
        {501, 25000000000LL},
        {504, 150000000},
        {505, 100000000},
        {509, 30000},
        {513, -30},
        {-2, 600000},
        {-703, 4},
        {-101, 10416},  // 25e9 / 2.4e6
        {-120, 523},
        {-140, 523},   // +5.23 %
        {-142, 738},   // 10523 against 9800
        {-144, -196},  // 10000 against 10200: -1.96 %
        {-145, 700},   // (10600 - 9900) / 10000
        {-148, 3},
        {-149, 5},
        {-150, 10},
        {-152, 4},
        {-160, 619},   // 10:00:00 is in minute 30: 240 × 2.4e6 / 31 / 3e6 × 100 + 0.5
        {-161, 2104},  // 10523 × 100000 / (250000 × 12 / 6), truncated
        {-162, 240},   // 2.4e6 × 10000 / 1e8
        {-163, 800},   // (2.4e6 + 5.6e6) × 10000 / 1e8
        {-164, 263},   // 10523 × 100000 / 4e6
        {-165, 35},
        {-166, 25},
        {-180, 8000},  // level-2 goods: totals 9000 against 1000
        {-502, 8000},
        {-500, 1400000},
        {-501, 2000},
        {-601, 1578450000},  // 10523 × 1.5e8 / 1000
        {-602, 1052300000},
        {1007, 123},
        {1103, 20120630},
        {-999, 0},
        {7777, 600000},
    };
    const CGoods& g = FieldGoods();
    for (const Case& c : cases)
        EXPECT_EQ(g.GetFieldRaw(c.id), c.want) << "field " << c.id;
}

// Results are in hundredths of a percent. 105235 against 100000 is 523.5 and becomes 524, and
// 94765 gives -523.5 and becomes -524. A zero on either side means there is no price and gives 0,
// not -100 %.
TEST(CGoodsFields, PercentRoundsHalfAwayFromZero)
{
    struct Case {
        int64_t a, b, want;
    } cases[] = {
        {105231, 100000, 523},
        {105235, 100000, 524},
        {94769, 100000, -523},
        {94765, 100000, -524},
        {100000, 100000, 0},
        {0, 100000, 0},
        {100000, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentOf(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// Damaged figures (from a damaged goods file or section) give the largest
// value instead of an undefined conversion; the sanitizers check the casts.
TEST(CGoodsFields, DamagedFiguresSaturate)
{
    const int64_t kHuge = 70000000000000000LL;  // 7e16, still a valid packed number
    // Each row overflows in its own formula. One share against a volume of 7e16, for example,
    // gives 7e16 × 10000 = 7e20, far above the largest 64-bit value of about 9.2e18.
    struct Case {
        const char* name;
        uint8_t market;
        int16_t id;
        int64_t volume, previousVolume, average, circulating, amount;
        int64_t want;
    } cases[] = {
        {"volume ratio against an average of 1", 0, -160, kHuge, 0, 1, 0, 0, INT64_MAX},
        {"turnover of one circulating share", 0, -162, kHuge, 0, 0, 1, 0, INT64_MAX},
        {"five-day turnover of one share", 0, -163, kHuge, kHuge, 0, 1, 0, INT64_MAX},
        {"futures amount in thousandths", 4, 501, 0, 0, 0, 0, kHuge, INT64_MAX},
    };
    for (const Case& c : cases) {
        CGoods g;
        SetGoods(g, c.market, 600000, 10000);
        // The volume ratio needs the time of day: 10:00:00 is in minute 30, so the volume is
        // spread over 31 minutes.
        g.m_nTime = 100000;
        g.m_Volume = MakePacked(c.volume);
        g.m_PreviousVolume = MakePacked(c.previousVolume);
        g.m_AverageVolume = MakePacked(c.average);
        g.m_CirculatingShares = MakePacked(c.circulating);
        g.m_Amount = MakePacked(c.amount);
        EXPECT_EQ(g.GetFieldRaw(c.id), c.want) << c.name;
        // Dividing the largest value by 100 still leaves about 9.2e16, while a value that had
        // wrapped round to a negative number would fail here.
        EXPECT_GT(g.GetFieldValue(c.id), 1e16) << c.name;
    }
}

// The turnover fields divide by the circulating shares; without them both
// are 0 (the five-day field would otherwise divide by zero).
TEST(CGoodsFields, TurnoverWithoutSharesIsZero)
{
    CGoods g;
    SetGoods(g, 0, 600000, 10000);
    g.m_Volume = MakePacked(1000);
    g.m_PreviousVolume = MakePacked(1000);
    EXPECT_EQ(g.GetFieldRaw(-162), 0);
    EXPECT_EQ(g.GetFieldRaw(-163), 0);
    EXPECT_EQ(g.GetFieldRaw(-151), 0);
    EXPECT_EQ(g.GetFieldRaw(-122), 0);
    g.JBM().values[3] = MakePacked(100000);  // the fundamentals' A shares stand in
    // Volumes of today and of the days before, 1000 + 1000, times 10000 and divided by 100000
    // shares give 200.
    EXPECT_EQ(g.GetFieldRaw(-163), 200);
}

// The divisor depends on the field: 1000 for this stock's prices, 100 for percentages, none for
// volumes. Field 1029 reads values[29], where 250000 means 0.25.
TEST(CGoodsFields, ValuesDividePricesAndScalePercents)
{
    const CGoods& g = FieldGoods();
    EXPECT_DOUBLE_EQ(g.GetFieldValue(4), 10.523);
    EXPECT_DOUBLE_EQ(g.GetFieldValue(110), 10.53);
    EXPECT_DOUBLE_EQ(g.GetFieldValue(101), 0.0);
    EXPECT_DOUBLE_EQ(g.GetFieldValue(-140), 5.23);
    EXPECT_DOUBLE_EQ(g.GetFieldValue(8), 0.0);
    EXPECT_DOUBLE_EQ(g.GetFieldValue(500), 2400000.0);
    EXPECT_NEAR(g.GetFieldValue(1029), 0.25, 1e-12);
}

// Level-1 goods have no totals of their own from the feed, so the imbalance is summed from the
// five levels: bids 5 × 100 = 500, asks 5 × 300 = 1500.
TEST(CGoodsFields, ImbalanceOfLevelOneGoodsUsesTheFiveLevels)
{
    CGoods g;
    SetGoods(g, 1, 2, 10000);
    g.m_cLevelKind = 1;
    for (int k = 1; k <= 5; ++k) {
        g.Levels().m_LevelVolume[10 + k - 1] = MakePacked(100);  // bids
        g.Levels().m_LevelVolume[10 - k] = MakePacked(300);      // asks
    }
    // A total that must be ignored. If it were used, the result would be strongly positive.
    g.m_TotalBidVolume = MakePacked(99999);
    // (500 - 1500) / (500 + 1500) is -0.5, or -5000 in hundredths of a percent. Field -502 is the
    // plain difference.
    EXPECT_EQ(g.GetFieldRaw(-180), -5000);
    EXPECT_EQ(g.GetFieldRaw(-502), -1000);
}

// The order is market first, then board kind. Goods a has the larger code, 600001 against 1, and
// still comes first while its market is the lower one.
TEST(CGoodsCompare, DirectionZeroOrdersByMarketBoardAndCode)
{
    CGoods a, b;
    SetGoods(a, 0, 600001, 0);
    SetGoods(b, 1, 1, 0);
    EXPECT_EQ(a.CompareField(b, 4, 0), -1);
    EXPECT_EQ(b.CompareField(a, 4, 0), 1);
    b.m_cMarket = 0;
    b.m_cBoardKind = 0;
    a.m_cBoardKind = 1;
    EXPECT_EQ(a.CompareField(b, -1, 1), 1);
    // Here a direction of -1 does turn the order round, so sorting downwards by field -1 reverses
    // the list.
    EXPECT_EQ(a.CompareField(b, -1, -1), -1);
}

// Numbers and texts treat a tie differently: equal numbers compare as 0, equal texts are ordered
// by code.
TEST(CGoodsCompare, FieldsAndTexts)
{
    CGoods a, b;
    SetGoods(a, 0, 600000, 0);
    SetGoods(b, 0, 600001, 0);
    a.m_nLast = 5;
    b.m_nLast = 9;
    EXPECT_EQ(a.CompareField(b, 4, 1), -1);
    EXPECT_EQ(a.CompareField(b, 4, -1), 1);
    b.m_nLast = 5;
    EXPECT_EQ(a.CompareField(b, 4, 1), 0);
    a.m_strEnglishName = "ABC";
    b.m_strEnglishName = "ABD";
    EXPECT_EQ(a.CompareField(b, -701, 1), -1);
    b.m_strEnglishName = "ABC";  // equal texts fall back to the code
    // The direction is -1 and the result is still -1: the fallback to the code always ascends and
    // is not turned round.
    EXPECT_EQ(a.CompareField(b, -701, -1), -1);
    // Precision lost to packing is lost on both sides alike.
    a.m_Volume = MakePacked(0x7FFFFFFF0LL);
    b.m_Volume = MakePacked(0x7FFFFFFF3LL);
    // The two volumes differ by 3 before packing and by nothing after it.
    EXPECT_EQ(a.CompareField(b, 500, 1), 0);
}

// ---- fundamentals ----

TEST(CGoodsJBMTest, SharesTakeOnlyNonZeroFundamentals)
{
    // Total shares come from values[0]. Circulating shares come from values[3], or from values[4]
    // for board kinds 2 and 4. A zero leaves the goods' earlier figure, 111 or 222, and an unknown
    // B-share figure is not replaced by the A shares.
    struct Case {
        const char* name;
        int64_t total, a, b;
        uint8_t board;
        int64_t wantTotal, wantCirculating;
    } cases[] = {
        {"both known", 900, 500, 0, 1, 900, 500},
        {"none known", 0, 0, 0, 1, 111, 222},
        {"B share", 900, 500, 300, 2, 900, 300},
        {"B share unknown", 900, 500, 0, 4, 900, 222},
    };
    for (const Case& c : cases) {
        CGoods g;
        SetGoods(g, 0, 900001, 0);
        g.m_cBoardKind = c.board;
        g.m_TotalShares = MakePacked(111);
        g.m_CirculatingShares = MakePacked(222);
        CGoodsJBM rec;
        rec.goodsId = 900001;
        rec.values[0] = MakePacked(c.total);
        rec.values[3] = MakePacked(c.a);
        rec.values[4] = MakePacked(c.b);
        g.SetJBM(rec);
        EXPECT_EQ(PackedToInt64(g.m_TotalShares), c.wantTotal) << c.name;
        EXPECT_EQ(PackedToInt64(g.m_CirculatingShares), c.wantCirculating) << c.name;
    }
}

// ---- data-object registry ----

struct Counts {
    int prepared = 0, cancelled = 0, saved = 0, deleted = 0;
} g_counts;

// Counts what the registry does to an object. The overrides do no real work, so neither a link nor
// files are needed.
class FakeData : public CData {
public:
    ~FakeData() override { ++g_counts.deleted; }
    void Prepare() override { ++g_counts.prepared; }
    // Counts calls from outside only. While a base class destructor runs, virtual calls no longer
    // reach this override.
    void Cancel() override { ++g_counts.cancelled; }
    void Save() override { ++g_counts.saved; }
};

// Ignores the type and always succeeds, so where a test gets null for a type, the registry itself
// has refused it.
std::unique_ptr<CData> MakeFake(int16_t) { return std::make_unique<FakeData>(); }

class CGoodsRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counters are global, so each test has to start them from zero.
        g_counts = Counts();
        SetDataObjectFactory(&MakeFake);
    }
    void TearDown() override { SetDataObjectFactory(nullptr); }
};

// An object is identified by type, period and adjust mode. Asking again with the same three gives
// the same object with one more reference.
TEST_F(CGoodsRegistry, SharesObjectsByKey)
{
    CGoods g;
    SetGoods(g, 0, 600000, 0);
    // Declared after the goods, so the lock is released before the goods that owns it is
    // destroyed.
    TCriticalSectionHolder hold(g.m_Lock);
    CData* a = g.GetDataObject(4, 1, 2, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_pGoods, &g);
    EXPECT_EQ(a->m_nRefCount, 1);
    EXPECT_EQ(g_counts.prepared, 1);
    EXPECT_EQ(g.GetDataObject(4, 1, 2, 1), a);
    EXPECT_EQ(a->m_nRefCount, 2);
    EXPECT_NE(g.GetDataObject(4, 1, 1, 1), a);  // another adjust mode
    EXPECT_NE(g.GetDataObject(3, 5, 2, 1), nullptr);
    // Types 5 and 1 are refused although the factory would make them, and they leave no entry:
    // three objects are counted at the end.
    EXPECT_EQ(g.GetDataObject(5, 1, 0, 1), nullptr);
    EXPECT_EQ(g.GetDataObject(1, 1, 0, 1), nullptr);
    EXPECT_EQ(g.GetDataObjectCount(), 3);
}

TEST_F(CGoodsRegistry, LastReleaseCancelsSavesAndDeletes)
{
    CGoods g;
    SetGoods(g, 0, 600000, 0);
    CData* a;
    {
        TCriticalSectionHolder hold(g.m_Lock);
        a = g.GetDataObject(2, 0, 0, 1);
        // The result is dropped on purpose: it is the same object, and the call only adds the
        // second reference.
        g.GetDataObject(2, 0, 0, 1);
    }
    // One reference is left, so nothing may happen yet. The next Release does everything: cancel,
    // save, delete and removal from the registry.
    a->Release();
    EXPECT_EQ(g_counts.deleted, 0);
    EXPECT_EQ(g.GetDataObjectCount(), 1);
    a->Release();
    EXPECT_EQ(g_counts.cancelled, 1);
    EXPECT_EQ(g_counts.saved, 1);
    EXPECT_EQ(g_counts.deleted, 1);
    EXPECT_EQ(g.GetDataObjectCount(), 0);
}

// An object that is not in the registry is left alone: no cancel, no count
// change, no delete.
TEST_F(CGoodsRegistry, ReleasingAStrangerDoesNothing)
{
    CGoods g, other;
    SetGoods(g, 0, 600000, 0);
    // Lives on the stack, so a registry that deleted it would crash the test.
    FakeData stranger;
    stranger.m_nRefCount = 1;
    g.ReleaseDataObject(&stranger);
    EXPECT_EQ(stranger.m_nRefCount, 1);
    EXPECT_EQ(g_counts.cancelled, 0);
    EXPECT_EQ(g_counts.deleted, 0);
}

TEST_F(CGoodsRegistry, WithoutAFactoryNothingIsMade)
{
    // Undoes what SetUp installed. Null is a valid state that the registry has to answer with
    // null.
    SetDataObjectFactory(nullptr);
    CGoods g;
    TCriticalSectionHolder hold(g.m_Lock);
    EXPECT_EQ(g.GetDataObject(2, 0, 0, 1), nullptr);
}

// ResetDynamic keeps the data objects and prepares them again, while destroying the goods deletes
// them without a cancel, whatever references are left.
TEST_F(CGoodsRegistry, ResetPreparesAndDestructionDeletesWithoutCancel)
{
    {
        CGoods g;
        SetGoods(g, 0, 600000, 0);
        {
            TCriticalSectionHolder hold(g.m_Lock);
            g.GetDataObject(2, 0, 0, 1);
            g.GetDataObject(4, 1, 0, 1);
        }
        g.m_nLast = 5;
        g.m_nPreClose = 7;
        g.m_strEnglishName = "KEEP";
        g.m_nDate = 20120315;
        g.Queues().m_Side1.Add(CHisOrderQueue());
        g.ResetDynamic();
        // Two calls when the objects were made and two more from the reset.
        EXPECT_EQ(g_counts.prepared, 4);
        EXPECT_EQ(g.m_nLast, 0u);
        EXPECT_EQ(g.m_nPreClose, 0u);
        // Not 0 like the prices: after a reset the status is 255. The name and the date are left
        // alone.
        EXPECT_EQ(g.m_cStatus, 255);
        EXPECT_EQ(g.GetQueues().m_Side1.GetCount(), 0);
        EXPECT_FALSE(g.HasQueues());
        EXPECT_EQ(g.m_strEnglishName, "KEEP");
        EXPECT_EQ(g.m_nDate, 20120315u);
    }
    // The goods ended with the scope above, so these counts show what its destructor did.
    EXPECT_EQ(g_counts.deleted, 2);
    EXPECT_EQ(g_counts.cancelled, 0);
}

// ---- level-2 queues ----

std::vector<uint8_t> RecordBytes(const CGoods& g)
{
    CBuffer b;
    g.WriteRecord(b, kGoodsRecordVersion);
    return std::vector<uint8_t>(b.GetBuffer(0), b.GetBuffer(0) + b.Used());
}

// Reads a saved record into a fresh goods 600000 (pre-close 10000), as a
// goods file is read back.
void ReadRecordBytes(CGoods& into, const std::vector<uint8_t>& bytes)
{
    CBuffer b;
    b.readMode = 1;
    b.Write(bytes.data(), static_cast<int>(bytes.size()));
    SetGoods(into, 0, 600000, 10000);
    into.ReadRecord(b, kGoodsRecordVersion);
}

// A goods that never received queue data carries no matrix, reads and saves
// as the empty one; data arriving for it (a snapshot's money flows, a day
// bar, a goods-file block) fills one, and the record saved, read back into a
// fresh goods and saved again keeps every byte.
TEST(CGoodsQueues, NoneReadsAsEmptyAndDataArrivingFillsIt)
{
    // One goods whose matrix was never touched and one whose matrix exists but is empty must not
    // differ in what they save.
    CGoods bare;
    SetGoods(bare, 0, 600000, 10000);
    EXPECT_FALSE(bare.HasQueues());
    EXPECT_TRUE(bare.GetQueues().IsEmpty());
    CGoods made;
    SetGoods(made, 0, 600000, 10000);
    // Queues() makes the matrix if there is none, so even this call is enough for HasQueues to
    // turn true. Reading should go through GetQueues, which leaves the goods as it is.
    made.Queues().Clear();
    ASSERT_TRUE(made.HasQueues());
    EXPECT_EQ(RecordBytes(bare), RecordBytes(made));

    CQuoteSnapshot noFlows = TenLevels();
    noFlows.flow1 = CMoneyFlow();
    noFlows.flow0 = CMoneyFlow();
    bare.ApplySnapshot(noFlows, true);
    // A snapshot whose flows are all zero is no reason to make a matrix.
    EXPECT_FALSE(bare.HasQueues());

    struct Case {
        const char* name;
        void (*fill)(CGoods&);
        bool (*filled)(const CQueueMatrix&);
    };
    // Each row has its own way in and its own proof of arrival. The day bar carries only a total,
    // so its 9 lands whole in slot 0.
    const Case cases[] = {
        {"snapshot", [](CGoods& g) { g.ApplySnapshot(TenLevels(), true); },
            [](const CQueueMatrix& q) { return q.m_MoneyFlow1.countA[1] == 5 && q.m_MoneyFlow2.countB[2] == 6; }},
        {"day bar",
            [](CGoods& g) {
                CDay bar;
                bar.close = 10100;
                bar.volume = MakePacked(100);
                bar.flowTotal1 = 9;
                g.FromDay(bar);
            },
            [](const CQueueMatrix& q) { return q.m_MoneyFlow1.countA[0] == 9; }},
        {"goods file",
            [](CGoods& g) {
                CGoods source;
                SetGoods(source, 0, 600000, 10000);
                CHisOrderQueue entry;
                entry.m_nKey = 10050;
                entry.m_OrderVolumes = {300, 200};
                source.Queues().m_Side1.Add(entry);
                source.Queues().m_Statistics2[411] = 0x5A;
                CBuffer b;
                source.WriteRecord(b, kGoodsRecordVersion);
                // The same buffer is turned from writing to reading, so the record is taken back
                // without a file.
                b.readMode = 1;
                g.ReadRecord(b, kGoodsRecordVersion);
            },
            [](const CQueueMatrix& q) {
                return q.m_Side1.GetCount() == 1 && q.m_Side1[0].m_OrderVolumes.size() == 2 &&
                    q.m_Statistics2[411] == 0x5A;
            }},
    };
    for (const Case& c : cases) {
        CGoods g;
        SetGoods(g, 0, 600000, 10000);
        c.fill(g);
        ASSERT_TRUE(g.HasQueues()) << c.name;
        EXPECT_TRUE(c.filled(g.GetQueues())) << c.name;

        // Save, read into a fresh goods, save again: equal bytes mean that nothing was lost or
        // changed in either direction.
        const std::vector<uint8_t> saved = RecordBytes(g);
        CGoods back;
        ReadRecordBytes(back, saved);
        EXPECT_TRUE(back.HasQueues()) << c.name;
        EXPECT_EQ(RecordBytes(back), saved) << c.name;
    }

    // An empty block in the file leaves the goods without a matrix, and it
    // saves the same bytes.
    const std::vector<uint8_t> empty = RecordBytes(made);
    CGoods loaded;
    ReadRecordBytes(loaded, empty);
    EXPECT_FALSE(loaded.HasQueues());
    EXPECT_EQ(RecordBytes(loaded), empty);
}

// ---- the order book ----

// A goods whose snapshots never carried levels (an index, a snapshot
// without its book) carries no book and reads, compares and saves as the
// empty one; levels arriving fill one, a snapshot that clears them leaves
// them zero, a goods-file record keeps every byte, an empty book in the file
// leaves none, and a day's reset drops the book.
TEST(CGoodsLevelsTest, NoneReadsAsEmptyAndLevelsArrivingFillIt)
{
    CGoods bare;
    SetGoods(bare, 0, 600000, 10000);
    CGoods made;
    SetGoods(made, 0, 600000, 10000);
    // The result is not needed. The call itself creates the empty book.
    made.Levels();
    ASSERT_TRUE(made.HasLevels());
    EXPECT_FALSE(bare.HasLevels());
    EXPECT_TRUE(bare.GetLevels().IsEmpty());
    EXPECT_EQ(RecordBytes(bare), RecordBytes(made));
    // The ids cover the ends and the middle of the book: 101 to 110 are ask 10 to ask 1, 111 to
    // 120 bid 1 to bid 10, and the volumes follow the same order from 601.
    for (int16_t id : {101, 110, 111, 120, 601, 620})
        EXPECT_EQ(bare.GetFieldRaw(id), 0) << id;

    struct Case {
        const char* name;
        uint8_t market;
        uint32_t code;
        bool levels;
        bool book;
    };
    // The index row offers levels that the goods does not take. Offering them must not create a
    // book.
    const Case cases[] = {
        {"snapshot with levels", 0, 600000, true, true},
        {"snapshot without levels", 0, 600000, false, false},
        {"index", 0, 1, true, false},
    };
    for (const Case& c : cases) {
        CGoods g;
        SetGoods(g, c.market, c.code, 10000);
        g.ApplySnapshot(TenLevels(), c.levels);
        EXPECT_EQ(g.HasLevels(), c.book) << c.name;
        EXPECT_EQ(g.GetFieldRaw(111), c.book ? 10000 : 0) << c.name;  // bid 1
        EXPECT_EQ(g.GetFieldRaw(110), c.book ? 10010 : 0) << c.name;  // ask 1
    }

    CGoods g;
    SetGoods(g, 0, 600000, 10000);
    g.ApplySnapshot(TenLevels(), true);
    const std::vector<uint8_t> saved = RecordBytes(g);
    CGoods back;
    ReadRecordBytes(back, saved);
    ASSERT_TRUE(back.HasLevels());
    // Bid 10 is index 0 of the snapshot, whose volume is 100 × 1.
    EXPECT_EQ(back.GetFieldRaw(620), 100);  // bid 10's volume
    EXPECT_EQ(RecordBytes(back), saved);

    // Only the prices are cleared. The volumes are still in the snapshot and have to go with them,
    // since a side ends at a level without a price.
    CQuoteSnapshot emptied = TenLevels();
    for (uint32_t& price : emptied.levelPrices)
        price = 0;
    g.ApplySnapshot(emptied, true);
    // The book is emptied here but not dropped, whereas ResetDynamic below removes it altogether.
    EXPECT_TRUE(g.GetLevels().IsEmpty());
    EXPECT_EQ(g.GetFieldRaw(601), 0);

    const std::vector<uint8_t> empty = RecordBytes(made);
    CGoods loaded;
    ReadRecordBytes(loaded, empty);
    EXPECT_FALSE(loaded.HasLevels());
    EXPECT_EQ(RecordBytes(loaded), empty);

    back.ResetDynamic();
    EXPECT_FALSE(back.HasLevels());
    EXPECT_EQ(back.GetFieldRaw(111), 0);
}

// A goods-file record cut short inside the book or the queue block keeps
// what was read of it, as every other field does; the goods it is read into
// carries the part even when it carried none before.
TEST(CGoodsRecord, ARecordCutShortKeepsTheBookAndQueuesReadSoFar)
{
    CGoods g;
    SetGoods(g, 0, 600000, 10000);
    g.ApplySnapshot(TenLevels(), true);
    g.Queues().m_nValue1 = 7;
    g.Queues().m_nValue2 = 8;
    const std::vector<uint8_t> saved = RecordBytes(g);
    // A twin that differs only in having no levels and no queue values. Both records have the same
    // length, so the first differing byte shows where the book begins.
    CGoods plain;
    SetGoods(plain, 0, 600000, 10000);
    plain.ApplySnapshot(TenLevels(), false);
    const std::vector<uint8_t> without = RecordBytes(plain);
    ASSERT_EQ(saved.size(), without.size());
    // Returns the first position from the given one where the records differ, or the record's size
    // when there is none, which the assertion below catches for the queue block.
    const auto firstDifference = [&](std::size_t from) {
        std::size_t i = from;
        while (i < saved.size() && saved[i] == without[i])
            ++i;
        return i;
    };
    // The book opens with ask 10, the queue block with value 1, neither zero.
    const std::size_t book = firstDifference(0);
    // Skips the whole book: ten ask prices and ten bid prices of four bytes, 40 each, and twenty
    // volumes of four bytes, 80. The next difference is then value 1.
    const std::size_t queues = firstDifference(book + 40 + 40 + 80);
    ASSERT_LT(queues, saved.size());

    struct Case {
        const char* name;
        std::size_t length;
        void (*check)(const CGoods& back, const CGoods& g);
    };
    // 48 bytes into the book are ten ask prices and two bid prices, so fields 101 to 112 are there
    // and 113 is not. Four bytes into the queue block only value 1 has been read.
    const Case cases[] = {
        {"inside the bid prices", book + 40 + 8,
            [](const CGoods& back, const CGoods& g) {
                ASSERT_TRUE(back.HasLevels());
                for (int16_t id = 101; id <= 112; ++id)
                    EXPECT_EQ(back.GetFieldRaw(id), g.GetFieldRaw(id)) << id;
                EXPECT_EQ(back.GetFieldRaw(113), 0);
                EXPECT_FALSE(back.HasQueues());
            }},
        {"inside the queue block", queues + 4,
            [](const CGoods& back, const CGoods& g) {
                EXPECT_TRUE(back.HasLevels());
                EXPECT_EQ(back.GetFieldRaw(620), g.GetFieldRaw(620));
                ASSERT_TRUE(back.HasQueues());
                EXPECT_EQ(back.GetQueues().m_nValue1, 7u);
                EXPECT_EQ(back.GetQueues().m_nValue2, 0u);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer b;
        b.readMode = 1;
        // Only the first part of the record goes into the buffer, so reading runs dry at the
        // chosen place.
        b.Write(saved.data(), static_cast<int>(c.length));
        CGoods back;
        SetGoods(back, 0, 600000, 10000);
        // Running out of data throws an int. The goods is examined after that and must still hold
        // what came before the cut.
        EXPECT_THROW(back.ReadRecord(b, kGoodsRecordVersion), int);
        c.check(back, g);
    }
}

// ---- today's bar ----

TEST(CGoodsDay, TodayAsABarAndBack)
{
    CGoods g;
    SetGoods(g, 0, 600000, 10000);
    CDay bar;
    // Without a last price there is no day to describe, so no bar is made.
    EXPECT_FALSE(g.ToDay(bar));
    g.m_nLast = 10500;
    g.m_nHigh = 10400;  // below the close: raised to it
    g.m_Volume = MakePacked(123450);
    g.m_Amount = MakePacked(1296225000);
    g.m_nTrades = 77;
    g.m_OuterVolume = MakePacked(60000);
    g.Queues().m_MoneyFlow1.countA[1] = 3;
    g.Queues().m_MoneyFlow1.countB[0] = 4;
    g.Queues().m_MoneyFlow1.volumeA[2] = MakePacked(2000);
    g.Queues().m_MoneyFlow1.amountB[3] = MakePacked(555000);
    ASSERT_TRUE(g.ToDay(bar));
    // Open and low were never set. They take the close, so the bar does not show a zero price.
    EXPECT_EQ(bar.open, 10500u);
    EXPECT_EQ(bar.high, 10500u);
    EXPECT_EQ(bar.low, 10500u);
    EXPECT_EQ(bar.close, 10500u);
    EXPECT_EQ(bar.trades, 77u);
    // 123450 shares are 1234.5 hands of 100, rounded up to 1235. Amounts are divided by 1000
    // instead.
    EXPECT_EQ(PackedToInt64(bar.volume), 1235);  // hands, rounded
    EXPECT_EQ(PackedToInt64(bar.amount), 1296225);
    EXPECT_EQ(PackedToInt64(bar.outerVolume), 600);
    EXPECT_EQ(bar.flowTotal1, 3u);
    EXPECT_EQ(bar.flowTotal2, 4u);
    // Bars number the flow slots from 0 where the goods uses 1 to 3: slot 2 becomes index 1 and
    // slot 3 index 2, in hands (2000 / 100) and thousands (555000 / 1000).
    EXPECT_EQ(PackedToInt64(bar.group1[1]), 20);
    EXPECT_EQ(PackedToInt64(bar.group4[2]), 555);

    CGoods back;
    SetGoods(back, 0, 600000, 10000);
    back.FromDay(bar);
    EXPECT_EQ(back.m_nLast, 10500u);
    // The rounding is not undone: 1235 hands come back as 123500 shares, 50 more than at the
    // start.
    EXPECT_EQ(PackedToInt64(back.m_Volume), 123500);
    EXPECT_EQ(back.m_Amount, MakePacked(1296225000));  // beyond the mantissa: packed
    EXPECT_EQ(back.m_nChanged, 1);
    const CMoneyFlow& f = back.GetQueues().m_MoneyFlow1;
    EXPECT_EQ(f.countA[0], 3u);
    EXPECT_EQ(PackedToInt64(f.volumeA[2]), 2000);
    // Slot 0 takes what the other slots leave of the whole: 123500 - 2000 = 121500, and likewise
    // for the amount below.
    EXPECT_EQ(PackedToInt64(f.volumeA[0]), 121500);
    EXPECT_EQ(f.amountB[0], MakePacked(1296225000 - 555000));

    // A bar with no more volume than the goods has changes nothing.
    back.m_nLast = 1;
    back.FromDay(bar);
    EXPECT_EQ(back.m_nLast, 1u);
}

// ---- goods-file record ----

TEST(CGoodsRecord, Version23RoundTripAndSize)
{
    CGoods g;
    SetGoods(g, 0, 600000, 10000);
    std::memcpy(g.m_ShortName.data(), "ABCDEFGH", 8);
    g.m_strEnglishName = "PFBANK";
    std::memcpy(g.m_Prefix.data(), "XD", 2);
    g.m_cStatus = 3;
    g.m_nIndustry = 17;
    g.m_InflowDays = {1, 2, 3};
    g.m_cInflowStreak = 2;
    g.m_nSettlement = 99;
    g.m_OpenInterestChange = MakePacked(-4);
    g.ApplySnapshot(TenLevels(), true);
    CBuffer b;
    g.WriteRecord(b, 23);
    // The exact size is checked as well, because a field added to or dropped from both writing and
    // reading would still pass the round trip.
    EXPECT_EQ(b.Used(), 327u + 6u + 1032u);

    b.readMode = 1;
    CGoods back;
    // The previous close is left at 0 here, so the 10000 in the second record can only come from
    // the first.
    SetGoods(back, 0, 600000, 0);
    back.ReadRecord(b, 23);
    // Everything was consumed. A remainder would shift every record that follows in a goods file.
    EXPECT_EQ(b.GetDataSize(), 0u);
    CBuffer again;
    back.WriteRecord(again, 23);
    ASSERT_EQ(again.Used(), b.Used());
    EXPECT_EQ(std::memcmp(again.GetBuffer(0), b.GetBuffer(0), b.Used()), 0);
    EXPECT_EQ(back.GetNameText(), "ABCDEFGH");
}

// A version 1 record is written from a goods that has the later fields set, and reading it must
// leave those fields at their defaults instead of taking bytes meant for others.
TEST(CGoodsRecord, OlderVersionsLackTheLaterFields)
{
    CGoods g;
    SetGoods(g, 0, 600000, 10000);
    g.m_nAttribute = 5;
    g.m_nNominalPrice = 6;
    g.m_strEnglishName = "X";
    g.m_nSettlement = 7;
    CBuffer b;
    g.WriteRecord(b, 1);
    EXPECT_EQ(b.Used(), 274u);  // no attribute, net buying, nominal price, queues or later fields
    b.readMode = 1;
    CGoods back;
    SetGoods(back, 0, 600000, 0);
    back.ReadRecord(b, 1);
    // A field that version 1 does have, to show that the reading itself worked.
    EXPECT_EQ(back.m_nPreClose, 10000u);
    EXPECT_EQ(back.m_nAttribute, 0u);
    EXPECT_EQ(back.m_nNominalPrice, 0u);
    EXPECT_EQ(back.m_strEnglishName, "");
    EXPECT_EQ(back.m_nSettlement, 0u);
}

}  // namespace
