// Request objects: when they ask the link, the request bodies, the cache
// summary, and how replies are taken in and announced.

#include "marketdata/CData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/CBuffer.h"
#include "marketdata/BarDecoders.h"
#include "marketdata/CMinuteData.h"
#include "marketdata/CNewDayData.h"
#include "marketdata/CodeTables.h"
#include "marketdata/DataObjects.h"
#include "marketdata/tests/DataTestKit.h"
#include "marketdata/tests/TestBits.h"
#include "tools/encoders/BarEncoders.h"
#include "tools/encoders/CBitWriter.h"

namespace {

// In little-endian order the id 600000 (0x000927C0) is the four bytes C0 27 09 00, which open the
// request bodies checked below.
constexpr uint32_t kStock = 600000;  // Shanghai stock: wire price factor 10, divisor 1000

// Runs BuildRequest and returns just the bytes it reports as written. A result of zero or less
// becomes an empty vector, which is how the tests see that an object has nothing to ask.
std::vector<uint8_t> Body(CData& d)
{
    // The eight bytes beyond the largest body give a body that is slightly too long somewhere to
    // go, so it shows up as a wrong size instead of overwriting the stack.
    uint8_t out[kMaxDataRequestBody + 8];
    // With this fill, a byte that BuildRequest counts but does not set reads as 0xEE. In a zeroed
    // buffer it could pass for one of the many zeros the bodies really contain.
    std::memset(out, 0xEE, sizeof out);
    const int n = d.BuildRequest(out);
    return std::vector<uint8_t>(out, out + (n > 0 ? n : 0));
}

void Reply(CBuffer& buf, const std::vector<uint8_t>& bytes) { Fill(buf, bytes); }

// Reads four bytes as a little-endian number. The access goes through at(), so a body that is too
// short throws instead of reading past its end.
uint32_t GetU32(const std::vector<uint8_t>& b, std::size_t at)
{
    // The top byte is cast before its shift because a value of 0x80 or more shifted by 24 does not
    // fit a signed int.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// Reduces bars to their keys, in the order held, so that one comparison checks which bars are
// present, their order and the absence of duplicates.
std::vector<uint32_t> Keys(const std::vector<CDay>& bars)
{
    std::vector<uint32_t> keys;
    for (const CDay& b : bars)
        keys.push_back(b.key);
    return keys;
}

}  // namespace

// ---- when an object asks the link ----

TEST(CDataRequest, GoesToTheLinkOnlyWhenEverythingAllowsIt)
{
    struct Case {
        const char* what;
        uint32_t requestable;
        bool linkInstalled;
        bool loggedIn;
        uint32_t goodsId;  // 0: no goods
        bool sent;
    };
    // Each row after the first spoils exactly one condition of the row that sends, so a failure
    // names the check that was lost.
    const Case cases[] = {
        {"all allowed", 1, true, true, kStock, true},
        {"not requestable", 0, true, true, kStock, false},
        {"no link", 1, false, true, kStock, false},
        {"link not logged in", 1, true, false, kStock, false},
        {"no goods", 1, true, true, 0, false},
        {"goods group 2004", 1, true, true, 2004001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelWithDate model(20120314);
        FakeDataLink link;
        link.loggedIn = c.loggedIn;
        // The link is installed by hand here because one of the cases must run with none at all.
        SetDataLink(c.linkInstalled ? &link : nullptr);
        CNewDayData d;
        d.m_nType = 4;
        d.m_nPeriod = 1;
        d.m_nRequestable = c.requestable;
        if (c.goodsId)
            d.m_pGoods = model.Model().GetOrAddGoods(c.goodsId);
        // SetStart is what triggers the request: nothing else in the loop asks the link, so the
        // number of recorded requests tells whether this call went through.
        d.SetStart(120);
        EXPECT_EQ(link.requests.size(), c.sent ? 1u : 0u);
        // The carrier is set exactly when a request went out, so a refused request must not leave
        // one behind.
        EXPECT_EQ(d.m_pCarrier != nullptr, c.sent);
        // The start is kept whenever the object may request at all.
        EXPECT_EQ(d.m_nStart, c.requestable ? 120 : 0);
        // The fake link is a local of this iteration, so it must be uninstalled before it goes out
        // of scope, or the next case would start with a pointer to a dead link.
        SetDataLink(nullptr);
    }
}

// Follows the carrier through its life: a request attaches it, a second request goes out but
// leaves the object with the same one, and Cancel or destruction detaches it once.
TEST(CDataRequest, OneCarrierPerObjectAndCancelDetachesIt)
{
    ModelWithDate model(20120314);
    FakeDataLink link;
    LinkInstalled installed(&link);
    // Held by pointer so that the test can destroy the object while the link is still installed
    // and count the cancel that follows.
    auto d = std::make_unique<CMinuteData>();
    d->m_pGoods = model.Model().GetOrAddGoods(kStock);
    d->m_nType = 2;
    d->m_nRequestable = 1;
    d->Request();
    d->Request();
    // Both calls reach the link. An object that already has a carrier is not kept from asking
    // again.
    EXPECT_EQ(link.requests.size(), 2u);
    EXPECT_EQ(d->m_pCarrier, link.Carrier());
    d->Cancel();
    EXPECT_EQ(link.cancels, 1);
    EXPECT_EQ(d->m_pCarrier, nullptr);
    d->Cancel();  // nothing left to cancel
    EXPECT_EQ(link.cancels, 1);

    // An object that dies with a carrier detaches it first.
    d->Request();
    // The count goes from 1 to 2 here without a call to Cancel by the test, so the destructor must
    // have made it.
    d.reset();
    EXPECT_EQ(link.cancels, 2);
}

// With no link installed there is nobody to hand the carrier back to, so Cancel keeps the pointer
// rather than dropping it.
TEST(CDataRequest, WithoutALinkCancelChangesNothing)
{
    CNewDayData d;
    FakeDataLink link;
    d.m_pCarrier = link.Carrier();
    d.Cancel();
    EXPECT_EQ(d.m_pCarrier, link.Carrier());
    // The link was declared after the object and is destroyed before it. Clearing the pointer by
    // hand keeps the object's destructor from meeting a carrier whose link is gone.
    d.m_pCarrier = nullptr;
}

// Type 2 gives the minute object, types 3 and 4 share the bar object, and the neighbours on either
// side, 1 and 5, give null instead of some default kind.
TEST(CDataFactory, MakesTheKindOfEachType)
{
    EXPECT_NE(dynamic_cast<CMinuteData*>(MakeDataObject(2).get()), nullptr);
    EXPECT_NE(dynamic_cast<CNewDayData*>(MakeDataObject(3).get()), nullptr);
    EXPECT_NE(dynamic_cast<CNewDayData*>(MakeDataObject(4).get()), nullptr);
    EXPECT_EQ(MakeDataObject(1), nullptr);
    EXPECT_EQ(MakeDataObject(5), nullptr);
    // The type word is the number under which replies are announced: the reply tests below find
    // 22829 and 26801 again as the first half of a post.
    EXPECT_EQ(MakeDataObject(2)->m_nTypeWord, 22829);
    EXPECT_EQ(MakeDataObject(4)->m_nTypeWord, 26801);
    // The two kinds start from different values, -1 for minutes and 0 for bars. The bar object's 0
    // is what its request body carries when nobody has set a start.
    EXPECT_EQ(MakeDataObject(2)->m_nStart, -1);
    EXPECT_EQ(MakeDataObject(4)->m_nStart, 0);
}

// Uses the real factory through the goods' registry, to check that an object handed out has
// already been prepared: the test itself never calls Prepare.
TEST(CDataFactory, GoodsRegistryPreparesTheRealKinds)
{
    ModelWithDate model(20120314);
    SetDataObjectFactory(&MakeDataObject);
    CGoods* g = model.Model().GetOrAddGoods(kStock);
    CData* minutes;
    {
        // GetDataObject is called with the goods' lock held. The inner scope lets the lock go
        // again before the object is used and released.
        TCriticalSectionHolder hold(g->m_Lock);
        minutes = g->GetDataObject(2, 0, 0, 1);
    }
    ASSERT_NE(minutes, nullptr);
    // A Shanghai trading day has two sessions of two hours, so 240 one-minute points are expected.
    EXPECT_EQ(minutes->GetExpected(), 240);
    EXPECT_EQ(minutes->m_nReady, 1);
    // The date comes from the model's trading day, taken over while the object was prepared, since
    // no reply has arrived yet.
    EXPECT_EQ(static_cast<CMinuteData*>(minutes)->GetDate(), 20120314u);
    minutes->Release();
    EXPECT_EQ(g->GetDataObjectCount(), 0);
    // The factory is shared by the whole program, so it is taken out again for the tests that
    // follow.
    SetDataObjectFactory(nullptr);
}

// ---- request bodies ----

TEST(CMinuteDataRequest, BodyIsTheGoodsId)
{
    ModelWithDate model(20120314);
    CMinuteData d;
    d.m_pGoods = model.Model().GetOrAddGoods(kStock);
    d.m_nRequestable = 1;
    EXPECT_EQ(Body(d), (std::vector<uint8_t>{0xC0, 0x27, 0x09, 0x00}));
    CBuffer key;
    // WriteKey appends the same four-byte id to a buffer and returns 1. When the object may not
    // request, it returns 0, as checked further down.
    EXPECT_EQ(d.WriteKey(&key), 1);
    EXPECT_EQ(key.GetDataSize(), 4u);

    d.m_nRequestable = 0;
    EXPECT_TRUE(Body(d).empty());
    EXPECT_EQ(d.WriteKey(&key), 0);
    // Made requestable again first, so that the empty body below can only be due to the goods.
    d.m_nRequestable = 1;
    d.m_pGoods = model.Model().GetOrAddGoods(2004001);
    EXPECT_TRUE(Body(d).empty());
}

// The whole 27-byte body for day bars 20120312..14 on the trading day
// 20120314: the bar of the trading day is not part of the summary. Record
// sums (bytes of the little-endian image):
//   20120312: key f8 02 33 01 (302) + close 10500 = 04 29 (45), volume 0
//             = 347
//   20120313: key f9 02 33 01 (303) + close 10600 = 68 29 (145) + volume
//             1234 = d2 04 (214); volume > 0 adds open 10500 (45), high
//             10800 = 30 2a (90), low 10200 = d8 27 (255), trades 7 (7),
//             amount 5000 = 88 13 (155), outer volume 0 = 1214
//   check = (347 + 1214) mod 256 = 1561 mod 256 = 0x19
TEST(CNewDayDataRequest, CacheSummaryOfThreeDaysOnTheThird)
{
    ModelWithDate model(20120314);
    CNewDayData d;
    d.m_pGoods = model.Model().GetOrAddGoods(kStock);
    d.m_nType = 4;
    d.m_nPeriod = 1;
    d.m_nRequestable = 1;
    d.m_Bars.Add(Bar(20120312, 10500));
    CDay b13 = Bar(20120313, 10600, 1234, 10500, 10800, 10200);
    b13.trades = 7;
    b13.amount = MakePacked(5000);
    d.m_Bars.Add(b13);
    // The trading day's bar carries a volume and prices of its own. If it slipped into the
    // summary, the count, the last key and the check would all change.
    d.m_Bars.Add(Bar(20120314, 10700, 99, 10600, 10900, 10500));

    // The summary is checked by itself before the body, so a failure tells a wrong sum from a
    // wrong layout.
    const CKLineCacheInfo info = d.GetCacheInfo();
    EXPECT_EQ(info.count, 2u);
    EXPECT_EQ(info.firstKey, 20120312u);
    EXPECT_EQ(info.lastKey, 20120313u);
    EXPECT_EQ(info.check, 0x19);
    // The fields start at offsets 0, 4, 6, 8, 10, 14, 18, 22 and 26. Other tests read the body by
    // these offsets, so a change of layout has to be followed there too.
    const std::vector<uint8_t> want = {
        0xC0, 0x27, 0x09, 0x00,  // goods id 600000
        0x04, 0x00,              // type 4
        0x01, 0x00,              // period word 1
        0x01, 0x00,              // multiplier 1
        0x00, 0x00, 0x00, 0x00,  // start 0
        0x02, 0x00, 0x00, 0x00,  // cached count 2
        0xF8, 0x02, 0x33, 0x01,  // first key 20120312
        0xF9, 0x02, 0x33, 0x01,  // last key 20120313
        0x19,                    // check
    };
    EXPECT_EQ(Body(d), want);
}

// A cache holding nothing but the trading day's bar must look to the server exactly like an empty
// one.
TEST(CNewDayDataRequest, EmptyCacheAndCacheOfOnlyToday)
{
    ModelWithDate model(20120314);
    CNewDayData d;
    d.m_pGoods = model.Model().GetOrAddGoods(kStock);
    d.m_nType = 4;
    d.m_nPeriod = 1;
    d.m_nRequestable = 1;
    std::vector<uint8_t> body = Body(d);
    ASSERT_EQ(body.size(), 27u);
    // From offset 14 on come the count, the first key, the last key and the check: 4 + 4 + 4 + 1 =
    // 13 bytes, all zero when there is nothing to summarise.
    EXPECT_EQ(std::vector<uint8_t>(body.begin() + 14, body.end()), std::vector<uint8_t>(13, 0));
    d.m_Bars.Add(Bar(20120314, 10500));
    body = Body(d);
    EXPECT_EQ(std::vector<uint8_t>(body.begin() + 14, body.end()), std::vector<uint8_t>(13, 0));
}

// Checks how type and period are turned into the two request words, and into the step code that
// the object keeps for itself.
TEST(CNewDayDataRequest, PeriodWordMultiplierAndBarStepCode)
{
    struct Case {
        int16_t type, period;
        uint16_t word, multiplier;
        int16_t stepCode;
    };
    // A period of -1 stands for the type's default: type 3 sends 3, while type 4 sends the word
    // unchanged as 0xFFFF with multiplier 10. The step code is 1 for type 4, and for type 3 it
    // grows with the period: 2 up to three minutes, 3 for 5 and 15, 4 for 30 and 60.
    const Case cases[] = {
        {3, -1, 3, 1, 2},        // default intraday period
        {4, -1, 0xFFFF, 10, 1},  // ten-day groups; day keys
        {3, 1, 1, 1, 2},
        {3, 5, 5, 1, 3},
        {3, 15, 15, 1, 3},
        {3, 30, 30, 1, 4},
        {3, 60, 60, 1, 4},
        {4, 2, 2, 1, 1},
        {4, 6, 6, 1, 1},
    };
    ModelWithDate model(20120314);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.period);
        CNewDayData d;
        d.m_pGoods = model.Model().GetOrAddGoods(kStock);
        d.m_nType = c.type;
        d.m_nPeriod = c.period;
        d.m_nRequestable = 1;
        // The fields were assigned directly, so it is building the body that sets the step code.
        // It has to come before the check of m_nStepCode.
        const std::vector<uint8_t> body = Body(d);
        ASSERT_EQ(body.size(), 27u);
        EXPECT_EQ(GetU16(&body[4]), static_cast<uint16_t>(c.type));
        EXPECT_EQ(GetU16(&body[6]), c.word);
        EXPECT_EQ(GetU16(&body[8]), c.multiplier);
        EXPECT_EQ(d.m_nStepCode, c.stepCode);
    }
}

// Intraday keys hold year, month, day, hour and minute in two digits each: 1203131500 is 15:00 on
// 2012-03-13. To leave out the trading day, such a key has to be compared by its date part and not
// directly with 20120314.
TEST(CNewDayDataRequest, IntradaySummaryStopsAtTheTradingDay)
{
    ModelWithDate model(20120314);
    CNewDayData d;
    d.m_pGoods = model.Model().GetOrAddGoods(kStock);
    d.m_nType = 3;
    d.m_nPeriod = 5;
    d.m_Bars.Add(Bar(1203131500, 10500));
    // 09:35 on the trading day itself, so this bar must not be counted.
    d.m_Bars.Add(Bar(1203140935, 10600));
    const CKLineCacheInfo info = d.GetCacheInfo();
    EXPECT_EQ(info.count, 1u);
    EXPECT_EQ(info.firstKey, 1203131500u);
    EXPECT_EQ(info.lastKey, 1203131500u);
}

// ---- K-line replies ----

namespace {

// A reply's reset header as the server writes it.
void ResetHeader(CBitWriter& w, uint32_t expected, uint32_t firstKey, uint32_t flag, uint32_t date)
{
    // The reset bit. A reply without a reset has a single 0 here and goes straight on to its bars,
    // as the tests below write it.
    w.WriteBits(1, 1);
    w.WriteBits(0, 1);
    w.WriteDelta(expected, BarCodes13);
    // The first key is written as a plain 32-bit number, unlike the count before it and the date
    // after it, which use code tables.
    w.WriteBits(firstKey, 32);
    w.WriteBits(flag, 1);
    w.WriteDelta(DateToDateCode(date), BarCodes14);
}

// Makes as many sample bars as there are keys and then overwrites their keys, so a test can choose
// which bars overlap those the object holds. The callers pass the keys in ascending order.
std::vector<CDay> SampleBars(const std::vector<uint32_t>& keys)
{
    CBarReplyOptions o;
    std::vector<CDay> bars = MakeSampleBars(7, kStock, static_cast<int>(keys.size()), o, false);
    for (size_t i = 0; i < keys.size(); ++i)
        bars[i].key = keys[i];
    return bars;
}

// A requestable day-bar object of goods holding the five trading days up to
// 2012-03-02, its series built.
void HoldFiveDays(CNewDayData& o, CGoods* goods)
{
    o.m_pGoods = goods;
    o.m_nType = 4;
    o.m_nPeriod = 1;
    o.m_nRequestable = 1;
    // Every bar closes at 10000 with volume 10, so a bar replaced by a reply can be told from one
    // of these by its close.
    for (uint32_t key : {20120227u, 20120228u, 20120229u, 20120301u, 20120302u})
        o.m_Bars.Add(Bar(key, 10000, 10));
    // Builds the adjusted series from the bars just added. Without it CopyAdjusted would have no
    // starting state for the tests to compare with.
    o.CalcAll();
}

// Member order matters: the link is built before it is installed and before the object exists, and
// at the end the object dies first, while its link is still in place.
class KLineReply : public ::testing::Test {
protected:
    KLineReply() : m_model(20120305), m_installed(&m_link) { HoldFiveDays(d, m_model.Model().GetOrAddGoods(kStock)); }
    ModelWithDate m_model;
    FakeDataLink m_link;
    LinkInstalled m_installed;
    CNewDayData d;
};

}  // namespace

// Hand-worked: a reset header and an empty bar section.
//   1                reset
//   0                ignored bit
//   110 000001111000 expected count 250 (130 + 120)
//   00000001 00110011 00000010 11101101   first key 20120301 (0x013302ED)
//   1                flag
//   1111 0010110111100100   date code 11748 (20120301), escaped
//   1111 + 32 zero bits     bar count 0, escaped
TEST_F(KLineReply, ResetRemovesOlderBarsAndAnnouncesEvenWithoutBars)
{
    CBuffer reply;
    Reply(reply,
        Bits("1 0 110000001111000 00000001001100110000001011101101 1 11110010110111100100 "
             "1111 00000000000000000000000000000000"));
    EXPECT_EQ(d.ParseReply(&reply), 1);
    // The reply's first key is 20120301, so the three February bars go and the two bars from that
    // day on stay.
    EXPECT_EQ(Keys(d.CopyBars()), (std::vector<uint32_t>{20120301, 20120302}));
    EXPECT_EQ(d.GetExpected(), 250);
    EXPECT_EQ(d.m_nReady, 1);
    EXPECT_EQ(d.m_nReplyFlag, 1u);
    EXPECT_EQ(d.m_nReplyDate, 20120301u);
    EXPECT_EQ(d.m_nHasData, 1);
    // The reset alone counts as a reply with data, although its bar section is empty.
    EXPECT_EQ(d.m_nReplyCount, 1);
    EXPECT_EQ(d.CopyAdjusted().size(), 2u);
    ASSERT_EQ(m_link.posts.size(), 1u);
    EXPECT_EQ(m_link.posts[0].first, 26801u);
    // The text is goods id, type and period. Receivers find the chart by it.
    EXPECT_EQ(m_link.posts[0].second, "600000,4,1");
}

// A reply without a reset only adds: 20120302 is already held and gets replaced, 20120305 is new,
// so five bars become six.
TEST_F(KLineReply, BarsMergeByKeyAndAreAnnounced)
{
    CBitWriter w;
    w.WriteBits(0, 1);
    EncodeBars(w, kStock, SampleBars({20120302, 20120305}), CBarReplyOptions{});
    CBuffer reply;
    Reply(reply, w.Finish());
    EXPECT_EQ(d.ParseReply(&reply), 1);
    EXPECT_EQ(Keys(d.CopyBars()), (std::vector<uint32_t>{20120227, 20120228, 20120229, 20120301, 20120302, 20120305}));
    // Index 4 is 20120302, the key that both sides have.
    EXPECT_NE(d.CopyBars()[4].close, 10000u);  // replaced by the reply's bar
    EXPECT_EQ(d.CopyAdjusted().size(), 6u);
    EXPECT_EQ(m_link.posts.size(), 1u);
    EXPECT_EQ(d.m_nReplyCount, 1);
}

// The chart's copy must agree with the adjusted series field by field, for limits of nothing, less
// than the series, exactly its length and more than it.
TEST_F(KLineReply, TheChartsCopyHoldsTheAdjustedBarsDrawnUpToItsLimit)
{
    CBitWriter w;
    w.WriteBits(0, 1);
    EncodeBars(w, kStock, SampleBars({20120302, 20120305}), CBarReplyOptions{});
    CBuffer reply;
    Reply(reply, w.Finish());
    ASSERT_EQ(d.ParseReply(&reply), 1);
    const std::vector<CFDay> adjusted = d.CopyAdjusted();
    ASSERT_EQ(adjusted.size(), 6u);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{4}, std::size_t{6}, std::size_t{99}}) {
        const std::vector<CChartBar> bars = d.CopyChartBars(limit);
        ASSERT_EQ(bars.size(), std::min(limit, adjusted.size())) << limit;
        // Compared at equal indexes, so a limit of 4 must give the first four bars of the series
        // and not the last four.
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const CFDay& f = adjusted[i];
            EXPECT_EQ(bars[i].key, f.key);
            EXPECT_EQ(bars[i].open, f.open);
            EXPECT_EQ(bars[i].high, f.high);
            EXPECT_EQ(bars[i].low, f.low);
            EXPECT_EQ(bars[i].close, f.close);
            EXPECT_EQ(bars[i].volume, f.volume);
            EXPECT_EQ(bars[i].amount, f.amount);
        }
    }
}

// The counterpart of the reset without bars: the reply is well formed and returns 1, but as it
// changes nothing there is no post and no sign of data.
TEST_F(KLineReply, NoResetAndNoBarsIsTakenQuietly)
{
    CBuffer reply;
    // One 0 bit for no reset, then the escape 1111 and 32 zero bits for a bar count of 0.
    Reply(reply, Bits("0 1111 00000000000000000000000000000000"));
    EXPECT_EQ(d.ParseReply(&reply), 1);
    EXPECT_TRUE(m_link.posts.empty());
    EXPECT_EQ(d.m_nHasData, 0);
    EXPECT_EQ(d.CopyBars().size(), 5u);
}

// A damaged reply changes nothing: not the reset's removal, not the header
// fields, not the bars decoded before the damage; nothing is announced.
TEST_F(KLineReply, DamagedReplyLeavesTheObjectAsItWas)
{
    struct Case {
        const char* what;
        int checkDelta;
        size_t cut;        // bytes dropped from the end
        size_t keep = 0;   // when not 0: only the first bytes are kept
        int flipBit = -1;  // when not -1: this bit of the reply is inverted
    };
    // Five bytes are 40 bits. The reset bit, the ignored bit and the 15 bits of the count (300 =
    // 130 + 170) take 17, so that cut falls inside the 32-bit first key.
    const Case cases[] = {
        {"check one off", 1, 0},
        {"cut in a bar", 0, 12},
        {"cut in the reset header", 0, 0, 5},
        {"cut before the check", 0, 1},
        {"a bit among the bars inverted", 0, 0, 0, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBitWriter w;
        // Each header value differs from what the object holds: the key would remove three bars,
        // and 300, flag 0 and date 20120305 would each show if they were taken over before the
        // check.
        ResetHeader(w, 300, 20120301, 0, 20120305);
        CBarReplyOptions o;
        o.checkDelta = c.checkDelta;
        EncodeBars(w, kStock, SampleBars({20120305, 20120306, 20120307}), o);
        std::vector<uint8_t> bytes = w.Finish();
        // A row with keep set ignores cut. The two are never combined in the table.
        bytes.resize(c.keep ? c.keep : bytes.size() - c.cut);
        // Bits are counted from the top of each byte: bit 140 is in byte 17 with remainder 4, so
        // the mask is 0x80 >> 4 = 0x08.
        if (c.flipBit >= 0)
            bytes.at(static_cast<size_t>(c.flipBit) / 8) ^= static_cast<uint8_t>(0x80 >> (c.flipBit % 8));
        const std::vector<CDay> before = d.CopyBars();
        const std::vector<CFDay> adjustedBefore = d.CopyAdjusted();
        CBuffer reply;
        Reply(reply, bytes);
        EXPECT_EQ(d.ParseReply(&reply), 0);
        EXPECT_EQ(Keys(d.CopyBars()), Keys(before));
        const std::vector<CFDay> adjusted = d.CopyAdjusted();
        ASSERT_EQ(adjusted.size(), adjustedBefore.size());
        for (size_t i = 0; i < adjusted.size(); ++i) {
            EXPECT_EQ(adjusted[i].key, adjustedBefore[i].key);
            EXPECT_EQ(adjusted[i].close, adjustedBefore[i].close);
            EXPECT_EQ(adjusted[i].volume, adjustedBefore[i].volume);
        }
        EXPECT_EQ(d.GetExpected(), 5);
        EXPECT_EQ(d.m_nReplyCount, 0);
        // Flag 1 and date 1 are what the object has before a reset header is taken in. They must
        // survive the damaged one.
        EXPECT_EQ(d.m_nReplyFlag, 1u);
        EXPECT_EQ(d.m_nReplyDate, 1u);
        EXPECT_EQ(d.m_nReady, 0);
        EXPECT_EQ(d.m_nHasData, 0);
        EXPECT_TRUE(m_link.posts.empty());
    }
}

// A reply is decoded away from its object and taken on later. Whatever
// happened to the object in between, it ends as if the whole reply had been
// parsed at the moment it was taken on.
TEST(KLineReplySteps, AReplyTakenOnAfterTheObjectChangedAppliesToTheObjectAsItIsThen)
{
    struct Case {
        const char* what;
        void (*change)(CNewDayData&);
    };
    // The merged bar, 20120302 at 12000, is neither in the reply nor older than its first key. It
    // must therefore still be there after the commit, which fails if the reply was merged into
    // bars copied at the start.
    const Case cases[] = {
        {"unchanged", [](CNewDayData&) {}},
        {"emptied", [](CNewDayData& o) { o.Clear(); }},
        {"a bar merged and the series rebuilt",
            [](CNewDayData& o) {
                o.m_Bars.AddOrReplace(Bar(20120302, 12000, 40));
                o.CalcAll();
            }},
    };
    ModelWithDate model(20120305);
    FakeDataLink link;
    LinkInstalled installed(&link);
    CGoods* goods = model.Model().GetOrAddGoods(kStock);
    // Both objects of a case start from the same five bars, so any difference at the end comes
    // from the order of steps.
    auto made = [goods](CNewDayData& o) { HoldFiveDays(o, goods); };
    CBitWriter w;
    // The reset starts at 20120228, so of the five bars only 20120227 is older and has to go.
    ResetHeader(w, 300, 20120228, 1, 20120305);
    EncodeBars(w, kStock, SampleBars({20120301, 20120305}), CBarReplyOptions{});
    const std::vector<uint8_t> bytes = w.Finish();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.posts.clear();
        CNewDayData stepped;
        made(stepped);
        CBuffer reply;
        Reply(reply, bytes);
        // ParseReply in separate steps: BeginReply makes the scratch, Decode reads the buffer into
        // it, CommitReply applies it to the object and Announce posts. The object may change
        // between Decode and CommitReply.
        std::unique_ptr<CDataReply> scratch = stepped.BeginReply();
        ASSERT_NE(scratch, nullptr);
        scratch->Decode(&reply);
        EXPECT_TRUE(link.posts.empty());
        c.change(stepped);
        EXPECT_EQ(stepped.CommitReply(*scratch), 1);
        // Committing is still silent. Only Announce posts, so a caller can commit first and
        // announce later.
        EXPECT_TRUE(link.posts.empty());
        scratch->Announce();
        const auto posts = link.posts;

        link.posts.clear();
        CNewDayData whole;
        made(whole);
        // The reference object is changed first and then parses the reply in one go, which is the
        // outcome the stepped object has to match.
        c.change(whole);
        // The buffer is filled again because decoding has already read it.
        Reply(reply, bytes);
        EXPECT_EQ(whole.ParseReply(&reply), 1);

        EXPECT_EQ(posts, link.posts);
        const std::vector<CDay> bars = stepped.CopyBars(), wholeBars = whole.CopyBars();
        ASSERT_EQ(Keys(bars), Keys(wholeBars));
        for (size_t i = 0; i < bars.size(); ++i)
            EXPECT_EQ(bars[i].close, wholeBars[i].close) << bars[i].key;
        const std::vector<CFDay> series = stepped.CopyAdjusted(), wholeSeries = whole.CopyAdjusted();
        ASSERT_EQ(series.size(), wholeSeries.size());
        for (size_t i = 0; i < series.size(); ++i) {
            EXPECT_EQ(series[i].key, wholeSeries[i].key);
            EXPECT_EQ(series[i].close, wholeSeries[i].close);
            EXPECT_EQ(series[i].volume, wholeSeries[i].volume);
        }
        EXPECT_EQ(stepped.GetExpected(), whole.GetExpected());
        EXPECT_EQ(stepped.GetCount(), whole.GetCount());
        EXPECT_EQ(stepped.m_nReady, whole.m_nReady);
        EXPECT_EQ(stepped.m_nReplyFlag, whole.m_nReplyFlag);
        EXPECT_EQ(stepped.m_nReplyDate, whole.m_nReplyDate);
        EXPECT_EQ(stepped.m_nReplyCount, whole.m_nReplyCount);
        // What the next request tells the server.
        EXPECT_EQ(Body(stepped), Body(whole));
    }
}

// A body without a single bit is refused with 0, unlike a body that says it has no bars, which is
// taken with 1.
TEST_F(KLineReply, AnEmptyBodyIsDamage)
{
    CBuffer reply;
    reply.readMode = 1;
    EXPECT_EQ(d.ParseReply(&reply), 0);
    EXPECT_TRUE(m_link.posts.empty());
}

// ---- minute replies ----

namespace {

// Builds a minute reply: the goods id and the date as two whole 32-bit words, then the bit-coded
// minutes starting on a byte of their own. A checkDelta other than 0 spoils the check.
std::vector<uint8_t> MinuteReply(uint32_t id, uint32_t date, const std::vector<CMinute>& minutes, int checkDelta)
{
    std::vector<uint8_t> bytes(8);
    PutU32(bytes.data(), id);
    PutU32(bytes.data() + 4, date);
    CBitWriter w;
    CMinuteReplyOptions o;
    o.checkDelta = checkDelta;
    EncodeMinutes(w, id, minutes, o);
    const std::vector<uint8_t>& section = w.Finish();
    bytes.insert(bytes.end(), section.begin(), section.end());
    return bytes;
}

}  // namespace

// Runs wrong goods, a bad check, a good reply, an empty one and a short one against the same
// object. The refused replies come first, so the date and count they leave can be compared with
// the prepared state.
TEST(CMinuteDataReply, MergesAnnouncesAndRefusesOthersAndDamage)
{
    ModelWithDate model(20120314);
    FakeDataLink link;
    LinkInstalled installed(&link);
    CMinuteData d;
    d.m_pGoods = model.Model().GetOrAddGoods(kStock);
    d.m_nType = 2;
    d.Prepare();
    const std::vector<CMinute> minutes = MakeSampleMinutes(3, kStock, 5, CMinuteReplyOptions{});

    CBuffer other;
    // The id is one too high, while the date and the minutes are usable. Only the comparison with
    // the object's own goods can refuse this reply.
    Reply(other, MinuteReply(kStock + 1, 20120315, minutes, 0));
    EXPECT_EQ(d.ParseReply(&other), 0);
    EXPECT_EQ(d.GetDate(), 20120314u);
    EXPECT_TRUE(link.posts.empty());

    CBuffer damaged;
    Reply(damaged, MinuteReply(kStock, 20120315, minutes, 1));
    EXPECT_EQ(d.ParseReply(&damaged), 0);
    // The date stands before the damaged section and was readable, yet it is not taken over.
    EXPECT_EQ(d.GetDate(), 20120314u);
    EXPECT_EQ(d.GetCount(), 0);
    EXPECT_TRUE(link.posts.empty());

    CBuffer good;
    Reply(good, MinuteReply(kStock, 20120315, minutes, 0));
    EXPECT_EQ(d.ParseReply(&good), 1);
    EXPECT_EQ(d.GetDate(), 20120315u);
    EXPECT_EQ(d.GetCount(), 5);
    EXPECT_EQ(d.m_nHasData, 1);
    EXPECT_EQ(d.m_nReplyCount, 1);
    ASSERT_EQ(link.posts.size(), 1u);
    EXPECT_EQ(link.posts[0].first, 22829u);
    // The period is 0 because minute objects have none set.
    EXPECT_EQ(link.posts[0].second, "600000,2,0");

    // An empty minute section is taken and announced, but brings no data.
    CBuffer empty;
    Reply(empty, MinuteReply(kStock, 20120315, {}, 0));
    EXPECT_EQ(d.ParseReply(&empty), 1);
    // The count stays at 1: only replies that bring minutes raise it, while the post goes out
    // either way.
    EXPECT_EQ(d.m_nReplyCount, 1);
    EXPECT_EQ(link.posts.size(), 2u);

    CBuffer shortBody;
    // Just the goods id, without a date: shorter than the eight bytes every minute reply starts
    // with.
    Reply(shortBody, {0xC0, 0x27, 0x09, 0x00});
    EXPECT_EQ(d.ParseReply(&shortBody), 0);
}

// The reply is taken and a post still goes out, but its text is empty where other goods name id,
// type and period.
TEST(CMinuteDataReply, GoodsOfGroup2004PostAnEmptyText)
{
    ModelWithDate model(20120314);
    FakeDataLink link;
    LinkInstalled installed(&link);
    CMinuteData d;
    d.m_pGoods = model.Model().GetOrAddGoods(2004001);
    CBuffer reply;
    Reply(reply, MinuteReply(2004001, 20120314, {}, 0));
    EXPECT_EQ(d.ParseReply(&reply), 1);
    ASSERT_EQ(link.posts.size(), 1u);
    EXPECT_EQ(link.posts[0].second, "");
}

// The worker takes replies in while the main thread reads the series and
// builds requests: every read sees a whole series (run under TSan too).
TEST_F(KLineReply, RepliesOnTheWorkerWhileTheMainThreadReads)
{
    CBitWriter w;
    w.WriteBits(0, 1);
    EncodeBars(w, kStock, SampleBars({20120302, 20120305}), CBarReplyOptions{});
    const std::vector<uint8_t> bytes = w.Finish();
    constexpr int kReplies = 200;
    std::atomic<bool> done{false};
    // A plain int is enough: only the worker writes it, and the main thread reads it after the
    // join.
    int taken = 0;
    std::thread worker([&] {
        for (int i = 0; i < kReplies; ++i) {
            CBuffer reply;
            Reply(reply, bytes);
            taken += d.ParseReply(&reply);
        }
        done = true;
    });
    int reads = 0;
    // Goes round at least once, even if the worker has finished before the first read.
    while (!done.load() || reads == 0) {
        const std::vector<CFDay> series = d.CopyAdjusted();
        // Five bars before the first reply is taken in and six after it. Any other size would be a
        // half-built series.
        EXPECT_TRUE(series.size() == 5u || series.size() == 6u);
        // The copy and the count are two separate calls, and a reply may land between them. It can
        // add one bar at most, hence the + 1.
        EXPECT_LE(d.GetCount(), static_cast<int>(series.size()) + 1);
        EXPECT_EQ(Body(d).size(), 27u);
        ++reads;
    }
    worker.join();
    EXPECT_EQ(taken, kReplies);
    EXPECT_EQ(d.m_nReplyCount, kReplies);
    // The posts are looked at only after the join, since the worker appends to them while it runs.
    EXPECT_EQ(m_link.posts.size(), static_cast<size_t>(kReplies));
    // Two hundred merges of the same two keys add a single bar, because bars are matched by key.
    EXPECT_EQ(d.CopyAdjusted().size(), 6u);
}

// The server takes a cache summary only when its check covers every field it
// sums (trades, outer volume, money flow, extra values), which the chart
// cache file does not hold. An object of the same chart asked for again, after
// the last one was given back, sends the summary of the bars received, so
// only the newer bars come back; file or no file, and across an ex-rights
// event, whose adjustment the new object applies.
TEST(CNewDayDataRequest, AnObjectAskedForAgainSendsTheSummaryOfTheBarsReceived)
{
    struct Case {
        const char* name;
        bool cacheFile;   // the day-chart builder's file of the bars is there
        bool exRights;    // an event arrives between the two objects
    };
    const Case cases[] = {{"no file", false, false}, {"builder's file", true, false}, {"ex-rights", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelWithDate model(20240102);
        FakeDataLink link;
        LinkInstalled installed(&link);
        SetDataObjectFactory(&MakeDataObject);
        CGoods* g = model.Model().GetOrAddGoods(kStock);
        const std::vector<CDay> series = MakeSampleBars(31, kStock, 105, CBarReplyOptions{}, true);
        const std::vector<CDay> received(series.begin(), series.begin() + 100);
        // Mode 2 asks for adjusted prices, which the ex-rights case needs. The others use mode 0.
        const uint8_t mode = c.exRights ? 2 : 0;
        // The cast relies on the factory installed above, which makes a CNewDayData for type 4.
        auto take = [&] {
            TCriticalSectionHolder hold(g->m_Lock);
            return static_cast<CNewDayData*>(g->GetDataObject(4, 1, mode, 1));
        };

        CNewDayData* first = take();
        ASSERT_NE(first, nullptr);
        CBitWriter w;
        ResetHeader(w, 100, received.front().key, 1, 20240102);
        EncodeBars(w, kStock, received, CBarReplyOptions{});
        CBuffer reply;
        Reply(reply, w.Finish());
        ASSERT_EQ(first->ParseReply(&reply), 1);
        if (c.cacheFile) {
            // As the builder writes them: prices in currency, volume in
            // shares, the amount; the other fields are not in the file.
            std::ofstream out(model.Model().GetDataPath(4, 1, true).str() + "day600000.xml", std::ios::binary);
            // The stream is closed at the end of this block, so the file is complete before the
            // second object is made and can look for it.
            out << "<chart>\r\n\t<dataset>\r\n";
            for (const CDay& d : received)
                out << "\t\t<set date='" << d.key << "0000' value='" << d.open / 1000.0 << "," << d.high / 1000.0 << ","
                    << d.low / 1000.0 << "," << d.close / 1000.0 << "," << PackedToInt64(d.volume) * 100 << ","
                    << PackedToInt64(d.amount) << "'/>\r\n";
            out << "\t</dataset>\r\n</chart>\r\n";
        }
        // This was the only reference, so the object is deleted here and its bars pass to the
        // goods.
        first->Release();
        ASSERT_EQ(g->GetDataObjectCount(), 0);
        // The event is added between the two objects: the bars were kept raw, and the adjustment
        // has to come from the new object.
        if (c.exRights)
            model.Model().GetFHSPAll().Add(
                [] { CFHSP e; e.goodsId = kStock; e.date = 20110301; e.bonusShares = 10000000; return e; }());

        CNewDayData* again = take();
        ASSERT_NE(again, nullptr);
        const std::vector<uint8_t> body = Body(*again);
        ASSERT_EQ(body.size(), 27u);
        // Summed in 32 bits and cut to one byte for the comparison, as in the worked sum above,
        // where 1561 becomes 0x19.
        uint32_t sum = 0;
        for (const CDay& d : received)
            sum += SenderDaySum(d);
        EXPECT_EQ(GetU32(body, 14), 100u) << "bars held";
        EXPECT_EQ(GetU32(body, 18), received.front().key);
        EXPECT_EQ(GetU32(body, 22), received.back().key);
        EXPECT_EQ(body[26], static_cast<uint8_t>(sum)) << "the server would send every bar again";
        if (c.exRights) {
            // Forward adjustment halves every price before the ten-for-ten
            // bonus issue; the newest bar keeps its price.
            const std::vector<CFDay> adjusted = again->CopyAdjusted();
            ASSERT_EQ(adjusted.size(), 100u);
            // Ten new shares for ten old ones double the share count, so a price from before the
            // event is halved after the division by 1000.
            EXPECT_DOUBLE_EQ(adjusted.front().close, received.front().close / 1000.0 / 2);
            EXPECT_DOUBLE_EQ(adjusted.back().close, received.back().close / 1000.0);
        }
        again->Release();
        SetDataObjectFactory(nullptr);
    }
}

// The object that goes gives its bars to the goods rather than a copy; one
// still referenced keeps its bars and the goods keeps none; the next object
// of the type and period starts from exactly the bars given.
TEST(CNewDayDataRequest, TheLastReleaseHandsTheBarsToTheGoods)
{
    ModelWithDate model(20240102);
    FakeDataLink link;
    LinkInstalled installed(&link);
    SetDataObjectFactory(&MakeDataObject);
    CGoods* g = model.Model().GetOrAddGoods(kStock);
    const std::vector<CDay> bars = MakeSampleBars(31, kStock, 60, CBarReplyOptions{}, true);
    // Takes the object's own guard while replacing its bars, and clears first so that it holds
    // exactly the sample bars.
    auto fill = [&](CNewDayData& d) {
        TCriticalSectionHolder hold(d.m_Guard);
        d.m_Bars.Clear();
        for (const CDay& b : bars)
            d.m_Bars.Add(b);
    };

    {
        // Save is what the last release runs before the object is deleted.
        CNewDayData alone;
        alone.m_pGoods = g;
        alone.m_nType = 3;
        alone.m_nPeriod = 5;
        fill(alone);
        alone.Save();
        std::vector<CDay> kept;
        ASSERT_TRUE(g->GetKeptBars(3, 5, kept));
        ASSERT_EQ(kept.size(), bars.size());
        // Whole records are compared and not only keys, because the request's check also sums
        // fields such as trades and amount.
        EXPECT_EQ(std::memcmp(kept.data(), bars.data(), bars.size() * sizeof(CDay)), 0);
        EXPECT_TRUE(alone.CopyBars().empty()) << "the object still holds a second copy";
        // This object was never in the registry. Its goods pointer is taken away before it dies,
        // so its end does not touch the goods.
        alone.m_pGoods = nullptr;
    }

    auto take = [&] {
        TCriticalSectionHolder hold(g->m_Lock);
        return static_cast<CNewDayData*>(g->GetDataObject(4, 1, 0, 1));
    };
    CNewDayData* d = take();
    ASSERT_NE(d, nullptr);
    fill(*d);
    // The same key gives the same object and a second reference, so the first Release below must
    // not hand anything over.
    ASSERT_EQ(take(), d);
    d->Release();
    std::vector<CDay> kept;
    EXPECT_FALSE(g->GetKeptBars(4, 1, kept)) << "kept while still referenced";
    EXPECT_EQ(Keys(d->CopyBars()), Keys(bars));
    d->Release();
    EXPECT_EQ(g->GetDataObjectCount(), 0);
    ASSERT_TRUE(g->GetKeptBars(4, 1, kept));
    EXPECT_EQ(Keys(kept), Keys(bars));
    CNewDayData* again = take();
    ASSERT_NE(again, nullptr);
    // A new object without any reply: its bars can only come from what the goods kept.
    EXPECT_EQ(Keys(again->CopyBars()), Keys(bars));
    again->Release();
    SetDataObjectFactory(nullptr);
}
