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

#include "marketdata/CPackedInt.h"
#include "marketdata/CodeTables.h"

class CBuffer;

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
    uint32_t ReadBits(int n, bool consume = true);

    // Decodes one prefix-coded value with table (count entries). value gets
    // the value as 32-bit two's complement (negative 'I'/'h' values wrap);
    // bits gets code length + value width. Returns the matched entry (points
    // into table).
    const CCodeEntry* ReadCode(uint32_t& value, uint8_t& bits, const CCodeEntry* table, int32_t count);

    // ReadCode, then value := *reference + value (or *reference - value when
    // subtract is set) in 32-bit arithmetic, unless the entry is an escape
    // ('O', taken as absolute) or reference is null. Returns the bits consumed.
    uint8_t ReadDelta(uint32_t& value, const CCodeEntry* table, int32_t count,
                      const uint32_t* reference = nullptr, bool subtract = false);

    // The same for packed numbers in 64-bit arithmetic: the coded value is
    // sign-extended, added to (or subtracted from) the reference and packed;
    // an escape stores its 32 raw bits as the packed word unchanged.
    uint8_t ReadPackedDelta(CPackedInt& out, const CCodeEntry* table, int32_t count,
                            const CPackedInt* reference = nullptr, bool subtract = false);

    template <int N>
    const CCodeEntry* ReadCode(uint32_t& value, uint8_t& bits, const CCodeEntry (&table)[N]) {
        return ReadCode(value, bits, table, N);
    }
    template <int N>
    uint8_t ReadDelta(uint32_t& value, const CCodeEntry (&table)[N],
                      const uint32_t* reference = nullptr, bool subtract = false) {
        return ReadDelta(value, table, N, reference, subtract);
    }
    template <int N>
    uint8_t ReadPackedDelta(CPackedInt& out, const CCodeEntry (&table)[N],
                            const CPackedInt* reference = nullptr, bool subtract = false) {
        return ReadPackedDelta(out, table, N, reference, subtract);
    }

    // Bits consumed since the start.
    int32_t GetPosition() const { return m_nPosition; }
    // Byte offset of the first bit, from the start of the buffer's block.
    int32_t GetStart() const { return m_nStart; }
    // Bits claimed from the buffer and not yet consumed (0 .. 31 between reads).
    int32_t GetClaimedBits() const { return m_nBitCount; }

private:
    // n (1..32) bits at bit offset pos from the start; bytes past the
    // buffer's data count as zero.
    uint32_t Extract(int32_t pos, int n) const;
    // Claims the next 4 bytes of the buffer; rethrows its -1 as mapped.
    void ClaimWord(int onUnderflow);

    int32_t m_nBitCount = 0;         // claimed and not yet consumed
    CBuffer* m_pBuffer = nullptr;    // not owned
    int32_t m_nStart = 0;
    int32_t m_nPosition = 0;
};
