#pragma once
// What the quote-section decoders share: the code tables by name, a thin
// reader over CBitStream, and the packed-number shorthands. Internal to the
// snapshot and order-book decoders.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "marketdata/CBitStream.h"
#include "marketdata/CPackedInt.h"
#include "marketdata/CodeTables.h"

namespace quotebits {

// Thrown inside a decoder when the stream describes a book that cannot
// exist; the decoder turns it, like the stream's own exceptions, into -2.
constexpr int kDamagedBook = -2;

// The step (or best-bid offset) that marks an empty level of a ladder.
constexpr uint32_t kEmptyLevel = 999999;

// A code table with its look-up index, built once at start-up.
using Table = CCodeIndex;

#define QUOTE_TABLE(name)                                                                                              \
    inline const Table name { ::name }
namespace qt {
QUOTE_TABLE(QuoteCodes01);
QUOTE_TABLE(QuoteCodes02);
QUOTE_TABLE(QuoteCodes03);
QUOTE_TABLE(QuoteCodes04);
QUOTE_TABLE(QuoteCodes05);
QUOTE_TABLE(QuoteCodes06);
QUOTE_TABLE(QuoteCodes07);
QUOTE_TABLE(QuoteCodes08);
QUOTE_TABLE(QuoteCodes09);
QUOTE_TABLE(QuoteCodes10);
QUOTE_TABLE(QuoteCodes11);
QUOTE_TABLE(QuoteCodes12);
QUOTE_TABLE(QuoteCodes13);
QUOTE_TABLE(QuoteCodes14);
QUOTE_TABLE(QuoteCodes15);
QUOTE_TABLE(QuoteCodes16);
QUOTE_TABLE(QuoteCodes17);
QUOTE_TABLE(QuoteCodes18);
}  // namespace qt
// The bar and minute decoders' tables.
namespace bt {
QUOTE_TABLE(BarCodes01);
QUOTE_TABLE(BarCodes02);
QUOTE_TABLE(BarCodes03);
QUOTE_TABLE(BarCodes04);
QUOTE_TABLE(BarCodes05);
QUOTE_TABLE(BarCodes06);
QUOTE_TABLE(BarCodes07);
QUOTE_TABLE(BarCodes08);
QUOTE_TABLE(BarCodes09);
QUOTE_TABLE(BarCodes10);
QUOTE_TABLE(BarCodes11);
QUOTE_TABLE(BarCodes12);
QUOTE_TABLE(BarCodes13);
QUOTE_TABLE(BarCodes14);
QUOTE_TABLE(BarCodes15);
QUOTE_TABLE(BarCodes16);
QUOTE_TABLE(BarCodes17);
QUOTE_TABLE(BarCodes18);
}  // namespace bt
#undef QUOTE_TABLE

// Clear and copy records of a few hundred bytes with straight-line 16-byte
// moves: the compiler would use string instructions for them, whose
// start-up costs more than the whole record. N >= 16; the storage must
// hold trivially copyable objects.
#if defined(__SSE2__)
template <size_t N, size_t... I> [[gnu::always_inline]] inline void ClearChunks(uint8_t* p, std::index_sequence<I...>)
{
    const __m128i zero = _mm_setzero_si128();
    (_mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * I), zero), ...);
    if constexpr (N % 16 != 0)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + N - 16), zero);
}
template <size_t N, size_t... I>
[[gnu::always_inline]] inline void CopyChunks(uint8_t* d, const uint8_t* s, std::index_sequence<I...>)
{
    (_mm_storeu_si128(
         reinterpret_cast<__m128i*>(d + 16 * I), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * I))),
        ...);
    if constexpr (N % 16 != 0)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(d + N - 16), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + N - 16)));
}
#endif
template <size_t N> [[gnu::always_inline]] inline void ClearBytes(void* to)
{
    static_assert(N >= 16);
#if defined(__SSE2__)
    ClearChunks<N>(static_cast<uint8_t*>(to), std::make_index_sequence<N / 16>());
#else
    std::memset(to, 0, N);
#endif
}
template <size_t N> [[gnu::always_inline]] inline void CopyBytes(void* to, const void* from)
{
    static_assert(N >= 16);
#if defined(__SSE2__)
    CopyChunks<N>(static_cast<uint8_t*>(to), static_cast<const uint8_t*>(from), std::make_index_sequence<N / 16>());
#else
    std::memcpy(to, from, N);
#endif
}

// PackedToInt64 and Int64ToPacked, inline, with the same results.
inline int64_t Value(const CPackedInt& p)
{
    // mantissa * 16^exponent, below 2^56 in magnitude: a shift of the
    // two's-complement word gives the product.
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(p.Mantissa())) << (4 * p.Exponent()));
}
// Packed() of a value outside the mantissa range.
[[gnu::noinline]] inline CPackedInt PackedLarge(int64_t v)
{
    CPackedInt p;
    // Int64ToPacked's steps on the magnitude: dividing by 16 with the half
    // rounded away from zero is (m + 8) / 16 on either side of zero.
    const bool negative = v < 0;
    uint64_t m = negative ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const uint64_t limit = negative ? uint64_t{1} << 28 : (uint64_t{1} << 28) - 1;
    uint32_t exponent = 0;
    while (m > limit && exponent < 7) {
        m = (m + 8) >> 4;
        ++exponent;
    }
    if (m > limit)
        m = limit;  // saturates
    const uint32_t mantissa = static_cast<uint32_t>(negative ? uint64_t{0} - m : m);
    p.m_nRaw = (exponent << 29) | (mantissa & 0x1FFFFFFFu);
    return p;
}
[[gnu::always_inline]] inline CPackedInt Packed(int64_t v)
{
    if (v >= kPackedMantissaMin && v <= kPackedMantissaMax) [[likely]]
        return CPackedInt{static_cast<uint32_t>(v) & 0x1FFFFFFFu};
    return PackedLarge(v);
}
inline int32_t Mantissa(const CPackedInt& p)
{
    uint32_t m = PackedBits(p) & 0x1FFFFFFFu;
    return (m & 0x10000000u) ? static_cast<int32_t>(m | 0xE0000000u) : static_cast<int32_t>(m);
}

class Burst;

// The few bit-stream operations the decoders use, in one place. Every
// read throws the stream's int exceptions.
//
// A reader holds the stream's position in its own members for as long as it
// lives, so that a run of reads costs a window load and a table look-up each
// instead of a round trip through the stream and its buffer. The words it
// passes are claimed from the buffer when the position goes back to the
// stream: before any read it cannot finish on its own (near the end of the
// data, a table without an index, a code no table knows, a word that cannot
// be claimed), which the stream then performs exactly as it would have, and
// when the reader ends (also by an exception). So every read gives the value, position, claimed
// words, buffer cursor and exception of the same read made on the stream.
// While a reader lives, only it reads the stream; Direct() lends the stream
// out for a read of another kind.
class Reader {
public:
    // s must not be null and must outlive the reader.
    explicit Reader(CBitStream* s) : m_s(s) { Take(); }
    ~Reader() { Give(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    uint32_t Bits(int n)
    {
        if (n < 1)
            return 0;
        if (m_pos < m_fastEnd && n <= 32) {
            const uint64_t fresh = Window();
            // A short read takes its bits from what is already at hand.
            const uint64_t w = n <= kAtHand ? m_next : fresh;
            Advance(fresh, static_cast<unsigned>(n));
            return static_cast<uint32_t>(w >> (64 - n));
        }
        return BitsSlow(n);
    }
    bool Bit() { return Bits(1) != 0; }
    uint32_t Code(const Table& t)
    {
        uint32_t v;
        if (Indexed(t, v) != kMissed)
            return v;
        return CodeSlow(t);
    }
    uint32_t Delta(const Table& t, uint32_t reference, bool subtract = false)
    {
        uint32_t v;
        switch (Indexed(t, v)) {
        case kValue:
            return subtract ? reference - v : reference + v;
        case kEscape:
            return v;
        default:
            return DeltaSlow(t, &reference, subtract);
        }
    }
    uint32_t Absolute(const Table& t)
    {
        uint32_t v;
        if (Indexed(t, v) != kMissed)
            return v;
        return DeltaSlow(t, nullptr, false);
    }
    CPackedInt PackedDelta(const Table& t, const CPackedInt& reference)
    {
        uint32_t v;
        switch (Indexed(t, v)) {
        case kValue:
            return Packed(Value(reference) + static_cast<int32_t>(v));  // below 2^57: no overflow
        case kEscape:
            return CPackedInt{v};
        default:
            return PackedSlow(t, &reference);
        }
    }
    CPackedInt PackedAbsolute(const Table& t)
    {
        uint32_t v;
        switch (Indexed(t, v)) {
        case kValue:
            return Packed(static_cast<int32_t>(v));
        case kEscape:
            return CPackedInt{v};
        default:
            return PackedSlow(t, nullptr);
        }
    }
    // The packed reads, also giving Value() of what they return.
    CPackedInt PackedDelta(const Table& t, const CPackedInt& reference, int64_t& value)
    {
        const CPackedInt p = PackedDelta(t, reference);
        value = Value(p);
        return p;
    }
    CPackedInt PackedAbsolute(const Table& t, int64_t& value)
    {
        const CPackedInt p = PackedAbsolute(t);
        value = Value(p);
        return p;
    }
    // Hands the stream to read(stream) and takes it back afterwards, also
    // when read throws; returns what read returns.
    template <typename Read> auto Direct(Read read)
    {
        Give();
        try {
            auto v = read(m_s);
            Take();
            return v;
        } catch (...) {
            Take();
            throw;
        }
    }

private:
    friend class Burst;
    enum Outcome { kMissed, kValue, kEscape };

    // The longest read: a code of 8 bits and a value of 32.
    static constexpr unsigned kLongestRead = 40;
    // Bits of m_next that are always stream bits: a window holds at least
    // 57, and a read consumes at most kLongestRead of them.
    static constexpr int kAtHand = 57 - kLongestRead;

    // 64 stream bits from the position on, first bit at the top. Needs
    // m_pos < m_fastEnd.
    uint64_t Window() const
    {
        uint64_t w;
        std::memcpy(&w, m_data + (m_pos >> 3), sizeof w);
        return __builtin_bswap64(w) << (m_pos & 7);
    }
    // Consumes n bits of fresh, the window at the position.
    void Advance(uint64_t fresh, unsigned n)
    {
        m_pos += n;
        m_next = fresh << n;
    }

    // One code through the table's index, as CBitStream's indexed read
    // decodes it. kMissed when the stream must read it (nothing done).
    // The code is looked up in m_next, so that the look-up does not wait
    // for the window load at the new position; the value comes from that
    // window.
    Outcome Indexed(const Table& t, uint32_t& value)
    {
        if (m_pos >= m_fastEnd)
            return kMissed;
        const uint64_t at = m_next >> t.m_shift;
        const CCodeIndex::Slot& e = t.m_slot[at];
        if (e.entry == 0)
            return kMissed;  // no code, or a table without index
        const uint64_t fresh = Window();
        const unsigned size = t.m_size[at];
        Advance(fresh, size);
        value = e.Decode(fresh);
        return (e.flags & CCodeIndex::kEscape) ? kEscape : kValue;
    }

    // The stream's reads, with the position handed over and back.
    [[gnu::noinline]] uint32_t BitsSlow(int n)
    {
        return Direct([n](CBitStream* s) { return s->ReadBits(n, true); });
    }
    [[gnu::noinline]] uint32_t CodeSlow(const Table& t)
    {
        return Direct([&t](CBitStream* s) {
            uint32_t v = 0;
            uint8_t bits = 0;
            s->ReadCode(v, bits, t);
            return v;
        });
    }
    [[gnu::noinline]] uint32_t DeltaSlow(const Table& t, const uint32_t* reference, bool subtract)
    {
        return Direct([&](CBitStream* s) {
            uint32_t v = 0;
            s->ReadDelta(v, t, reference, subtract);
            return v;
        });
    }
    [[gnu::noinline]] CPackedInt PackedSlow(const Table& t, const CPackedInt* reference)
    {
        return Direct([&](CBitStream* s) {
            CPackedInt v;
            s->ReadPackedDelta(v, t, reference, false);
            return v;
        });
    }

    // Takes the stream's position. Reads run here only in cursor mode over
    // a block that holds data, while a window can be loaded at the position
    // and the longest read cannot reach past the words left to claim.
    void Take()
    {
        m_pos = static_cast<uint64_t>(m_s->m_nPosition);
        m_claimed = m_pos + static_cast<uint64_t>(m_s->m_nBitCount);
        m_fastEnd = 0;
        const CBuffer* b = m_s->m_pBuffer;
        if (b && b->readMode && b->GetBuffer(0) && b->Used() >= static_cast<uint64_t>(m_s->m_nStart) &&
            b->Used() >= b->Cursor()) {
            m_data = b->GetBuffer(0) + m_s->m_nStart;
            const uint64_t bytes = b->Used() - static_cast<uint64_t>(m_s->m_nStart);
            const uint64_t windowEnd = bytes >= 8 ? 8 * (bytes - 7) : 0;
            const uint64_t claimEnd = m_claimed + 32 * ((b->Used() - b->Cursor()) / 4);
            m_fastEnd = std::min(windowEnd, claimEnd >= kLongestRead ? claimEnd - kLongestRead + 1 : 0);
        }
        m_next = m_pos < m_fastEnd ? Window() : 0;
    }
    // Hands the position back, claiming the words read into; the stream
    // claims each word when a read first reaches into it, so the words
    // claimed are those the position has reached.
    void Give()
    {
        const uint64_t reached = (m_pos + 31) & ~uint64_t{31};
        if (reached > m_claimed) {
            m_s->m_pBuffer->Skip(static_cast<uint32_t>((reached - m_claimed) / 8));  // checked by Take
            m_claimed = reached;
        }
        m_s->m_nPosition = static_cast<int32_t>(m_pos);
        m_s->m_nBitCount = static_cast<int32_t>(m_claimed - m_pos);
    }

    CBitStream* m_s;
    const uint8_t* m_data = nullptr;  // the stream's first byte
    uint64_t m_pos = 0;               // bits consumed
    uint64_t m_next = 0;              // the bits from m_pos on, first at the top (kAtHand of them)
    uint64_t m_fastEnd = 0;           // reads run here while m_pos is below
    uint64_t m_claimed = 0;           // bits claimed from the buffer (whole words)
};

// A stretch of reads made on a copy of a reader's position held in the
// burst itself, so that the compiler can keep it in registers from one code
// to the next: a reader must put its position back in memory around every
// read that may fall back to the stream. A burst never touches the stream
// and never throws. A read it cannot make as the reader would make it
// without the stream (the end of the reader's fast stretch, a code that no
// table knows) reads nothing, gives 0 and spoils the burst; whoever decoded
// through a spoilt burst throws its results away and reads the same stretch
// again through the reader, which then does what the stream would do. A
// burst that is not spoilt hands its position to the reader with Finish();
// until then the reader must not be used.
class Burst {
public:
    explicit Burst(const Reader& r) : m_data(r.m_data), m_pos(r.m_pos), m_next(r.m_next), m_end(r.m_fastEnd) { }

    bool Spoilt() const { return m_spoilt; }
    void Finish(Reader& r) const
    {
        r.m_pos = m_pos;
        r.m_next = m_next;
    }

    [[gnu::always_inline]] uint32_t Bits(int n)
    {
        if (n < 1 || n > 32)
            return 0;  // the stream reads nothing for these
        if (!Room())
            return 0;
        const uint64_t fresh = Window();
        const uint64_t w = n <= Reader::kAtHand ? m_next : fresh;
        Advance(fresh, static_cast<unsigned>(n));
        return static_cast<uint32_t>(w >> (64 - n));
    }
    [[gnu::always_inline]] bool Bit() { return Bits(1) != 0; }
    [[gnu::always_inline]] uint32_t Code(const Table& t)
    {
        uint32_t v;
        Indexed(t, v);
        return v;
    }
    [[gnu::always_inline]] uint32_t Delta(const Table& t, uint32_t reference, bool subtract = false)
    {
        uint32_t v;
        if (Indexed(t, v))
            return v;
        return subtract ? reference - v : reference + v;
    }
    [[gnu::always_inline]] uint32_t Absolute(const Table& t) { return Code(t); }
    [[gnu::always_inline]] CPackedInt PackedDelta(const Table& t, const CPackedInt& reference)
    {
        uint32_t v;
        if (Indexed(t, v))
            return CPackedInt{v};
        return Packed(Value(reference) + static_cast<int32_t>(v));
    }
    [[gnu::always_inline]] CPackedInt PackedAbsolute(const Table& t)
    {
        uint32_t v;
        if (Indexed(t, v))
            return CPackedInt{v};
        return Packed(static_cast<int32_t>(v));
    }

    // As the reader's: a value within the mantissa range packs exactly and
    // needs no unpacking.
    [[gnu::always_inline]] CPackedInt PackedDelta(const Table& t, const CPackedInt& reference, int64_t& value)
    {
        uint32_t v;
        if (Indexed(t, v))
            return Unpacked(CPackedInt{v}, value);
        return Exact(Value(reference) + static_cast<int32_t>(v), value);
    }
    [[gnu::always_inline]] CPackedInt PackedAbsolute(const Table& t, int64_t& value)
    {
        uint32_t v;
        if (Indexed(t, v))
            return Unpacked(CPackedInt{v}, value);
        return Exact(static_cast<int32_t>(v), value);
    }

private:
    [[gnu::always_inline]] static CPackedInt Unpacked(CPackedInt p, int64_t& value)
    {
        value = Value(p);
        return p;
    }
    [[gnu::always_inline]] static CPackedInt Exact(int64_t x, int64_t& value)
    {
        if (x >= kPackedMantissaMin && x <= kPackedMantissaMax) [[likely]] {
            value = x;
            return CPackedInt{static_cast<uint32_t>(x) & 0x1FFFFFFFu};
        }
        return Unpacked(PackedLarge(x), value);
    }
    [[gnu::always_inline]] bool Room()
    {
        if (m_pos < m_end) [[likely]]
            return true;
        m_spoilt = true;
        return false;
    }
    [[gnu::always_inline]] uint64_t Window() const
    {
        uint64_t w;
        std::memcpy(&w, m_data + (m_pos >> 3), sizeof w);
        return __builtin_bswap64(w) << (m_pos & 7);
    }
    [[gnu::always_inline]] void Advance(uint64_t fresh, unsigned n)
    {
        m_pos += n;
        m_next = fresh << n;
    }
    // As Reader::Indexed; true for an escape. A code without a slot reads
    // nothing and spoils the burst.
    [[gnu::always_inline]] bool Indexed(const Table& t, uint32_t& value)
    {
        value = 0;
        if (!Room())
            return false;
        const uint64_t at = m_next >> t.m_shift;
        const unsigned size = t.m_size[at];
        if (size == 0) [[unlikely]] {  // no code starts so
            m_spoilt = true;
            return false;
        }
        const CCodeIndex::Slot& e = t.m_slot[at];
        const uint64_t fresh = Window();
        Advance(fresh, size);
        value = e.Decode(fresh);
        return (e.flags & CCodeIndex::kEscape) != 0;
    }

    const uint8_t* m_data;
    uint64_t m_pos;
    uint64_t m_next;
    uint64_t m_end;
    bool m_spoilt = false;
};

// Runs read(r) on a copy of the burst held in the caller's own locals and
// hands the position back afterwards: a burst reached through a pointer
// would be kept in memory, and every code would wait for the store of the
// one before. A reader is used as it is.
template <typename Read> [[gnu::always_inline]] inline void InRegisters(Burst& b, Read read)
{
    Burst local = b;
    read(local);
    b = local;
}
template <typename Read> [[gnu::always_inline]] inline void InRegisters(Reader& r, Read read) { read(r); }

}  // namespace quotebits
