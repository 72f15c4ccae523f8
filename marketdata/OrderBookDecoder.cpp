/*
 * Decodes the bid and ask levels of a quote from a bit stream, either whole or as changes to the
 * previous snapshot. A book is one ladder of rising prices, with the bids below index n and the
 * asks from n on. Level counts, prices and volumes are read in the order of the stream, so no read
 * may be moved. The last price must be in the snapshot before a book is read, and for a delta the
 * total volume too, because levels are coded against them. Reader and Burst run the same
 * templates.
 */
#include "marketdata/OrderBookDecoder.h"

#include <algorithm>
#include <array>
#include <bit>

namespace quotebits {
namespace {

template <typename R> [[gnu::always_inline]] inline void ReadCounts(R& r, int n, int w, int& nb, int& na)
{
    // A clear bit means both sides are full. Otherwise each count takes w - 1 bits, which can hold
    // more than n (up to 15 for 10 levels), hence the check.
    if (r.Bit()) {
        nb = static_cast<int>(r.Bits(w - 1));
        na = static_cast<int>(r.Bits(w - 1));
        if (nb > n || na > n)
            throw kDamagedBook;
    } else {
        nb = na = n;
    }
}

void CopyBook(CQuoteSnapshot& s, const CQuoteSnapshot& p, bool volumesToo)
{
    for (int i = 0; i < 20; ++i) {
        s.levelPrices[i] = p.levelPrices[i];
        if (volumesToo)
            s.levelVolumes[i] = p.levelVolumes[i];
    }
}

// The ladder as a list of changes to the previous one: deletions at
// previous positions and insertions at new positions, in stream order.
template <typename R>
[[gnu::always_inline]] inline void ReadLadderChanges(
    R& r, CQuoteSnapshot& s, const CQuoteSnapshot& p, int n, int w, int na, int pna, int changes)
{
    struct Change {
        bool pending = false;
        int pos = 0;
        bool del = false;
        uint32_t v = 0;
    } c;
    int left = changes;
    auto next = [&] {
        c.pending = false;
        if (left <= 0)
            return;
        --left;
        c.pos = static_cast<int>(r.Bits(w));
        c.del = r.Bit();
        c.v = c.del ? 0 : r.Absolute(qt::QuoteCodes14);
        if (c.pos >= 2 * n)
            throw kDamagedBook;
        c.pending = true;
    };
    next();
    // j walks the new ladder and k the previous one: an insertion moves only j, a deletion only k,
    // a copy both. Previous 10, 12, 13, 15 with position 1 deleted and a step of 1 inserted at
    // position 2 becomes 10, 13, 14, 15.
    int j = 0, k = 0;
    while (j < n + na) {
        if (c.pending && c.del && c.pos == k) {
            ++k;
            next();
        } else if (c.pending && !c.del && c.pos == j) {
            uint32_t& e = LadderPrice(s, n, j);
            if (c.v == kEmptyLevel)
                e = 0;
            else
                e = j == 0 ? s.last - c.v : LadderPrice(s, n, j - 1) + c.v;
            ++j;
            next();
        } else {
            LadderPrice(s, n, j) = k < n + pna ? LadderPrice(p, n, k) : 0;
            ++j;
            ++k;
        }
    }
}

// One shift of the previous ladder: a new entry at l, the entry at h gone.
template <typename R>
[[gnu::always_inline]] inline void ShiftLadder(R& r, CQuoteSnapshot& s, const CQuoteSnapshot& p, int n, int na, int g)
{
    // g = 0 and 5 shift the whole ladder, 1 and 4 only the asks, 2 and 3 only the bids. For n = 5,
    // g = 3 drops index 0, moves 1..4 to 0..3 and puts a new best bid at 4.
    static constexpr int kNew[6] = {0, 1, 0, -1, 2, 2};   // 0: index 0, 1: n, -1: n - 1, 2: 2n - 1
    static constexpr int kDrop[6] = {2, 2, -1, 0, 1, 0};  // 2: 2n - 1, -1: n - 1, 1: n, 0: index 0
    auto at = [n](int code) { return code == 0 ? 0 : code == 1 ? n : code == -1 ? n - 1 : 2 * n - 1; };
    const int l = at(kNew[g]);
    const int h = at(kDrop[g]);
    std::array<uint32_t, 20> ladder{};
    for (int i = 0; i < 2 * n; ++i)
        ladder[i] = LadderPrice(p, n, i);
    if (h > l) {
        for (int i = h; i > l; --i)
            ladder[i] = ladder[i - 1];
    } else {
        for (int i = h; i < l; ++i)
            ladder[i] = ladder[i + 1];
    }
    // Index 0 has no lower neighbour, so its price is counted down from index 1, which must
    // already hold the shifted entry.
    uint32_t v = r.Absolute(qt::QuoteCodes14);
    if (v == kEmptyLevel)
        ladder[l] = 0;
    else
        ladder[l] = l == 0 ? ladder[1] - v : ladder[l - 1] + v;
    for (int i = n + na; i < 2 * n; ++i)
        ladder[i] = 0;
    for (int i = 0; i < 2 * n; ++i)
        LadderPrice(s, n, i) = ladder[i];
}

template <typename R> [[gnu::always_inline]] inline void AuctionT(R& r, CQuoteSnapshot& s)
{
    // Slots 9 and 10, the innermost bid and ask, share the auction's price and volume; the
    // unmatched rest goes one slot further out, 8 for bids or 11 for asks.
    s.levelPrices[9] = r.Delta(qt::QuoteCodes02, s.last);
    s.levelPrices[10] = s.levelPrices[9];
    s.levelVolumes[9] = r.PackedAbsolute(qt::QuoteCodes04);
    s.levelVolumes[10] = s.levelVolumes[9];
    bool bidSide = r.Bit();
    CPackedInt unmatched = r.PackedAbsolute(qt::QuoteCodes04);
    if (bidSide)
        s.levelVolumes[8] = unmatched;
    else
        s.levelVolumes[11] = unmatched;
    s.auctionFlag = 1;
}

template <typename R> [[gnu::always_inline]] inline void AuctionDeltaT(R& r, CQuoteSnapshot& s, const CQuoteSnapshot& p)
{
    s.levelPrices[9] = r.Delta(qt::QuoteCodes02, p.levelPrices[9]);
    s.levelPrices[10] = s.levelPrices[9];
    s.levelVolumes[9] = r.PackedDelta(qt::QuoteCodes05, p.levelVolumes[9]);
    s.levelVolumes[10] = s.levelVolumes[9];
    // The unmatched volume may have changed sides, so the reference is taken from the side that
    // held it before, while the bit names the side it is on now.
    const CPackedInt& reference = Mantissa(p.levelVolumes[8]) > 0 ? p.levelVolumes[8] : p.levelVolumes[11];
    bool bidSide = r.Bit();
    CPackedInt unmatched = r.PackedDelta(qt::QuoteCodes05, reference);
    if (bidSide)
        s.levelVolumes[8] = unmatched;
    else
        s.levelVolumes[11] = unmatched;
    s.auctionFlag = 1;
}

// Fills the prices of nb bid and na ask levels of an n-level ladder.
// Returns 0, or -1 for impossible counts (nothing read).
template <typename R>
[[gnu::always_inline]] inline int PriceLadderT(R& r, int n, int nb, int na, CQuoteSnapshot& s, uint32_t last)
{
    if (nb < 0 || na < 0 || (n != 1 && n != 5 && n != 10) || nb > n || na > n)
        return -1;
    const int w = OrderBookIndexWidth(n);
    uint32_t mode = r.Bits(2);
    uint32_t x = r.Delta(qt::QuoteCodes15, last);
    int anchor;
    // This value marks a price at index n equal to last; otherwise x is the best bid, or the best
    // ask when there are no bids.
    if (x == last + kEmptyLevel) {
        anchor = n;
        LadderPrice(s, n, anchor) = last;
    } else {
        anchor = nb > 0 ? n - 1 : n;
        LadderPrice(s, n, anchor) = x;
    }
    // Bit j stands for the step from index j to j + 1: set, the step is read from the stream;
    // clear, it is one price unit. Mode 1 flags a single step, mode 2 has a bit for each.
    uint32_t gaps = 0;
    if (mode == 1)
        gaps = 1u << r.Bits(w);
    else if (mode == 2)
        gaps = r.Bits(nb + na - 1) << (n - nb);
    // With n = 5, 3 bids, 3 asks, x = 1000 and no gaps, index 4 holds 1000, the bids run down to
    // 998 at index 2 and the asks up to 1003 at index 7.
    for (int j = anchor - 1; j >= n - nb; --j) {
        uint32_t above = LadderPrice(s, n, j + 1);
        LadderPrice(s, n, j) = (gaps >> j & 1u) ? r.Delta(qt::QuoteCodes16, above, true) : above - 1;
    }
    for (int j = anchor; j <= n + na - 2; ++j) {
        uint32_t below = LadderPrice(s, n, j);
        LadderPrice(s, n, j + 1) = (gaps >> j & 1u) ? r.Delta(qt::QuoteCodes16, below) : below + 1;
    }
    return 0;
}

template <typename R>
[[gnu::always_inline]] inline void OrderBookT(R& r, CQuoteSnapshot& s, uint8_t market, bool level2)
{
    const int n = OrderBookLevels(market, level2);
    const int w = OrderBookIndexWidth(n);
    int nb, na;
    ReadCounts(r, n, w, nb, na);
    s.bidLevels = static_cast<uint8_t>(nb);
    s.askLevels = static_cast<uint8_t>(na);
    if (PriceLadderT(r, n, nb, na, s, s.last) < 0)
        throw kDamagedBook;
    const Table& volumes = market == 4 ? qt::QuoteCodes07 : qt::QuoteCodes05;
    for (int i = n - nb; i < n + na; ++i)
        LadderVolume(s, n, i) = r.PackedAbsolute(volumes);
}

template <typename R>
[[gnu::always_inline]] inline void OrderBookDeltaT(
    R& r, CQuoteSnapshot& s, const CQuoteSnapshot& p, uint8_t market, bool level2)
{
    const int n = OrderBookLevels(market, level2);
    const int w = OrderBookIndexWidth(n);
    // The previous book may have more levels than this ladder; the clamp keeps its indexes inside.
    const int pnb = std::min<int>(p.bidLevels, n);
    const int pna = std::min<int>(p.askLevels, n);
    // 0 repeats the whole book, 1 repeats the prices, 2 edits the previous ladder and 3 sends a
    // new one.
    const uint32_t e = r.Bits(2);
    if (e == 0) {
        CopyBook(s, p, true);
        s.bidLevels = p.bidLevels;
        s.askLevels = p.askLevels;
        return;
    }
    int nb = pnb, na = pna;
    if (e == 1) {
        CopyBook(s, p, false);
    } else {
        ReadCounts(r, n, w, nb, na);
        if (e == 3) {
            if (PriceLadderT(r, n, nb, na, s, s.last) < 0)
                throw kDamagedBook;
        } else {
            // 8 keeps the prices under new counts, 9 to 15 announce 1 to 7 changes, and 0 to 5
            // pick a shift, the range of ShiftLadder's tables.
            uint32_t g = r.Bits(4);
            if (g == 8) {
                for (int i = 0; i < n + na; ++i)
                    LadderPrice(s, n, i) = LadderPrice(p, n, i);
            } else if (g > 8) {
                ReadLadderChanges(r, s, p, n, w, na, pna, static_cast<int>(g) - 8);
            } else if (g <= 5) {
                ShiftLadder(r, s, p, n, na, static_cast<int>(g));
            } else {
                CopyBook(s, p, false);
            }
        }
    }
    s.bidLevels = static_cast<uint8_t>(nb);
    s.askLevels = static_cast<uint8_t>(na);

    // Volumes: carried over by price from the previous book, then the
    // traded volume taken off the level that traded, then the changes. With
    // the same ladder (e == 1) every level carries its own volume, which is
    // added in at the end: most levels are then left as they were.
    std::array<int64_t, 20> work;
    ClearBytes<sizeof work>(work.data());
    const bool same = e == 1;
    if (!same && pnb + pna > 0) {
        // A merge of the two ladders, without a branch on the prices.
        int i = n - nb, k = n - pnb;
        // Both ladders rise, so the side with the lower price steps on and equal prices step
        // together. A price that moved from ask to bid, or back, does not carry its volume and
        // starts from 0.
        while (i < n + na && k < n + pna) {
            const uint32_t now = LadderPrice(s, n, i);
            const uint32_t before = LadderPrice(p, n, k);
            const int64_t carried = Value(LadderVolume(p, n, k));
            work[i] = now == before && (i < n) == (k < n) ? carried : work[i];
            i += before >= now;
            k += before <= now;
        }
    }
    // Say the level held 500, 120 traded there and the coded change is 30. With a new ladder work
    // goes 500 - 120 + 30 = 410; with the same ladder it is -90, and the 500 is added at the end.
    const int64_t traded = Value(s.volume) - Value(p.volume);
    if (LadderPrice(s, n, n - 1) == s.last)
        work[n - 1] -= traded;
    else if (LadderPrice(s, n, n) == s.last)
        work[n] -= traded;

    const Table& changes = market == 4 ? qt::QuoteCodes09 : qt::QuoteCodes06;
    if (r.Bit()) {
        // One bit per present level, lowest index first; mask &= mask - 1 clears the bit just
        // used.
        for (uint32_t mask = r.Bits(nb + na) << (n - nb); mask != 0; mask &= mask - 1)
            work[std::countr_zero(mask)] += Value(r.PackedAbsolute(changes));
    } else {
        uint32_t count = r.Bits(2);
        for (uint32_t c = 0; c < count; ++c) {
            int index = static_cast<int>(r.Bits(w));
            // w bits can name an index past the ladder, up to 31 for n = 10, while work has 20
            // entries.
            if (index >= 2 * n)
                throw kDamagedBook;
            work[index] += Value(r.PackedAbsolute(changes));
        }
    }
    for (int i = 0; i < 2 * n; ++i) {
        CPackedInt v;
        if (same) {
            // A volume with exponent 0 and nothing added packs as it is.
            const CPackedInt& before = LadderVolume(p, n, i);
            v = work[i] == 0 && before.Exponent() == 0 ? before : Packed(Value(before) + work[i]);
        } else {
            v = Packed(work[i]);
        }
        const bool present = i >= n - nb && i < n + na;
        LadderVolume(s, n, i) = present ? v : CPackedInt();
    }
}

}  // namespace

// The burst overloads read through a copy of the burst in their own locals
// (see InRegisters).
void ReadAuction(Reader& r, CQuoteSnapshot& s) { AuctionT(r, s); }
void ReadAuction(Burst& r, CQuoteSnapshot& s)
{
    Burst q = r;
    AuctionT(q, s);
    r = q;
}
void ReadAuctionDelta(Reader& r, CQuoteSnapshot& s, const CQuoteSnapshot& p) { AuctionDeltaT(r, s, p); }
void ReadAuctionDelta(Burst& r, CQuoteSnapshot& s, const CQuoteSnapshot& p)
{
    Burst q = r;
    AuctionDeltaT(q, s, p);
    r = q;
}
int ReadPriceLadder(Reader& r, int n, int nb, int na, CQuoteSnapshot& s, uint32_t last)
{
    return PriceLadderT(r, n, nb, na, s, last);
}
int ReadPriceLadder(Burst& r, int n, int nb, int na, CQuoteSnapshot& s, uint32_t last)
{
    Burst q = r;
    const int result = PriceLadderT(q, n, nb, na, s, last);
    r = q;
    return result;
}
void ReadOrderBook(Reader& r, CQuoteSnapshot& s, uint8_t market, bool level2) { OrderBookT(r, s, market, level2); }
void ReadOrderBook(Burst& r, CQuoteSnapshot& s, uint8_t market, bool level2)
{
    Burst q = r;
    OrderBookT(q, s, market, level2);
    // Skipped when OrderBookT throws, so after a damaged book r has not been moved on.
    r = q;
}
void ReadOrderBookDelta(Reader& r, CQuoteSnapshot& s, const CQuoteSnapshot& p, uint8_t market, bool level2)
{
    OrderBookDeltaT(r, s, p, market, level2);
}
void ReadOrderBookDelta(Burst& r, CQuoteSnapshot& s, const CQuoteSnapshot& p, uint8_t market, bool level2)
{
    Burst q = r;
    OrderBookDeltaT(q, s, p, market, level2);
    r = q;
}

}  // namespace quotebits

int OrderBookLevels(uint8_t market, bool level2)
{
    if (market == 4)
        return level2 ? 5 : 1;
    return level2 ? 10 : 5;
}

// w bits must hold an index up to 2n - 1, and w - 1 bits a count up to n. Ten levels need 5 bits
// for 19 and 4 for 10; a single level takes 2 so that one is left for its count.
int OrderBookIndexWidth(int levels) { return levels == 10 ? 5 : levels == 1 ? 2 : 4; }

// The ladder is centred in the 20 slots, so the best bid is in slot 9 and the best ask in slot 10
// for each n. With n = 5, index 0 is slot 5 and index 9 is slot 14.
uint32_t& LadderPrice(CQuoteSnapshot& s, int n, int index) { return s.levelPrices[10 - n + index]; }
const uint32_t& LadderPrice(const CQuoteSnapshot& s, int n, int index) { return s.levelPrices[10 - n + index]; }
CPackedInt& LadderVolume(CQuoteSnapshot& s, int n, int index) { return s.levelVolumes[10 - n + index]; }
const CPackedInt& LadderVolume(const CQuoteSnapshot& s, int n, int index) { return s.levelVolumes[10 - n + index]; }
