// A section decodes the same whether the reply ends with it or goes on after
// it. Near the end of the data the decoders read through the stream, with
// room after the section they read in long runs of their own; either way
// every result, output byte, level kind and stream position must be the
// same, for intact sections and for every single-bit damage to them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/CBuffer.h"
#include "marketdata/CBitStream.h"
#include "marketdata/CPackedInt.h"
#include "marketdata/SnapshotDecoder.h"
#include "tools/encoders/SnapshotEncoders.h"

namespace {

enum class Kind { Quote, HK, Futures };

struct Outcome {
    int result = 0;
    CQuoteSnapshot out;
    uint8_t levelKind = 0xA5;
    int32_t position = 0;
    int32_t claimed = 0;
    uint32_t cursor = 0;
};

Outcome Decode(Kind kind, uint8_t market, uint32_t preClose, const std::vector<uint8_t>& bytes, size_t padding,
    const CQuoteSnapshot* prev)
{
    CBuffer buf;
    buf.readMode = 1;
    std::vector<uint8_t> data = bytes;
    for (size_t i = 0; i < padding; ++i)
        data.push_back(static_cast<uint8_t>(0x5A + 37 * i));
    buf.Write(data.data(), static_cast<int>(data.size()));
    Outcome o;
    std::memset(static_cast<void*>(&o.out), 0xA5, sizeof o.out);
    CBitStream s(&buf);
    switch (kind) {
    case Kind::Quote:
        o.result = DecodeQuoteSnapshot(&s, market, preClose, &o.out, prev);
        break;
    case Kind::HK:
        o.result = DecodeHKSnapshot(&s, preClose, &o.out, prev);
        break;
    case Kind::Futures:
        o.result = DecodeFuturesSnapshot(&s, preClose, &o.out, prev, &o.levelKind);
        break;
    }
    o.position = s.GetPosition();
    o.claimed = s.GetClaimedBits();
    o.cursor = buf.Cursor();
    return o;
}

struct PlacementCase {
    const char* name;
    Kind kind;
    uint8_t market;
    bool level2;
    bool difference;
    bool plain;
    bool auction;
    int bookForm;  // -1: the encoder chooses
    uint32_t seed;
};

const PlacementCase kCases[] = {
    {"full, five levels", Kind::Quote, 0, false, false, false, false, -1, 1},
    {"full, ten levels and money flow", Kind::Quote, 1, true, false, false, false, -1, 2},
    {"full without book", Kind::Quote, 0, true, false, true, false, -1, 3},
    {"full auction", Kind::Quote, 0, false, false, false, true, -1, 4},
    {"difference, five levels", Kind::Quote, 0, false, true, false, false, -1, 5},
    {"difference, ten levels and money flow", Kind::Quote, 0, true, true, false, false, -1, 6},
    {"difference, new ladder", Kind::Quote, 1, true, true, false, false, 3, 7},
    {"difference, unchanged book", Kind::Quote, 0, true, true, false, false, 0, 8},
    {"difference without book", Kind::Quote, 0, true, true, true, false, -1, 9},
    {"difference auction", Kind::Quote, 0, false, true, false, true, -1, 10},
    {"Hong Kong full", Kind::HK, 3, false, false, false, false, -1, 11},
    {"Hong Kong difference", Kind::HK, 5, false, true, false, false, -1, 12},
    {"futures full, five levels", Kind::Futures, 4, true, false, false, false, -1, 13},
    {"futures difference, one level", Kind::Futures, 4, false, true, false, false, -1, 14},
    {"futures difference, five levels", Kind::Futures, 4, true, true, false, false, -1, 15},
};

// The book of s as a call auction: one price on both best levels, the
// matched volume on both and the unmatched volume on bid 2.
CQuoteSnapshot AuctionBook(CQuoteSnapshot s, uint32_t step)
{
    for (int i = 0; i < 20; ++i) {
        s.levelPrices[i] = 0;
        s.levelVolumes[i] = CPackedInt();
    }
    s.bidLevels = s.askLevels = 0;
    s.levelPrices[9] = s.levelPrices[10] = s.last;
    s.levelVolumes[9] = s.levelVolumes[10] = MakePacked(50000 + 100 * step);
    s.levelVolumes[8] = MakePacked(1200 + step);
    s.auctionFlag = 1;
    return s;
}

bool SameOutcome(const Outcome& a, const Outcome& b)
{
    return a.result == b.result &&
        std::memcmp(static_cast<const void*>(&a.out), static_cast<const void*>(&b.out), sizeof a.out) == 0 &&
        a.levelKind == b.levelKind && a.position == b.position && a.claimed == b.claimed && a.cursor == b.cursor;
}

TEST(SnapshotPlacement, EndOfReplyOrNotDecodesAlike)
{
    constexpr uint32_t kPreClose = 105000;
    constexpr size_t kPadding = 128;
    for (const PlacementCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CSnapshotPlan plan;
        plan.level2 = c.level2;
        plan.scale10 = true;
        plan.plain = c.plain;
        plan.auction = c.auction;
        plan.bookDelta.e = c.bookForm;
        // A difference follows a few others, so that its previous book is
        // itself a decoded one.
        CQuoteSnapshot prev = MakeSampleSnapshot(c.seed, c.market, kPreClose / 10, c.level2);
        CQuoteSnapshot s = prev;
        for (uint32_t i = 0; i < 3 && c.difference; ++i) {
            prev = s;
            s = MakeSampleFollowUp(c.seed * 100 + i, c.market, prev, c.level2);
        }
        if (c.auction) {
            prev = AuctionBook(prev, 1);
            s = AuctionBook(s, 2);
        }
        if (c.difference && c.bookForm == 0)
            s = prev;
        CBitWriter w;
        const CQuoteSnapshot* base = c.difference ? &prev : nullptr;
        if (c.kind == Kind::Quote)
            EncodeQuoteSnapshot(w, c.market, kPreClose, s, base, plan);
        else if (c.kind == Kind::HK)
            EncodeHKSnapshot(w, kPreClose, s, base, plan);
        else
            EncodeFuturesSnapshot(w, kPreClose, s, base, plan);
        const std::vector<uint8_t> intact = w.GetBytes();
        const Outcome decoded = Decode(c.kind, c.market, kPreClose, intact, kPadding, base);
        ASSERT_GE(decoded.result, 0);

        // Every single-bit damage, and the intact section (bit -1). Where the
        // padded reply was read past the section the two cannot agree.
        int compared = 0;
        const int bits = static_cast<int>(8 * intact.size());
        for (int bit = -1; bit < bits; ++bit) {
            std::vector<uint8_t> bytes = intact;
            if (bit >= 0)
                bytes[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
            const Outcome padded = Decode(c.kind, c.market, kPreClose, bytes, kPadding, base);
            if (padded.position > bits)
                continue;
            const Outcome alone = Decode(c.kind, c.market, kPreClose, bytes, 0, base);
            ASSERT_TRUE(SameOutcome(padded, alone)) << "bit " << bit << ": " << padded.result << " / " << alone.result
                                                    << ", position " << padded.position << " / " << alone.position;
            ++compared;
        }
        EXPECT_GT(compared, bits / 2);
    }
}

}  // namespace
