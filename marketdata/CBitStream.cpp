/*
 * Reads prefix-coded numbers from a buffer in place, and precomputes the look-up slots that the
 * header's inline readers use for the same codes. ReadCode peeks at up to 16 bits, takes the first
 * table entry that matches, claims and consumes the code, then has ReadBits fetch the value; the
 * delta methods apply a reference to the result. Position and claimed-bit count move together,
 * while the buffer's cursor runs ahead in 4-byte steps.
 */
#include "marketdata/CBitStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/CBuffer.h"

namespace {

// The case for 32 is split off because shifting a 32-bit value by 32 is undefined in C++.
uint32_t Mask(int n) { return n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u); }

// v (width bits) sign-extended to 32 bits, as a two's-complement word.
uint32_t SignExtend(uint32_t v, int width)
{
    if (width <= 0 || width >= 32)
        return v;
    uint32_t top = 1u << (width - 1);
    return (v & top) ? (v | ~Mask(width)) : v;
}

}  // namespace

CCodeIndex::CCodeIndex(const CCodeEntry* table, int32_t count) : m_table(table), m_count(count)
{
    // An early return leaves m_fast false, so reads through this index walk the table instead.
    // Slots store index + 1 in one byte, with 0 meaning no code, which is why the count is
    // bounded.
    if (!table || count <= 0 || count >= 255)
        return;
    int longest = 1;
    for (int32_t i = 0; i < count; ++i) {
        const CCodeEntry& e = table[i];
        if (e.codeLength == 0 || e.codeLength > 16)
            continue;  // never matches
        const bool knownKind =
            e.kind == 'C' || e.kind == 'D' || e.kind == 'I' || e.kind == 'H' || e.kind == 'h' || e.kind == 'O';
        // Read the slow way: long codes, wide values, unknown kinds, and a
        // constant that would carry value bits it ignores.
        if (e.codeLength > 8 || e.valueWidth > 32 || !knownKind || (e.kind == 'C' && e.valueWidth > 0))
            return;
        longest = std::max<int>(longest, e.codeLength);
    }
    m_bits = longest;
    m_shift = static_cast<uint64_t>(64 - longest);
    // Later entries first, so that the first match in table order is the one
    // a slot keeps.
    for (int32_t i = count - 1; i >= 0; --i) {
        const CCodeEntry& e = table[i];
        if (e.codeLength == 0 || e.codeLength > 16)
            continue;
        if (e.code >> e.codeLength)
            continue;  // wider than its length: never matches
        Slot slot;
        slot.entry = static_cast<uint8_t>(i + 1);
        slot.length = e.codeLength;
        slot.width = e.valueWidth;
        slot.flags = static_cast<uint8_t>((e.kind == 'O' ? kEscape : 0) |
            ((e.kind == 'I' || e.kind == 'h') && e.valueWidth > 0 ? kSigned : 0) |
            (e.kind == 'H' || e.kind == 'h' ? kHundreds : 0));
        slot.base = e.kind == 'O' ? 0u : static_cast<uint32_t>(e.base);
        slot.signBit = (slot.flags & kSigned) ? 1u << (e.valueWidth - 1) : 0u;
        slot.scale = (slot.flags & kHundreds) ? 100u : 1u;
        slot.mask = static_cast<uint32_t>((uint64_t{1} << e.valueWidth) - 1);
        // XOR with base turns this back into -2^width - base, the addend for a negative value.
        // With width 4 and base 1 that is -17, so the bits 1111 decode as 15 - 17 = -2, the same
        // as ReadCode's -1 - 1.
        slot.flip = slot.base ^ static_cast<uint32_t>(uint64_t{0} - (uint64_t{1} << e.valueWidth) - slot.base);
        slot.signShift = (slot.flags & kSigned) ? 64u - e.valueWidth : 0u;
        slot.drop = 64u - e.codeLength - e.valueWidth;
        const int shift = m_bits - e.codeLength;
        // A code shorter than m_bits owns the whole run of slots that begin with it: with m_bits
        // 4, code 10 (binary) of length 2 fills slots 8 to 11, unless an earlier entry overwrites
        // some later.
        for (uint32_t p = static_cast<uint32_t>(e.code) << shift; p < (static_cast<uint32_t>(e.code) + 1u) << shift;
             ++p) {
            m_slot[p] = slot;
            m_size[p] = static_cast<uint8_t>(slot.length + slot.width);
        }
    }
    m_fast = true;
}

CBitStream::CBitStream(CBuffer* buffer, bool /*cursorMode*/) : m_pBuffer(buffer)
{
    if (m_pBuffer)
        m_nStart = static_cast<int32_t>(m_pBuffer->Cursor());
}

CBitStream::~CBitStream() = default;

uint32_t CBitStream::Extract(int32_t pos, int n) const
{
    const uint8_t* data = m_pBuffer->GetBuffer(0);
    uint64_t used = data ? m_pBuffer->Used() : 0;
    uint64_t at = static_cast<uint64_t>(m_nStart) + static_cast<uint64_t>(pos) / 8;
    if (at + 8 <= used) {
        // Whole 8 bytes inside the data: one load.
        uint64_t word;
        std::memcpy(&word, data + at, sizeof word);
        word = __builtin_bswap64(word);
        return static_cast<uint32_t>(word >> (64 - (pos % 8) - n)) & Mask(n);
    }
    // Five bytes are enough: at most 7 leading bits plus 32 wanted make 39. For pos 13 and n 6 the
    // read starts one byte after m_nStart, and the shift is 40 - 5 - 6 = 29.
    uint64_t acc = 0;
    for (int i = 0; i < 5; ++i) {
        uint64_t off = at + static_cast<uint64_t>(i);
        acc = (acc << 8) | (off < used ? data[off] : 0u);
    }
    int shift = 40 - (pos % 8) - n;
    return static_cast<uint32_t>(acc >> shift) & Mask(n);
}

void CBitStream::ClaimWordChecked(int onUnderflow)
{
    // The buffer would refuse a word that is not all there; that refusal is
    // the stream's own code here.
    if (m_pBuffer->GetDataSize() < 4)
        throw onUnderflow;
    // Reached with at least 4 unread bytes; a refused claim has left the cursor and m_nBitCount as
    // they were.
    m_pBuffer->Skip(4);
    m_nBitCount += 32;
}

uint32_t CBitStream::ReadBitsSlow(int n, bool consume)
{
    if (n < 1 || n > 32)
        return 0;
    if (!m_pBuffer)
        throw -4;
    if (!consume) {
        // A peek claims nothing: whatever lies past the data reads as zero,
        // and the next consuming read claims words as it needs them.
        if (m_nBitCount < n && m_pBuffer->GetDataSize() == 0)
            throw -2;
        return Extract(m_nPosition, n);
    }
    // One word is enough, as n is at most 32: with 5 bits claimed and n 12, the count rises to 37
    // and ends at 25.
    if (m_nBitCount < n)
        ClaimWord(-2);
    uint32_t v = Extract(m_nPosition, n);
    m_nPosition += n;
    m_nBitCount -= n;
    return v;
}

const CCodeEntry* CBitStream::ReadCode(uint32_t& value, uint8_t& bits, const CCodeEntry* table, int32_t count)
{
    value = 0;
    bits = 0;
    if (!table || count <= 0)
        throw -3;
    int64_t available = 0;
    if (m_pBuffer) {
        available = m_nBitCount;
        if (m_nBitCount < 16)
            available += 8 * static_cast<int64_t>(m_pBuffer->GetDataSize());
    }
    if (available <= 0)
        throw -2;
    // Near the end of the data the window shrinks, and codes longer than it are skipped below, so
    // padding zeros cannot complete a code.
    int w = static_cast<int>(std::min<int64_t>(16, available));
    uint32_t peek = Extract(m_nPosition, w);

    const CCodeEntry* entry = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const CCodeEntry& e = table[i];
        if (e.codeLength == 0 || e.codeLength > w)
            continue;
        if ((peek >> (w - e.codeLength)) == e.code) {
            entry = &e;
            break;
        }
    }
    if (!entry)
        throw -3;

    // The code may reach into the word after the claimed bits; claim it now
    // (the buffer's own -1 when it is not all there).
    if (m_nBitCount < entry->codeLength)
        ClaimWord(-1);
    m_nBitCount -= entry->codeLength;
    m_nPosition += entry->codeLength;

    // The code is already consumed here, so a -2 from this read leaves the position just after the
    // code.
    uint32_t v = entry->valueWidth ? ReadBits(entry->valueWidth, true) : 0;
    int width = entry->valueWidth;
    uint32_t base = static_cast<uint32_t>(entry->base);
    auto signedValue = [&]() -> uint32_t {
        // A negative value has base subtracted, any other has it added: with width 4 and base 3,
        // 0101 gives 5 + 3 = 8 and 1101 gives -3 - 3 = -6.
        if (width > 0 && (v & (1u << (width - 1))))
            return SignExtend(v, width) - base;
        return v + base;
    };
    switch (entry->kind) {
    case 'C':
        value = base;
        break;
    case 'D':
        value = v + base;
        break;
    case 'I':
        value = signedValue();
        break;
    case 'H':
        value = (v + base) * 100u;
        break;
    case 'h':
        value = signedValue() * 100u;
        break;
    case 'O':
        value = v;
        break;
    default:
        throw -3;
    }
    bits = static_cast<uint8_t>(entry->codeLength + entry->valueWidth);
    return entry;
}

uint8_t CBitStream::ReadDelta(
    uint32_t& value, const CCodeEntry* table, int32_t count, const uint32_t* reference, bool subtract)
{
    uint8_t bits = 0;
    const CCodeEntry* e = ReadCode(value, bits, table, count);
    // Unsigned wrap-around handles signed deltas: with reference 1000 and a coded -2 (0xFFFFFFFE),
    // adding gives 998 and subtracting gives 1002.
    if (e->kind != 'O' && reference)
        value = subtract ? *reference - value : *reference + value;
    return bits;
}

uint8_t CBitStream::ReadPackedDelta(
    CPackedInt& out, const CCodeEntry* table, int32_t count, const CPackedInt* reference, bool subtract)
{
    // Cleared before decoding, so a throw from ReadCode does not leave an earlier result in out.
    ClearPacked(out);
    uint32_t value = 0;
    uint8_t bits = 0;
    const CCodeEntry* e = ReadCode(value, bits, table, count);
    PackDelta(out, e->kind == 'O', value, reference, subtract);
    return bits;
}
