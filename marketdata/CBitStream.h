#pragma once
// Bit reader over a quote-link reply held in a CBuffer (cursor mode).
//
// Bits are read in place, most significant bit first, from the buffer's read
// cursor at construction onward. The stream claims the buffer's bytes four at
// a time (CBuffer::Skip(4)), so when a section is done the buffer's cursor
// stands at the next 4-byte boundary after the bits consumed, where any
// fields that follow the section are read.
//
// Errors are thrown as plain int exceptions:
//   -2  the data ended (a read past the last whole word, or nothing unread)
//   -3  no code table, a count <= 0, or a bit pattern that matches no entry
//   -4  the stream has no buffer
//   -1  the buffer's own underflow, when the word a matched code reaches
//       into cannot be claimed
// Decoders catch them and report -2; the position reached is not rolled back.
//
// A stream lives on one thread's stack for one reply and does not own the
// buffer, which must outlive it and must not be read or changed by anyone
// else while the stream is in use.

#include <cstdint>
#include <cstring>

#include "foundation/CBuffer.h"
#include "marketdata/CPackedInt.h"
#include "marketdata/CodeTables.h"

namespace quotebits {
class Reader;
class Burst;
}  // namespace quotebits

// A code table together with the entry each 8-bit prefix of the stream
// selects, so that a code is found with one look-up instead of a walk over
// the table. Built once per table (it is read-only afterwards and may be
// shared between threads); the table must outlive it. A table with a code
// longer than 8 bits, a value wider than 32 bits or an unknown kind is still
// accepted and read the slow way, with the same results.
class CCodeIndex {
public:
    CCodeIndex(const CCodeEntry* table, int32_t count);
    template <int N> explicit CCodeIndex(const CCodeEntry (&table)[N]) : CCodeIndex(table, N) { }

    const CCodeEntry* Entries() const { return m_table; }
    int32_t Count() const { return m_count; }

private:
    friend class CBitStream;
    friend class quotebits::Reader;
    friend class quotebits::Burst;
    // What a code needs to be read, in one record.
    struct alignas(32) Slot {
        uint8_t entry = 0;       // 1 + index of the entry; 0: no code starts so
        uint8_t length = 0;      // code bits
        uint8_t width = 0;       // value bits
        uint8_t flags = 0;       // kEscape, kSigned (only with value bits), kHundreds
        uint32_t base = 0;       // added (0 for an escape); subtracted from a negative value
        uint32_t signBit = 0;    // the value's top bit when it is signed, else 0
        uint32_t scale = 1;      // 100 for the hundreds kinds
        uint32_t mask = 0;       // the value bits
        uint32_t flip = 0;       // base ^ (the addend of a negative value: -2^width - base)
        uint32_t signShift = 0;  // moves a signed value's top bit to bit 63; 0 when unsigned
        uint32_t drop = 0;       // 64 - length - width: shifts a window's code and value to the bottom

        // The value of the code at the top of window, as 32-bit two's
        // complement: a negative signed value is sign-extended and moved
        // away from zero by base; anything else adds base (0 for an escape);
        // then the scale. No branch on the kind or the sign: signs are as
        // likely one way as the other.
        uint32_t Decode(uint64_t window) const
        {
            const uint32_t v = static_cast<uint32_t>(window >> drop) & mask;  // 0 without value bits
            const uint32_t negative =
                static_cast<uint32_t>(static_cast<int64_t>(static_cast<uint64_t>(v) << signShift) >> 63);
            return (v + (base ^ (flip & negative))) * scale;
        }
    };
    static constexpr uint8_t kEscape = 1, kSigned = 2, kHundreds = 4;

    const CCodeEntry* m_table;
    int32_t m_count;
    bool m_fast = false;
    int m_bits = 8;         // the longest code: the slots are indexed by this many bits
    uint64_t m_shift = 56;  // 64 - m_bits: a window shifted right by this is a slot index
    // For each prefix of m_bits bits, the first entry (in table order)
    // whose code starts it.
    Slot m_slot[256] = {};
    // The bits of that code and its value, apart: the readers find the next
    // position with one byte load, and everything else in the slot is off
    // that path from one code to the next.
    uint8_t m_size[256] = {};
};

class CBitStream {
public:
    // Starts at buffer's read cursor. cursorMode is kept for the callers'
    // sake; the stream always reads the buffer in place.
    explicit CBitStream(CBuffer* buffer, bool cursorMode = true);
    virtual ~CBitStream();
    CBitStream(const CBitStream&) = delete;
    CBitStream& operator=(const CBitStream&) = delete;

    // The next n bits (1 <= n <= 32) as an unsigned number. With consume
    // false the position does not move and nothing is claimed (a peek); bits
    // beyond the end of the buffer's data read as zero. n outside 1..32
    // returns 0 and reads nothing. Throws -2 when a consuming read cannot
    // claim another whole word, or a peek finds no unread byte; -4 without a
    // buffer.
    uint32_t ReadBits(int n, bool consume = true)
    {
        if (consume && n >= 1 && n <= 32 && m_nBitCount >= n && m_pBuffer) {
            // Already claimed: read in place, nothing can fail.
            const uint8_t* data = m_pBuffer->GetBuffer(0);
            const uint64_t at = static_cast<uint64_t>(m_nStart) + static_cast<uint64_t>(m_nPosition) / 8;
            if (data && at + 8 <= m_pBuffer->Used()) {
                uint64_t window;
                std::memcpy(&window, data + at, sizeof window);
                window = __builtin_bswap64(window) << (m_nPosition % 8);
                m_nPosition += n;
                m_nBitCount -= n;
                return static_cast<uint32_t>(window >> (64 - n));
            }
        }
        return ReadBitsSlow(n, consume);
    }

    // Decodes one prefix-coded value with table (count entries). value gets
    // the value as 32-bit two's complement (negative 'I'/'h' values wrap);
    // bits gets code length + value width. Returns the matched entry (points
    // into table).
    const CCodeEntry* ReadCode(uint32_t& value, uint8_t& bits, const CCodeEntry* table, int32_t count);

    // ReadCode, then value := *reference + value (or *reference - value when
    // subtract is set) in 32-bit arithmetic, unless the entry is an escape
    // ('O', taken as absolute) or reference is null. Returns the bits consumed.
    uint8_t ReadDelta(uint32_t& value, const CCodeEntry* table, int32_t count, const uint32_t* reference = nullptr,
        bool subtract = false);

    // The same for packed numbers in 64-bit arithmetic: the coded value is
    // sign-extended, added to (or subtracted from) the reference and packed;
    // an escape stores its 32 raw bits as the packed word unchanged.
    uint8_t ReadPackedDelta(CPackedInt& out, const CCodeEntry* table, int32_t count,
        const CPackedInt* reference = nullptr, bool subtract = false);

    template <int N> const CCodeEntry* ReadCode(uint32_t& value, uint8_t& bits, const CCodeEntry (&table)[N])
    {
        return ReadCode(value, bits, table, N);
    }
    template <int N>
    uint8_t ReadDelta(
        uint32_t& value, const CCodeEntry (&table)[N], const uint32_t* reference = nullptr, bool subtract = false)
    {
        return ReadDelta(value, table, N, reference, subtract);
    }
    template <int N>
    uint8_t ReadPackedDelta(
        CPackedInt& out, const CCodeEntry (&table)[N], const CPackedInt* reference = nullptr, bool subtract = false)
    {
        return ReadPackedDelta(out, table, N, reference, subtract);
    }

    // The same reads with an indexed table: identical results, exceptions
    // and positions, found with one look-up while 8 whole bytes of the
    // buffer's data remain from the current bit.
    const CCodeEntry* ReadCode(uint32_t& value, uint8_t& bits, const CCodeIndex& index);
    uint8_t ReadDelta(
        uint32_t& value, const CCodeIndex& index, const uint32_t* reference = nullptr, bool subtract = false)
    {
        if (const CCodeIndex::Slot* e = ReadIndexed(value, index)) {
            if (!(e->flags & CCodeIndex::kEscape) && reference)
                value = subtract ? *reference - value : *reference + value;
            return static_cast<uint8_t>(e->length + e->width);
        }
        return ReadDelta(value, index.m_table, index.m_count, reference, subtract);
    }
    uint8_t ReadPackedDelta(
        CPackedInt& out, const CCodeIndex& index, const CPackedInt* reference = nullptr, bool subtract = false)
    {
        ClearPacked(out);  // as the table walk leaves it when a read fails
        uint32_t value = 0;
        if (const CCodeIndex::Slot* e = ReadIndexed(value, index)) {
            PackDelta(out, (e->flags & CCodeIndex::kEscape) != 0, value, reference, subtract);
            return static_cast<uint8_t>(e->length + e->width);
        }
        return ReadPackedDelta(out, index.m_table, index.m_count, reference, subtract);
    }

    // Bits consumed since the start.
    int32_t GetPosition() const { return m_nPosition; }
    // Byte offset of the first bit, from the start of the buffer's block.
    int32_t GetStart() const { return m_nStart; }
    // Bits claimed from the buffer and not yet consumed (0 .. 31 between reads).
    int32_t GetClaimedBits() const { return m_nBitCount; }

private:
    // Holds the position in locals for a run of reads and hands it back.
    friend class quotebits::Reader;

    uint32_t ReadBitsSlow(int n, bool consume);
    // n (1..32) bits at bit offset pos from the start; bytes past the
    // buffer's data count as zero.
    uint32_t Extract(int32_t pos, int n) const;
    // Claims the next 4 bytes of the buffer; rethrows its -1 as mapped.
    void ClaimWord(int onUnderflow)
    {
        if (m_pBuffer->readMode && m_pBuffer->Used() - m_pBuffer->Cursor() >= 4 && m_pBuffer->GetBuffer(0)) {
            m_pBuffer->Skip(4);  // cannot fail
            m_nBitCount += 32;
            return;
        }
        ClaimWordChecked(onUnderflow);
    }
    void ClaimWordChecked(int onUnderflow);
    // The indexed read while 8 whole bytes remain from the current bit:
    // value as ReadCode gives it; null (nothing read) otherwise.
    const CCodeIndex::Slot* ReadIndexed(uint32_t& value, const CCodeIndex& index);
    // out := value (escape) or reference +/- value, packed.
    static void PackDelta(CPackedInt& out, bool escape, uint32_t value, const CPackedInt* reference, bool subtract)
    {
        if (escape) {
            SetPackedBits(out, value);
            return;
        }
        int64_t x = static_cast<int32_t>(value);
        if (reference) {
            // mantissa * 16^exponent; both terms are below 2^57: no overflow.
            const int64_t r = static_cast<int64_t>(reference->Mantissa()) * (int64_t{1} << (4 * reference->Exponent()));
            x = subtract ? r - x : r + x;
        }
        if (x >= kPackedMantissaMin && x <= kPackedMantissaMax)
            out.m_nRaw = static_cast<uint32_t>(x) & 0x1FFFFFFFu;  // exact, exponent 0
        else
            Int64ToPacked(out, x);
    }

    int32_t m_nBitCount = 0;       // claimed and not yet consumed
    CBuffer* m_pBuffer = nullptr;  // not owned
    int32_t m_nStart = 0;
    int32_t m_nPosition = 0;
};

inline const CCodeIndex::Slot* CBitStream::ReadIndexed(uint32_t& value, const CCodeIndex& index)
{
    if (!index.m_fast || !m_pBuffer)
        return nullptr;
    const uint8_t* data = m_pBuffer->GetBuffer(0);
    const uint64_t at = static_cast<uint64_t>(m_nStart) + static_cast<uint64_t>(m_nPosition) / 8;
    if (!data || at + 8 > m_pBuffer->Used())
        return nullptr;
    // At least 57 stream bits, first bit at the top: enough for a code of up
    // to 8 bits and its value of up to 32.
    uint64_t window;
    std::memcpy(&window, data + at, sizeof window);
    window = __builtin_bswap64(window) << (m_nPosition % 8);
    const CCodeIndex::Slot& e = index.m_slot[window >> (64 - index.m_bits)];
    value = 0;  // as the table walk leaves it when a read fails
    if (e.entry == 0)
        throw -3;
    const int length = e.length;
    const int width = e.width;
    // Claimed words are taken in the same order and with the same failures
    // as the table walk.
    if (m_nBitCount < length)
        ClaimWord(-1);
    m_nBitCount -= length;
    m_nPosition += length;
    uint32_t v = 0;
    if (width) {
        if (m_nBitCount < width)
            ClaimWord(-2);
        m_nBitCount -= width;
        m_nPosition += width;
        v = static_cast<uint32_t>((window << length) >> (64 - width));
    }
    // As Slot::Decode, with branches: the bar decoders' kinds are easy to
    // predict.
    const bool negative = (e.flags & CCodeIndex::kSigned) && ((v >> (width - 1)) & 1u);
    const uint32_t fill = width >= 32 ? 0u : (0xFFFFFFFFu << width);
    uint32_t x = negative ? (v | fill) - e.base : v + e.base;
    if (e.flags & CCodeIndex::kHundreds)
        x *= 100u;
    value = x;
    return &e;
}

inline const CCodeEntry* CBitStream::ReadCode(uint32_t& value, uint8_t& bits, const CCodeIndex& index)
{
    bits = 0;
    if (const CCodeIndex::Slot* e = ReadIndexed(value, index)) {
        bits = static_cast<uint8_t>(e->length + e->width);
        return &index.m_table[e->entry - 1];
    }
    return ReadCode(value, bits, index.m_table, index.m_count);
}
