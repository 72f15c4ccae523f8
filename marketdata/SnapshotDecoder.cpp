/*
 * Turns bit-packed quote sections into snapshot and static-quote records, and accepts a record
 * only when the 8-bit sum of its fields equals the byte that ends the section. A snapshot section
 * is either full, with prices coded against the previous close, or a difference from a previous
 * record that the caller supplies. The reading functions are templates on the reader because
 * RunSnapshotDecoder tries a Burst first and, if that fails, decodes again through a plain Reader.
 * Reads must keep the wire order, since many fields are coded against values decoded just before
 * them. A negative result leaves the output untouched: -1 for a null argument or missing previous
 * record, -2 for an incomplete read, -5 for a sum mismatch.
 */
#include "marketdata/SnapshotDecoder.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/ReadStatus.h"
#include "marketdata/BarDecoders.h"
#include "marketdata/CBitStream.h"
#include "marketdata/MarketDate.h"
#include "marketdata/OrderBookDecoder.h"

namespace {

using namespace quotebits;

// A lambda that must be inlined: a burst passed to a call would have to
// live in memory (see InRegisters).
#define HOT __attribute__((always_inline))

// 8-bit sums of little-endian values; the snapshot's byte image is the
// concatenation of its fields, so a sum over a range is the sum of the sums
// of the fields in it. Only the low 8 bits of a sum are checked, and they
// depend only on the low 8 bits of each term, so a term may carry anything
// above them: v + (v >> 8) + ... has the byte sum in its low 8 bits.
uint32_t Sum(uint32_t v) { return v + (v >> 8) + (v >> 16) + (v >> 24); }
// Sums the raw packed word, not the number it stands for, because the byte image holds the raw
// word.
uint32_t Sum(const CPackedInt& p) { return Sum(p.m_nRaw); }

// The byte sum of the N bytes at first: fields that lie next to each other
// without padding (every field here is 4 bytes, so the order of bytes within
// a field does not matter). A record holds few such runs, so one pass over
// each replaces a sum per field. N is a multiple of 8.
#if defined(__SSE2__)
// The byte sums of 16-byte chunks, in the two 64-bit lanes.
template <size_t... I> __m128i SadChunks(const uint8_t* p, std::index_sequence<I...>)
{
    // The absolute difference of a byte from zero is the byte itself, so each SAD adds eight bytes
    // into each 64-bit lane.
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    ((acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * I)), zero))),
        ...);
    // For N = 8 the index pack is empty, the fold does nothing and zero is returned; BytesSum then
    // takes all eight bytes from its tail load.
    return acc;
}
#endif
template <size_t N> uint32_t BytesSum(const uint8_t* p)
{
    // Whole 16-byte chunks plus at most one 8-byte tail cover the run exactly. The runs summed
    // here are 8, 24, 32, 160, 184 and 192 bytes long.
    static_assert(N % 8 == 0);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = SadChunks(p, std::make_index_sequence<N / 16>());
    // The tail load fetches 8 bytes and zeroes the upper lane, so nothing past the run is read.
    // With N = 24, one chunk covers bytes 0-15 and the tail bytes 16-23.
    if constexpr (N % 16 != 0)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + N - 8)), zero));
    // Adds the two lanes. Their low 32 bits suffice: even 192 bytes of 255 sum to 48960.
    return static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) +
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc)));
#else
    // Two bytes of each word side by side in 16-bit lanes; a run is far too
    // short to carry a lane over.
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
    uint64_t acc = 0;
    for (size_t i = 0; i < N; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        // A word adds at most 2 × 255 = 510 to a lane, so the 24 words of the longest run reach
        // 12240, well below 65536.
        acc += (w & kLow) + ((w >> 8) & kLow);
    }
    // The multiplication gathers all four lanes in the top 16 bits: lanes 1, 2, 3 and 4 give 10
    // there. The total of at most 48960 still fits.
    return static_cast<uint32_t>((acc * 0x0001000100010001ull) >> 48);
#endif
}
// The fields of s from offset From up to offset To.
template <size_t From, size_t To> uint32_t RecordSum(const CQuoteSnapshot& s)
{
    // From and To are offsets in the in-memory struct, not in the byte image, so any padding
    // between them would enter the sum. A new run needs its own static_assert below.
    return BytesSum<To - From>(reinterpret_cast<const uint8_t*>(&s) + From);
}
// The second field is the exclusive end: (time, openInterest) covers time up to trades, eight
// fields or 32 bytes.
#define SNAPSHOT_RUN(first, next) offsetof(CQuoteSnapshot, first), offsetof(CQuoteSnapshot, next)

static_assert(sizeof(CPackedInt) == 4 && sizeof(CMoneyFlow) == 96);
// The runs below, without padding: time .. trades, the ladder with the
// totals after it, riseSpeedPrice and field13, and the two money-flow blocks.
static_assert(offsetof(CQuoteSnapshot, openInterest) - offsetof(CQuoteSnapshot, time) == 8 * 4);
static_assert(offsetof(CQuoteSnapshot, averageBidPrice) - offsetof(CQuoteSnapshot, levelPrices) == 40 * 4);
// Together with the assertion above, this lets SnapshotSum take ladder and totals as one run of
// 160 + 24 = 184 bytes.
static_assert(offsetof(CQuoteSnapshot, phase) - offsetof(CQuoteSnapshot, averageBidPrice) == 6 * 4);
static_assert(offsetof(CQuoteSnapshot, flow1) - offsetof(CQuoteSnapshot, riseSpeedPrice) == 2 * 4);
static_assert(offsetof(CQuoteSnapshot, nominalPrice) - offsetof(CQuoteSnapshot, flow1) == 2 * 96);

// Shared by all three snapshot sums. HKSnapshot and FuturesSnapshot do not read trades themselves;
// the field counts here all the same, as zero from the cleared record.
uint32_t HeadSum(const CQuoteSnapshot& s)
{  // bytes 4-35
    return RecordSum<SNAPSHOT_RUN(time, openInterest)>(s);
}
uint32_t LevelsSum(const CQuoteSnapshot& s)
{  // bytes 42-201
    return RecordSum<SNAPSHOT_RUN(levelPrices, averageBidPrice)>(s);
}
uint32_t TotalsSum(const CQuoteSnapshot& s)
{  // bytes 202-225
    return RecordSum<SNAPSHOT_RUN(averageBidPrice, phase)>(s);
}

// Check sum of an ordinary snapshot. The caller must say whether the section carried a book,
// because the 160 ladder bytes count only in that case.
uint8_t SnapshotSum(const CQuoteSnapshot& s, bool book)
{
    uint32_t r = book ? RecordSum<SNAPSHOT_RUN(levelPrices, phase)>(s) : TotalsSum(s);
    r += HeadSum(s) + s.phase + RecordSum<SNAPSHOT_RUN(riseSpeedPrice, flow1)>(s);
    // Both blocks whole, less the class-0 fields that each form leaves out.
    r += RecordSum<SNAPSHOT_RUN(flow1, nominalPrice)>(s);
    // These are the fields ReadMoneyFlowBlock derives from the totals instead of reading, so they
    // are not part of the transmitted sum. Keep both lists in step with that function. Unsigned
    // wrap-around in the subtraction does not disturb the low 8 bits.
    r -= Sum(s.flow1.volumeA[0]) + Sum(s.flow1.amountA[0]) + Sum(s.flow1.volumeB[0]) + Sum(s.flow1.amountB[0]);
    r -= Sum(s.flow0.countB[0]) + Sum(s.flow0.volumeB[0]) + Sum(s.flow0.amountB[0]);
    return static_cast<uint8_t>(r);
}
#undef SNAPSHOT_RUN

uint8_t HKSnapshotSum(const CQuoteSnapshot& s)
{
    // Of the ladder, just ask 1 (index 10) and bid 1 (index 9) count, even when an auction read
    // filled the record.
    uint32_t r = HeadSum(s) + Sum(s.nominalPrice) + Sum(s.levelPrices[10]) + Sum(s.levelPrices[9]) +
        Sum(s.outerVolume) + Sum(s.currentVolume) + s.phase + Sum(s.riseSpeedPrice);
    return static_cast<uint8_t>(r);
}

uint8_t FuturesSnapshotSum(const CQuoteSnapshot& s)
{
    // No book flag is needed: when the section has no book, the ladder is still zero from the
    // cleared record and adds nothing.
    uint32_t r = HeadSum(s) + Sum(s.openInterest) + LevelsSum(s) + TotalsSum(s) + s.phase + Sum(s.openInterestChange) +
        Sum(s.riseSpeedPrice) + Sum(static_cast<uint32_t>(s.field13));
    return static_cast<uint8_t>(r);
}

template <typename R> [[gnu::always_inline]] inline bool CheckByte(R& r, uint8_t expected)
{
    // Consumes the section's last 8 bits. The expected sum is an argument and so is computed
    // before this read, which means every summed field must be complete by the time of the call.
    return r.Bits(8) == expected;
}

// Scale of a section's prices: the first scale bit selects 10, else 1.
template <typename R> [[gnu::always_inline]] inline uint32_t ReadScale(R& r) { return r.Bit() ? 10u : 1u; }

// Starts from the previous prices and overwrites those the section names, so s and p must be
// different records.
template <typename R>
[[gnu::always_inline]] inline void ReadPriceChanges(R& r, CQuoteSnapshot& s, const CQuoteSnapshot& p)
{
    s.time = TimeAddSeconds(p.time, r.Code(qt::QuoteCodes01));
    s.open = p.open;
    s.high = p.high;
    s.low = p.low;
    s.last = p.last;
    // Selects the changed prices, read in the order last, low, high, open: 0 none, 1 last, 2 last
    // and low, 3 last and high, 4 all four. Values 5 to 7 read the same fields as 3.
    uint32_t k = r.Bits(3);
    if (k >= 1)
        s.last = r.Delta(qt::QuoteCodes02, p.last);
    if (k == 2 || k == 4)
        s.low = r.Delta(qt::QuoteCodes02, p.low);
    if (k >= 3)
        s.high = r.Delta(qt::QuoteCodes02, p.high);
    if (k == 4)
        s.open = r.Delta(qt::QuoteCodes02, p.open);
}

template <typename R> [[gnu::always_inline]] inline void ReadFullPrices(R& r, CQuoteSnapshot& s, uint32_t reference)
{
    // 18 bits hold values up to 262143, enough for the largest HHMMSS, 235959.
    s.time = r.Bits(18);
    // The prices form a chain: open against the reference, high and low against open, last against
    // low. Reordering these lines would decode against values not yet set.
    s.open = r.Delta(qt::QuoteCodes02, reference);
    s.high = r.Delta(qt::QuoteCodes03, s.open);
    s.low = r.Delta(qt::QuoteCodes03, s.open, true);
    s.last = r.Delta(qt::QuoteCodes03, s.low);
}

// Predicts the amount as volume times the middle of high and low, in stored units, so that the
// section need carry just the difference. Volume, high and low must be decoded first. With volume
// 500, high 1010, low 990 and m 10, the middle is 1000 and the product 5,000,000.
CPackedInt FullEstimate(const CQuoteSnapshot& s, uint32_t m)
{
    // 64-bit products wrap like the sender's; a damaged section may overflow.
    const uint64_t half = (static_cast<uint64_t>(s.high) + s.low) / 2;
    return Packed(static_cast<int64_t>(static_cast<uint64_t>(Value(s.volume)) * half * m));
}
// Predicts the amount as the previous amount plus the newly traded volume at the last price. With
// volume going from 1000 to 1200, last 500, m 1 and a previous amount of 600,000, the product is
// 200 × 500 and the estimate 700,000. Needs s.volume and s.last already decoded.
CPackedInt DeltaEstimate(const CQuoteSnapshot& s, const CQuoteSnapshot& p, uint32_t m)
{
    // A volume below the previous one wraps here, and the wrapped product then lowers the amount,
    // just as a signed difference would.
    const uint64_t traded = static_cast<uint64_t>(Value(s.volume)) - static_cast<uint64_t>(Value(p.volume));
    return Packed(static_cast<int64_t>(static_cast<uint64_t>(Value(p.amount)) + traded * s.last * m));
}

// ---- money flow ----

struct FlowTables {
    // Full and difference sections code the same three kinds of field with different tables, so
    // the caller chooses the set.
    const Table& counts;
    const Table& volumes;
    const Table& amounts;
};

// Reads the transmitted fields of a block, each absolute (Delta false) or
// as a difference from the same field of previous, and completes class 0
// from the snapshot's totals. The form and kind are template arguments so
// that each of the four blocks is one straight run of reads.
template <bool Delta, int Form, typename R>
[[gnu::always_inline]] inline void ReadMoneyFlowBlock(
    R& r, CMoneyFlow& f, const CMoneyFlow& p, const FlowTables& t, const CQuoteSnapshot& s)
{
    // Fields that the form does not transmit must start at zero; countB[0] of form 0 may keep that
    // zero.
    f = CMoneyFlow();
    // Sums over the classes read: sa and sb for the volumes of sides A and B, aa and ab for their
    // amounts, and c for the counts of form 0.
    int64_t sa = 0, sb = 0, aa = 0, ab = 0;
    uint64_t c = 0;
    auto count = [&](uint32_t prev) HOT { return Delta ? r.Delta(t.counts, prev) : r.Absolute(t.counts); };
    // A packed field, its value added to sum.
    auto packed = [&](const Table& table, const CPackedInt& prev, int64_t& sum) HOT {
        int64_t value;
        // The reader also returns the unpacked value, which goes into the sum that later yields
        // class 0.
        const CPackedInt x = Delta ? r.PackedDelta(table, prev, value) : r.PackedAbsolute(table, value);
        sum += value;
        return x;
    };
#pragma GCC unroll 4
    // Per class the wire order is countA, countB, volumeA, amountA, volumeB, amountB. For class 0,
    // form 1 sends just the two counts, while form 0 sends countA, volumeA and amountA.
    for (int k = 0; k < 4; ++k) {
        f.countA[k] = count(p.countA[k]);
        if (k > 0 || Form == 1)
            f.countB[k] = count(p.countB[k]);
        if (Form == 0) {
            c += f.countA[k];
            if (k > 0)
                c += f.countB[k];
        }
        if (k > 0 || Form == 0) {
            f.volumeA[k] = packed(t.volumes, p.volumeA[k], sa);
            f.amountA[k] = packed(t.amounts, p.amountA[k], aa);
        }
        if (k > 0) {
            f.volumeB[k] = packed(t.volumes, p.volumeB[k], sb);
            f.amountB[k] = packed(t.amounts, p.amountB[k], ab);
        }
    }
    // The snapshot's volume, amount and trades must be decoded before the money flow, since class
    // 0 is what remains of them.
    const int64_t volume = Value(s.volume);
    const int64_t amount = Value(s.amount);
    if (Form == 1) {
        // Each side alone makes up the total: with volume 1000 and side A classes 1 to 3 of 300,
        // 200 and 100, volumeA[0] becomes 400.
        f.volumeA[0] = Packed(volume - sa);
        f.volumeB[0] = Packed(volume - sb);
        f.amountA[0] = Packed(amount - aa);
        f.amountB[0] = Packed(amount - ab);
    } else {
        // The counts are unsigned, so a sum above trades would wrap; countB[0] then stays 0. With
        // trades 50 and c 42 it becomes 8.
        if (s.trades >= c)
            f.countB[0] = static_cast<uint32_t>(s.trades - c);
        // Here both sides share one total: volume 1000 with sa 550 and sb 300 leaves 150 for
        // volumeB[0].
        f.volumeB[0] = Packed(volume - (sa + sb));
        f.amountB[0] = Packed(amount - (aa + ab));
    }
}

template <typename R> [[gnu::always_inline]] inline void ReadMoneyFlowFull(R& r, CQuoteSnapshot& s)
{
    const FlowTables t{qt::QuoteCodes12, qt::QuoteCodes04, qt::QuoteCodes10};
    // Absolute reads ignore the previous value, so this empty block just fills the parameter.
    const CMoneyFlow none;
    InRegisters(r, [&](auto& q) HOT {
        ReadMoneyFlowBlock<false, 1>(q, s.flow1, none, t, s);
        ReadMoneyFlowBlock<false, 0>(q, s.flow0, none, t, s);
    });
}

template <typename R>
[[gnu::always_inline]] inline void ReadMoneyFlowDelta(R& r, CQuoteSnapshot& s, const CQuoteSnapshot& p)
{
    const FlowTables t{qt::QuoteCodes13, qt::QuoteCodes05, qt::QuoteCodes11};
    InRegisters(r, [&](auto& q) HOT {
        // Form 1 precedes form 0 on the wire, and each is coded against the same form of the
        // previous record.
        ReadMoneyFlowBlock<true, 1>(q, s.flow1, p.flow1, t, s);
        ReadMoneyFlowBlock<true, 0>(q, s.flow0, p.flow0, t, s);
    });
}

// ---- snapshots ----

// What the decoders know of their goods.
struct GoodsValues {
    // Passed on to the order-book readers; nothing else here depends on it.
    uint8_t market;
    uint32_t preClose;  // stored units
};

// The division drops the remainder: a close of 12345 with scale 10 gives the reference 1234.
uint32_t PreviousCloseOnWire(const GoodsValues& g, uint32_t m) { return g.preClose / m; }

template <typename R> int FullSnapshot(R& r, const GoodsValues& g, CQuoteSnapshot& s, bool flow)
{
    const uint32_t m = ReadScale(r);
    ReadFullPrices(r, s, PreviousCloseOnWire(g, m));
    bool book = false;
    // A set bit means an absolute amount and no book bit at all, so the result can then be just 1
    // or -5. A clear bit means an amount coded against the estimate, followed by a book bit.
    if (r.Bit()) {
        s.volume = r.PackedAbsolute(qt::QuoteCodes04);
        s.amount = r.PackedAbsolute(qt::QuoteCodes10);
        s.trades = r.Absolute(qt::QuoteCodes12);
    } else {
        s.volume = r.PackedAbsolute(qt::QuoteCodes04);
        // FullEstimate uses s.volume, so the volume has to be read first.
        s.amount = r.PackedDelta(qt::QuoteCodes10, FullEstimate(s, m));
        s.trades = r.Absolute(qt::QuoteCodes12);
        book = r.Bit();
        if (book) {
            if (r.Bit())
                ReadAuction(r, s);
            else
                ReadOrderBook(r, s, g.market, flow);
        }
    }
    if (r.Bit()) {
        // The averages are in stored units, hence low and high are scaled by m before serving as
        // references. If the bit is clear, all four fields stay zero.
        s.averageBidPrice = r.Delta(qt::QuoteCodes02, s.low * m, true);
        s.totalBidVolume = r.PackedAbsolute(qt::QuoteCodes04);
        s.averageAskPrice = r.Delta(qt::QuoteCodes02, s.high * m);
        s.totalAskVolume = r.PackedAbsolute(qt::QuoteCodes04);
    }
    s.outerVolume = r.PackedAbsolute(qt::QuoteCodes04);
    s.currentVolume = r.PackedAbsolute(qt::QuoteCodes05);
    // The two bits are stored less one: 0 becomes 255 in the byte, and 1, 2 and 3 become 0, 1 and
    // 2.
    s.phase = static_cast<uint8_t>(r.Bits(2) - 1);
    s.riseSpeedPrice = r.Delta(qt::QuoteCodes02, s.last);
    s.field13 = static_cast<int32_t>(r.Absolute(qt::QuoteCodes17));
    if (flow)
        ReadMoneyFlowFull(r, s);
    if (!CheckByte(r, SnapshotSum(s, book)))
        return -5;
    return book ? 0 : 1;
}

// Steps shared by the ordinary and Hong Kong difference forms.
template <typename R>
[[gnu::always_inline]] inline void ReadOuterAndPhase(R& r, CQuoteSnapshot& s, const CQuoteSnapshot& p)
{
    // One bit covers three fields. When set, the outer volume comes as a difference but the
    // current volume as an absolute value.
    if (r.Bit()) {
        s.outerVolume = r.PackedDelta(qt::QuoteCodes05, p.outerVolume);
        s.currentVolume = r.PackedAbsolute(qt::QuoteCodes05);
        s.phase = static_cast<uint8_t>(r.Bits(2) - 1);
    } else {
        s.outerVolume = p.outerVolume;
        s.currentVolume = p.currentVolume;
        s.phase = p.phase;
    }
}
template <typename R>
[[gnu::always_inline]] inline void ReadRiseSpeedDelta(R& r, CQuoteSnapshot& s, const CQuoteSnapshot& p)
{
    s.riseSpeedPrice = r.Bit() ? r.Delta(qt::QuoteCodes02, p.riseSpeedPrice) : p.riseSpeedPrice;
}

// The reads before and after the book each run in registers (see
// InRegisters); the book has its own.
template <typename R> int QuoteSnapshot(R& r, const GoodsValues& g, CQuoteSnapshot& s, const CQuoteSnapshot* prev)
{
    bool flow = false;
    bool full = false;
    InRegisters(r, [&](auto& q) HOT {
        flow = q.Bit();
        full = !q.Bit();
    });
    // A full section is handled before prev is examined, so it decodes without a previous record.
    if (full)
        return FullSnapshot(r, g, s, flow);
    if (!prev)
        return -1;
    const CQuoteSnapshot& p = *prev;
    bool book = false;
    bool auction = false;
    InRegisters(r, [&](auto& q) HOT {
        const uint32_t m = ReadScale(q);
        ReadPriceChanges(q, s, p);
        // Set: the amount is a difference from the previous amount and no book bit follows. Clear:
        // the amount is coded against DeltaEstimate and a book bit follows. In both branches the
        // next bit tells whether volume, amount and trades changed.
        if (q.Bit()) {
            if (q.Bit()) {
                s.volume = q.PackedDelta(qt::QuoteCodes05, p.volume);
                s.amount = q.PackedDelta(qt::QuoteCodes10, p.amount);
                s.trades = q.Delta(qt::QuoteCodes13, p.trades);
            } else {
                s.volume = p.volume;
                s.amount = p.amount;
                s.trades = p.trades;
            }
        } else {
            if (q.Bit()) {
                s.volume = q.PackedDelta(qt::QuoteCodes05, p.volume);
                // Relies on s.volume from the line above and on s.last from ReadPriceChanges.
                s.amount = q.PackedDelta(qt::QuoteCodes11, DeltaEstimate(s, p, m));
                s.trades = q.Delta(qt::QuoteCodes13, p.trades);
            } else {
                s.volume = p.volume;
                s.amount = p.amount;
                s.trades = p.trades;
            }
            book = q.Bit();
            if (book)
                auction = q.Bit();
        }
    });
    // Without a book the ladder stays zero; the previous ladder is not copied.
    if (book) {
        if (auction)
            ReadAuctionDelta(r, s, p);
        else
            ReadOrderBookDelta(r, s, p, g.market, flow);
    }
    bool match = false;
    InRegisters(r, [&](auto& q) HOT {
        if (q.Bit()) {
            // Previous and new averages are both in stored units, so no scale is applied, unlike
            // in FullSnapshot.
            s.averageBidPrice = q.Delta(qt::QuoteCodes02, p.averageBidPrice);
            s.totalBidVolume = q.PackedAbsolute(qt::QuoteCodes04);
            s.averageAskPrice = q.Delta(qt::QuoteCodes02, p.averageAskPrice);
            s.totalAskVolume = q.PackedAbsolute(qt::QuoteCodes04);
        } else {
            s.averageBidPrice = p.averageBidPrice;
            s.totalBidVolume = p.totalBidVolume;
            s.averageAskPrice = p.averageAskPrice;
            s.totalAskVolume = p.totalAskVolume;
        }
        ReadOuterAndPhase(q, s, p);
        ReadRiseSpeedDelta(q, s, p);
        // The field is signed but the delta coder works on unsigned values; the casts carry
        // negative values through unchanged.
        s.field13 = static_cast<int32_t>(q.Delta(qt::QuoteCodes18, static_cast<uint32_t>(p.field13)));
        if (flow)
            ReadMoneyFlowDelta(q, s, p);
        match = CheckByte(q, SnapshotSum(s, book));
    });
    if (!match)
        return -5;
    // 1 tells the caller that the record is valid but its ladder was not part of the section.
    return book ? 0 : 1;
}

// Hong Kong form: the first bit is clear for a full section. There is no money flow, and an
// accepted record gives 0 whether or not it holds an auction book.
template <typename R> int HKSnapshot(R& r, const GoodsValues& g, CQuoteSnapshot& s, const CQuoteSnapshot* prev)
{
    if (!r.Bit()) {
        const uint32_t m = ReadScale(r);
        const uint32_t P = PreviousCloseOnWire(g, m);
        ReadFullPrices(r, s, P);
        s.volume = r.PackedAbsolute(qt::QuoteCodes04);
        s.amount = r.PackedDelta(qt::QuoteCodes10, FullEstimate(s, m));
        s.nominalPrice = r.Delta(qt::QuoteCodes02, P);
        if (r.Bit()) {
            ReadAuction(r, s);
        } else {
            // Outside an auction just the best bid (index 9) and best ask (index 10) are sent,
            // each against the previous close.
            s.levelPrices[9] = r.Delta(qt::QuoteCodes02, P);
            s.levelPrices[10] = r.Delta(qt::QuoteCodes02, P);
        }
        s.outerVolume = r.PackedAbsolute(qt::QuoteCodes04);
        s.currentVolume = r.PackedAbsolute(qt::QuoteCodes05);
        s.phase = static_cast<uint8_t>(r.Bits(2) - 1);
        s.riseSpeedPrice = r.Delta(qt::QuoteCodes02, s.last);
        return CheckByte(r, HKSnapshotSum(s)) ? 0 : -5;
    }
    if (!prev)
        return -1;
    const CQuoteSnapshot& p = *prev;
    const uint32_t m = ReadScale(r);
    ReadPriceChanges(r, s, p);
    if (r.Bit()) {
        s.volume = r.PackedDelta(qt::QuoteCodes05, p.volume);
        s.amount = r.PackedDelta(qt::QuoteCodes11, DeltaEstimate(s, p, m));
    } else {
        s.volume = p.volume;
        s.amount = p.amount;
    }
    // Sent in every difference section, with no bit to mark it unchanged.
    s.nominalPrice = r.Delta(qt::QuoteCodes02, p.nominalPrice);
    if (r.Bit()) {
        ReadAuctionDelta(r, s, p);
    } else {
        s.levelPrices[9] = r.Delta(qt::QuoteCodes02, p.levelPrices[9]);
        s.levelPrices[10] = r.Delta(qt::QuoteCodes02, p.levelPrices[10]);
    }
    ReadOuterAndPhase(r, s, p);
    ReadRiseSpeedDelta(r, s, p);
    return CheckByte(r, HKSnapshotSum(s)) ? 0 : -5;
}

// Futures form. level2 is set from the first bit, before anything is checked, so the caller may
// use it only after an accepted result.
template <typename R>
int FuturesSnapshot(R& r, const GoodsValues& g, CQuoteSnapshot& s, const CQuoteSnapshot* prev, bool& level2)
{
    level2 = r.Bit();
    if (!r.Bit()) {
        const uint32_t m = ReadScale(r);
        ReadFullPrices(r, s, PreviousCloseOnWire(g, m));
        s.volume = r.PackedAbsolute(qt::QuoteCodes04);
        // The amount is absolute here, not coded against FullEstimate as in the Hong Kong form.
        s.amount = r.PackedAbsolute(qt::QuoteCodes10);
        s.openInterest = r.PackedAbsolute(qt::QuoteCodes08);
        if (r.Bit())
            ReadOrderBook(r, s, g.market, level2);
        s.outerVolume = r.PackedAbsolute(qt::QuoteCodes04);
        s.currentVolume = r.PackedAbsolute(qt::QuoteCodes07);
        s.phase = static_cast<uint8_t>(r.Bits(2) - 1);
        s.openInterestChange = r.PackedAbsolute(qt::QuoteCodes08);
        s.riseSpeedPrice = r.Delta(qt::QuoteCodes02, s.last);
        return CheckByte(r, FuturesSnapshotSum(s)) ? 0 : -5;
    }
    if (!prev)
        return -1;
    const CQuoteSnapshot& p = *prev;
    r.Bits(1);  // the scale bit; difference prices need no scale
    ReadPriceChanges(r, s, p);
    if (r.Bit()) {
        s.volume = r.PackedDelta(qt::QuoteCodes07, p.volume);
        s.amount = r.PackedDelta(qt::QuoteCodes10, p.amount);
        s.openInterest = r.PackedDelta(qt::QuoteCodes08, p.openInterest);
    } else {
        s.volume = p.volume;
        s.amount = p.amount;
        s.openInterest = p.openInterest;
    }
    // When clear, the ladder stays zero instead of repeating the previous one, and the result is
    // still 0. No auction bit exists in this form.
    if (r.Bit())
        ReadOrderBookDelta(r, s, p, g.market, level2);
    if (r.Bit()) {
        s.outerVolume = r.PackedDelta(qt::QuoteCodes07, p.outerVolume);
        s.currentVolume = r.PackedAbsolute(qt::QuoteCodes07);
        s.phase = static_cast<uint8_t>(r.Bits(2) - 1);
        s.openInterestChange = r.PackedAbsolute(qt::QuoteCodes08);
    } else {
        s.outerVolume = p.outerVolume;
        s.currentVolume = p.currentVolume;
        s.phase = p.phase;
        s.openInterestChange = p.openInterestChange;
    }
    ReadRiseSpeedDelta(r, s, p);
    return CheckByte(r, FuturesSnapshotSum(s)) ? 0 : -5;
}

// Decodes through a burst over r; false when the burst could not finish
// the section on its own (what it decoded is then to be thrown away).
template <typename Decode> bool DecodeInBurst(Reader& r, CQuoteSnapshot& s, int& result, Decode& decode)
{
    Burst b(r);
    // The inner guard keeps a failed burst read from ending the whole decode; it just leads to the
    // second attempt.
    if (!ReadGuarded([&] { result = decode(b, s); }).Whole())
        return false;
    if (b.Spoilt())
        return false;
    // Reached on success alone. After a failure the section is decoded again through r, which must
    // therefore still stand at its start.
    b.Finish(r);
    return true;
}

// Clearing and copying records as raw bytes is valid only for a trivially copyable type.
static_assert(std::is_trivially_copyable_v<CQuoteSnapshot> && sizeof(CQuoteSnapshot) >= 16);

// Decodes into a scratch record and copies it out after acceptance, so out may be the same record
// as the decoder's previous one: the old values remain readable until decoding ends.
template <typename Decode> int RunSnapshotDecoder(CBitStream* stream, CQuoteSnapshot* out, Decode decode)
{
    if (!stream || !out)
        return -1;
    // The scratch record: its storage holds a record as soon as it exists
    // (a record is a plain aggregate), all zero once cleared.
    alignas(CQuoteSnapshot) uint8_t scratch[sizeof(CQuoteSnapshot)];
    // Sections leave out many fields, and the check sums count on those being zero.
    ClearBytes<sizeof scratch>(scratch);
    CQuoteSnapshot& s = *std::launder(reinterpret_cast<CQuoteSnapshot*>(scratch));
    int result = 0;
    const CReadStatus read = ReadGuarded([&] {
        Reader r(stream);
        if (!DecodeInBurst(r, s, result, decode)) {
            // The abandoned burst may have filled fields that the second pass does not write; left
            // in place they would spoil the sum and the record.
            ClearBytes<sizeof scratch>(scratch);
            result = decode(r, s);
        }
    });
    // Tested before result, which may hold a value from the abandoned burst.
    if (!read.Whole())
        return -2;
    if (result >= 0)
        CopyBytes<sizeof s>(out, &s);
    return result;
}

#undef HOT

}  // namespace

int DecodeQuoteSnapshot(
    CBitStream* stream, uint8_t market, uint32_t preClose, CQuoteSnapshot* out, const CQuoteSnapshot* previous)
{
    const GoodsValues g{market, preClose};
    return RunSnapshotDecoder(
        stream, out, [&](auto& r, CQuoteSnapshot& s) { return QuoteSnapshot(r, g, s, previous); });
}

int DecodeHKSnapshot(CBitStream* stream, uint32_t preClose, CQuoteSnapshot* out, const CQuoteSnapshot* previous)
{
    // HKSnapshot uses only preClose from g, so the market value has no effect on its reads.
    const GoodsValues g{3, preClose};
    return RunSnapshotDecoder(stream, out, [&](auto& r, CQuoteSnapshot& s) { return HKSnapshot(r, g, s, previous); });
}

int DecodeFuturesSnapshot(
    CBitStream* stream, uint32_t preClose, CQuoteSnapshot* out, const CQuoteSnapshot* previous, uint8_t* levelKind)
{
    const GoodsValues g{4, preClose};
    bool level2 = false;
    int result = RunSnapshotDecoder(
        stream, out, [&](auto& r, CQuoteSnapshot& s) { return FuturesSnapshot(r, g, s, previous, level2); });
    // The level kind is reported just for accepted records, like the record itself.
    if (result >= 0 && levelKind)
        *levelKind = level2 ? 2 : 1;
    return result;
}

int DecodeStaticQuote(CBitStream* stream, uint32_t preClose, CStaticQuote* out)
{
    if (!stream || !out)
        return -1;
    return ReadOr(-2, [&]() -> int {
        Reader r(stream);
        const uint32_t m = ReadScale(r);
        const uint32_t P = preClose / m;
        CStaticQuote q;
        q.levelKind = r.Bit() ? 2 : 1;
        q.circulatingShares = r.PackedAbsolute(qt::QuoteCodes10);
        // Coded as a difference from the circulating shares, which must be read first.
        q.totalShares = r.PackedDelta(qt::QuoteCodes10, q.circulatingShares);
        q.date = r.Direct([](CBitStream* s) { return DecodeBarDate(s); });
        uint32_t v[5];
        // Five wire prices, each against the previous close and not against one another; their
        // order is fixed by the assignments below.
        for (uint32_t& x : v)
            x = r.Delta(qt::QuoteCodes02, P);
        q.averageVolume = r.PackedAbsolute(qt::QuoteCodes04);
        q.previousVolume = r.PackedAbsolute(qt::QuoteCodes10);
        q.previousNetBuying = r.PackedAbsolute(qt::QuoteCodes10);
        uint32_t sum = q.levelKind + Sum(q.circulatingShares) + Sum(q.totalShares) + Sum(q.date);
        for (uint32_t x : v)
            sum += Sum(x);
        sum += Sum(q.averageVolume) + Sum(q.previousVolume) + Sum(q.previousNetBuying);
        if (!CheckByte(r, static_cast<uint8_t>(sum)))
            return -5;
        // Scaling waits until after the check because the sum covers the wire prices: 1234 with m
        // 10 is summed as 1234 and stored as 12340.
        q.closeBeforeYesterday = v[0] * m;
        q.close10Day = v[1] * m;
        q.close5Day = v[2] * m;
        q.limitUp = v[3] * m;
        q.limitDown = v[4] * m;
        *out = q;
        return 0;
    });
}

// Works like DecodeStaticQuote but with nine prices, a previous open interest, and neither a level
// bit nor share counts.
int DecodeStaticQuote2(CBitStream* stream, uint32_t preClose, CStaticQuote2* out)
{
    if (!stream || !out)
        return -1;
    return ReadOr(-2, [&]() -> int {
        Reader r(stream);
        const uint32_t m = ReadScale(r);
        const uint32_t P = preClose / m;
        CStaticQuote2 q;
        q.date = r.Direct([](CBitStream* s) { return DecodeBarDate(s); });
        uint32_t v[9];
        for (uint32_t& x : v)
            x = r.Delta(qt::QuoteCodes02, P);
        q.averageVolume = r.PackedAbsolute(qt::QuoteCodes04);
        q.previousVolume = r.PackedAbsolute(qt::QuoteCodes10);
        q.previousOpenInterest = r.PackedAbsolute(qt::QuoteCodes08);
        // Summed over wire prices, before the scaling below, in the same way as the shorter form.
        uint32_t sum = Sum(q.date);
        for (uint32_t x : v)
            sum += Sum(x);
        sum += Sum(q.averageVolume) + Sum(q.previousVolume) + Sum(q.previousOpenInterest);
        if (!CheckByte(r, static_cast<uint8_t>(sum)))
            return -5;
        q.closeBeforeYesterday = v[0] * m;
        q.close10Day = v[1] * m;
        q.close5Day = v[2] * m;
        q.limitUp = v[3] * m;
        q.limitDown = v[4] * m;
        q.close20Day = v[5] * m;
        q.weekClose = v[6] * m;
        // Positions 5 to 8 extend the shorter form's list; the first five keep the same meaning in
        // both.
        q.preSettlement = v[7] * m;
        q.settlement = v[8] * m;
        *out = q;
        return 0;
    });
}
