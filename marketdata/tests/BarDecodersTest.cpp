/*
 * Checks the bar and minute decoders from two sides: replies built bit by bit or code by code,
 * which pin the wire format independently of the sample encoders, and round trips of generated
 * samples through those encoders for many kinds of goods. The helpers wrap bytes in a fresh buffer
 * and stream for each call, while the container comes from the test, so several replies can be
 * merged into one. Further tests damage or cut replies and check that what was held stays as it
 * was.
 */
#include "marketdata/BarDecoders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CBuffer.h"
#include "marketdata/GoodsId.h"
#include "marketdata/tests/TestBits.h"
#include "tools/encoders/BarEncoders.h"
#include "tools/encoders/CBitWriter.h"

namespace {

constexpr uint32_t kStock = 600000;  // wire price factor 10
constexpr uint32_t kFund = 1150001;  // three decimals, factor 1

// Most significant bit first, padded with zeros to width: Binary(5, 4) is 0101. Bits above width
// are dropped.
std::string Binary(uint32_t v, int width)
{
    std::string s;
    for (int i = width - 1; i >= 0; --i)
        s += ((v >> i) & 1) ? '1' : '0';
    return s;
}

// Adds the four bytes of v as the trailing check does: 1000 is 0x03E8 and gives 0xE8 + 0x03 = 235.
// Callers keep the low 8 bits of their total.
uint32_t LeSum(uint32_t v) { return (v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF) + (v >> 24); }

std::vector<CDay> Bars(const CSortVector<CDay>& v) { return {v.begin(), v.end()}; }
std::vector<CMinute> Minutes(const CMinuteSortArray& a) { return {a.begin(), a.end()}; }

// The position is stored after a failure too. It is taken from the stream, which ends with this
// call together with its buffer.
int DecodeBarBytes(
    const std::vector<uint8_t>& bytes, uint32_t id, CSortVector<CDay>& bars, int16_t step, int32_t* position = nullptr)
{
    CBuffer buf;
    Fill(buf, bytes);
    CBitStream s(&buf);
    int r = DecodeBars(&s, id, &bars, step);
    if (position)
        *position = s.GetPosition();
    return r;
}

int DecodeMinuteBytes(const std::vector<uint8_t>& bytes, uint32_t id, CMinuteSortArray& minutes)
{
    CBuffer buf;
    Fill(buf, bytes);
    CBitStream s(&buf);
    return DecodeMinutes(&s, id, &minutes);
}

TEST(BarDecodersTest, DateCodesCountDaysFrom1980)
{
    EXPECT_EQ(DateCodeToDate(0), 19800101u);
    EXPECT_EQ(DateCodeToDate(11733), 20120215u);
    // 1980 is a leap year, so day 366 counted from 0 is the first day of 1981.
    EXPECT_EQ(DateCodeToDate(366), 19810101u);
    EXPECT_EQ(DateToDateCode(20120216), 11734u);
    CBuffer buf;
    // The prefix 1111 announces a date code sent whole in 16 bits, not as a step from the one
    // before.
    Fill(buf, Bits("1111" + Binary(11733, 16)));
    CBitStream s(&buf);
    EXPECT_EQ(DecodeBarDate(&s), 20120215u);
}

// Two day bars by hand: date code 11733 as an escape, then a step of 1.
TEST(BarDecodersTest, HandMadeDayBars)
{
    // The close travels as 100 (01100100) and the price factor 10 makes it 1000; the second close
    // is sent as a difference of 2 (0010), which gives 1000 + 2 * 10 = 1020. With no volume, the
    // open, high and low are not sent at all.
    std::string bits = "10 0000000"  // two bars
                       "0"           // amounts against the estimate
                       "1111" +
        Binary(11733, 16) + "10 01100100" + "1111" + "0" + "0" + "0 0010" + "1111" + "0";
    // The sums are 205 + 235 + 206 + 255 = 901, of which the low 8 bits, 133, are sent.
    uint32_t check = LeSum(20120215) + LeSum(1000) + LeSum(20120216) + LeSum(1020);
    std::vector<uint8_t> bytes = Bits(bits + Binary(check & 0xFF, 8));
    CSortVector<CDay> bars;
    ASSERT_EQ(DecodeBarBytes(bytes, kStock, bars, 1), 2);
    ASSERT_EQ(bars.GetCount(), 2);
    EXPECT_EQ(bars[0].key, 20120215u);
    EXPECT_EQ(bars[1].key, 20120216u);
    // A bar without volume is flat at its close.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bars[i].open, bars[i].close);
        EXPECT_EQ(bars[i].high, bars[i].close);
        EXPECT_EQ(bars[i].low, bars[i].close);
    }
    EXPECT_EQ(bars[0].close, 1000u);
    EXPECT_EQ(bars[1].close, 1020u);

    // Including open, high and low (all equal to the close) in the check
    // would reject the reply.
    std::vector<uint8_t> wrong = Bits(bits + Binary((check + 3 * (LeSum(1000) + LeSum(1020))) & 0xFF, 8));
    CSortVector<CDay> none;
    EXPECT_EQ(DecodeBarBytes(wrong, kStock, none, 1), -5);
}

TEST(BarDecodersTest, EmptyBarReplyReadsOnlyItsCount)
{
    CBitWriter w;
    w.WriteCode(0, BarCodes13);
    // A count of zero ends the decoding before a sum is looked at. If these bits were taken for
    // the sum, the result would be -5 instead of 0.
    w.WriteBits(0xFF, 8);  // anything after the count is not read
    CSortVector<CDay> bars;
    // The bar already held must survive an empty reply.
    bars.Add(CDay{});
    int32_t position = 0;
    EXPECT_EQ(DecodeBarBytes(w.Finish(), kStock, bars, 1, &position), 0);
    EXPECT_EQ(position, 36);
    EXPECT_EQ(bars.GetCount(), 1);
}

TEST(BarDecodersTest, EmptyMinuteReplyStillChecksItsTrailingByte)
{
    CMinuteSortArray minutes;
    // Unlike an empty bar reply, this one is still followed by its check byte. The sum over no
    // minutes is 0, so a check of 1 fails with -5.
    EXPECT_EQ(DecodeMinuteBytes(Bits("0 0 000 00000000"), kStock, minutes), 0);
    EXPECT_EQ(DecodeMinuteBytes(Bits("0 0 000 00000001"), kStock, minutes), -5);
    // Futures carry no flag bits.
    EXPECT_EQ(DecodeMinuteBytes(Bits("0 0 00000000"), 4000001, minutes), 0);
}

TEST(BarDecodersTest, IntradayKeysFollowTheDefaultStep)
{
    // Step code 3 (5 minutes): an explicit first step of 575 minutes from
    // midnight, then two default steps; a new date code restarts the clock.
    const uint32_t d1 = DateToDateCode(20120315), d2 = d1 + 1;
    CBitWriter v;
    v.WriteCode(4, BarCodes13);
    v.WriteBits(0, 1);
    const struct {
        uint32_t code;
        int step;
        // Keys read yyMMddHHmm: 575 minutes are 9:35, so the first key ends in 0935 and two
        // default steps of 5 minutes lead to 0940 and 0945. On the next date 570 minutes give
        // 0930.
        uint32_t key;
    } rows[] = {{d1, 575, 1203150935}, {d1, -1, 1203150940}, {d1, -1, 1203150945}, {d2, 570, 1203160930}};
    // The sum is built by hand from keys and stored closes, so the test does not depend on the
    // encoder's own arithmetic.
    uint32_t check = 0;
    uint32_t prevCode = 0;
    for (int i = 0; i < 4; ++i) {
        v.WriteDelta(rows[i].code, BarCodes15, &prevCode);
        prevCode = rows[i].code;
        // A 1 bit announces a step written out; a 0 bit takes the default step of the period.
        if (rows[i].step >= 0) {
            v.WriteBits(1, 1);
            v.WriteCode(static_cast<uint32_t>(rows[i].step), BarCodes16);
        } else {
            v.WriteBits(0, 1);
        }
        // The first close is sent as an absolute price and later ones as differences from the bar
        // before, each from its own code table.
        if (i == 0)
            v.WriteCode(500, BarCodes03);
        else
            v.WriteCode(0, BarCodes04);  // the same close again
        v.WriteCode(0, BarCodes17);
        v.WriteBits(0, 1);
        // The check covers the stored price, 500 * 10 = 5000, not the 500 on the wire.
        check += LeSum(rows[i].key) + LeSum(5000);
    }
    v.WriteBits(check & 0xFF, 8);
    CSortVector<CDay> bars;
    ASSERT_EQ(DecodeBarBytes(v.Finish(), kStock, bars, 3), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bars[i].key, rows[i].key) << i;
}

TEST(BarDecodersTest, AmountIsCodedAgainstVolumeTimesMidPrice)
{
    // Volume 100, high 10500, low 10300 (stored, factor 10): the estimate is
    // 100 * 10400 * 10, and a coded difference of 7 lands just above it.
    CDay d;
    d.key = 20120315;
    d.close = 10400;
    d.open = 10400;
    d.high = 10500;
    d.low = 10300;
    d.volume = MakePacked(100);
    d.amount = MakePacked(10400000 + 7);
    CBitWriter w;
    w.WriteCode(1, BarCodes13);
    // This bit selects amounts coded as a difference from the estimate.
    w.WriteBits(0, 1);
    w.WriteCode(DateToDateCode(d.key), BarCodes14);
    // Prices are divided by the factor 10 on the wire, so 10400 is sent as 1040.
    w.WriteCode(1040, BarCodes03);
    w.WriteCode(100, BarCodes17);
    w.WriteCode(10, BarCodes05);  // high = close + 10
    // The low must come before the open, because the open is coded as a distance from it: 1040 -
    // 10 = 1030, then 1030 + 10 = 1040.
    w.WriteCode(10, BarCodes05);  // low = close - 10
    w.WriteCode(10, BarCodes05);  // open = low + 10
    w.WriteCode(7, BarCodes08);   // amount = estimate + 7
    w.WriteCode(0, BarCodes18);
    w.WriteCode(0, BarCodes17);
    w.WriteBits(0, 1);
    // Computed from the expected bar, so a decoded field that differs is likely to fail the sum
    // before the comparison below.
    w.WriteBits(SenderDaySum(d), 8);
    CSortVector<CDay> bars;
    ASSERT_EQ(DecodeBarBytes(w.Finish(), kStock, bars, 1), 1);
    EXPECT_TRUE(bars[0] == d);
    EXPECT_EQ(PackedToInt64(bars[0].amount), 10400007);
}

TEST(BarDecodersTest, MoneyFlowClassZeroIsWhatTheTotalsLeave)
{
    CMinute m;
    m.time = 931;
    m.price = 10000;
    m.averagePrice = 10000;
    m.volume = MakePacked(1000);
    m.amount = MakePacked(10000000);
    m.trades = 50;
    // The class 1 to 3 volumes add up to 600 of the minute's 1000, which leaves 400 for class 0.
    // The B side has nothing in those classes, so its class 0 receives the full 1000.
    m.flow1.volumeA[1] = MakePacked(100);
    m.flow1.volumeA[2] = MakePacked(200);
    m.flow1.volumeA[3] = MakePacked(300);
    // These counts add up to 5 + 10 + 20 = 35 of the 50 trades, leaving 15 for countB[0], which
    // flow0 derives from both sides together.
    m.flow0.countA[0] = 5;
    m.flow0.countA[1] = 10;
    m.flow0.countB[1] = 20;
    CBitWriter w;
    CMinuteReplyOptions o;
    o.flagC = true;
    EncodeMinutes(w, kStock, {m}, o);
    CMinuteSortArray minutes;
    ASSERT_EQ(DecodeMinuteBytes(w.GetBytes(), kStock, minutes), 1);
    ASSERT_EQ(minutes.GetSize(), 1);
    const CMinute& got = minutes[0];
    EXPECT_EQ(PackedToInt64(got.flow1.volumeA[0]), 400);
    EXPECT_EQ(PackedToInt64(got.flow1.volumeB[0]), 1000);
    EXPECT_EQ(PackedToInt64(got.flow1.amountA[0]), 10000000);
    EXPECT_EQ(got.flow0.countB[0], 50u - 35u);
    EXPECT_EQ(PackedToInt64(got.flow0.volumeB[0]), 1000);
}

TEST(BarDecodersTest, MoneyFlowSumCountsOnlyTransmittedFields)
{
    // The values occupy different bits, so a wrong sum shows which field was counted or left out:
    // form 1 gives 0x10 + 0x01, form 0 gives 0x20 + 0x01, and 0x40 appears in neither.
    CMoneyFlow f;
    f.countB[0] = 0x10;               // sent in form 1 only
    f.volumeA[0] = MakePacked(0x20);  // sent in form 0 only
    f.volumeB[0] = MakePacked(0x40);  // never sent
    f.countA[3] = 0x01;
    EXPECT_EQ(MoneyFlowSum(f, 1), 0x11);
    EXPECT_EQ(MoneyFlowSum(f, 0), 0x21);
}

// ---- round trips over every period, market kind and price factor ----

struct Goods {
    const char* name;
    uint32_t id;
};
// The entries have to cover both wire price factors, 1 and 10; the bar round trip checks this at
// its end.
const Goods kGoods[] = {
    {"Shanghai stock", kStock},
    {"Shenzhen stock", 1000001},
    {"three-decimal fund", kFund},
    {"warrant", 580001},
    {"index", 1399001},
    {"block", 2001001},
    {"Hong Kong", 3000001},
    {"Hong Kong 2", 5000001},
    {"futures", 4000001},
    {"bond", 10001},
};

TEST(BarDecodersTest, BarsRoundTripForEveryPeriodAndMarket)
{
    // Indexed directly by the factor, with room for 0 to 10; goods with a larger factor need a
    // longer array.
    bool sawFactor[11] = {};
    // Each combination gets its own sample, 10 goods * 4 steps * 2 * 2 = 160 replies, and a fixed
    // start makes them the same on every run.
    uint32_t seed = 1;
    for (const Goods& g : kGoods) {
        sawFactor[GetWirePriceFactor(g.id)] = true;
        for (int16_t step = 1; step <= 4; ++step) {
            for (bool amountBit : {false, true}) {
                for (bool flow : {false, true}) {
                    CBarReplyOptions o;
                    o.stepCode = step;
                    o.amountBit = amountBit;
                    std::vector<CDay> sent = MakeSampleBars(seed++, g.id, 120, o, flow);
                    CBitWriter w;
                    EncodeBars(w, g.id, sent, o);
                    CSortVector<CDay> bars;
                    ASSERT_EQ(DecodeBarBytes(w.GetBytes(), g.id, bars, step), 120)
                        << g.name << " step " << step << " amount " << amountBit << " flow " << flow;
                    std::vector<CDay> got = Bars(bars);
                    // The sizes must match before the loop below may index both vectors.
                    ASSERT_EQ(got.size(), sent.size());
                    for (size_t i = 0; i < sent.size(); ++i)
                        ASSERT_TRUE(got[i] == sent[i]) << g.name << " step " << step << " bar " << i;
                }
            }
        }
    }
    EXPECT_TRUE(sawFactor[1] && sawFactor[10]);
}

TEST(BarDecodersTest, MinutesRoundTripForEveryMarketAndFlag)
{
    uint32_t seed = 100;
    for (const Goods& g : kGoods) {
        for (int flags = 0; flags < 8; ++flags) {
            // All eight flag combinations are sent for each goods, which makes 80 replies. Clear
            // stays off here, since the container starts empty.
            CMinuteReplyOptions o;
            o.flagA = flags & 1;
            o.flagB = flags & 2;
            o.flagC = flags & 4;
            std::vector<CMinute> sent = MakeSampleMinutes(seed++, g.id, 240, o);
            CBitWriter w;
            EncodeMinutes(w, g.id, sent, o);
            CMinuteSortArray minutes;
            ASSERT_EQ(DecodeMinuteBytes(w.GetBytes(), g.id, minutes), static_cast<int>(sent.size()))
                << g.name << " flags " << flags;
            std::vector<CMinute> got = Minutes(minutes);
            ASSERT_EQ(got.size(), sent.size());
            for (size_t i = 0; i < sent.size(); ++i)
                ASSERT_TRUE(got[i] == sent[i]) << g.name << " flags " << flags << " minute " << i;
        }
    }
}

TEST(BarDecodersTest, RepliesMergeIntoWhatIsHeld)
{
    CMinuteReplyOptions o;
    std::vector<CMinute> first = MakeSampleMinutes(7, kStock, 30, o);
    std::vector<CMinute> second(first.begin() + 20, first.end());
    // The change must be a multiple of 10: with the stock's price factor, a smaller one would not
    // survive the wire.
    for (CMinute& m : second)
        m.price += 10;
    CMinuteSortArray minutes;
    CBitWriter a, b;
    EncodeMinutes(a, kStock, first, o);
    EncodeMinutes(b, kStock, second, o);
    ASSERT_EQ(DecodeMinuteBytes(a.GetBytes(), kStock, minutes), 30);
    // The result counts the minutes in the reply, not those held: ten arrive, replace the entries
    // 20 to 29, and the total stays 30.
    ASSERT_EQ(DecodeMinuteBytes(b.GetBytes(), kStock, minutes), 10);
    ASSERT_EQ(minutes.GetSize(), 30);
    // Index 25 lies in the part sent twice and takes the new price; index 5 lies before it and
    // keeps the old one.
    EXPECT_EQ(minutes[25].price, first[25].price + 10);
    EXPECT_EQ(minutes[5].price, first[5].price);

    // The clear bit empties the minutes before the reply's own are added.
    CMinuteReplyOptions clear;
    clear.clear = true;
    CBitWriter c;
    EncodeMinutes(c, kStock, second, clear);
    ASSERT_EQ(DecodeMinuteBytes(c.GetBytes(), kStock, minutes), 10);
    EXPECT_EQ(minutes.GetSize(), 10);
}

// ---- damaged replies change nothing ----

TEST(BarDecodersTest, ABadCheckMergesNothing)
{
    CMinuteReplyOptions o;
    o.flagB = true;
    std::vector<CMinute> held = MakeSampleMinutes(3, kStock, 5, o);
    CMinuteSortArray minutes;
    for (const CMinute& m : held)
        minutes.AddOrReplace(m);

    // None of these is a multiple of 256, so the 8-bit check is wrong in each round. The same
    // container is used throughout, so harm done by one round would also show in the next.
    for (int delta : {1, -1, 128}) {
        CMinuteReplyOptions bad = o;
        bad.clear = true;
        bad.checkDelta = delta;
        CBitWriter w;
        EncodeMinutes(w, kStock, MakeSampleMinutes(4, kStock, 50, o), bad);
        EXPECT_EQ(DecodeMinuteBytes(w.GetBytes(), kStock, minutes), -5);
        std::vector<CMinute> now = Minutes(minutes);
        ASSERT_EQ(now.size(), held.size()) << "the clear bit of a damaged reply took effect";
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_TRUE(now[i] == held[i]);
    }

    CBarReplyOptions bo;
    std::vector<CDay> bars0 = MakeSampleBars(5, kStock, 3, bo, false);
    CSortVector<CDay> bars;
    for (const CDay& d : bars0)
        bars.Add(d);
    // Set after the held bars were made, so that it spoils the reply encoded below and nothing
    // else.
    bo.checkDelta = 1;
    CBitWriter w;
    EncodeBars(w, kStock, MakeSampleBars(6, kStock, 40, bo, true), bo);
    EXPECT_EQ(DecodeBarBytes(w.GetBytes(), kStock, bars, 1), -5);
    EXPECT_EQ(Bars(bars).size(), 3u);
}

TEST(BarDecodersTest, ACutReplyMergesNothing)
{
    CBarReplyOptions bo;
    CBitWriter w;
    EncodeBars(w, kStock, MakeSampleBars(8, kStock, 40, bo, true), bo);
    std::vector<uint8_t> bytes = w.GetBytes();
    CMinuteReplyOptions mo;
    mo.flagC = true;
    CBitWriter mw;
    EncodeMinutes(mw, kStock, MakeSampleMinutes(9, kStock, 40, mo), mo);
    std::vector<uint8_t> mbytes = mw.GetBytes();
    // The cuts range from the first four bytes to a single missing byte. The expected result is
    // -2, not -5, because the data runs out before the sum can be compared.
    for (size_t keep : {size_t{4}, bytes.size() / 2, bytes.size() - 4, bytes.size() - 1}) {
        CSortVector<CDay> bars;
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(keep));
        EXPECT_EQ(DecodeBarBytes(cut, kStock, bars, 1), -2) << keep;
        EXPECT_EQ(bars.GetCount(), 0) << keep;
    }
    for (size_t keep : {size_t{1}, mbytes.size() / 2, mbytes.size() - 4}) {
        CMinuteSortArray minutes;
        std::vector<uint8_t> cut(mbytes.begin(), mbytes.begin() + static_cast<long>(keep));
        EXPECT_EQ(DecodeMinuteBytes(cut, kStock, minutes), -2) << keep;
        EXPECT_EQ(minutes.GetSize(), 0) << keep;
    }
}

TEST(BarDecodersTest, BadArguments)
{
    CBuffer buf;
    Fill(buf, Bits("0"));
    CBitStream s(&buf);
    CSortVector<CDay> bars;
    CMinuteSortArray minutes;
    EXPECT_EQ(DecodeBars(nullptr, kStock, &bars, 1), -1);
    EXPECT_EQ(DecodeBars(&s, kStock, nullptr, 1), -1);
    // Step codes run from 1 to 4, so 0 and 5 are the nearest values outside. In these calls the
    // other arguments are valid, so -1 can be put down to the one that is not.
    EXPECT_EQ(DecodeBars(&s, kStock, &bars, 0), -1);
    EXPECT_EQ(DecodeBars(&s, kStock, &bars, 5), -1);
    EXPECT_EQ(DecodeMinutes(nullptr, kStock, &minutes), -1);
    EXPECT_EQ(DecodeMinutes(&s, kStock, nullptr), -1);
}

}  // namespace
