/*
 * Encodes numbers as table entries in a growing bit stream. The writing methods end in WriteBits,
 * which keeps m_bytes and m_nBits in step. WriteDelta and WritePackedDelta form a difference, let
 * Shortest try the entries through RawFor, and fall back on the escape entry; WriteCode is
 * WriteDelta without a reference. Finish comes last, since its padding becomes part of the stream.
 */
#include "tools/encoders/CBitWriter.h"

#include <stdexcept>

namespace {

bool FitsUnsigned(int64_t x, int width)
{
    // Width 0 accepts just 0, because x must then be below 1. Widths of 32 and more are held to
    // what a 32-bit raw can store.
    return x >= 0 && (width >= 32 ? x <= 0xFFFFFFFFll : x < (int64_t{1} << width));
}

// 'D' rule: value = raw + base.
bool RawUnsigned(int64_t value, int width, int32_t base, uint32_t& raw)
{
    int64_t x = value - base;
    if (!FitsUnsigned(x, width))
        return false;
    raw = static_cast<uint32_t>(x);
    return true;
}

// 'I' rule: top bit clear gives raw + base; top bit set gives
// sign-extended raw - base.
bool RawSigned(int64_t value, int width, int32_t base, uint32_t& raw)
{
    if (width <= 0)
        return false;
    int64_t half = int64_t{1} << (width - 1);
    int64_t x = value - base;
    if (x >= 0 && x < half) {
        raw = static_cast<uint32_t>(x);
        return true;
    }
    // With width 4 and base 1, half is 8: values 1 to 8 went out above as raw 0 to 7, and -3 gives
    // s = -2, masked to raw 14. Values 0 and -1 fit neither half, so the caller must look for
    // another entry.
    int64_t s = value + base;
    if (s < 0 && s >= -half) {
        uint64_t mask = width >= 32 ? 0xFFFFFFFFull : ((uint64_t{1} << width) - 1);
        raw = static_cast<uint32_t>(static_cast<uint64_t>(s) & mask);
        return true;
    }
    return false;
}

}  // namespace

void CBitWriter::WriteBits(uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        // A zero byte is added just before its first bit, so back() is the byte being filled.
        // Writing 101 to an empty stream leaves 0xA0.
        if (m_nBits % 8 == 0)
            m_bytes.push_back(0);
        if ((v >> i) & 1u)
            m_bytes.back() |= static_cast<uint8_t>(0x80u >> (m_nBits % 8));
        ++m_nBits;
    }
}

void CBitWriter::WriteEntry(const CCodeEntry& entry, uint32_t raw)
{
    WriteBits(entry.code, entry.codeLength);
    if (entry.valueWidth)
        WriteBits(raw, entry.valueWidth);
}

bool CBitWriter::RawFor(const CCodeEntry& e, uint32_t value, uint32_t& raw)
{
    // The reader works in 32-bit two's complement; compare as signed.
    int64_t v = static_cast<int32_t>(value);
    switch (e.kind) {
    case 'C':
        raw = 0;
        return value == static_cast<uint32_t>(e.base);
    case 'D':
        return RawUnsigned(v, e.valueWidth, e.base, raw);
    case 'I':
        return RawSigned(v, e.valueWidth, e.base, raw);
    case 'H':
        // The base counts hundreds here: 1200 with base 2 gives raw 10, while 1250 is refused
        // because the remainder would be lost.
        return v % 100 == 0 && RawUnsigned(v / 100, e.valueWidth, e.base, raw);
    case 'h':
        return v % 100 == 0 && RawSigned(v / 100, e.valueWidth, e.base, raw);
    case 'O':
        if (!FitsUnsigned(static_cast<int64_t>(value), e.valueWidth))
            return false;
        raw = value;
        return true;
    default:
        return false;
    }
}

namespace {

// Shortest non-escape entry that carries value; null when none.
const CCodeEntry* Shortest(const CCodeEntry* table, int32_t count, uint32_t value, uint32_t& raw)
{
    const CCodeEntry* best = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const CCodeEntry& e = table[i];
        uint32_t r = 0;
        if (e.kind == 'O' || !CBitWriter::RawFor(e, value, r))
            continue;
        // The strict comparison keeps the earlier entry on a tie. raw changes together with best,
        // so it stays as the caller set it when nothing matches.
        if (!best || e.codeLength + e.valueWidth < best->codeLength + best->valueWidth) {
            best = &e;
            raw = r;
        }
    }
    return best;
}

const CCodeEntry* Escape(const CCodeEntry* table, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (table[i].kind == 'O')
            return &table[i];
    return nullptr;
}

}  // namespace

void CBitWriter::WriteCode(uint32_t value, const CCodeEntry* table, int32_t count)
{
    WriteDelta(value, table, count, nullptr, false);
}

void CBitWriter::WriteDelta(
    uint32_t value, const CCodeEntry* table, int32_t count, const uint32_t* reference, bool subtract)
{
    uint32_t coded = value;
    // The difference wraps modulo 2^32. Against reference 1000, value 990 is coded as 10 with
    // subtract and as -10 without.
    if (reference)
        coded = subtract ? *reference - value : value - *reference;
    uint32_t raw = 0;
    if (const CCodeEntry* e = Shortest(table, count, coded, raw)) {
        WriteEntry(*e, raw);
        return;
    }
    // The escape carries value itself, not the difference.
    const CCodeEntry* esc = Escape(table, count);
    if (!esc || !RawFor(*esc, value, raw))
        throw std::invalid_argument("value cannot be coded with this table");
    WriteEntry(*esc, raw);
}

void CBitWriter::WritePackedDelta(
    CPackedInt value, const CCodeEntry* table, int32_t count, const CPackedInt* reference, bool subtract)
{
    int64_t target = PackedToInt64(value);
    int64_t ref = reference ? PackedToInt64(*reference) : 0;
    int64_t x = !reference ? target : subtract ? ref - target : target - ref;
    // RawFor looks at 32 bits, so a wider difference must go straight to the escape.
    if (x >= INT32_MIN && x <= INT32_MAX) {
        uint32_t coded = static_cast<uint32_t>(static_cast<int32_t>(x));
        uint32_t raw = 0;
        const CCodeEntry* e = Shortest(table, count, coded, raw);
        // The reader packs ref +/- x afresh; only a word that packing gives
        // back unchanged can travel as a difference.
        int64_t back = !reference ? x : subtract ? ref - x : ref + x;
        if (e && MakePacked(back) == value) {
            WriteEntry(*e, raw);
            return;
        }
    }
    const CCodeEntry* esc = Escape(table, count);
    uint32_t raw = 0;
    if (!esc || !RawFor(*esc, value.m_nRaw, raw))
        throw std::invalid_argument("packed value cannot be coded with this table");
    WriteEntry(*esc, raw);
}

const std::vector<uint8_t>& CBitWriter::Finish()
{
    // A second call adds nothing, as the count is already a multiple of 32.
    while (m_nBits % 32 != 0)
        WriteBits(0, 1);
    return m_bytes;
}
