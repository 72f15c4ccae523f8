/*
 * Writes quote snapshots and static quote data as bit streams of table-coded values and
 * differences, and makes up sample snapshots. The three snapshot encoders write a whole record
 * when prev is null and otherwise mainly what changed; a check byte over the record closes each
 * stream. A reference is written before the value coded against it, which fixes the order of the
 * calls. Input found to be impossible for the receiver to rebuild throws std::invalid_argument, in
 * some cases after bits have been written. The Make functions take random figures from a seeded
 * generator, so their draws must keep their order too.
 */
#include "tools/encoders/SnapshotEncoders.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <stdexcept>

#include "marketdata/CodeTables.h"
#include "marketdata/MarketDate.h"
#include "tools/encoders/ImageSums.h"

namespace {

// Travels in place of a step when a level put into the ladder is empty, since a price of 0 has no
// useful distance from its neighbour. A real step must therefore not have this value.
constexpr uint32_t kEmptyLevel = 999999;

// ---- the check, over the byte image at its offsets ----

std::array<uint8_t, kQuoteSnapshotImageSize> Image(const CQuoteSnapshot& s)
{
    // Starts zeroed, so a byte that WriteQuoteSnapshot leaves alone counts as 0 in the sums.
    std::array<uint8_t, kQuoteSnapshotImageSize> img{};
    WriteQuoteSnapshot(s, img.data());
    return img;
}

// Adds the four bytes of v: 0x01020304 gives 1 + 2 + 3 + 4 = 10. The static quote check is built
// from it field by field, whereas the snapshot checks read a byte image.
uint32_t Sum4(uint32_t v) { return (v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF) + (v >> 24); }

// ---- writing ----

class Out {
public:
    explicit Out(CBitWriter& w) : m_w(w) { }
    void Bits(uint32_t v, int n) { m_w.WriteBits(v, n); }
    void Bit(bool b) { m_w.WriteBits(b ? 1u : 0u, 1); }
    // Taking the table by array reference lets the compiler deduce N, so the length passed on
    // cannot disagree with the table. A null reference marks an absolute value.
    template <int N> void Abs(uint32_t v, const CCodeEntry (&t)[N]) { m_w.WriteDelta(v, t, N, nullptr, false); }
    // ref is a copy whose address is valid for the length of the call. subtract is passed where
    // the value lies at or below its reference, as the day's low does against the open.
    template <int N> void Delta(uint32_t v, const CCodeEntry (&t)[N], uint32_t ref, bool subtract = false)
    {
        m_w.WriteDelta(v, t, N, &ref, subtract);
    }
    template <int N> void PAbs(const CPackedInt& v, const CCodeEntry (&t)[N])
    {
        m_w.WritePackedDelta(v, t, N, nullptr, false);
    }
    template <int N> void PDelta(const CPackedInt& v, const CCodeEntry (&t)[N], const CPackedInt& ref)
    {
        m_w.WritePackedDelta(v, t, N, &ref, false);
    }
    // Only the low eight bits are sent, so a sum of 250 with delta 10 travels as 4. A delta of 0
    // gives the plain sum; callers pass another one to move the check byte away from it.
    void Check(uint32_t sum, int delta) { Bits(static_cast<uint8_t>(sum + static_cast<uint32_t>(delta)), 8); }
    CBitWriter& Writer() { return m_w; }

private:
    CBitWriter& m_w;
};

int64_t V(const CPackedInt& p) { return PackedToInt64(p); }

// Splits HHMMSS: 93015 is 9 * 3600 + 30 * 60 + 15 = 34215. Differences must be taken in seconds,
// because HHMMSS values jump at every full minute.
uint32_t Seconds(uint32_t t) { return t / 10000 * 3600 + t % 10000 / 100 * 60 + t % 100; }

void WritePriceChanges(Out& o, const CQuoteSnapshot& s, const CQuoteSnapshot& p)
{
    // Only the number of seconds travels, so adding it to the previous time has to give exactly
    // s.time. A time that runs backwards is refused first, before the unsigned subtraction could
    // wrap.
    if (Seconds(s.time) < Seconds(p.time) || TimeAddSeconds(p.time, Seconds(s.time) - Seconds(p.time)) != s.time) {
        throw std::invalid_argument("snapshot time cannot follow the previous one");
    }
    o.Writer().WriteCode(Seconds(s.time) - Seconds(p.time), QuoteCodes01);
    // k names the smallest group of prices that covers every change: 0 none, 1 last, 2 last and
    // low, 3 last and high, 4 all four. If low and high both moved, 4 is the only choice and the
    // open goes along even when it is unchanged.
    uint32_t k = 0;
    if (s.open != p.open || (s.low != p.low && s.high != p.high))
        k = 4;
    else if (s.high != p.high)
        k = 3;
    else if (s.low != p.low)
        k = 2;
    else if (s.last != p.last)
        k = 1;
    o.Bits(k, 3);
    // From 1 upwards the last price is always part of the group, changed or not. The receiver
    // reads last, low, high, open in this order.
    if (k >= 1)
        o.Delta(s.last, QuoteCodes02, p.last);
    if (k == 2 || k == 4)
        o.Delta(s.low, QuoteCodes02, p.low);
    if (k >= 3)
        o.Delta(s.high, QuoteCodes02, p.high);
    if (k == 4)
        o.Delta(s.open, QuoteCodes02, p.open);
}

void WriteFullPrices(Out& o, const CQuoteSnapshot& s, uint32_t reference)
{
    // 18 bits hold up to 262143, enough for 235959.
    if (s.time >= (1u << 18))
        throw std::invalid_argument("time does not fit 18 bits");
    o.Bits(s.time, 18);
    // Each price leans on one already sent: high and low on the open, last on the low. With open
    // 1000, high 1010, low 995 and last 1002 the three distances are 10, 5 and 7. They are not
    // negative as long as low <= open <= high and low <= last.
    o.Delta(s.open, QuoteCodes02, reference);
    o.Delta(s.high, QuoteCodes03, s.open);
    o.Delta(s.low, QuoteCodes03, s.open, true);
    o.Delta(s.last, QuoteCodes03, s.low);
}

// The receiver's reference for an amount, which the amount travels against:
// what the volume would have cost at the middle of the day's range (full
// forms), or the previous amount plus the shares traded since at the last
// price (difference forms). The receiver forms it in 64 bits with
// wrap-around, and so do we.
CPackedInt AmountReferenceFull(const CQuoteSnapshot& s, uint32_t m)
{
    // With high 1010 and low 995 the middle is 2005 / 2 = 1002, cut down; 1000 shares at m = 10
    // then give 10020000. The prices are in wire units, and m brings them to the unit of the
    // amount.
    const uint64_t middle = (uint64_t{s.high} + uint64_t{s.low}) / 2;
    const uint64_t shares = static_cast<uint64_t>(V(s.volume));
    return MakePacked(static_cast<int64_t>(shares * middle * m));
}
CPackedInt AmountReferenceSince(const CQuoteSnapshot& s, const CQuoteSnapshot& p, uint32_t m)
{
    // Needs the new volume and last price, so both must have been written before the amount. A
    // volume that falls wraps here and comes out right again in the 64-bit sum.
    const uint64_t sharesSince = static_cast<uint64_t>(V(s.volume)) - static_cast<uint64_t>(V(p.volume));
    const uint64_t cost = sharesSince * uint64_t{s.last} * m;
    return MakePacked(static_cast<int64_t>(static_cast<uint64_t>(V(p.amount)) + cost));
}

// Shifts the phase by one within two bits: 0, 1 and 2 travel as 1, 2 and 3, while 3 and 255 both
// travel as 0.
void WritePhase(Out& o, uint8_t phase) { o.Bits(static_cast<uint8_t>(phase + 1) & 3u, 2); }

void WriteRiseSpeedDelta(Out& o, const CQuoteSnapshot& s, const CQuoteSnapshot& p)
{
    o.Bit(s.riseSpeedPrice != p.riseSpeedPrice);
    if (s.riseSpeedPrice != p.riseSpeedPrice)
        o.Delta(s.riseSpeedPrice, QuoteCodes02, p.riseSpeedPrice);
}

// ---- books ----

void WriteAuction(Out& o, const CQuoteSnapshot& s)
{
    // Slot 9 carries the auction price and its volume. One further volume follows, from slot 8 if
    // that is not zero and otherwise from slot 11, with a bit telling which; when both are set,
    // only slot 8 travels.
    o.Delta(s.levelPrices[9], QuoteCodes02, s.last);
    o.PAbs(s.levelVolumes[9], QuoteCodes04);
    const bool bidSide = V(s.levelVolumes[8]) != 0;
    o.Bit(bidSide);
    o.PAbs(bidSide ? s.levelVolumes[8] : s.levelVolumes[11], QuoteCodes04);
}

void WriteAuctionDelta(Out& o, const CQuoteSnapshot& s, const CQuoteSnapshot& p)
{
    o.Delta(s.levelPrices[9], QuoteCodes02, p.levelPrices[9]);
    o.PDelta(s.levelVolumes[9], QuoteCodes05, p.levelVolumes[9]);
    // The reference comes from the side the previous snapshot used, not from the side used now, so
    // both ends pick the same one even when the side changes between the two.
    const CPackedInt& ref = p.levelVolumes[8].Mantissa() > 0 ? p.levelVolumes[8] : p.levelVolumes[11];
    const bool bidSide = V(s.levelVolumes[8]) != 0;
    o.Bit(bidSide);
    o.PDelta(bidSide ? s.levelVolumes[8] : s.levelVolumes[11], QuoteCodes05, ref);
}

// ---- the book as the server keeps it ----

// Levels a side of a goods kind's book, and the bits of a level index on the
// wire (counts travel in one bit fewer).
int BookSize(uint8_t market, bool level2)
{
    if (market == 4)
        return level2 ? 5 : 1;
    return level2 ? 10 : 5;
}
// A ladder has 2n places: 20 need five bits and 10 need four; the 2 places of a one-level book get
// two. The counts, at most 10, 5 and 1, fit in one bit fewer.
int IndexBits(int n)
{
    switch (n) {
    case 10:
        return 5;
    case 5:
        return 4;
    default:
        return 2;
    }
}

// The wire lists a book of n levels a side as one ladder of 2n prices from
// the deepest bid up to the deepest ask: bid k at n - k, ask k at n - 1 + k.
// The snapshot record keeps bid k at levelPrices[10 - k] and ask k at
// levelPrices[9 + k], volumes alike.
std::vector<uint32_t> LadderPrices(const CQuoteSnapshot& s, int n)
{
    std::vector<uint32_t> ladder(static_cast<size_t>(2 * n));
    for (int k = 1; k <= n; ++k) {
        // For n = 5, bid 1 comes from slot 9 and stands at place 4, and ask 1 comes from slot 10
        // and stands at place 5. In general ladder place i is record slot 10 - n + i.
        ladder[static_cast<size_t>(n - k)] = s.levelPrices[10 - k];
        ladder[static_cast<size_t>(n - 1 + k)] = s.levelPrices[9 + k];
    }
    return ladder;
}
std::vector<int64_t> LadderVolumes(const CQuoteSnapshot& s, int n)
{
    std::vector<int64_t> ladder(static_cast<size_t>(2 * n));
    for (int k = 1; k <= n; ++k) {
        ladder[static_cast<size_t>(n - k)] = V(s.levelVolumes[10 - k]);
        ladder[static_cast<size_t>(n - 1 + k)] = V(s.levelVolumes[9 + k]);
    }
    return ladder;
}

// The receiver rebuilds only the ladder; every other price and volume of
// its record stays zero.
void RequireNothingOutsideTheLadder(const CQuoteSnapshot& s, int n)
{
    for (int i = 0; i < 20; ++i) {
        // For n = 5 the ladder covers the slots 5 to 14; anything set in 0 to 4 or 15 to 19 would
        // be lost, so it is refused instead.
        if (i >= 10 - n && i < 10 + n)
            continue;
        if (s.levelPrices[i] != 0 || V(s.levelVolumes[i]) != 0) {
            throw std::invalid_argument("a level beyond the book size");
        }
    }
}

// Ladder entries past the asks present stay empty at the receiver.
void RequireEmptyPastTheAsks(const std::vector<uint32_t>& ladder, int n, int na)
{
    for (int i = n + na; i < 2 * n; ++i) {
        if (ladder[static_cast<size_t>(i)] != 0)
            throw std::invalid_argument("a price past the asks present");
    }
}

void WriteLevelCounts(Out& o, int n, int nb, int na, bool explicitCounts)
{
    // Has to come before the ladder is walked: nb and na turn into ladder indexes there, and a
    // larger count would run past its ends.
    if (nb > n || na > n)
        throw std::invalid_argument("more levels than the book holds");
    // A clear bit means a full book on both sides. explicitCounts sends the numbers even then,
    // which the receiver can read just as well.
    const bool sent = explicitCounts || nb != n || na != n;
    o.Bit(sent);
    if (sent) {
        o.Bits(static_cast<uint32_t>(nb), IndexBits(n) - 1);
        o.Bits(static_cast<uint32_t>(na), IndexBits(n) - 1);
    }
}

// A whole ladder: the best bid (ask 1 when there is no bid) against the last
// price, then each further level as its distance from the level before it,
// walking down the bids and then up from the best bid through the asks.
// Distances of one price unit go without saying; the others are flagged by
// the index of the lower of their two levels and sent in walking order.
void WriteWholeLadder(Out& o, const std::vector<uint32_t>& ladder, int n, int nb, int na, uint32_t last)
{
    struct Distance {
        int lower;       // ladder index of the lower level
        uint32_t known;  // the level the receiver already has
        uint32_t next;   // the level it derives from it
        bool downward;
    };
    // With bids present the walk goes down from bid 1 and then up from bid 1 through the asks.
    // Without bids the first loop does nothing and the second starts at ask 1.
    const int start = nb > 0 ? n - 1 : n;
    std::vector<Distance> walk;
    for (int i = start; i > n - nb; --i)
        walk.push_back({i - 1, ladder[static_cast<size_t>(i)], ladder[static_cast<size_t>(i - 1)], true});
    for (int i = start; i < n + na - 1; ++i)
        walk.push_back({i, ladder[static_cast<size_t>(i)], ladder[static_cast<size_t>(i + 1)], false});
    std::vector<Distance> sent;
    for (const Distance& d : walk) {
        const uint32_t size = d.downward ? d.known - d.next : d.next - d.known;
        // A distance of 0, as between equal prices, is also different from 1 and has to be sent.
        // Mode 0 means no such distance, 1 a single one named by its index, 2 a flag for each.
        if (size != 1)
            sent.push_back(d);
    }
    const uint32_t mode = sent.empty() ? 0 : sent.size() == 1 ? 1 : 2;
    o.Bits(mode, 2);
    o.Delta(ladder[static_cast<size_t>(start)], QuoteCodes15, last);
    if (mode == 1) {
        o.Bits(static_cast<uint32_t>(sent[0].lower), IndexBits(n));
    } else if (mode == 2) {
        // One flag per distance between present levels, the highest first.
        for (int lower = n + na - 2; lower >= n - nb; --lower) {
            const bool flagged =
                std::any_of(sent.begin(), sent.end(), [lower](const Distance& d) { return d.lower == lower; });
            o.Bit(flagged);
        }
    }
    for (const Distance& d : sent)
        o.Delta(d.next, QuoteCodes16, d.known, d.downward);
}

void WriteOrderBook(Out& o, const CQuoteSnapshot& s, uint8_t market, bool level2, bool explicitCounts)
{
    const int n = BookSize(market, level2);
    const int nb = s.bidLevels, na = s.askLevels;
    // Both checks run before any price is written: this one for slots the wire cannot carry, the
    // next for counts beyond the book.
    RequireNothingOutsideTheLadder(s, n);
    WriteLevelCounts(o, n, nb, na, explicitCounts);
    const std::vector<uint32_t> prices = LadderPrices(s, n);
    WriteWholeLadder(o, prices, n, nb, na, s.last);
    const std::vector<int64_t> volumes = LadderVolumes(s, n);
    // Volumes run from the deepest bid to the deepest ask, unlike the prices, which start at the
    // best bid. Absent levels are skipped. Futures use a table of their own.
    for (int i = n - nb; i < n + na; ++i) {
        if (market == 4)
            o.PAbs(MakePacked(volumes[static_cast<size_t>(i)]), QuoteCodes07);
        else
            o.PAbs(MakePacked(volumes[static_cast<size_t>(i)]), QuoteCodes05);
    }
}

// ---- a book against the previous one ----

// The edit that turns the previous ladder into the new one with the fewest
// changes: levels that survive keep their order, the others are deleted
// (positions in the previous ladder) or inserted (positions in the new one).
// Listed the way the receiver meets them: between two surviving levels the
// deletions first, then the insertions.
std::vector<CLadderChange> SmallestEdit(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after)
{
    const size_t b = before.size(), a = after.size();
    // kept[i][j]: the longest common subsequence of before[i..] and after[j..].
    std::vector<std::vector<int>> kept(b + 1, std::vector<int>(a + 1, 0));
    // Filled from the ends backwards, because each cell needs its neighbours at i + 1 and j + 1.
    // The extra row and column of zeros stand for an empty rest.
    for (size_t i = b; i-- > 0;) {
        for (size_t j = a; j-- > 0;) {
            kept[i][j] = before[i] == after[j] ? kept[i + 1][j + 1] + 1 : std::max(kept[i + 1][j], kept[i][j + 1]);
        }
    }
    std::vector<CLadderChange> edit;
    std::vector<CLadderChange> deletions, insertions;
    auto flush = [&] {
        edit.insert(edit.end(), deletions.begin(), deletions.end());
        edit.insert(edit.end(), insertions.begin(), insertions.end());
        deletions.clear();
        insertions.clear();
    };
    size_t i = 0, j = 0;
    // Take 998, 999, 1001, 1002 turning into 999, 1000, 1001, 1002. Dropping 998 keeps three
    // common levels, so place 0 is deleted; 999 matches; 1000 is inserted at place 1; the rest
    // matches. That makes two changes, the deletion given by its old place and the insertion by
    // its new one.
    while (j < a) {
        if (i < b && before[i] == after[j] && kept[i][j] == kept[i + 1][j + 1] + 1) {
            // A survivor closes the group before it. Without this flush an insertion could be
            // listed ahead of a deletion that belongs to an earlier gap.
            flush();
            ++i;
            ++j;
        } else if (i < b && kept[i + 1][j] >= kept[i][j + 1]) {
            // Previous levels after the last survivor need no deletion: the
            // receiver stops once the new ladder is complete.
            if (kept[i][j] > 0)
                deletions.push_back({static_cast<int>(i), true});
            ++i;
        } else {
            insertions.push_back({static_cast<int>(j), false});
            ++j;
        }
    }
    flush();
    return edit;
}

// The distance that an inserted level travels as: from the last price for
// the deepest-bid position, else from the level below it in the new ladder.
uint32_t InsertedStep(const std::vector<uint32_t>& after, int pos, uint32_t last)
{
    const uint32_t price = after[static_cast<size_t>(pos)];
    // Tested first, since the subtraction below would wrap for a price of 0.
    if (price == 0)
        return kEmptyLevel;
    // With last at 1002 a deepest bid of 998 travels as 4, and a 999 inserted right above it as 1.
    // The level below is read from the new ladder, which the receiver has already rebuilt up to
    // that place.
    return pos == 0 ? last - price : price - after[static_cast<size_t>(pos - 1)];
}

// The previous ladder moved by one of the six shifts: a new level at one
// end of a side, the level at another end gone.
std::vector<uint32_t> Shifted(const std::vector<uint32_t>& before, int n, int g, uint32_t newLevel, int& at)
{
    struct Shift {
        int added, dropped;
    };
    const Shift shifts[6] = {
        {0, 2 * n - 1},  // the whole ladder moves up one place
        {n, 2 * n - 1},  // a new ask 1, the asks move deeper
        {0, n - 1},      // bid 1 goes, a new deepest bid
        {n - 1, 0},      // a new bid 1, the bids move deeper
        {2 * n - 1, n},  // ask 1 goes, a new deepest ask
        {2 * n - 1, 0},  // the whole ladder moves down one place
    };
    std::vector<uint32_t> after = before;
    // Erasing comes first, so that added is the place in the finished ladder. For a ladder a, b,
    // c, d with n = 2, shift 1 drops d and puts the new ask at place 2: a, b, new, c.
    after.erase(after.begin() + shifts[g].dropped);
    after.insert(after.begin() + shifts[g].added, newLevel);
    at = shifts[g].added;
    return after;
}

// What the receiver holds at each present level of the new book before our
// volume changes: a level that continues a previous one (same price, same
// side; among equal prices the first continues the first) keeps its volume,
// and the shares traded since came off the level at the last price, bid 1
// when it is there, else ask 1. Both books must rise from the deepest bid.
std::vector<int64_t> VolumesTheReceiverKeeps(const CQuoteSnapshot& s, const CQuoteSnapshot& p, int n)
{
    const int nb = s.bidLevels, na = s.askLevels;
    const int pnb = std::min<int>(p.bidLevels, n), pna = std::min<int>(p.askLevels, n);
    const std::vector<uint32_t> now = LadderPrices(s, n), before = LadderPrices(p, n);
    const std::vector<int64_t> held = LadderVolumes(p, n);
    auto rising = [](const std::vector<uint32_t>& l, int from, int to) {
        for (int i = from + 1; i < to; ++i) {
            if (l[static_cast<size_t>(i)] < l[static_cast<size_t>(i - 1)])
                return false;
        }
        return true;
    };
    // Equal neighbours are allowed, only a fall is refused. Just the present levels are compared,
    // as the zeros of absent ones would break the order.
    if (!rising(now, n - nb, n + na) || !rising(before, n - pnb, n + pna)) {
        throw std::invalid_argument("a book whose prices do not rise");
    }
    std::map<std::pair<uint32_t, int>, int> previousAt;  // (price, occurrence) -> previous index
    std::map<uint32_t, int> seen;
    for (int k = n - pnb; k < n + pna; ++k) {
        const uint32_t price = before[static_cast<size_t>(k)];
        // The occurrence number keeps equal prices apart: two levels at 1000 are stored as (1000,
        // 0) and (1000, 1), and the new book is counted the same way below.
        previousAt[{price, seen[price]++}] = k;
    }
    seen.clear();
    std::vector<int64_t> keeps(static_cast<size_t>(2 * n), 0);
    for (int i = n - nb; i < n + na; ++i) {
        const uint32_t price = now[static_cast<size_t>(i)];
        auto found = previousAt.find({price, seen[price]++});
        // A price that changed from bid to ask, or back, starts from 0, as its old volume belonged
        // to the other side.
        if (found != previousAt.end() && (found->second < n) == (i < n)) {
            keeps[static_cast<size_t>(i)] = held[static_cast<size_t>(found->second)];
        }
    }
    // Say bid 1 held 500 and 200 shares traded at its price: the receiver goes on with 300, and if
    // the new volume is 450 only the difference of 150 travels. The result is not held at 0, so it
    // can be negative; the difference makes up for that.
    const int64_t traded = V(s.volume) - V(p.volume);
    if (now[static_cast<size_t>(n - 1)] == s.last)
        keeps[static_cast<size_t>(n - 1)] -= traded;
    else if (now[static_cast<size_t>(n)] == s.last)
        keeps[static_cast<size_t>(n)] -= traded;
    return keeps;
}

bool SameRecordPrices(const CQuoteSnapshot& a, const CQuoteSnapshot& b)
{
    // Compares all 20 slots, including those outside the book, so it is stricter than a comparison
    // of two ladders.
    return std::equal(std::begin(a.levelPrices), std::end(a.levelPrices), std::begin(b.levelPrices));
}
bool SameRecordVolumes(const CQuoteSnapshot& a, const CQuoteSnapshot& b)
{
    return std::equal(std::begin(a.levelVolumes), std::end(a.levelVolumes), std::begin(b.levelVolumes));
}

// Writes a two-bit form e and then what that form needs: 0 the book is unchanged, 1 only volumes
// differ, 2 the price ladder is edited, 3 it is sent whole. Forms 1 to 3 end with the volume
// differences. A negative plan.e lets the function choose; a given form is checked against the
// data and throws when it cannot express the new book.
void WriteBookDelta(
    Out& o, const CQuoteSnapshot& s, const CQuoteSnapshot& p, uint8_t market, bool level2, const CBookDeltaPlan& plan)
{
    const int n = BookSize(market, level2);
    const int nb = s.bidLevels, na = s.askLevels;
    const int pnb = std::min<int>(p.bidLevels, n), pna = std::min<int>(p.askLevels, n);
    const std::vector<uint32_t> before = LadderPrices(p, n), after = LadderPrices(s, n);
    // The receiver rebuilds the first n + na entries of the ladder.
    const std::vector<uint32_t> rebuilt(after.begin(), after.begin() + n + na);
    const std::vector<uint32_t> previous(before.begin(), before.begin() + n + pna);
    const bool pricesKept = SameRecordPrices(s, p) && nb == pnb && na == pna;

    int e = plan.e;
    std::vector<CLadderChange> edit = plan.changes;
    if (e < 0) {
        if (pricesKept) {
            e = SameRecordVolumes(s, p) && s.bidLevels == p.bidLevels && s.askLevels == p.askLevels ? 0 : 1;
        } else {
            edit = SmallestEdit(previous, rebuilt);
            // g has four bits and a list of changes uses 8 plus its length, so seven changes, g =
            // 15, are the most form 2 can carry.
            e = edit.size() <= 7 ? 2 : 3;
        }
    }
    o.Bits(static_cast<uint32_t>(e), 2);
    if (e == 0) {
        // Needed for a planned 0 only; the automatic choice has made the same comparison. Nothing
        // follows this form, so the return also skips the volumes.
        if (!SameRecordPrices(s, p) || !SameRecordVolumes(s, p) || s.bidLevels != p.bidLevels ||
            s.askLevels != p.askLevels) {
            throw std::invalid_argument("the book differs from the previous one");
        }
        return;
    }
    if (e == 1) {
        if (!pricesKept)
            throw std::invalid_argument("the prices differ from the previous ones");
    } else {
        WriteLevelCounts(o, n, nb, na, plan.explicitCounts);
        if (e == 3) {
            RequireNothingOutsideTheLadder(s, n);
            WriteWholeLadder(o, after, n, nb, na, s.last);
        } else {
            // g says how the ladder is edited: 0 to 5 one of the shifts, 6 and 7 prices as before,
            // 8 the start of the previous ladder, above 8 a list of g - 8 changes. The automatic
            // choice uses 8 and above; two changes give g = 10.
            const int g = plan.e < 0 ? 8 + static_cast<int>(edit.size()) : plan.g;
            // A plan may ask for a list without giving one; the smallest edit is then filled in,
            // and its length still has to match g.
            if (g > 8 && plan.e >= 0 && edit.empty())
                edit = SmallestEdit(previous, rebuilt);
            if (g > 8 && static_cast<int>(edit.size()) != g - 8) {
                throw std::invalid_argument("the ladder needs another number of changes");
            }
            o.Bits(static_cast<uint32_t>(g), 4);
            if (g == 8) {
                RequireNothingOutsideTheLadder(s, n);
                RequireEmptyPastTheAsks(after, n, na);
                // An empty edit is not the same as an unchanged book: with one ask fewer the new
                // ladder is a beginning of the old one, and the counts written above tell the
                // receiver where to stop.
                if (!std::equal(rebuilt.begin(), rebuilt.end(), before.begin())) {
                    throw std::invalid_argument("the ladder is not the start of the previous one");
                }
            } else if (g == 6 || g == 7) {
                if (!SameRecordPrices(s, p))
                    throw std::invalid_argument("the prices differ from the previous ones");
            } else if (g > 8) {
                RequireNothingOutsideTheLadder(s, n);
                RequireEmptyPastTheAsks(after, n, na);
                for (const CLadderChange& c : edit) {
                    o.Bits(static_cast<uint32_t>(c.pos), IndexBits(n));
                    o.Bit(c.del);
                    // A deletion needs only its place. An insertion carries its step as well,
                    // measured by InsertedStep.
                    if (!c.del)
                        o.Abs(InsertedStep(after, c.pos, s.last), QuoteCodes14);
                }
            } else {
                RequireNothingOutsideTheLadder(s, n);
                int at = 0;
                // The new level goes in as 0 first, since Shifted only tells here where it
                // belongs, and its price is then taken from the new ladder. Places past the asks
                // are cleared as at the receiver, so a comparison of whole ladders shows whether
                // the shift is enough.
                std::vector<uint32_t> moved = Shifted(before, n, g, 0, at);
                moved[static_cast<size_t>(at)] = after[static_cast<size_t>(at)];
                for (int i = n + na; i < 2 * n; ++i)
                    moved[static_cast<size_t>(i)] = 0;
                if (moved != after)
                    throw std::invalid_argument("the shift does not give the new ladder");
                uint32_t step;
                if (after[static_cast<size_t>(at)] == 0)
                    step = kEmptyLevel;
                else if (at == 0)
                    step = moved[1] - after[0];
                else
                    step = after[static_cast<size_t>(at)] - moved[static_cast<size_t>(at - 1)];
                o.Abs(step, QuoteCodes14);
            }
        }
    }

    // Volumes: only the differences from what the receiver keeps travel.
    const std::vector<int64_t> keeps = VolumesTheReceiverKeeps(s, p, n);
    // Also covers form 1, and levels that kept their price but not their volume. A new level is
    // compared with 0, so its whole volume travels as the difference.
    const std::vector<int64_t> wanted = LadderVolumes(s, n);
    std::vector<int> changed;
    for (int i = 0; i < 2 * n; ++i) {
        const bool present = i >= n - nb && i < n + na;
        if (!present) {
            // Absent levels are not part of either list of changes below, so a volume there could
            // not reach the receiver.
            if (wanted[static_cast<size_t>(i)] != 0)
                throw std::invalid_argument("volume on an absent level");
        } else if (wanted[static_cast<size_t>(i)] != keeps[static_cast<size_t>(i)]) {
            changed.push_back(i);
        }
    }
    auto writeChange = [&](int i) {
        // The difference is signed; a level that lost volume gives a negative number.
        const CPackedInt d = MakePacked(wanted[static_cast<size_t>(i)] - keeps[static_cast<size_t>(i)]);
        if (market == 4)
            o.PAbs(d, QuoteCodes09);
        else
            o.PAbs(d, QuoteCodes06);
    };
    // Up to three changes by index, more by a flag per present level.
    if (changed.size() <= 3) {
        o.Bit(false);
        // Two bits count from 0 to 3, which is why the limit stands at three.
        o.Bits(static_cast<uint32_t>(changed.size()), 2);
        for (int i : changed) {
            o.Bits(static_cast<uint32_t>(i), IndexBits(n));
            writeChange(i);
        }
    } else {
        o.Bit(true);
        // The flags run from the deepest ask down, but the differences after them follow in
        // ascending order of place. A reader has to collect the flags before it can assign the
        // differences.
        for (int i = n + na - 1; i >= n - nb; --i)
            o.Bit(std::find(changed.begin(), changed.end(), i) != changed.end());
        for (int i : changed)
            writeChange(i);
    }
}

// ---- money flow ----

void WriteFlowFull(Out& o, const CMoneyFlow& f, int form)
{
    // For class 0 some fields are left out: form 1 sends only its two counts, form 0 its A count,
    // volume and amount. The receiver finds the others from the snapshot's totals, in the way
    // CompleteFlow does, so a flow that does not add up to the totals would arrive changed.
    for (int k = 0; k < 4; ++k) {
        o.Abs(f.countA[k], QuoteCodes12);
        if (k > 0 || form == 1)
            o.Abs(f.countB[k], QuoteCodes12);
        if (k > 0 || form == 0) {
            o.PAbs(f.volumeA[k], QuoteCodes04);
            o.PAbs(f.amountA[k], QuoteCodes10);
        }
        if (k > 0) {
            o.PAbs(f.volumeB[k], QuoteCodes04);
            o.PAbs(f.amountB[k], QuoteCodes10);
        }
    }
}

void WriteFlowDelta(Out& o, const CMoneyFlow& f, const CMoneyFlow& p, int form)
{
    // Leaves out the same class 0 fields as WriteFlowFull. The two conditions must stay alike in
    // both functions and in CompleteFlow.
    for (int k = 0; k < 4; ++k) {
        o.Delta(f.countA[k], QuoteCodes13, p.countA[k]);
        if (k > 0 || form == 1)
            o.Delta(f.countB[k], QuoteCodes13, p.countB[k]);
        if (k > 0 || form == 0) {
            o.PDelta(f.volumeA[k], QuoteCodes05, p.volumeA[k]);
            o.PDelta(f.amountA[k], QuoteCodes11, p.amountA[k]);
        }
        if (k > 0) {
            o.PDelta(f.volumeB[k], QuoteCodes05, p.volumeB[k]);
            o.PDelta(f.amountB[k], QuoteCodes11, p.amountB[k]);
        }
    }
}

bool Differs(const CPackedInt& a, const CPackedInt& b) { return !(a == b); }

// Steps shared by the ordinary and Hong Kong difference forms.
void WriteOuterAndPhase(Out& o, const CQuoteSnapshot& s, const CQuoteSnapshot& p)
{
    // One bit stands for three fields, so a change in any of them sends all three. The current
    // volume goes out whole, because it belongs to this snapshot alone and has no useful relation
    // to the one before.
    const bool outer =
        Differs(s.outerVolume, p.outerVolume) || Differs(s.currentVolume, p.currentVolume) || s.phase != p.phase;
    o.Bit(outer);
    if (outer) {
        o.PDelta(s.outerVolume, QuoteCodes05, p.outerVolume);
        o.PAbs(s.currentVolume, QuoteCodes05);
        WritePhase(o, s.phase);
    }
}

void Pad(CBitWriter& w) { w.Finish(); }

}  // namespace

uint8_t SenderSnapshotSum(const CQuoteSnapshot& s, bool book)
{
    const auto img = Image(s);
    uint32_t r = ImageSum(img.data(), 4, 35);
    // The book block enters only if a book was written, so the caller must pass the same flag it
    // put on the wire.
    if (book)
        r += ImageSum(img.data(), 42, 201);
    r += ImageSum(img.data(), 202, 226) + ImageSum(img.data(), 231, 238);
    // The last argument is the form of the block, 1 for flow1 and 0 for flow0, as in the writing
    // calls. Both blocks are summed with or without level 2.
    r += FlowImageSum(img.data(), 239, 1) + FlowImageSum(img.data(), 335, 0);
    return static_cast<uint8_t>(r);
}

uint8_t SenderHKSnapshotSum(const CQuoteSnapshot& s)
{
    const auto img = Image(s);
    // Picks separate small ranges where the other two sums read the whole block from 42 to 201,
    // since this form writes only a few places of the book.
    uint32_t r = ImageSum(img.data(), 4, 35) + ImageSum(img.data(), 431, 434) + ImageSum(img.data(), 82, 85) +
        ImageSum(img.data(), 78, 81) + ImageSum(img.data(), 218, 226) + ImageSum(img.data(), 231, 234);
    return static_cast<uint8_t>(r);
}

uint8_t SenderFuturesSnapshotSum(const CQuoteSnapshot& s)
{
    const auto img = Image(s);
    // Takes the block from 42 to 201 without a condition, unlike SenderSnapshotSum, and reads no
    // flow blocks.
    uint32_t r = ImageSum(img.data(), 4, 39) + ImageSum(img.data(), 42, 201) + ImageSum(img.data(), 202, 226) +
        ImageSum(img.data(), 227, 230) + ImageSum(img.data(), 231, 238);
    return static_cast<uint8_t>(r);
}

void EncodeQuoteSnapshot(CBitWriter& w, uint8_t market, uint32_t preClose, const CQuoteSnapshot& s,
    const CQuoteSnapshot* prev, const CSnapshotPlan& plan)
{
    Out o(w);
    // With scale10 the snapshot's prices are already in tens. m divides the previous close to
    // match them and multiplies them again where a full unit is needed.
    const uint32_t m = plan.scale10 ? 10 : 1;
    o.Bit(plan.level2);
    o.Bit(prev != nullptr);
    // Stays false in the plain form, which writes no book bit, so that the check leaves the book
    // out as well.
    bool book = false;
    if (!prev) {
        o.Bit(plan.scale10);
        WriteFullPrices(o, s, preClose / m);
        o.Bit(plan.plain);
        // The plain form sends the amount as it is and ends this group with the trades. The other
        // form codes the amount against volume and price range, which usually leaves a small
        // remainder.
        if (plan.plain) {
            o.PAbs(s.volume, QuoteCodes04);
            o.PAbs(s.amount, QuoteCodes10);
            o.Abs(s.trades, QuoteCodes12);
        } else {
            o.PAbs(s.volume, QuoteCodes04);
            // The volume has to stand before it, and the high and low before that, because the
            // reference is made from all three.
            o.PDelta(s.amount, QuoteCodes10, AmountReferenceFull(s, m));
            o.Abs(s.trades, QuoteCodes12);
            book = plan.book;
            o.Bit(book);
            if (book) {
                o.Bit(plan.auction);
                if (plan.auction)
                    WriteAuction(o, s);
                else
                    WriteOrderBook(o, s, market, plan.level2, plan.explicitCounts);
            }
        }
        o.Bit(plan.averages);
        if (plan.averages) {
            // The averages are finer than the prices when scale10 is set, so low and high are
            // brought to their unit first. The bid average is taken downwards from the low, the
            // ask average upwards from the high.
            o.Delta(s.averageBidPrice, QuoteCodes02, s.low * m, true);
            o.PAbs(s.totalBidVolume, QuoteCodes04);
            o.Delta(s.averageAskPrice, QuoteCodes02, s.high * m);
            o.PAbs(s.totalAskVolume, QuoteCodes04);
        }
        o.PAbs(s.outerVolume, QuoteCodes04);
        o.PAbs(s.currentVolume, QuoteCodes05);
        WritePhase(o, s.phase);
        o.Delta(s.riseSpeedPrice, QuoteCodes02, s.last);
        // field13 is signed; the cast keeps its bits, so a negative number travels as its two's
        // complement.
        o.Abs(static_cast<uint32_t>(s.field13), QuoteCodes17);
        if (plan.level2) {
            WriteFlowFull(o, s.flow1, 1);
            WriteFlowFull(o, s.flow0, 0);
        }
    } else {
        const CQuoteSnapshot& p = *prev;
        o.Bit(plan.scale10);
        WritePriceChanges(o, s, p);
        o.Bit(plan.plain);
        // One bit covers volume, amount and trades. If only the trades changed, the volume and
        // amount are still written, with no difference from their reference or a small one.
        const bool volumes = Differs(s.volume, p.volume) || Differs(s.amount, p.amount) || s.trades != p.trades;
        o.Bit(volumes);
        if (plan.plain) {
            if (volumes) {
                o.PDelta(s.volume, QuoteCodes05, p.volume);
                o.PDelta(s.amount, QuoteCodes10, p.amount);
                o.Delta(s.trades, QuoteCodes13, p.trades);
            }
        } else {
            if (volumes) {
                o.PDelta(s.volume, QuoteCodes05, p.volume);
                // Set against the previous amount plus the new shares at the last price, so only
                // the error of that estimate travels. The volume is written first for this reason.
                o.PDelta(s.amount, QuoteCodes11, AmountReferenceSince(s, p, m));
                o.Delta(s.trades, QuoteCodes13, p.trades);
            }
            book = plan.book;
            // The plan decides, not a comparison: an unchanged book may be sent, which costs the
            // form 0 inside WriteBookDelta, and a changed one may be left out.
            o.Bit(book);
            if (book) {
                o.Bit(plan.auction);
                if (plan.auction)
                    WriteAuctionDelta(o, s, p);
                else
                    WriteBookDelta(o, s, p, market, plan.level2, plan.bookDelta);
            }
        }
        // Found by comparison here, while a full snapshot follows plan.averages. The two prices
        // then go out as differences, but the two totals whole.
        const bool averages = s.averageBidPrice != p.averageBidPrice || s.averageAskPrice != p.averageAskPrice ||
            Differs(s.totalBidVolume, p.totalBidVolume) || Differs(s.totalAskVolume, p.totalAskVolume);
        o.Bit(averages);
        if (averages) {
            o.Delta(s.averageBidPrice, QuoteCodes02, p.averageBidPrice);
            o.PAbs(s.totalBidVolume, QuoteCodes04);
            o.Delta(s.averageAskPrice, QuoteCodes02, p.averageAskPrice);
            o.PAbs(s.totalAskVolume, QuoteCodes04);
        }
        WriteOuterAndPhase(o, s, p);
        WriteRiseSpeedDelta(o, s, p);
        // The difference is formed on unsigned values and wraps, which gives the right result for
        // negative numbers too.
        o.Delta(static_cast<uint32_t>(s.field13), QuoteCodes18, static_cast<uint32_t>(p.field13));
        if (plan.level2) {
            WriteFlowDelta(o, s.flow1, p.flow1, 1);
            WriteFlowDelta(o, s.flow0, p.flow0, 0);
        }
    }
    // Summed over s itself and not over what was written. A field that has a value but is not sent
    // in the chosen form can still count here.
    o.Check(SenderSnapshotSum(s, book), plan.checkDelta);
    Pad(w);
}

void EncodeHKSnapshot(
    CBitWriter& w, uint32_t preClose, const CQuoteSnapshot& s, const CQuoteSnapshot* prev, const CSnapshotPlan& plan)
{
    Out o(w);
    const uint32_t m = plan.scale10 ? 10 : 1;
    // This form has no level 2 bit, so the stream starts with the bit for a difference form.
    o.Bit(prev != nullptr);
    o.Bit(plan.scale10);
    if (!prev) {
        // Serves as reference for the open, the nominal price and both best prices, so all of them
        // depend on the receiver holding the same previous close.
        const uint32_t P = preClose / m;
        WriteFullPrices(o, s, P);
        o.PAbs(s.volume, QuoteCodes04);
        o.PDelta(s.amount, QuoteCodes10, AmountReferenceFull(s, m));
        o.Delta(s.nominalPrice, QuoteCodes02, P);
        o.Bit(plan.auction);
        if (plan.auction) {
            WriteAuction(o, s);
        } else {
            // Outside an auction only the best bid and ask prices travel, without volumes or level
            // counts. Trades, averages and money flow have no place in this form.
            o.Delta(s.levelPrices[9], QuoteCodes02, P);
            o.Delta(s.levelPrices[10], QuoteCodes02, P);
        }
        o.PAbs(s.outerVolume, QuoteCodes04);
        o.PAbs(s.currentVolume, QuoteCodes05);
        WritePhase(o, s.phase);
        o.Delta(s.riseSpeedPrice, QuoteCodes02, s.last);
    } else {
        const CQuoteSnapshot& p = *prev;
        WritePriceChanges(o, s, p);
        const bool volumes = Differs(s.volume, p.volume) || Differs(s.amount, p.amount);
        o.Bit(volumes);
        if (volumes) {
            o.PDelta(s.volume, QuoteCodes05, p.volume);
            o.PDelta(s.amount, QuoteCodes11, AmountReferenceSince(s, p, m));
        }
        // Written in every difference snapshot, with no bit in front, as are the two best prices
        // below.
        o.Delta(s.nominalPrice, QuoteCodes02, p.nominalPrice);
        o.Bit(plan.auction);
        if (plan.auction) {
            WriteAuctionDelta(o, s, p);
        } else {
            o.Delta(s.levelPrices[9], QuoteCodes02, p.levelPrices[9]);
            o.Delta(s.levelPrices[10], QuoteCodes02, p.levelPrices[10]);
        }
        WriteOuterAndPhase(o, s, p);
        WriteRiseSpeedDelta(o, s, p);
    }
    o.Check(SenderHKSnapshotSum(s), plan.checkDelta);
    Pad(w);
}

void EncodeFuturesSnapshot(
    CBitWriter& w, uint32_t preClose, const CQuoteSnapshot& s, const CQuoteSnapshot* prev, const CSnapshotPlan& plan)
{
    Out o(w);
    const uint32_t m = plan.scale10 ? 10 : 1;
    o.Bit(plan.level2);
    o.Bit(prev != nullptr);
    o.Bit(plan.scale10);
    if (!prev) {
        WriteFullPrices(o, s, preClose / m);
        o.PAbs(s.volume, QuoteCodes04);
        // Futures amounts are sent as they are, or against the previous amount in a difference
        // snapshot, with no estimate from volume and price.
        o.PAbs(s.amount, QuoteCodes10);
        o.PAbs(s.openInterest, QuoteCodes08);
        o.Bit(plan.book);
        if (plan.book)
            WriteOrderBook(o, s, 4, plan.level2, plan.explicitCounts);
        o.PAbs(s.outerVolume, QuoteCodes04);
        o.PAbs(s.currentVolume, QuoteCodes07);
        WritePhase(o, s.phase);
        o.PAbs(s.openInterestChange, QuoteCodes08);
        o.Delta(s.riseSpeedPrice, QuoteCodes02, s.last);
    } else {
        const CQuoteSnapshot& p = *prev;
        WritePriceChanges(o, s, p);
        // The open interest shares its bit with volume and amount, so a move in the open interest
        // alone sends all three.
        const bool volumes =
            Differs(s.volume, p.volume) || Differs(s.amount, p.amount) || Differs(s.openInterest, p.openInterest);
        o.Bit(volumes);
        if (volumes) {
            o.PDelta(s.volume, QuoteCodes07, p.volume);
            o.PDelta(s.amount, QuoteCodes10, p.amount);
            o.PDelta(s.openInterest, QuoteCodes08, p.openInterest);
        }
        o.Bit(plan.book);
        if (plan.book)
            WriteBookDelta(o, s, p, 4, plan.level2, plan.bookDelta);
        // Follows WriteOuterAndPhase but cannot use it: the volumes have other tables, and the
        // change in open interest belongs to the same bit. That change goes out whole.
        const bool outer = Differs(s.outerVolume, p.outerVolume) || Differs(s.currentVolume, p.currentVolume) ||
            s.phase != p.phase || Differs(s.openInterestChange, p.openInterestChange);
        o.Bit(outer);
        if (outer) {
            o.PDelta(s.outerVolume, QuoteCodes07, p.outerVolume);
            o.PAbs(s.currentVolume, QuoteCodes07);
            WritePhase(o, s.phase);
            o.PAbs(s.openInterestChange, QuoteCodes08);
        }
        WriteRiseSpeedDelta(o, s, p);
    }
    o.Check(SenderFuturesSnapshotSum(s), plan.checkDelta);
    Pad(w);
}

namespace {

uint32_t DateCode(uint32_t yyyymmdd)
{
    // Counts days from the start of 1980, so the first day of that year is 0 and the second is 1.
    // Earlier dates would be negative and are refused.
    const int64_t days =
        DaysFromCivil(yyyymmdd / 10000, static_cast<int>(yyyymmdd / 100 % 100), static_cast<int>(yyyymmdd % 100)) -
        DaysFromCivil(1980, 1, 1);
    if (days < 0)
        throw std::invalid_argument("date before 1980");
    return static_cast<uint32_t>(days);
}

uint32_t Scaled(uint32_t stored, uint32_t m)
{
    // Dividing 32505 by 10 would drop the 5 without a trace, so such a price is refused; 32500
    // becomes 3250.
    if (stored % m != 0)
        throw std::invalid_argument("stored price not a multiple of the scale");
    return stored / m;
}

void EncodeStatic(
    CBitWriter& w, uint32_t preClose, const CStaticQuoteData& d, bool scale10, int checkDelta, bool second)
{
    Out o(w);
    const uint32_t m = scale10 ? 10 : 1;
    const uint32_t P = preClose / m;
    o.Bit(scale10);
    uint32_t sum = 0;
    if (!second) {
        // Only the first form carries the kind and the two share counts. The second one starts
        // with the date, directly after the scale bit.
        o.Bit(d.levelKind == 2);
        o.PAbs(d.circulating, QuoteCodes10);
        o.PDelta(d.total, QuoteCodes10, d.circulating);
        // The kind counts as 2 or 1, matching the single bit sent. Packed numbers are summed by
        // their raw word, so two packings of the same value would give different checks.
        sum += (d.levelKind == 2 ? 2u : 1u) + Sum4(d.circulating.m_nRaw) + Sum4(d.total.m_nRaw);
    }
    o.Abs(DateCode(d.date), BarCodes14);
    // The date enters as yyyymmdd, although the wire carries the number of days.
    sum += Sum4(d.date);
    // Nine prices in the second form, five in the first. Each is set against the previous close,
    // not against its neighbour, and is summed in its scaled form.
    const int prices = second ? 9 : 5;
    for (int i = 0; i < prices; ++i) {
        const uint32_t v = Scaled(d.prices[i], m);
        o.Delta(v, QuoteCodes02, P);
        sum += Sum4(v);
    }
    o.PAbs(d.averageVolume, QuoteCodes04);
    o.PAbs(d.previousVolume, QuoteCodes10);
    if (second)
        o.PAbs(d.third, QuoteCodes08);
    else
        o.PAbs(d.third, QuoteCodes10);
    sum += Sum4(d.averageVolume.m_nRaw) + Sum4(d.previousVolume.m_nRaw) + Sum4(d.third.m_nRaw);
    o.Check(sum, checkDelta);
    Pad(w);
}

}  // namespace

void EncodeStaticQuote(CBitWriter& w, uint32_t preClose, const CStaticQuoteData& d, bool scale10, int checkDelta)
{
    EncodeStatic(w, preClose, d, scale10, checkDelta, false);
}

void EncodeStaticQuote2(CBitWriter& w, uint32_t preClose, const CStaticQuoteData& d, bool scale10, int checkDelta)
{
    EncodeStatic(w, preClose, d, scale10, checkDelta, true);
}

// ---- samples ----

namespace {

class Rng {
public:
    explicit Rng(uint32_t seed) : m_gen(seed) { }
    // Both ends are included, and lo must not be above hi. The same seed repeats the same values,
    // but the standard leaves the mapping to each library, so they may differ between toolchains.
    int64_t In(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(m_gen); }

private:
    std::mt19937 m_gen;
};

CPackedInt P(int64_t v) { return MakePacked(v); }

// Class 0 of a block as the receiver completes it from the totals.
void CompleteFlow(CMoneyFlow& f, int form, const CQuoteSnapshot& s)
{
    int64_t sa = 0, sb = 0, aa = 0, ab = 0;
    // 64 bits, so that adding seven 32-bit counts cannot wrap.
    uint64_t c = 0;
    for (int k = 0; k < 4; ++k) {
        if (form == 0) {
            c += f.countA[k];
            if (k > 0)
                c += f.countB[k];
        }
        if (k > 0 || form == 0) {
            sa += V(f.volumeA[k]);
            aa += V(f.amountA[k]);
        }
        if (k > 0) {
            sb += V(f.volumeB[k]);
            ab += V(f.amountB[k]);
        }
    }
    if (form == 1) {
        // In form 1 each side adds up to the whole volume by itself. With 10000 in total and 6000
        // in A's classes 1 to 3, A's class 0 is 4000; B is completed in the same way. The counts
        // need nothing, as both are sent.
        f.volumeA[0] = P(V(s.volume) - sa);
        f.volumeB[0] = P(V(s.volume) - sb);
        f.amountA[0] = P(V(s.amount) - aa);
        f.amountB[0] = P(V(s.amount) - ab);
    } else {
        // In form 0 both sides together make up the total, and B's class 0 takes the rest: 10000
        // with 4000 in A and 3000 in B's classes 1 to 3 leaves 3000. The count stops at 0 if the
        // classes already exceed the trades, while volume and amount may turn negative.
        f.countB[0] = s.trades >= c ? static_cast<uint32_t>(s.trades - c) : 0;
        f.volumeB[0] = P(V(s.volume) - (sa + sb));
        f.amountB[0] = P(V(s.amount) - (aa + ab));
    }
}

void FillFlow(Rng& r, CMoneyFlow& f, int form)
{
    for (int k = 0; k < 4; ++k) {
        f.countA[k] = static_cast<uint32_t>(r.In(0, 300));
        // Sets just the fields that travel. CompleteFlow has to run afterwards to give class 0 its
        // others.
        if (k > 0 || form == 1)
            f.countB[k] = static_cast<uint32_t>(r.In(0, 300));
        if (k > 0 || form == 0) {
            f.volumeA[k] = P(r.In(0, 5000) * 100);
            f.amountA[k] = P(r.In(0, 200000) * 1000);
        }
        if (k > 0) {
            f.volumeB[k] = P(r.In(0, 5000) * 100);
            f.amountB[k] = P(r.In(0, 200000) * 1000);
        }
    }
}

void GrowFlow(Rng& r, CMoneyFlow& f, int form)
{
    for (int k = 0; k < 4; ++k) {
        f.countA[k] += static_cast<uint32_t>(r.In(0, 5));
        if (k > 0 || form == 1)
            f.countB[k] += static_cast<uint32_t>(r.In(0, 5));
        if (k > 0 || form == 0) {
            f.volumeA[k] = P(V(f.volumeA[k]) + r.In(0, 50) * 100);
            // An amount may also shrink a little, so the difference forms get negative numbers as
            // well. Counts and volumes only grow or stay.
            f.amountA[k] = P(V(f.amountA[k]) + r.In(-3000, 3000));
        }
        if (k > 0) {
            f.volumeB[k] = P(V(f.volumeB[k]) + r.In(0, 50) * 100);
            f.amountB[k] = P(V(f.amountB[k]) + r.In(-3000, 3000));
        }
    }
}

void FillBook(Rng& r, CQuoteSnapshot& s, int n)
{
    // All 20 slots are cleared, since a previous, deeper book would leave levels that
    // RequireNothingOutsideTheLadder refuses.
    std::fill(std::begin(s.levelPrices), std::end(s.levelPrices), 0u);
    std::fill(std::begin(s.levelVolumes), std::end(s.levelVolumes), CPackedInt());
    s.bidLevels = static_cast<uint8_t>(n);
    s.askLevels = static_cast<uint8_t>(n);
    // Bid k at levelPrices[10 - k], ask k at levelPrices[9 + k].
    uint32_t price = s.last - static_cast<uint32_t>(r.In(0, 1));
    for (int k = 1; k <= n; ++k) {
        s.levelPrices[10 - k] = price;
        s.levelVolumes[10 - k] = P(r.In(1, 800) * 100);
        // About half of the steps are exactly 1 and the others 2 to 30, which gives
        // WriteWholeLadder both the silent and the flagged distances.
        price -= static_cast<uint32_t>(r.In(1, 2) == 1 ? 1 : r.In(2, 30));
    }
    // Ask 1 stands 1 to 3 above bid 1, so the ladder keeps rising across the middle.
    price = s.levelPrices[9] + static_cast<uint32_t>(r.In(1, 3));
    for (int k = 1; k <= n; ++k) {
        s.levelPrices[9 + k] = price;
        s.levelVolumes[9 + k] = P(r.In(1, 800) * 100);
        price += static_cast<uint32_t>(r.In(1, 2) == 1 ? 1 : r.In(2, 30));
    }
}

}  // namespace

CQuoteSnapshot MakeSampleSnapshot(uint32_t seed, uint8_t market, uint32_t wireBase, bool level2)
{
    Rng r(seed);
    CQuoteSnapshot s{};
    const bool hk = market == 3 || market == 5;
    const bool futures = market == 4;
    // Minutes and seconds are drawn apart, 0 to 29 and 0 to 59, so the result is a valid HHMMSS
    // between 93000 and 95959.
    s.time = static_cast<uint32_t>(93000 + r.In(0, 29) * 100 + r.In(0, 59));
    s.open = wireBase + static_cast<uint32_t>(r.In(0, 40)) - 20;
    // Built around the open, so low <= open <= high, and last is drawn between low and high.
    // WriteFullPrices relies on this order.
    s.high = s.open + static_cast<uint32_t>(r.In(0, 60));
    s.low = s.open - static_cast<uint32_t>(r.In(0, 60));
    s.last = s.low + static_cast<uint32_t>(r.In(0, s.high - s.low));
    s.volume = P(r.In(1000, 900000) * 100);
    s.amount = P(V(s.volume) * s.last + r.In(-100000, 100000));
    if (!hk && !futures)
        s.trades = static_cast<uint32_t>(r.In(100, 90000));
    if (futures)
        s.openInterest = P(r.In(1000, 90000));
    if (hk) {
        s.levelPrices[9] = s.last - 1;
        s.levelPrices[10] = s.last + 1;
        s.nominalPrice = s.last;
    } else {
        FillBook(r, s, BookSize(market, level2));
    }
    if (!hk && !futures) {
        // Ten times the wire price, so these averages suit an encoding with scale10 set.
        s.averageBidPrice = s.low * 10 - static_cast<uint32_t>(r.In(0, 500));
        s.totalBidVolume = P(r.In(0, 900000) * 100);
        s.averageAskPrice = s.high * 10 + static_cast<uint32_t>(r.In(0, 500));
        s.totalAskVolume = P(r.In(0, 900000) * 100);
        s.field13 = static_cast<int32_t>(r.In(-5000, 5000));
    }
    s.outerVolume = P(V(s.volume) / 2 + r.In(0, 1000) * 100);
    s.currentVolume = P(r.In(1, 500) * 100);
    s.phase = static_cast<uint8_t>(r.In(0, 2));
    if (futures)
        s.openInterestChange = P(r.In(-500, 500));
    s.riseSpeedPrice = s.last - static_cast<uint32_t>(r.In(0, 10));
    if (level2 && !hk && !futures) {
        FillFlow(r, s.flow1, 1);
        FillFlow(r, s.flow0, 0);
        // Comes last, because the rest is taken from volume, amount and trades, which must be
        // final by then.
        CompleteFlow(s.flow1, 1, s);
        CompleteFlow(s.flow0, 0, s);
    }
    return s;
}

CQuoteSnapshot MakeSampleFollowUp(uint32_t seed, uint8_t market, const CQuoteSnapshot& prev, bool level2)
{
    Rng r(seed);
    // Starting from a copy leaves every field not touched below equal to the previous one, so the
    // difference forms find unchanged fields too.
    CQuoteSnapshot s = prev;
    const bool hk = market == 3 || market == 5;
    const bool futures = market == 4;
    s.time = TimeAddSeconds(prev.time, static_cast<uint32_t>(r.In(1, 20)));
    s.last = prev.last + static_cast<uint32_t>(r.In(0, 6)) - 3;
    // High and low only widen to take in the new last price, and the open stays, as in a real day.
    s.high = std::max(s.high, s.last);
    s.low = std::min(s.low, s.last);
    const int64_t traded = r.In(0, 300) * 100;
    s.volume = P(V(prev.volume) + traded);
    s.amount = P(V(prev.amount) + traded * s.last + r.In(-50, 50));
    if (!hk && !futures)
        s.trades = prev.trades + static_cast<uint32_t>(r.In(0, 30));
    if (futures)
        s.openInterest = P(V(prev.openInterest) + r.In(-100, 100));
    if (hk) {
        s.levelPrices[9] = s.last - 1;
        s.levelPrices[10] = s.last + 1;
        s.nominalPrice = s.last;
    } else {
        const int n = BookSize(market, level2);
        // One time in four the whole book is new. Otherwise the prices stay and up to three
        // volumes change, fewer if a place is drawn twice; this leads to the volume-only form of
        // the book.
        if (r.In(0, 3) == 0) {
            FillBook(r, s, n);
        } else {
            for (int c = 0; c < 3; ++c) {
                const int i = static_cast<int>(r.In(0, 2 * n - 1));
                s.levelVolumes[10 - n + i] = P(r.In(1, 800) * 100);
            }
        }
    }
    if (!hk && !futures && r.In(0, 1) == 0) {
        s.averageBidPrice += static_cast<uint32_t>(r.In(0, 20));
        s.totalBidVolume = P(V(s.totalBidVolume) + r.In(0, 100) * 100);
    }
    s.outerVolume = P(V(prev.outerVolume) + traded / 2);
    s.currentVolume = P(traded);
    if (!hk && !futures)
        s.field13 = prev.field13 + static_cast<int32_t>(r.In(-20, 20));
    if (level2 && !hk && !futures) {
        GrowFlow(r, s.flow1, 1);
        GrowFlow(r, s.flow0, 0);
        // Has to run again after growing, since class 0 depends on the new totals as well as on
        // the other classes.
        CompleteFlow(s.flow1, 1, s);
        CompleteFlow(s.flow0, 0, s);
    }
    return s;
}

CQuoteSnapshot MakeDaySnapshot(
    uint32_t seed, uint8_t market, const CDayFigures& f, const CQuoteSnapshot* prev, bool level2)
{
    Rng r(seed);
    const bool hk = market == 3 || market == 5;
    const bool futures = market == 4;
    CQuoteSnapshot s = prev ? *prev : CQuoteSnapshot{};
    s.time = f.time;
    s.open = f.open;
    s.high = f.high;
    s.low = f.low;
    s.last = f.last;
    // A total below the previous one counts as no trade, so the current volume cannot become
    // negative. From 10000 to 12500 shares it is 2500.
    const int64_t traded = prev ? std::max<int64_t>(0, f.volume - V(prev->volume)) : 0;
    s.volume = P(f.volume);
    s.amount = P(f.amount);
    if (!hk && !futures)
        s.trades = static_cast<uint32_t>(f.volume / 500);
    if (futures) {
        // Follows from the day's volume alone, so it needs no memory of earlier snapshots: 12500
        // contracts give 50000 + 125.
        s.openInterest = P(50000 + f.volume / 100);
        s.openInterestChange = P(prev ? V(s.openInterest) - V(prev->openInterest) : 0);
    }
    if (hk) {
        // At a last price of 1 the bid stays at 1, because 0 would read as an empty level.
        s.levelPrices[9] = s.last > 1 ? s.last - 1 : s.last;
        s.levelPrices[10] = s.last + 1;
        s.nominalPrice = s.last;
    } else {
        // The book stands around the last price; in a hurry it is made anew.
        FillBook(r, s, BookSize(market, level2));
    }
    if (!hk && !futures) {
        // The deduction is limited to the price itself, as the unsigned subtraction would
        // otherwise wrap for very low prices.
        s.averageBidPrice = s.low * 10 - std::min<uint32_t>(s.low * 10, static_cast<uint32_t>(r.In(0, 500)));
        s.totalBidVolume = P(f.volume / 3 + r.In(0, 1000) * 100);
        s.averageAskPrice = s.high * 10 + static_cast<uint32_t>(r.In(0, 500));
        s.totalAskVolume = P(f.volume / 3 + r.In(0, 1000) * 100);
        s.field13 = static_cast<int32_t>(r.In(-5000, 5000));
    }
    // Held between 0 and the volume, so the outer part is never larger than the whole. This needs
    // a volume that is not negative.
    s.outerVolume = P(std::clamp<int64_t>(f.outerVolume, 0, f.volume));
    // Without a previous snapshot there is nothing to subtract from, so up to 50000 is drawn, but
    // not more than the day has traded.
    s.currentVolume = P(prev ? traded : std::min<int64_t>(f.volume, 100 * r.In(1, 500)));
    s.phase = 1;
    s.riseSpeedPrice = prev ? prev->last : s.open;
    if (level2 && !hk && !futures) {
        // Growing the previous flow keeps the differences small; only the first snapshot draws a
        // new one. Either way class 0 is then completed from this snapshot's totals.
        if (prev) {
            GrowFlow(r, s.flow1, 1);
            GrowFlow(r, s.flow0, 0);
        } else {
            FillFlow(r, s.flow1, 1);
            FillFlow(r, s.flow0, 0);
        }
        CompleteFlow(s.flow1, 1, s);
        CompleteFlow(s.flow0, 0, s);
    }
    return s;
}
