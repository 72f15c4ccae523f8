/*
 * Tests the quote, Hong Kong and futures snapshot decoders and the static parts against the
 * encoders in tools, and against streams written bit by bit. Most tests build a snapshot, encode
 * it in full or as a difference from a previous one, decode it through a CGoods and compare
 * serialised images. Others damage the bytes and require that a negative result leaves the output,
 * the previous snapshot and the goods as they were. A difference decodes just against the snapshot
 * it was encoded from, so the round trips hand the decoded snapshot on to the next step.
 */
#include "marketdata/SnapshotDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "foundation/CBuffer.h"
#include "marketdata/CBitStream.h"
#include "marketdata/CGoods.h"
#include "marketdata/CodeTables.h"
#include "tools/encoders/SnapshotEncoders.h"

namespace {

enum class Kind { Quote, HK, Futures };

// Compares the serialised images and not the structs, so padding bytes between members cannot make
// equal snapshots differ.
bool Same(const CQuoteSnapshot& a, const CQuoteSnapshot& b)
{
    uint8_t x[kQuoteSnapshotImageSize], y[kQuoteSnapshotImageSize];
    WriteQuoteSnapshot(a, x);
    WriteQuoteSnapshot(b, y);
    return std::memcmp(x, y, sizeof x) == 0;
}

// Lists the offsets of the differing bytes, counted from the start of the snapshot image without a
// goods id in front, so a failure message points to the field.
std::string Diff(const CQuoteSnapshot& a, const CQuoteSnapshot& b)
{
    uint8_t x[kQuoteSnapshotImageSize], y[kQuoteSnapshotImageSize];
    WriteQuoteSnapshot(a, x);
    WriteQuoteSnapshot(b, y);
    std::string out;
    for (uint32_t i = 0; i < kQuoteSnapshotImageSize; ++i) {
        if (x[i] != y[i])
            out += " @" + std::to_string(i);
    }
    return out;
}

// Runs one decoder over a fresh buffer holding the bytes. Results seen in these tests: 0 for
// success, 1 for a quote without a book, -1 for a missing argument or previous snapshot, -2 for a
// short stream or an impossible book, -5 for a check mismatch. The futures decoder also gets the
// address of the goods' level kind, so the tests watch that field too.
int Decode(Kind kind, const std::vector<uint8_t>& bytes, CGoods& g, CQuoteSnapshot* out, const CQuoteSnapshot* prev)
{
    CBuffer buf;
    buf.readMode = 1;
    // The data() of an empty vector may be null, so nothing is written and the decoder meets an
    // empty buffer.
    if (!bytes.empty())
        buf.Write(bytes.data(), static_cast<int>(bytes.size()));
    CBitStream bs(&buf);
    switch (kind) {
    case Kind::Quote:
        return DecodeQuoteSnapshot(&bs, g.m_cMarket, g.m_nPreClose, out, prev);
    case Kind::HK:
        return DecodeHKSnapshot(&bs, g.m_nPreClose, out, prev);
    default:
        return DecodeFuturesSnapshot(&bs, g.m_nPreClose, out, prev, &g.m_cLevelKind);
    }
}

std::vector<uint8_t> Encode(Kind kind, uint8_t market, uint32_t preClose, const CQuoteSnapshot& s,
    const CQuoteSnapshot* prev, const CSnapshotPlan& plan)
{
    // A null prev asks for the full form and a snapshot for the difference form. The market goes
    // to the quote encoder alone.
    CBitWriter w;
    if (kind == Kind::Quote)
        EncodeQuoteSnapshot(w, market, preClose, s, prev, plan);
    else if (kind == Kind::HK)
        EncodeHKSnapshot(w, preClose, s, prev, plan);
    else
        EncodeFuturesSnapshot(w, preClose, s, prev, plan);
    return w.GetBytes();
}

void SetGoods(CGoods& g, uint8_t market, uint32_t code, uint32_t preClose)
{
    g.m_cMarket = market;
    g.m_nCode = code;
    g.m_nPreClose = preClose;
}

// ---- round trips over every market kind ----

struct RoundTripCase {
    // The name becomes part of the test's name, so it must be unique within the suite and made of
    // letters, digits and underscores.
    const char* name;
    Kind kind;
    uint8_t market;
    // Stored in the goods but not handed on by Encode or Decode, which pass the market; changing
    // the code alone does not change what a case tests.
    uint32_t code;
    bool level2;
    bool scale10;
};
// CTest names the cases by what this prints; the default would print the
// case's bytes, pointers included, which change from build to build.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class SnapshotRoundTrip : public ::testing::TestWithParam<RoundTripCase> { };

// For each of 20 seeds, decodes one full snapshot and then a chain of eight differences. Every
// step starts from the decoder's own last result, so an error that slipped through would carry
// into the later steps.
TEST_P(SnapshotRoundTrip, FullThenDifferences)
{
    const RoundTripCase& c = GetParam();
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        CGoods g;
        const uint32_t preClose = c.scale10 ? 105000 : 10500;
        SetGoods(g, c.market, c.code, preClose);
        CSnapshotPlan plan;
        plan.level2 = c.level2;
        plan.scale10 = c.scale10;
        const uint32_t m = c.scale10 ? 10 : 1;
        CQuoteSnapshot expected = MakeSampleSnapshot(seed, c.market, preClose / m, c.level2);
        CQuoteSnapshot got{};
        int r = Decode(c.kind, Encode(c.kind, c.market, preClose, expected, nullptr, plan), g, &got, nullptr);
        ASSERT_EQ(r, 0) << c.name << " seed " << seed;
        ASSERT_TRUE(Same(got, expected)) << c.name << " seed " << seed << Diff(got, expected);
        for (uint32_t step = 1; step <= 8; ++step) {
            const CQuoteSnapshot prev = got;
            // The steps stay below 100, so the products keep the sample seeds apart: seed 2, step
            // 3 gives 203, and no other pair gives the same number.
            expected = MakeSampleFollowUp(seed * 100 + step, c.market, prev, c.level2);
            CQuoteSnapshot next{};
            r = Decode(c.kind, Encode(c.kind, c.market, preClose, expected, &prev, plan), g, &next, &prev);
            ASSERT_EQ(r, 0) << c.name << " seed " << seed << " step " << step;
            ASSERT_TRUE(Same(next, expected)) << c.name << " seed " << seed << " step " << step << Diff(next, expected);
            got = next;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Markets, SnapshotRoundTrip,
    ::testing::Values(RoundTripCase{"Shanghai5", Kind::Quote, 0, 600000, false, true},
        RoundTripCase{"Shanghai10Flow", Kind::Quote, 0, 600000, true, true},
        RoundTripCase{"ShenzhenBond", Kind::Quote, 1, 112000, false, false},
        RoundTripCase{"Index", Kind::Quote, 1, 399001, true, false},
        RoundTripCase{"HongKong3", Kind::HK, 3, 1, false, false},
        RoundTripCase{"HongKong5", Kind::HK, 5, 700, false, true},
        RoundTripCase{"Futures1", Kind::Futures, 4, 1, false, false},
        RoundTripCase{"Futures5", Kind::Futures, 4, 1, true, false}),
    [](const ::testing::TestParamInfo<RoundTripCase>& i) { return std::string(i.param.name); });

// ---- order books ----

CQuoteSnapshot LadderSnapshot(
    uint32_t last, const std::vector<uint32_t>& bids, const std::vector<uint32_t>& asks, int n)
{
    // Builds a snapshot with a given ladder. Bids come deepest first and end at slot 9, asks start
    // at slot 10, so neighbouring slots run upward in price across the middle. A side may have ten
    // prices at most; more would run outside its half of the array.
    CQuoteSnapshot s{};
    s.time = 93001;
    s.open = s.high = s.low = s.last = last;
    s.volume = MakePacked(100000);
    s.amount = MakePacked(100000 * int64_t{last});
    s.trades = 10;
    // Right-aligns the bids: five of them start at slot 10 - 5 = 5, a single one goes straight to
    // slot 9, and with none the loop does nothing.
    int i = 10 - static_cast<int>(bids.size());
    for (uint32_t p : bids) {
        s.levelPrices[i] = p;
        // The volume depends on the slot and not on the price: bid 1 in slot 9 gets 1000 and ask 1
        // in slot 10 gets 1100.
        s.levelVolumes[i] = MakePacked(100 * (i + 1));
        ++i;
    }
    i = 10;
    for (uint32_t p : asks) {
        s.levelPrices[i] = p;
        s.levelVolumes[i] = MakePacked(100 * (i + 1));
        ++i;
    }
    s.bidLevels = static_cast<uint8_t>(bids.size());
    s.askLevels = static_cast<uint8_t>(asks.size());
    (void)n;
    return s;
}

TEST(OrderBook, FullLadderWithoutGaps)
{
    CGoods g;
    SetGoods(g, 0, 600000, 1000);
    CQuoteSnapshot s = LadderSnapshot(1000, {996, 997, 998, 999, 1000}, {1001, 1002, 1003, 1004, 1005}, 5);
    CQuoteSnapshot got{};
    ASSERT_EQ(Decode(Kind::Quote, Encode(Kind::Quote, 0, 1000, s, nullptr, {}), g, &got, nullptr), 0);
    const uint32_t want[] = {996, 997, 998, 999, 1000, 1001, 1002, 1003, 1004, 1005};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(got.levelPrices[5 + i], want[i]);
    // Five levels a side fill slots 5 to 14. The slots just outside, 4 and 15, must stay empty.
    EXPECT_EQ(got.levelPrices[4], 0u);
    EXPECT_EQ(got.levelPrices[15], 0u);
}

TEST(OrderBook, LaddersWithGapsAndShortSides)
{
    // A gap is a step of more than one between neighbouring prices, such as 997 to 999 in the
    // first case. The short and empty sides check that the unused slots and both counts come back
    // as they were.
    struct Case {
        const char* name;
        std::vector<uint32_t> bids, asks;
    } cases[] = {
        {"one gap", {995, 996, 997, 999, 1000}, {1001, 1002, 1003, 1004, 1005}},
        {"many gaps", {900, 950, 997, 999, 1000}, {1010, 1011, 1020, 1100, 1400}},
        {"no bids", {}, {1001, 1002, 1004}},
        {"no asks", {998, 1000}, {}},
        {"both short", {999}, {1003}},
    };
    for (const Case& c : cases) {
        CGoods g;
        SetGoods(g, 0, 600000, 1000);
        CQuoteSnapshot s = LadderSnapshot(1000, c.bids, c.asks, 5);
        CQuoteSnapshot got{};
        ASSERT_EQ(Decode(Kind::Quote, Encode(Kind::Quote, 0, 1000, s, nullptr, {}), g, &got, nullptr), 0) << c.name;
        EXPECT_TRUE(Same(got, s)) << c.name << Diff(got, s);
    }
}

// The missing-best-bid marker: ask 1 is the last price and the asks are
// built upward from it. Hand-made: the book section is written here bit by
// bit, the rest with the sender's field writers.
TEST(OrderBook, MissingBestBidMarkerAnchorsAskOneAtLast)
{
    CQuoteSnapshot s = LadderSnapshot(1000, {}, {1000, 1001, 1002}, 5);
    CBitWriter w;
    w.WriteBits(0, 1);  // no money flow
    w.WriteBits(0, 1);  // full form
    w.WriteBits(0, 1);  // scale 1
    w.WriteBits(s.time, 18);
    // The open is coded against the goods' previous close, 1000, so this must equal the value
    // passed to SetGoods below or the decoder would arrive at another open.
    uint32_t ref = 1000;
    w.WriteDelta(s.open, QuoteCodes02, &ref);
    w.WriteDelta(s.high, QuoteCodes03, &s.open);
    w.WriteDelta(s.low, QuoteCodes03, &s.open, true);
    w.WriteDelta(s.last, QuoteCodes03, &s.low);
    w.WriteBits(0, 1);  // not plain
    w.WritePackedDelta(s.volume, QuoteCodes04);
    // The amount is coded against volume times last price, 100000 * 1000 = 100000000. That is
    // exactly the amount LadderSnapshot sets, so the difference written is zero.
    CPackedInt estimate = MakePacked(PackedToInt64(s.volume) * 1000);
    w.WritePackedDelta(s.amount, QuoteCodes10, &estimate);
    w.WriteCode(s.trades, QuoteCodes12);
    w.WriteBits(1, 1);  // book
    w.WriteBits(0, 1);  // not an auction
    w.WriteBits(1, 1);  // counts follow
    w.WriteBits(0, 3);  // no bids
    w.WriteBits(3, 3);  // three asks
    w.WriteBits(0, 2);  // mode 0: steps of one
    w.WriteBits(0, 2);  // QuoteCodes15 "00": the missing best bid
    // With no bids the book holds three entries, so volumes follow for slots 10 to 12 and for no
    // others.
    for (int i = 10; i < 13; ++i)
        w.WritePackedDelta(s.levelVolumes[i], QuoteCodes05);
    w.WriteBits(0, 1);  // no averages
    w.WritePackedDelta(s.outerVolume, QuoteCodes04);
    w.WritePackedDelta(s.currentVolume, QuoteCodes05);
    w.WriteBits(1, 2);  // phase 0
    w.WriteDelta(s.riseSpeedPrice, QuoteCodes02, &s.last);
    w.WriteCode(0, QuoteCodes17);
    // The second argument is true because this stream has a book, so the check counts the levels
    // as well.
    w.WriteBits(SenderSnapshotSum(s, true), 8);
    CGoods g;
    SetGoods(g, 0, 600000, 1000);
    CQuoteSnapshot got{};
    ASSERT_EQ(Decode(Kind::Quote, w.Finish(), g, &got, nullptr), 0);
    EXPECT_EQ(got.levelPrices[10], 1000u);
    EXPECT_EQ(got.levelPrices[11], 1001u);
    EXPECT_EQ(got.levelPrices[12], 1002u);
    // The marker lends its price to ask 1 and must not leave a price in the bid slot.
    EXPECT_EQ(got.levelPrices[9], 0u);
    EXPECT_EQ(got.bidLevels, 0);
}

struct DeltaCase {
    const char* name;
    CBookDeltaPlan plan;
    // The whole ladder expected after decoding, deepest bid first, and not just the levels that
    // changed.
    std::vector<uint32_t> bids, asks;
};
void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.name; }

class BookDelta : public ::testing::TestWithParam<DeltaCase> { };

// Previous ladder 996..1005; each case changes it by one form of the book
// difference and must decode to the stated ladder.
TEST_P(BookDelta, GivesTheStatedLadder)
{
    const DeltaCase& c = GetParam();
    CGoods g;
    SetGoods(g, 0, 600000, 1000);
    const CQuoteSnapshot prev = LadderSnapshot(1000, {996, 997, 998, 999, 1000}, {1001, 1002, 1003, 1004, 1005}, 5);
    // LadderSnapshot ties volumes to slots while the decoder carries them over by price, so a
    // shifted ladder needs volume corrections as well. With shift 2, price 999 moves from slot 8
    // to slot 9 and its volume goes from 900 to 1000.
    CQuoteSnapshot s = LadderSnapshot(1000, c.bids, c.asks, 5);
    s.time = 93005;
    CSnapshotPlan plan;
    plan.bookDelta = c.plan;
    CQuoteSnapshot got{};
    ASSERT_EQ(Decode(Kind::Quote, Encode(Kind::Quote, 0, 1000, s, &prev, plan), g, &got, &prev), 0) << c.name;
    EXPECT_TRUE(Same(got, s)) << c.name << Diff(got, s);
}

// Asks the encoder for one particular form instead of letting it choose. Shift(8) is the plan that
// Changes would make from an empty list, and its case expects the ladder to stay the same.
CBookDeltaPlan Shift(int g)
{
    CBookDeltaPlan p;
    p.e = 2;
    p.g = g;
    return p;
}
CBookDeltaPlan Changes(std::vector<CLadderChange> ch)
{
    CBookDeltaPlan p;
    p.e = 2;
    // One change gives 9 and two give 10, the numbers that the hand-written books in
    // ImpossibleBook put in four bits. The size is taken before the vector is moved from, since
    // afterwards it need not tell the count.
    p.g = 8 + static_cast<int>(ch.size());
    p.changes = std::move(ch);
    return p;
}

// The changes count positions over the joined ladder from the deepest bid and apply in order. In
// deleteThenInsert, removing position 2 takes 998 out of 996 to 1005 and leaves nine entries, so
// position 9 then appends 1009. The first five entries of the result are the bids and the other
// five the asks, which moves 1001 to the bid side.
INSTANTIATE_TEST_SUITE_P(Forms, BookDelta,
    ::testing::Values(DeltaCase{"shift0_up", Shift(0), {995, 996, 997, 998, 999}, {1000, 1001, 1002, 1003, 1004}},
        DeltaCase{"shift1_newAsk1", Shift(1), {996, 997, 998, 999, 1000}, {1001, 1001, 1002, 1003, 1004}},
        DeltaCase{"shift2_bid1Gone", Shift(2), {995, 996, 997, 998, 999}, {1001, 1002, 1003, 1004, 1005}},
        DeltaCase{"shift3_newBid1", Shift(3), {997, 998, 999, 1000, 1000}, {1001, 1002, 1003, 1004, 1005}},
        DeltaCase{"shift4_ask1Gone", Shift(4), {996, 997, 998, 999, 1000}, {1002, 1003, 1004, 1005, 1006}},
        DeltaCase{"shift5_down", Shift(5), {997, 998, 999, 1000, 1001}, {1002, 1003, 1004, 1005, 1007}},
        DeltaCase{"prefix", Shift(8), {996, 997, 998, 999, 1000}, {1001, 1002, 1003, 1004, 1005}},
        DeltaCase{"deleteDeepestInsertBid1", Changes({{0, true}, {4, false}}), {997, 998, 999, 1000, 1000},
            {1001, 1002, 1003, 1004, 1005}},
        DeltaCase{"deleteThenInsert", Changes({{2, true}, {9, false}}), {996, 997, 999, 1000, 1001},
            {1002, 1003, 1004, 1005, 1009}},
        DeltaCase{
            "fullLadder", CBookDeltaPlan{3, 8, {}, false}, {990, 992, 994, 996, 998}, {1001, 1003, 1005, 1007, 1009}},
        // The sender finds the smallest list of changes itself.
        DeltaCase{"smallestEditAsk2Gone", CBookDeltaPlan{}, {996, 997, 998, 999, 1000}, {1001, 1003, 1004, 1005, 1006}},
        DeltaCase{"smallestEditBidGapAndNewDeepest", CBookDeltaPlan{}, {995, 996, 997, 999, 1000},
            {1001, 1002, 1003, 1004, 1005}},
        DeltaCase{"shorterSides", CBookDeltaPlan{3, 8, {}, false}, {999, 1000}, {1001}}),
    [](const ::testing::TestParamInfo<DeltaCase>& i) { return std::string(i.param.name); });

TEST(OrderBook, ShiftTwoOnTheExampleLadder)
{
    CGoods g;
    SetGoods(g, 0, 600000, 1000);
    const CQuoteSnapshot prev = LadderSnapshot(1000, {996, 997, 998, 999, 1000}, {1001, 1002, 1003, 1004, 1005}, 5);
    CQuoteSnapshot s = LadderSnapshot(1000, {995, 996, 997, 998, 999}, {1001, 1002, 1003, 1004, 1005}, 5);
    CSnapshotPlan plan;
    // Bid 1 at 1000 goes, the other four bids move one slot towards the middle, and 995 comes in
    // as the new deepest bid. The asks stay where they are.
    plan.bookDelta = Shift(2);
    CQuoteSnapshot got{};
    ASSERT_EQ(Decode(Kind::Quote, Encode(Kind::Quote, 0, 1000, s, &prev, plan), g, &got, &prev), 0);
    const uint32_t bids[] = {995, 996, 997, 998, 999};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(got.levelPrices[5 + i], bids[i]);
    EXPECT_EQ(got.levelPrices[10], 1001u);
}

TEST(OrderBook, UnchangedBookFormReproducesThePreviousBook)
{
    CGoods g;
    SetGoods(g, 0, 600000, 1000);
    const CQuoteSnapshot prev = LadderSnapshot(1000, {996, 997, 998, 999, 1000}, {1001, 1002, 1003, 1004, 1005}, 5);
    // Only the time changes. The traded volume stays equal to that of prev, so nothing is taken
    // off the level at the last price and the volumes must come back untouched along with the
    // prices.
    CQuoteSnapshot s = prev;
    s.time = 93010;
    CSnapshotPlan plan;
    plan.bookDelta.e = 0;
    CQuoteSnapshot got{};
    ASSERT_EQ(Decode(Kind::Quote, Encode(Kind::Quote, 0, 1000, s, &prev, plan), g, &got, &prev), 0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(got.levelPrices[i], prev.levelPrices[i]);
        EXPECT_EQ(got.levelVolumes[i], prev.levelVolumes[i]);
    }
}

// Volumes carry over by price: after a shift the level that kept its price
// keeps its volume, and the traded volume leaves the level at the last price.
TEST(OrderBook, VolumesFollowTheirPrices)
{
    CGoods g;
    SetGoods(g, 0, 600000, 1000);
    const CQuoteSnapshot prev = LadderSnapshot(1000, {996, 997, 998, 999, 1000}, {1001, 1002, 1003, 1004, 1005}, 5);
    CQuoteSnapshot s = LadderSnapshot(1000, {995, 996, 997, 998, 999}, {1001, 1002, 1003, 1004, 1005}, 5);
    // Each bid takes its old volume along to its new slot: 999 brings 900 from slot 8 to slot 9.
    // Slot 5 receives the zero of the unused slot 4, so the line after the loop must come later to
    // give the new bid its volume.
    for (int i = 5; i < 10; ++i)
        s.levelVolumes[i] = prev.levelVolumes[i - 1];
    s.levelVolumes[5] = MakePacked(4200);  // the new deepest bid
    // The total rises from 100000 to 100500, so 500 were traded. The last price, 1000, was bid 1
    // in prev and is no longer on the new ladder, while the levels that stayed keep their full
    // volumes.
    s.volume = MakePacked(100500);
    CSnapshotPlan plan;
    plan.bookDelta = Shift(2);
    CBitWriter w;
    EncodeQuoteSnapshot(w, 0, 1000, s, &prev, plan);
    CQuoteSnapshot got{};
    ASSERT_EQ(Decode(Kind::Quote, w.GetBytes(), g, &got, &prev), 0);
    EXPECT_TRUE(Same(got, s)) << Diff(got, s);
}

// ---- the difference form's price code ----

TEST(SnapshotDelta, PriceCodeKeepsOrChangesTheRightPrices)
{
    // Amounts added to the previous prices. The cases cover no change, last alone, last with low,
    // last with high, and all four prices, so that different price codes come into use.
    struct Case {
        const char* name;
        int dOpen, dHigh, dLow, dLast;
    } cases[] = {
        {"nothing", 0, 0, 0, 0},
        {"last", 0, 0, 0, 3},
        {"low", 0, 0, -2, -2},
        {"high", 0, 5, 0, 5},
        {"all", 1, 5, -5, 2},
    };
    for (const Case& c : cases) {
        CGoods g;
        SetGoods(g, 0, 600000, 1000);
        CQuoteSnapshot prev = LadderSnapshot(1000, {999, 1000}, {1001, 1002}, 5);
        // Puts high and low ten away from the last price, so the case that moves last by 3 stays
        // inside the day's range and need not touch either of them.
        prev.high = 1010;
        prev.low = 990;
        CQuoteSnapshot s = prev;
        s.time = 93020;
        // The prices are unsigned. A negative step is converted and the sum wraps round to the
        // right value, so 990 plus -2 gives 988.
        s.open += c.dOpen;
        s.high += c.dHigh;
        s.low += c.dLow;
        s.last += c.dLast;
        CSnapshotPlan plan;
        plan.book = false;
        CQuoteSnapshot got{};
        // The plan leaves the book out, so the snapshot handed to the encoder must have no levels
        // either; those copied from prev are cleared before encoding.
        s.bidLevels = s.askLevels = 0;
        std::fill(std::begin(s.levelPrices), std::end(s.levelPrices), 0u);
        std::fill(std::begin(s.levelVolumes), std::end(s.levelVolumes), CPackedInt());
        ASSERT_EQ(Decode(Kind::Quote, Encode(Kind::Quote, 0, 1000, s, &prev, plan), g, &got, &prev), 1) << c.name;
        EXPECT_EQ(got.open, s.open) << c.name;
        EXPECT_EQ(got.high, s.high) << c.name;
        EXPECT_EQ(got.low, s.low) << c.name;
        EXPECT_EQ(got.last, s.last) << c.name;
    }
}

// A price code of 3 changes last and high; the low is the previous one even
// when the stream would say otherwise. Hand-made: only fields after the code
// that are needed follow.
TEST(SnapshotDelta, CodeThreeTouchesLastAndHighOnly)
{
    CQuoteSnapshot prev{};
    prev.time = 93000;
    prev.open = 1000;
    prev.high = 1010;
    prev.low = 990;
    prev.last = 1000;
    CQuoteSnapshot want = prev;
    // The time travels as a step of three seconds, from 93000 to 93003, and not as the 18 bits of
    // the full form.
    want.time = 93003;
    want.last = 1004;
    want.high = 1012;
    CBitWriter w;
    w.WriteBits(0, 1);  // no money flow
    w.WriteBits(1, 1);  // difference
    w.WriteBits(0, 1);  // scale
    w.WriteBits(0, 1);  // QuoteCodes01 "0": three seconds
    // Code 3 announces two prices, last and then high. The decoder reads them in this order, and
    // no bits for open or low may come in between, or every field after them would be misread.
    w.WriteBits(3, 3);
    w.WriteDelta(want.last, QuoteCodes02, &prev.last);
    w.WriteDelta(want.high, QuoteCodes02, &prev.high);
    w.WriteBits(1, 1);  // plain
    w.WriteBits(0, 1);  // volumes unchanged
    w.WriteBits(0, 1);  // averages unchanged
    w.WriteBits(0, 1);  // outer unchanged
    w.WriteBits(0, 1);  // rise-speed unchanged
    w.WriteBits(0, 4);  // field 13 unchanged (QuoteCodes18 "0" + 3 bits)
    // False, because this stream has no book and its check leaves the levels out.
    w.WriteBits(SenderSnapshotSum(want, false), 8);
    CGoods g;
    SetGoods(g, 0, 600000, 1000);
    CQuoteSnapshot got{};
    ASSERT_EQ(Decode(Kind::Quote, w.Finish(), g, &got, &prev), 1);
    EXPECT_TRUE(Same(got, want)) << Diff(got, want);
}

TEST(SnapshotDelta, NeedsAPreviousSnapshot)
{
    CGoods g;
    SetGoods(g, 0, 600000, 1000);
    const CQuoteSnapshot prev = MakeSampleSnapshot(3, 0, 1000, false);
    const CQuoteSnapshot s = MakeSampleFollowUp(4, 0, prev, false);
    const auto bytes = Encode(Kind::Quote, 0, 1000, s, &prev, {});
    CQuoteSnapshot out{};
    // A marker value: it still stands after the calls below if the decoders give up before writing
    // to the output.
    out.time = 4242;
    EXPECT_EQ(Decode(Kind::Quote, bytes, g, &out, nullptr), -1);
    EXPECT_EQ(out.time, 4242u);
    EXPECT_EQ(Decode(Kind::Quote, bytes, g, nullptr, &prev), -1);
    // The missing stream is tried with each decoder. The futures decoder gets a null level kind as
    // well and must return without writing through it.
    EXPECT_EQ(DecodeQuoteSnapshot(nullptr, 0, 1000, &out, &prev), -1);
    EXPECT_EQ(DecodeHKSnapshot(nullptr, 1000, &out, &prev), -1);
    EXPECT_EQ(DecodeFuturesSnapshot(nullptr, 1000, &out, &prev, nullptr), -1);
    EXPECT_EQ(out.time, 4242u);
}

// ---- call auctions ----

TEST(Auction, FullAndDifferenceForms)
{
    for (bool bidSide : {true, false}) {
        CGoods g;
        SetGoods(g, 0, 600000, 1000);
        CQuoteSnapshot s{};
        s.time = 92500;
        s.open = s.high = s.low = s.last = 1002;
        // In an auction slots 9 and 10 hold the same price and volume. The further volume of 1200
        // goes one slot outward, to 8 for the bid side or 11 for the ask side, where the price
        // stays 0. The level counts stay 0 too although slots are filled.
        s.levelPrices[9] = s.levelPrices[10] = 1002;
        s.levelVolumes[9] = s.levelVolumes[10] = MakePacked(50000);
        (bidSide ? s.levelVolumes[8] : s.levelVolumes[11]) = MakePacked(1200);
        s.auctionFlag = 1;
        CSnapshotPlan plan;
        plan.auction = true;
        CQuoteSnapshot got{};
        ASSERT_EQ(Decode(Kind::Quote, Encode(Kind::Quote, 0, 1000, s, nullptr, plan), g, &got, nullptr), 0);
        EXPECT_TRUE(Same(got, s)) << Diff(got, s);

        CQuoteSnapshot next = s;
        next.time = 92510;
        // Price and volumes change while open, high, low and last stay at 1002, so the difference
        // form must carry the auction levels by themselves.
        next.levelPrices[9] = next.levelPrices[10] = 1003;
        next.levelVolumes[9] = next.levelVolumes[10] = MakePacked(60000);
        (bidSide ? next.levelVolumes[8] : next.levelVolumes[11]) = MakePacked(1500);
        CQuoteSnapshot got2{};
        ASSERT_EQ(Decode(Kind::Quote, Encode(Kind::Quote, 0, 1000, next, &got, plan), g, &got2, &got), 0);
        EXPECT_TRUE(Same(got2, next)) << Diff(got2, next);
    }
}

// ---- checks and failures ----

TEST(SnapshotCheck, WithoutBookTheLevelsAreNotCounted)
{
    CQuoteSnapshot s = MakeSampleSnapshot(9, 0, 1000, false);
    // The sample comes with a book, so the levels and counts are cleared to match a plan that
    // sends none.
    std::fill(std::begin(s.levelPrices), std::end(s.levelPrices), 0u);
    std::fill(std::begin(s.levelVolumes), std::end(s.levelVolumes), CPackedInt());
    s.bidLevels = s.askLevels = 0;
    CSnapshotPlan plan;
    plan.book = false;
    CGoods g;
    SetGoods(g, 0, 600000, 1000);
    CQuoteSnapshot got{};
    EXPECT_EQ(Decode(Kind::Quote, Encode(Kind::Quote, 0, 1000, s, nullptr, plan), g, &got, nullptr), 1);
    // The plain form must give the same result as the ordinary form with its book left out: 1.
    plan.plain = true;
    EXPECT_EQ(Decode(Kind::Quote, Encode(Kind::Quote, 0, 1000, s, nullptr, plan), g, &got, nullptr), 1);
}

TEST(SnapshotCheck, FuturesWithoutBookStillDecode)
{
    CQuoteSnapshot s = MakeSampleSnapshot(5, 4, 3000, true);
    std::fill(std::begin(s.levelPrices), std::end(s.levelPrices), 0u);
    std::fill(std::begin(s.levelVolumes), std::end(s.levelVolumes), CPackedInt());
    s.bidLevels = s.askLevels = 0;
    CSnapshotPlan plan;
    plan.level2 = true;
    plan.book = false;
    CGoods g;
    SetGoods(g, 4, 1, 3000);
    CQuoteSnapshot got{};
    // For futures a snapshot without a book returns 0, where the quote decoder returns 1. Callers
    // cannot use the result to tell whether a futures book came along.
    EXPECT_EQ(Decode(Kind::Futures, Encode(Kind::Futures, 4, 3000, s, nullptr, plan), g, &got, nullptr), 0);
    EXPECT_TRUE(Same(got, s)) << Diff(got, s);
}

struct DamageCase {
    const char* name;
    Kind kind;
    uint8_t market;
    bool level2;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class SnapshotDamage : public ::testing::TestWithParam<DamageCase> { };

// A flipped check gives -5, a cut section -2; neither touches the output,
// and a futures goods keeps its level kind.
TEST_P(SnapshotDamage, CheckMismatchAndShortStreamChangeNothing)
{
    const DamageCase& c = GetParam();
    CGoods g;
    SetGoods(g, c.market, 1, 1000);
    // A marker other than 1 and 2, the kinds that a successful futures decode sets at the end of
    // this test.
    g.m_cLevelKind = 7;
    const CQuoteSnapshot s = MakeSampleSnapshot(11, c.market, 1000, c.level2);
    CSnapshotPlan plan;
    plan.level2 = c.level2;
    // Shifts the written check by one while the fields stay intact, so the decoder reads to the
    // end and fails at the comparison.
    plan.checkDelta = 1;
    // The output starts as a different full snapshot and not as zeros, so a field written before
    // the failure shows up in the comparison.
    CQuoteSnapshot out = MakeSampleSnapshot(12, c.market, 1000, c.level2);
    const CQuoteSnapshot before = out;
    EXPECT_EQ(Decode(c.kind, Encode(c.kind, c.market, 1000, s, nullptr, plan), g, &out, nullptr), -5) << c.name;
    EXPECT_TRUE(Same(out, before)) << c.name;
    plan.checkDelta = 0;
    std::vector<uint8_t> bytes = Encode(c.kind, c.market, 1000, s, nullptr, plan);
    // Cuts at each whole four-byte word, from the first up to the last but one. Even a stream that
    // lacks just its final word must be refused as short.
    for (size_t cut = 4; cut < bytes.size(); cut += 4) {
        EXPECT_EQ(Decode(c.kind, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)), g, &out,
                      nullptr),
            -2)
            << c.name << " cut " << cut;
        EXPECT_TRUE(Same(out, before)) << c.name;
    }
    EXPECT_EQ(g.m_cLevelKind, 7) << c.name;
    // The same bytes uncut decode well, which shows that the failures above came from the cuts.
    EXPECT_EQ(Decode(c.kind, bytes, g, &out, nullptr), 0) << c.name;
    if (c.kind == Kind::Futures) {
        EXPECT_EQ(g.m_cLevelKind, c.level2 ? 2 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SnapshotDamage,
    ::testing::Values(DamageCase{"Quote", Kind::Quote, 0, true}, DamageCase{"HK", Kind::HK, 3, false},
        DamageCase{"Futures", Kind::Futures, 4, true}),
    [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

// ---- impossible books ----

// Writes a full ordinary snapshot with prices at last = 1000 and the given
// book bits, then a plausible rest; the decoder must stop at the book.
std::vector<uint8_t> FullWithBook(const std::function<void(CBitWriter&)>& book)
{
    CBitWriter w;
    w.WriteBits(0, 1);
    w.WriteBits(0, 1);
    w.WriteBits(0, 1);
    w.WriteBits(93000, 18);
    // Five zero bits stand for no difference, so all four prices end up at the previous close of
    // 1000 that the test sets.
    w.WriteBits(0, 5);  // open = P
    w.WriteBits(0, 5);  // high = open
    w.WriteBits(0, 5);  // low = open
    w.WriteBits(0, 5);  // last = low
    w.WriteBits(0, 1);  // not plain
    w.WritePackedDelta(MakePacked(1000), QuoteCodes04);
    // Volume times last price is 1000 * 1000, the same as the amount, so the amount is written as
    // a zero difference.
    CPackedInt est = MakePacked(1000 * 1000);
    w.WritePackedDelta(MakePacked(1000 * 1000), QuoteCodes10, &est);
    w.WriteCode(5, QuoteCodes12);
    w.WriteBits(1, 1);  // book
    w.WriteBits(0, 1);  // not an auction
    book(w);
    // Adds 256 bits after the book. Without them a decoder that accepted the bad book could run
    // out of data and return the same -2, and the test would pass for the wrong reason.
    for (int i = 0; i < 8; ++i)
        w.WriteBits(0xFFFFFFFFu, 32);
    return w.Finish();
}

// A difference snapshot against prev whose book section is written by book.
std::vector<uint8_t> DeltaWithBook(const std::function<void(CBitWriter&)>& book)
{
    CBitWriter w;
    w.WriteBits(0, 1);
    w.WriteBits(1, 1);
    w.WriteBits(0, 1);
    w.WriteBits(0, 1);  // three seconds
    w.WriteBits(0, 3);  // prices kept
    w.WriteBits(0, 1);  // not plain
    w.WriteBits(0, 1);  // volumes kept
    w.WriteBits(1, 1);  // book
    w.WriteBits(0, 1);  // not an auction
    book(w);
    // Plenty of bits follow here too, so that -2 comes from the book and not from the end of the
    // data.
    for (int i = 0; i < 8; ++i)
        w.WriteBits(0, 32);
    return w.Finish();
}

// Feeds books whose counts or positions fit their bit fields but not the book. The decoder must
// return -2 and leave both the output and the previous snapshot alone.
TEST(ImpossibleBook, FailsWithoutTouchingTheOutput)
{
    struct Case {
        const char* name;
        bool delta;
        std::function<void(CBitWriter&)> book;
    } cases[] = {
        {"bid count above five", false,
            [](CBitWriter& w) {
                w.WriteBits(1, 1);
                // Three bits can hold counts up to 7, while a side of this book has five levels at
                // most.
                w.WriteBits(7, 3);
                w.WriteBits(2, 3);
            }},
        {"ask count above five", false,
            [](CBitWriter& w) {
                w.WriteBits(1, 1);
                w.WriteBits(5, 3);
                w.WriteBits(6, 3);
            }},
        {"delta count above five", true,
            [](CBitWriter& w) {
                w.WriteBits(3, 2);
                w.WriteBits(1, 1);
                w.WriteBits(6, 3);
                w.WriteBits(5, 3);
            }},
        {"volume index outside the book", true,
            [](CBitWriter& w) {
                w.WriteBits(1, 2);   // same prices
                w.WriteBits(0, 1);   // listed changes
                w.WriteBits(1, 2);   // one change
                w.WriteBits(12, 4);  // index 12 of a ten-entry book
                w.WriteBits(0, 7);   // QuoteCodes06 "0" + 6 bits
            }},
        {"insert position past the ladder", true,
            [](CBitWriter& w) {
                w.WriteBits(2, 2);
                w.WriteBits(0, 1);   // counts are the book size
                w.WriteBits(9, 4);   // one change
                // Nothing was deleted first, so the ladder still has entries 0 to 9 and position
                // 10 is refused. In deleteThenInsert position 9 is accepted because the deletion
                // before it left nine entries.
                w.WriteBits(10, 4);  // position 10 of ten entries
                w.WriteBits(0, 1);   // insertion
                w.WriteBits(0, 1);   // QuoteCodes14 "0": step 1
            }},
        {"delete position past the ladder", true,
            [](CBitWriter& w) {
                w.WriteBits(2, 2);
                w.WriteBits(0, 1);
                w.WriteBits(10, 4);  // two changes
                // The first deletion is valid, so the failure comes after a change has already
                // been applied. The checks on out and prev below show whether that half-done work
                // leaked.
                w.WriteBits(1, 4);
                w.WriteBits(1, 1);  // deletion at 1
                w.WriteBits(15, 4);
                w.WriteBits(1, 1);  // deletion at 15
            }},
    };
    for (const Case& c : cases) {
        CGoods g;
        SetGoods(g, 0, 600000, 1000);
        const CQuoteSnapshot prev = LadderSnapshot(1000, {996, 997, 998, 999, 1000}, {1001, 1002, 1003, 1004, 1005}, 5);
        const CQuoteSnapshot prevCopy = prev;
        CQuoteSnapshot out = MakeSampleSnapshot(1, 0, 1000, false);
        const CQuoteSnapshot before = out;
        const auto bytes = c.delta ? DeltaWithBook(c.book) : FullWithBook(c.book);
        // The full forms get prev too, so one call serves both kinds of stream.
        EXPECT_EQ(Decode(Kind::Quote, bytes, g, &out, &prev), -2) << c.name;
        EXPECT_TRUE(Same(out, before)) << c.name;
        EXPECT_TRUE(Same(prev, prevCopy)) << c.name;
    }
}

// ---- static parts ----

CStaticQuoteData StaticSample(bool scale10)
{
    // With scale10 the prices are multiplied by ten, in step with the previous close of 100000
    // instead of 10000 that the test then gives the goods.
    const uint32_t m = scale10 ? 10 : 1;
    CStaticQuoteData d;
    d.levelKind = 2;
    d.circulating = MakePacked(1500000000);
    // Both share counts are too large for the mantissa but divide by 16, so they pack without
    // loss: 2000000000 / 16 = 125000000. The comparisons after decoding can therefore be exact.
    d.total = MakePacked(2000000000);
    d.date = 20120315;
    // In the order of the array: close before yesterday, 10-day close, 5-day close, limit up,
    // limit down, 20-day close, week close, previous settlement, settlement. The test of the first
    // form checks entries 0 to 4, that of the second form entries 4 to 8.
    const uint32_t prices[9] = {10020, 10100, 10250, 11000, 9000, 9800, 9900, 10010, 10030};
    for (int i = 0; i < 9; ++i)
        d.prices[i] = prices[i] * m;
    d.averageVolume = MakePacked(12345600);
    d.previousVolume = MakePacked(45678900);
    // Read as the previous net buying in the first form and as the previous open interest in the
    // second. A negative value shows that the sign survives.
    d.third = MakePacked(-4321000);
    return d;
}

TEST(StaticQuote, FirstFormFillsTheStaticFields)
{
    for (bool scale10 : {false, true}) {
        CGoods g;
        SetGoods(g, 0, 600000, scale10 ? 100000 : 10000);
        g.m_cLevelKind = 1;
        const CStaticQuoteData d = StaticSample(scale10);
        CBitWriter w;
        EncodeStaticQuote(w, g.m_nPreClose, d, scale10);
        CBuffer buf;
        buf.readMode = 1;
        buf.Write(w.GetBytes().data(), static_cast<int>(w.GetBytes().size()));
        CBitStream bs(&buf);
        ASSERT_EQ(g.ApplyStatic(&bs, 1), 0);
        EXPECT_EQ(g.m_cLevelKind, 2);
        EXPECT_EQ(g.m_CirculatingShares, d.circulating);
        EXPECT_EQ(g.m_TotalShares, d.total);
        EXPECT_EQ(g.m_nStaticDate, 20120315u);
        EXPECT_EQ(g.m_nCloseBeforeYesterday, d.prices[0]);
        EXPECT_EQ(g.m_n10DayClose, d.prices[1]);
        EXPECT_EQ(g.m_n5DayClose, d.prices[2]);
        EXPECT_EQ(g.m_nLimitUp, d.prices[3]);
        EXPECT_EQ(g.m_nLimitDown, d.prices[4]);
        EXPECT_EQ(g.m_AverageVolume, d.averageVolume);
        EXPECT_EQ(g.m_PreviousVolume, d.previousVolume);
        EXPECT_EQ(g.m_PreviousNetBuying, d.third);
        // The section must be used up to its last byte; bytes left over would be taken for the
        // start of whatever is read from the buffer next.
        EXPECT_EQ(buf.GetDataSize(), 0u);
    }
}

TEST(StaticQuote, SecondFormFillsTheFuturesFields)
{
    CGoods g;
    SetGoods(g, 4, 1, 10000);
    const CStaticQuoteData d = StaticSample(false);
    CBitWriter w;
    EncodeStaticQuote2(w, g.m_nPreClose, d, false);
    CBuffer buf;
    buf.readMode = 1;
    buf.Write(w.GetBytes().data(), static_cast<int>(w.GetBytes().size()));
    CBitStream bs(&buf);
    ASSERT_EQ(g.ApplyStatic(&bs, 2), 0);
    EXPECT_EQ(g.m_nLimitDown, d.prices[4]);
    EXPECT_EQ(g.m_n20DayClose, d.prices[5]);
    EXPECT_EQ(g.m_nWeekClose, d.prices[6]);
    EXPECT_EQ(g.m_nPreSettlement, d.prices[7]);
    EXPECT_EQ(g.m_nSettlement, d.prices[8]);
    EXPECT_EQ(g.m_PreviousOpenInterest, d.third);
}

// A damaged static part leaves every static field as it was.
TEST(StaticQuote, DamagedSectionLeavesTheGoodsAlone)
{
    for (int form = 1; form <= 2; ++form) {
        for (int damage = 0; damage < 2; ++damage) {
            CGoods g;
            SetGoods(g, 0, 600000, 10000);
            g.m_cLevelKind = 1;
            // Markers from both forms: limit up and total shares belong to the first, the
            // settlement to the second. Whichever form fails, a field it would have filled is
            // being watched.
            g.m_nLimitUp = 1;
            g.m_TotalShares = MakePacked(5);
            g.m_nSettlement = 3;
            CBitWriter w;
            // Damage 0 shifts the written check and must give -5. Damage 1 keeps the check right
            // and drops the last four bytes below, which must give -2.
            if (form == 1)
                EncodeStaticQuote(w, 10000, StaticSample(false), false, damage == 0 ? 1 : 0);
            else
                EncodeStaticQuote2(w, 10000, StaticSample(false), false, damage == 0 ? 1 : 0);
            std::vector<uint8_t> bytes = w.GetBytes();
            if (damage == 1)
                bytes.resize(bytes.size() - 4);
            CBuffer buf;
            buf.readMode = 1;
            buf.Write(bytes.data(), static_cast<int>(bytes.size()));
            CBitStream bs(&buf);
            const int r = form == 1 ? g.ApplyStatic(&bs, 1) : g.ApplyStatic(&bs, 2);
            EXPECT_EQ(r, damage == 0 ? -5 : -2);
            EXPECT_EQ(g.m_cLevelKind, 1);
            EXPECT_EQ(g.m_nLimitUp, 1u);
            EXPECT_EQ(g.m_TotalShares, MakePacked(5));
            EXPECT_EQ(g.m_nSettlement, 3u);
        }
    }
}

// ---- mutation: damaged sections never crash, never leak into the output ----

TEST(SnapshotMutation, DamagedSectionsAreRefusedOrHarmless)
{
    // The fixed seed makes the damage the same on each run, so a failing round can be repeated.
    std::mt19937 rng(20120315);
    struct Source {
        Kind kind;
        uint8_t market;
        bool level2;
    } sources[] = {{Kind::Quote, 0, false}, {Kind::Quote, 0, true}, {Kind::HK, 3, false}, {Kind::Futures, 4, false},
        {Kind::Futures, 4, true}};
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        // There are five sources and the form alternates with the round, so every source meets
        // both the full and the difference form: 400 rounds give 40 of each pair.
        const Source& src = sources[round % std::size(sources)];
        const uint32_t seed = static_cast<uint32_t>(round + 1);
        CQuoteSnapshot prev = MakeSampleSnapshot(seed, src.market, 1000, src.level2);
        const CQuoteSnapshot next = MakeSampleFollowUp(seed + 7, src.market, prev, src.level2);
        CSnapshotPlan plan;
        plan.level2 = src.level2;
        const bool delta = round % 2 == 1;
        std::vector<uint8_t> bytes =
            Encode(src.kind, src.market, 1000, delta ? next : prev, delta ? &prev : nullptr, plan);
        switch (rng() % 3) {
        case 0:
            // Flips one to four bits. The same bit may be hit twice, so a round can end with its
            // bytes unchanged.
            for (int f = 0, n = 1 + static_cast<int>(rng() % 4); f < n; ++f) {
                bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            break;
        case 1:
            // The new length runs from 0 to one less than the old, so at least one byte is lost
            // and the section may be empty.
            bytes.resize(rng() % bytes.size());
            break;
        default:
            for (size_t i = rng() % bytes.size(); i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(rng());
            break;
        }
        CGoods g;
        SetGoods(g, src.market, 1, 1000);
        g.m_cLevelKind = 9;
        const CQuoteSnapshot prevCopy = prev;
        CQuoteSnapshot out = MakeSampleSnapshot(seed + 1, src.market, 1000, src.level2);
        const CQuoteSnapshot outCopy = out;
        const int r = Decode(src.kind, bytes, g, &out, &prev);
        // Damage may still decode: flips can cancel out, and an eight-bit check can match by
        // chance. What counts is that the result is one of the known codes and that a refusal
        // changes nothing.
        ASSERT_TRUE(r == 0 || r == 1 || r == -1 || r == -2 || r == -5) << r;
        ASSERT_TRUE(Same(prev, prevCopy));
        if (r < 0) {
            ++refused;
            ASSERT_TRUE(Same(out, outCopy)) << "round " << round;
            ASSERT_EQ(g.m_cLevelKind, 9);
        }

        // Through the goods: a refused section leaves quote and base alone.
        CGoods applied;
        SetGoods(applied, src.market, 1, 1000);
        applied.m_nLast = 4321;
        applied.Levels().m_BidPrice[0] = 55;
        // ApplyDynamic gets a copy of its own, so a section it accepts may change base while prev
        // stays as it was for the comparisons.
        CQuoteSnapshot base = prev;
        CBuffer abuf;
        abuf.readMode = 1;
        if (!bytes.empty())
            abuf.Write(bytes.data(), static_cast<int>(bytes.size()));
        CBitStream as(&abuf);
        if (applied.ApplyDynamic(&as, base, false) < 0) {
            ASSERT_EQ(applied.m_nLast, 4321u);
            ASSERT_EQ(applied.GetLevels().m_BidPrice[0], 55u);
            ASSERT_TRUE(Same(base, prevCopy));
        }

        // The same damage applied to the static parts.
        CGoods s;
        SetGoods(s, src.market, 1, 10000);
        s.m_nLimitUp = 77;
        CBitWriter w;
        if (round % 2)
            EncodeStaticQuote(w, 10000, StaticSample(false), false);
        else
            EncodeStaticQuote2(w, 10000, StaticSample(false), false);
        std::vector<uint8_t> sb = w.GetBytes();
        // Flips one bit, and in about half the rounds also cuts the section, so both kinds of
        // damage can come together.
        sb[rng() % sb.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        if (rng() % 2)
            sb.resize(rng() % sb.size());
        CBuffer buf;
        buf.readMode = 1;
        if (!sb.empty())
            buf.Write(sb.data(), static_cast<int>(sb.size()));
        CBitStream bs(&buf);
        const int sr = round % 2 ? s.ApplyStatic(&bs, 1) : s.ApplyStatic(&bs, 2);
        // An accepted section may set the limit, so the marker is checked after a refusal alone.
        if (sr < 0) {
            ASSERT_EQ(s.m_nLimitUp, 77u);
        }
    }
    // Counts the refusals of the direct decodes, not those of ApplyDynamic or the static parts.
    // Requiring more than 300 of the 400 keeps the test from passing with damage that hardly ever
    // has an effect.
    EXPECT_GT(refused, 300);
}

}  // namespace
