// Snapshot sections written bit by bit from the format's description, with
// the code of each field and the trailing check worked by hand, and decoded
// field by field. They do not go through our encoder, so a misreading of the
// format that encoder and decoder share would show here.
//
// Notation in the comments: a field's code is "prefix|value bits"; values
// are wire prices (scale 1). Byte sums are of the little-endian u32 or raw
// packed word: e.g. 1003 = 0x03EB gives 0xEB + 0x03 = 238.

#include "marketdata/SnapshotDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/CBuffer.h"
#include "marketdata/CBitStream.h"

namespace {

// One coded field of a snapshot. A list of these in sending order is the whole message, so moving
// or dropping an entry shifts the position of every bit after it.
struct Field {
    // Not owned, so the text must outlive every Pack call that reads it. The fixtures point at
    // string literals. Besides spaces, the '|' between prefix and value bits is skipped as well.
    const char* bits;  // '0' and '1'; spaces are ignored
    // Documentation only: no code here reads it, so it has to be kept in step with the bits by
    // hand.
    const char* what;  // how the code was chosen
};

// The fields' bits, most significant first, padded with zeros to whole
// 4-byte words as the sender does.
std::vector<uint8_t> Pack(const std::vector<Field>& fields)
{
    // The fields are first joined into one string of digits, because codes have no byte alignment
    // and a field may start in the middle of a byte.
    std::string bits;
    for (const Field& f : fields) {
        for (const char* c = f.bits; *c; ++c) {
            // Anything but a digit is dropped here, so "110|011111010000" contributes 15 bits.
            if (*c == '0' || *c == '1')
                bits += *c;
        }
    }
    // The padding comes after the last field, so the check has to be the last entry. kQuoteFull
    // has 248 bits and gets 8 zeros, which makes 256 bits or 32 bytes. A length that is already a
    // multiple of 32, zero included, gets none.
    while (bits.size() % 32 != 0)
        bits += '0';
    // The bytes start at zero, so the loop below only has to set the ones.
    std::vector<uint8_t> bytes(bits.size() / 8);
    for (size_t i = 0; i < bits.size(); ++i) {
        // Bit 0 is the top bit of byte 0. Bit 10, for example, lands in byte 1 under the mask 0x80
        // >> 2 = 0x20.
        if (bits[i] == '1')
            bytes[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    }
    return bytes;
}

// Selects which of the three decoders Decode calls. They differ in their arguments: only the
// ordinary one takes the extra second argument, and only the futures one reports a level kind.
enum class Kind { Quote, HK, Futures };

// Everything a test looks at after one decoding, returned by value so that it outlives the buffer
// and the bit stream.
struct Decoded {
    // A start value that is neither the 0 of success nor the -5 of a failed check, so a decoder
    // that was not run cannot pass for either.
    int result = -100;
    // Zeroed, so a field the format does not carry reads as 0. The Hong Kong test counts on this
    // for the trades.
    CQuoteSnapshot s{};
    // Filled for futures only; it stays 0 for the other two kinds.
    uint8_t levelKind = 0;
    // What remains in the buffer after decoding. The tests expect 0, which means that the padded
    // last word was taken too and nothing is left for a following message to trip over.
    uint32_t bytesLeft = 0;
};

// Each call packs the fields into a buffer and stream of its own, so a fixture can be decoded any
// number of times. prev is null for a full form; a difference form needs the snapshot it was coded
// against. preClose is passed in both cases, since full forms take the open price from it.
Decoded Decode(Kind kind, const std::vector<Field>& fields, uint32_t preClose, const CQuoteSnapshot* prev)
{
    const std::vector<uint8_t> bytes = Pack(fields);
    CBuffer buf;
    buf.readMode = 1;
    buf.Write(bytes.data(), static_cast<int>(bytes.size()));
    CBitStream bs(&buf);
    Decoded d;
    switch (kind) {
    case Kind::Quote:
        d.result = DecodeQuoteSnapshot(&bs, 0, preClose, &d.s, prev);
        break;
    case Kind::HK:
        d.result = DecodeHKSnapshot(&bs, preClose, &d.s, prev);
        break;
    case Kind::Futures:
        d.result = DecodeFuturesSnapshot(&bs, preClose, &d.s, prev, &d.levelKind);
        break;
    }
    // Has to be read after the decoder has run, since it measures what the decoder left.
    d.bytesLeft = buf.GetDataSize();
    return d;
}

// Packed numbers are compared by value, while the check sums use their raw words. An open-interest
// change of -7 is compared as -7 here, but adds to the check as 0x1FFFFFF9: 249 + 255 + 255 + 31 =
// 790.
int64_t V(const CPackedInt& p) { return PackedToInt64(p); }

// ---- an ordinary goods, five levels a side, previous close 1000 ----

const std::vector<Field> kQuoteFull = {
    {"0", "no money flow: five levels"},
    {"0", "full form"},
    {"0", "scale 1"},
    {"010110101101001101", "time 93005 in 18 bits"},
    {"0|0010", "open 1002: QuoteCodes02 '0' I4, +2 from the previous close 1000"},
    {"0|0011", "high 1005: QuoteCodes03 '0' D4, open + 3"},
    {"0|0010", "low 1000: QuoteCodes03 '0' D4, open - 2"},
    {"0|0011", "last 1003: QuoteCodes03 '0' D4, low + 3"},
    {"0", "not plain: a book section may follow"},
    {"110|011111010000", "volume 2000: QuoteCodes04 '110' D12"},
    {"00|0000011111010000", "amount 2006000: QuoteCodes10 '00' I16, +2000 from 2000 x (1005 + 1000) / 2"},
    {"10|00011001", "trades 25: QuoteCodes12 '10' D8"},
    {"1", "a book section"},
    {"0", "not a call auction"},
    {"0", "both sides full: five bids, five asks"},
    {"01", "ladder mode 1: one distance other than one unit"},
    {"10|1111", "bid 1 1002: QuoteCodes15 '10' I4, -1 from the last price"},
    {"0000", "the distance between ladder index 0 and 1 (bid 5 and bid 4)"},
    {"0", "bid 5 997: QuoteCodes16 '0' C2 below bid 4 999"},
    {"10|0101", "bid 5 volume 500: QuoteCodes05 '10' H4, 5 hundreds"},
    {"10|0100", "bid 4 volume 400"},
    {"10|0011", "bid 3 volume 300"},
    {"10|0010", "bid 2 volume 200"},
    {"10|0001", "bid 1 volume 100"},
    {"10|0001", "ask 1 volume 100"},
    {"10|0010", "ask 2 volume 200"},
    {"10|0011", "ask 3 volume 300"},
    {"10|0100", "ask 4 volume 400"},
    {"10|0101", "ask 5 volume 500"},
    {"1", "averages and totals follow"},
    {"0|0101", "average bid 995: QuoteCodes02 '0' I4, 5 below the low 1000"},
    {"110|010111011100", "total bid volume 1500: QuoteCodes04 '110' D12"},
    {"0|0101", "average ask 1010: QuoteCodes02, +5 from the high 1005"},
    {"110|010111011100", "total ask volume 1500"},
    {"110|010010110000", "outer volume 1200: QuoteCodes04 '110' D12"},
    {"10|0001", "current volume 100: QuoteCodes05 '10' H4"},
    {"10", "phase 2 - 1 = 1"},
    {"0|1110", "rise-speed reference 1001: QuoteCodes02, -2 from the last price"},
    {"00|00000101", "field 13 = 5: QuoteCodes17 '00' I8"},
    // Check: head (time 185, open 237, high 240, low 235, last 238,
    // volume 0x7D0 215, amount 0x1E9BF0 425, trades 25) 1800; prices
    // 997..1007 without 998: 2374; volumes 2 x (245 + 145 + 45 + 200 + 100)
    // 1470; totals (995 230, 1500 225, 1010 245, 1500 225, 1200 180,
    // 100 100) 1205; phase 1; rise speed 236; field 13 5. 7091 mod 256 = 179.
    {"10110011", "check 179"},
};

// The values kQuoteFull must give. The two difference tests start from the same snapshot, so a
// change to the fixture has to be carried through here, through their expected values and through
// all three check sums.
void ExpectQuoteFull(const CQuoteSnapshot& s)
{
    EXPECT_EQ(s.time, 93005u);
    EXPECT_EQ(s.open, 1002u);
    EXPECT_EQ(s.high, 1005u);
    EXPECT_EQ(s.low, 1000u);
    EXPECT_EQ(s.last, 1003u);
    EXPECT_EQ(V(s.volume), 2000);
    // This number fixes the rounding of the base. (1005 + 1000) / 2 is cut to 1002 before the
    // multiplication, so 2000 x 1002 + 2000 = 2006000. Multiplying first would give 2005000 + 2000
    // = 2007000.
    EXPECT_EQ(V(s.amount), 2006000);
    EXPECT_EQ(s.trades, 25u);
    EXPECT_EQ(s.bidLevels, 5);
    EXPECT_EQ(s.askLevels, 5);
    // Only bid 1 and bid 5 have price bits of their own. From 1002 the ladder goes down by one
    // unit to 1001, 1000 and 999; the one odd distance is 2 and gives 997.
    const uint32_t bids[5] = {1002, 1001, 1000, 999, 997};    // bid 1 .. bid 5
    // The asks have no price bits at all: ask 1 is one unit above bid 1, and each further ask is
    // one unit higher.
    const uint32_t asks[5] = {1003, 1004, 1005, 1006, 1007};  // ask 1 .. ask 5
    const int64_t volumes[5] = {100, 200, 300, 400, 500};
    // Prices rise with the slot number and the two sides meet in the middle: bid 1 is in slot 9
    // and bid 5 in slot 5, ask 1 in slot 10 and ask 5 in slot 14.
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(s.levelPrices[10 - k], bids[k - 1]) << "bid " << k;
        EXPECT_EQ(s.levelPrices[9 + k], asks[k - 1]) << "ask " << k;
        EXPECT_EQ(V(s.levelVolumes[10 - k]), volumes[k - 1]) << "bid " << k;
        EXPECT_EQ(V(s.levelVolumes[9 + k]), volumes[k - 1]) << "ask " << k;
    }
    // With five levels a side the ladder fills slots 5 to 14, and the outer slots on both ends
    // must stay empty.
    for (int i : {0, 1, 2, 3, 4, 15, 16, 17, 18, 19})
        EXPECT_EQ(s.levelPrices[i], 0u) << i;
    EXPECT_EQ(s.averageBidPrice, 995u);
    // Equal to 100 + 200 + 300 + 400 + 500, yet it is sent as a field of its own and not added up
    // from the levels.
    EXPECT_EQ(V(s.totalBidVolume), 1500);
    EXPECT_EQ(s.averageAskPrice, 1010u);
    EXPECT_EQ(V(s.totalAskVolume), 1500);
    EXPECT_EQ(V(s.outerVolume), 1200);
    EXPECT_EQ(V(s.currentVolume), 100);
    EXPECT_EQ(s.phase, 1);
    EXPECT_EQ(s.riseSpeedPrice, 1001u);
    EXPECT_EQ(s.field13, 5);
    EXPECT_EQ(s.auctionFlag, 0);
}

TEST(SnapshotGolden, OrdinaryFullSnapshot)
{
    // No previous snapshot is needed, as the second bit selects the full form. The 1000 matters:
    // the open is 1000 + 2, and high, low and last are chained from it, so another previous close
    // would shift all four.
    const Decoded d = Decode(Kind::Quote, kQuoteFull, 1000, nullptr);
    // Stops the test here on failure, since comparing the fields of a refused snapshot would only
    // add noise.
    ASSERT_EQ(d.result, 0);
    ExpectQuoteFull(d.s);
    EXPECT_EQ(d.bytesLeft, 0u);
}

// The base of the difference tests. It is decoded from the fixture and not filled in by hand, so
// if OrdinaryFullSnapshot fails, look there first: the difference tests build on the same result.
CQuoteSnapshot QuoteFull()
{
    const Decoded d = Decode(Kind::Quote, kQuoteFull, 1000, nullptr);
    // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions that return
    // void. On failure the snapshot is still returned and the calling test runs on.
    EXPECT_EQ(d.result, 0);
    return d.s;
}

// The difference form against the full snapshot above: 300 shares trade at
// the last price 1003, which is ask 1, so ask 1 loses them before its change.
TEST(SnapshotGolden, OrdinaryDifferenceWithTradeAtAskOne)
{
    // Must be the very snapshot the differences were worked from: volume, amount, trades, outer
    // volume and field 13 below are all sent as steps from its values.
    const CQuoteSnapshot prev = QuoteFull();
    const std::vector<Field> fields = {
        {"0", "no money flow"},
        {"1", "difference form"},
        {"0", "scale 1"},
        {"0", "3 seconds: QuoteCodes01 '0' C3"},
        {"000", "price code 0: open, high, low and last kept"},
        {"0", "not plain"},
        {"1", "volumes follow"},
        {"10|0011", "volume 2300: QuoteCodes05 '10' H4, +300 from 2000"},
        {"00|0011", "amount 2306903: QuoteCodes11 '00' I4, +3 from 2006000 + 300 x 1003"},
        {"101", "trades 27: QuoteCodes13 '101' C2"},
        {"1", "a book section"},
        {"0", "not a call auction"},
        {"01", "book form 1: prices and counts kept"},
        // Kept volumes; ask 1 (index 5) is at the last price: 100 - 300 = -200.
        {"0", "changes listed by index"},
        {"01", "one change"},
        {"0101", "index 5: ask 1"},
        {"0|001001", "+900: QuoteCodes06 '0' h6, 9 hundreds, so ask 1 holds 700"},
        {"0", "averages kept"},
        {"1", "outer volume, current volume and phase follow"},
        {"10|0011", "outer volume 1500: QuoteCodes05 '10' H4, +300 from 1200"},
        {"10|0011", "current volume 300"},
        {"10", "phase 1"},
        {"0", "rise-speed reference kept"},
        {"0|111", "field 13 = 4: QuoteCodes18 '0' I3, -1 from 5"},
        // Check: head (time 93008 188, open 237, high 240, low 235, last 238,
        // volume 0x8FC 260, amount 0x233357 173, trades 27) 1598; prices
        // 2374; volumes 1470 - 100 + 190 (700 = 0x2BC) = 1560; totals
        // 230 + 225 + 245 + 225 + 225 (1500) + 45 (300) = 1195; phase 1;
        // rise speed 236; field 13 4. 6968 mod 256 = 56.
        {"00111000", "check 56"},
    };
    const Decoded d = Decode(Kind::Quote, fields, 1000, &prev);
    ASSERT_EQ(d.result, 0);
    const CQuoteSnapshot& s = d.s;
    // 93005 + 3: the time is sent as the seconds passed since the previous snapshot.
    EXPECT_EQ(s.time, 93008u);
    EXPECT_EQ(s.open, 1002u);
    EXPECT_EQ(s.high, 1005u);
    EXPECT_EQ(s.low, 1000u);
    EXPECT_EQ(s.last, 1003u);
    EXPECT_EQ(V(s.volume), 2300);
    EXPECT_EQ(V(s.amount), 2306903);
    EXPECT_EQ(s.trades, 27u);
    // All 20 slots are compared, so the empty outer ones must have stayed at 0 as well.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(s.levelPrices[i], prev.levelPrices[i]) << i;
    for (int i = 0; i < 20; ++i) {
        // Slot 10 is ask 1. The message calls it index 5 because it counts only the ten filled
        // levels, starting at slot 5. Its volume goes 100 - 300 = -200 and then +900 = 700. The
        // value in between has to be allowed to go negative: cutting it off at 0 would give 900.
        if (i == 10)
            EXPECT_EQ(V(s.levelVolumes[i]), 700);
        else
            EXPECT_EQ(V(s.levelVolumes[i]), V(prev.levelVolumes[i])) << i;
    }
    EXPECT_EQ(s.averageBidPrice, 995u);
    // Kept from the previous snapshot although the asks now add up to 700 + 200 + 300 + 400 + 500
    // = 2100. The totals follow their own bits and not the levels.
    EXPECT_EQ(V(s.totalAskVolume), 1500);
    EXPECT_EQ(V(s.outerVolume), 1500);
    EXPECT_EQ(V(s.currentVolume), 300);
    EXPECT_EQ(s.phase, 1);
    EXPECT_EQ(s.riseSpeedPrice, 1001u);
    EXPECT_EQ(s.field13, 4);
    EXPECT_EQ(d.bytesLeft, 0u);
}

// A book as two changes to the previous ladder and one volume change: a new
// deepest bid 995 is inserted and bid 3 (1000) deleted, so the bids become
// 1002, 1001, 999, 997, 995; the surviving levels keep their volumes.
TEST(SnapshotGolden, OrderBookInsertDeleteAndVolumeChange)
{
    // Its filled ladder, from index 0, is 997, 999, 1000, 1001, 1002 and then the asks 1003 to
    // 1007. The deletion below counts in this old ladder, while the insertion counts in the new
    // one.
    const CQuoteSnapshot prev = QuoteFull();
    const std::vector<Field> fields = {
        {"0", "no money flow"},
        {"1", "difference form"},
        {"0", "scale 1"},
        {"0", "3 seconds"},
        {"000", "prices kept"},
        {"0", "not plain"},
        {"0", "volume, amount and trades kept"},
        {"1", "a book section"},
        {"0", "not a call auction"},
        {"10", "book form 2: the ladder as changes"},
        {"0", "both sides full"},
        {"1010", "g = 10: two changes"},
        {"0000|0", "insertion at new index 0 (the deepest bid)"},
        {"10|0110", "its step 8 below the last price 1003: QuoteCodes14 '10' D4+2"},
        {"0010|1", "deletion of previous index 2 (bid 3, 1000)"},
        // Kept volumes: 997 500, 999 400, 1001 200, 1002 100, asks as before;
        // the new level starts at 0.
        {"0", "changes listed by index"},
        {"01", "one change"},
        {"0000", "index 0: the new deepest bid"},
        {"0|000110", "+600: QuoteCodes06 '0' h6"},
        {"0", "averages kept"},
        {"0", "outer volume, current volume and phase kept"},
        {"0", "rise-speed reference kept"},
        {"0|000", "field 13 unchanged: QuoteCodes18 '0' I3 0"},
        // Check: head 1800 + 3 (time 93008) = 1803; prices 2374 - 235 (1000)
        // + 230 (995) = 2369; volumes: bids 90 (600) + 245 + 145 + 200 + 100,
        // asks 735: 1515; totals 1205; phase 1; rise speed 236; field 13 5.
        // 7134 mod 256 = 222.
        {"11011110", "check 222"},
    };
    const Decoded d = Decode(Kind::Quote, fields, 1000, &prev);
    ASSERT_EQ(d.result, 0);
    const CQuoteSnapshot& s = d.s;
    // Listed from bid 1 outwards, the reverse of the ladder order. The new deepest bid is 1003 - 8
    // = 995, where the 8 is the coded 6 plus the offset 2.
    const uint32_t bids[5] = {1002, 1001, 999, 997, 995};
    // Volumes follow the price and not the slot: 999 moves from slot 6 to slot 7 and keeps its
    // 400, and 997 moves from slot 5 to slot 6 with its 500. The inserted 995 holds 0 + 600.
    const int64_t bidVolumes[5] = {100, 200, 400, 500, 600};
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(s.levelPrices[10 - k], bids[k - 1]) << "bid " << k;
        EXPECT_EQ(V(s.levelVolumes[10 - k]), bidVolumes[k - 1]) << "bid " << k;
        EXPECT_EQ(s.levelPrices[9 + k], prev.levelPrices[9 + k]) << "ask " << k;
        EXPECT_EQ(V(s.levelVolumes[9 + k]), V(prev.levelVolumes[9 + k])) << "ask " << k;
    }
    // One level in and one out on the bid side leaves the count at five.
    EXPECT_EQ(s.bidLevels, 5);
    EXPECT_EQ(s.askLevels, 5);
    // No trade took place, so nothing comes off ask 1 here, unlike in the test before; the loop
    // above finds its volume unchanged.
    EXPECT_EQ(V(s.volume), 2000);
    EXPECT_EQ(s.trades, 25u);
    EXPECT_EQ(s.field13, 5);
    EXPECT_EQ(d.bytesLeft, 0u);
}

// ---- a Hong Kong goods, previous close 1000 ----

const std::vector<Field> kHKFull = {
    {"0", "full form"},
    {"0", "scale 1"},
    {"010110101101001101", "time 93005"},
    {"0|0010", "open 1002"},
    {"0|0011", "high 1005"},
    {"0|0010", "low 1000"},
    {"0|0011", "last 1003"},
    {"110|011111010000", "volume 2000: QuoteCodes04 '110' D12"},
    {"00|0000011111010000", "amount 2006000: QuoteCodes10, +2000 from 2000 x 1002"},
    {"0|0011", "nominal price 1003: QuoteCodes02, +3 from the previous close"},
    {"0", "not a call auction"},
    {"0|0010", "bid 1 1002: +2 from the previous close"},
    {"0|0100", "ask 1 1004: +4 from the previous close"},
    {"110|010010110000", "outer volume 1200"},
    {"10|0001", "current volume 100"},
    {"10", "phase 1"},
    {"0|1110", "rise-speed reference 1001"},
    // Check: head 1800 - 25 (no trades) = 1775; nominal 1003 238; ask 1
    // 1004 239; bid 1 1002 237; outer 180; current 100; phase 1; rise speed
    // 236. 3006 mod 256 = 190.
    {"10111110", "check 190"},
};

// Decodes a full form and then a difference against its result, so the second half depends on the
// first being right.
TEST(SnapshotGolden, HongKongFullThenDifference)
{
    const Decoded full = Decode(Kind::HK, kHKFull, 1000, nullptr);
    ASSERT_EQ(full.result, 0);
    // Refers into full, which lives to the end of the test; the difference below uses it as its
    // previous snapshot.
    const CQuoteSnapshot& p = full.s;
    EXPECT_EQ(p.time, 93005u);
    EXPECT_EQ(p.last, 1003u);
    EXPECT_EQ(V(p.volume), 2000);
    EXPECT_EQ(V(p.amount), 2006000);
    // The Hong Kong form has no trades field, so the zero from the start remains and adds nothing
    // to the check.
    EXPECT_EQ(p.trades, 0u);
    EXPECT_EQ(p.nominalPrice, 1003u);
    // One price a side, in the same middle slots 9 and 10 that bid 1 and ask 1 have in the
    // ordinary book. Both are coded from the previous close, not from the last price.
    EXPECT_EQ(p.levelPrices[9], 1002u);
    EXPECT_EQ(p.levelPrices[10], 1004u);
    // The message carries prices for these levels but no volumes.
    EXPECT_EQ(V(p.levelVolumes[9]), 0);
    EXPECT_EQ(V(p.outerVolume), 1200);
    EXPECT_EQ(V(p.currentVolume), 100);
    EXPECT_EQ(p.phase, 1);
    EXPECT_EQ(p.riseSpeedPrice, 1001u);
    EXPECT_EQ(full.bytesLeft, 0u);

    const std::vector<Field> fields = {
        {"1", "difference form"},
        {"0", "scale 1"},
        {"10|0101", "5 seconds: QuoteCodes01 '10' D4"},
        {"001", "price code 1: the last price only"},
        {"0|0001", "last 1004: +1"},
        {"1", "volume and amount follow"},
        {"10|0001", "volume 2100: QuoteCodes05 '10' H4, +100"},
        {"00|0000", "amount 2106400: QuoteCodes11 '00' I4, 0 from 2006000 + 100 x 1004"},
        {"0|0001", "nominal price 1004: +1 from 1003"},
        {"0", "not a call auction"},
        {"0|0001", "bid 1 1003: +1 from 1002"},
        {"0|0001", "ask 1 1005: +1 from 1004"},
        {"0", "outer volume, current volume and phase kept"},
        {"0", "rise-speed reference kept"},
        // Check: head (time 93010 190, open 237, high 240, low 235, last 239,
        // volume 0x834 60, amount 0x202420 100) 1301; nominal 239; ask 1 240;
        // bid 1 238; outer 180; current 100; phase 1; rise speed 236.
        // 2535 mod 256 = 231.
        {"11100111", "check 231"},
    };
    // The previous close is passed again, but the prices in this message are steps from the
    // previous snapshot: the nominal price is 1003 + 1, not 1000 + 1.
    const Decoded d = Decode(Kind::HK, fields, 1000, &p);
    ASSERT_EQ(d.result, 0);
    const CQuoteSnapshot& s = d.s;
    EXPECT_EQ(s.time, 93010u);
    EXPECT_EQ(s.open, 1002u);
    // Price code 1 sends the last price alone, so open, high and low must come over from the
    // previous snapshot.
    EXPECT_EQ(s.high, 1005u);
    EXPECT_EQ(s.low, 1000u);
    EXPECT_EQ(s.last, 1004u);
    EXPECT_EQ(V(s.volume), 2100);
    // The base uses the new last price, 2006000 + 100 x 1004 = 2106400. The old price 1003 would
    // give 2106300, so the last price has to be decoded before the amount.
    EXPECT_EQ(V(s.amount), 2106400);
    EXPECT_EQ(s.nominalPrice, 1004u);
    // 1002 + 1, a step from the previous bid 1. Taken from the previous close, as in the full
    // form, the same bits would give 1001.
    EXPECT_EQ(s.levelPrices[9], 1003u);
    EXPECT_EQ(s.levelPrices[10], 1005u);
    EXPECT_EQ(V(s.outerVolume), 1200);
    EXPECT_EQ(V(s.currentVolume), 100);
    EXPECT_EQ(s.phase, 1);
    EXPECT_EQ(s.riseSpeedPrice, 1001u);
    EXPECT_EQ(d.bytesLeft, 0u);
}

// ---- a futures goods, one level a side, previous close 3000 ----

const std::vector<Field> kFuturesFull = {
    {"0", "level 1: one level a side"},
    {"0", "full form"},
    {"0", "scale 1"},
    {"010110101101001101", "time 93005"},
    {"0|0000", "open 3000: QuoteCodes02, 0 from the previous close"},
    {"0|0100", "high 3004: QuoteCodes03, open + 4"},
    {"0|0010", "low 2998: open - 2"},
    {"0|0011", "last 3001: low + 3"},
    {"110|000000110010", "volume 50: QuoteCodes04 '110' D12"},
    {"00|0111010100110000", "amount 30000: QuoteCodes10 '00' I16, absolute"},
    {"0|001111101000", "open interest 1000: QuoteCodes08 '0' I12"},
    {"1", "a book section"},
    {"0", "both sides full: one bid, one ask"},
    {"00", "ladder mode 0: distances of one unit"},
    {"10|1111", "bid 1 3000: QuoteCodes15 '10' I4, -1 from the last price"},
    {"110|000000001010", "bid 1 volume 10: QuoteCodes07 '110' D12"},
    {"110|000000010100", "ask 1 volume 20"},
    {"110|000000011110", "outer volume 30: QuoteCodes04"},
    {"110|000000000101", "current volume 5: QuoteCodes07"},
    {"10", "phase 1"},
    {"0|111111111001", "open-interest change -7: QuoteCodes08 '0' I12"},
    {"0|1111", "rise-speed reference 3000: -1 from the last price"},
    // Check: head (time 185, open 0xBB8 195, high 199, low 193, last 196,
    // volume 50, amount 0x7530 165) 1183; open interest 0x3E8 235; levels
    // (3000 195, 3001 196, 10, 20) 421; totals 30 + 5 = 35; phase 1;
    // open-interest change 0x1FFFFFF9 790; rise speed 195; field 13 0.
    // 2860 mod 256 = 44.
    {"00101100", "check 44"},
};

// Decodes a full futures form and then a difference that replaces the whole ladder, the one case
// here in which no old level survives.
TEST(SnapshotGolden, FuturesFullThenDifference)
{
    const Decoded full = Decode(Kind::Futures, kFuturesFull, 3000, nullptr);
    ASSERT_EQ(full.result, 0);
    const CQuoteSnapshot& p = full.s;
    // Comes from the first bit of the message; the decoder hands it back beside the snapshot.
    EXPECT_EQ(full.levelKind, 1);
    EXPECT_EQ(p.time, 93005u);
    EXPECT_EQ(p.open, 3000u);
    EXPECT_EQ(p.high, 3004u);
    EXPECT_EQ(p.low, 2998u);
    EXPECT_EQ(p.last, 3001u);
    EXPECT_EQ(V(p.volume), 50);
    // Sent as it is, 0x7530, with no base from volume and price as the other two kinds have.
    EXPECT_EQ(V(p.amount), 30000);
    EXPECT_EQ(V(p.openInterest), 1000);
    EXPECT_EQ(p.levelPrices[9], 3000u);
    // No bits of its own: ladder mode 0 puts ask 1 one unit above bid 1, 3000 + 1.
    EXPECT_EQ(p.levelPrices[10], 3001u);
    EXPECT_EQ(V(p.levelVolumes[9]), 10);
    EXPECT_EQ(V(p.levelVolumes[10]), 20);
    EXPECT_EQ(V(p.outerVolume), 30);
    EXPECT_EQ(V(p.currentVolume), 5);
    EXPECT_EQ(p.phase, 1);
    // Shows the sign extension of a 12-bit value: 111111111001 is 4089, and 4089 - 4096 = -7.
    EXPECT_EQ(V(p.openInterestChange), -7);
    EXPECT_EQ(p.riseSpeedPrice, 3000u);
    EXPECT_EQ(full.bytesLeft, 0u);

    // Under price code 3 the last price comes before the high, and each is a step from its own
    // previous value.
    const std::vector<Field> fields = {
        {"0", "level 1"},
        {"1", "difference form"},
        {"0", "the scale bit, unused by the difference form"},
        {"0", "3 seconds"},
        {"011", "price code 3: last and high"},
        {"0|0100", "last 3005: +4 from 3001"},
        {"0|0001", "high 3005: +1 from 3004"},
        {"1", "volume, amount and open interest follow"},
        {"110|000000001000", "volume 58: QuoteCodes07 '110' D12, +8"},
        {"00|0101110111101000", "amount 54040: QuoteCodes10 '00' I16, +24040 from 30000"},
        {"0|111111111101", "open interest 997: QuoteCodes08 '0' I12, -3"},
        {"1", "a book section"},
        {"11", "book form 3: a whole new ladder"},
        {"0", "both sides full"},
        {"00", "ladder mode 0"},
        {"10|1111", "bid 1 3004: -1 from the last price 3005; ask 1 is 3005"},
        // No price survives, so nothing is kept; the 8 shares traded at the
        // last price come off ask 1: -8.
        {"0", "changes listed by index"},
        {"10", "two changes"},
        {"00|0|000000001100", "index 0 (bid 1) +12: QuoteCodes09 '0' I12"},
        {"01|0|000000011001", "index 1 (ask 1) +25, so ask 1 holds 17"},
        {"0", "outer volume, current volume, phase and open-interest change kept"},
        {"0", "rise-speed reference kept"},
        // Check: head (time 188, open 195, high 0xBBD 200, low 193, last 200,
        // volume 58, amount 0xD318 235) 1269; open interest 0x3E5 232;
        // levels (3004 199, 3005 200, 12, 17) 428; totals 35; phase 1;
        // open-interest change 790; rise speed 195. 2950 mod 256 = 134.
        {"10000110", "check 134"},
    };
    const Decoded d = Decode(Kind::Futures, fields, 3000, &p);
    ASSERT_EQ(d.result, 0);
    const CQuoteSnapshot& s = d.s;
    EXPECT_EQ(d.levelKind, 1);
    EXPECT_EQ(s.time, 93008u);
    EXPECT_EQ(s.open, 3000u);
    EXPECT_EQ(s.high, 3005u);
    EXPECT_EQ(s.low, 2998u);
    EXPECT_EQ(s.last, 3005u);
    EXPECT_EQ(V(s.volume), 58);
    // The step of 24040 happens to equal 8 x 3005, but it is sent in full: the futures form adds
    // it to the previous amount without forecasting it from the trade.
    EXPECT_EQ(V(s.amount), 54040);
    EXPECT_EQ(V(s.openInterest), 997);
    EXPECT_EQ(s.levelPrices[9], 3004u);
    EXPECT_EQ(s.levelPrices[10], 3005u);
    // The old bid's 10 is dropped with its price 3000, so the new bid starts from 0 and holds just
    // the change of 12.
    EXPECT_EQ(V(s.levelVolumes[9]), 12);
    // 3005 is a new price, so it starts from 0 and not from the old ask's 20. The trade of 58 - 50
    // = 8 at the last price takes it to -8, and +25 makes 17.
    EXPECT_EQ(V(s.levelVolumes[10]), 17);
    EXPECT_EQ(V(s.outerVolume), 30);
    EXPECT_EQ(V(s.currentVolume), 5);
    EXPECT_EQ(s.phase, 1);
    EXPECT_EQ(V(s.openInterestChange), -7);
    // Kept at 3000 although the last price moved to 3005; it changes only when its own bit says
    // so.
    EXPECT_EQ(s.riseSpeedPrice, 3000u);
    EXPECT_EQ(d.bytesLeft, 0u);
}

// One bit off in the check byte of each fixture gives -5 and leaves the
// output exactly as it was.
TEST(SnapshotGolden, AFlippedCheckBitIsRefused)
{
    // Each case holds its own copy of a fixture's fields, so altering the check below leaves the
    // shared constants intact for the other tests.
    struct Case {
        const char* name;
        Kind kind;
        std::vector<Field> fields;
        uint32_t preClose;
    } cases[] = {
        {"ordinary", Kind::Quote, kQuoteFull, 1000},
        {"Hong Kong", Kind::HK, kHKFull, 1000},
        {"futures", Kind::Futures, kFuturesFull, 3000},
    };
    for (Case& c : cases) {
        std::string check = c.fields.back().bits;
        // Flips the lowest bit, so 179 becomes 178, 190 becomes 191 and 44 becomes 45. This needs
        // the check to be the last field and written as eight bare digits with no separator.
        check[7] = check[7] == '0' ? '1' : '0';
        // The pointer is good only while check lives and stays unchanged, so the fields must be
        // packed within this pass of the loop.
        c.fields.back().bits = check.c_str();
        // The steps of Decode are repeated here because Decode starts from a zeroed snapshot of
        // its own, which could not show that the caller's output was left alone.
        const std::vector<uint8_t> bytes = Pack(c.fields);
        CBuffer buf;
        buf.readMode = 1;
        buf.Write(bytes.data(), static_cast<int>(bytes.size()));
        CBitStream bs(&buf);
        CQuoteSnapshot out{};
        // Marks the output with a time that none of the fixtures contains; a decoder that wrote
        // its result before testing the check would replace it with 93005.
        out.time = 4242;
        // Likewise a value the futures fixture does not give, as it decodes to 1. The other two
        // decoders are not handed this variable, so for them it simply stays 9.
        uint8_t levelKind = 9;
        int r = 0;
        if (c.kind == Kind::Quote)
            r = DecodeQuoteSnapshot(&bs, 0, c.preClose, &out, nullptr);
        else if (c.kind == Kind::HK)
            r = DecodeHKSnapshot(&bs, c.preClose, &out, nullptr);
        else
            r = DecodeFuturesSnapshot(&bs, c.preClose, &out, nullptr, &levelKind);
        EXPECT_EQ(r, -5) << c.name;
        EXPECT_EQ(out.time, 4242u) << c.name;
        // The last price is decoded well before the check is reached, so a 0 here shows that the
        // fields read so far were not written through to the output.
        EXPECT_EQ(out.last, 0u) << c.name;
        EXPECT_EQ(levelKind, 9) << c.name;
    }
}

}  // namespace
