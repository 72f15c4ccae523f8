#pragma once
// What the quote-section decoders share: the code tables by name, a thin
// reader over CBitStream, and the packed-number shorthands. Internal to the
// snapshot and order-book decoders.

#include <cstdint>
#include <iterator>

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

// The few bit-stream operations the decoders use, in one place. Every
// read throws the stream's int exceptions.
class Reader {
public:
    explicit Reader(CBitStream* s) : m_s(s) { }
    uint32_t Bits(int n) { return n >= 1 ? m_s->ReadBits(n, true) : 0; }
    bool Bit() { return Bits(1) != 0; }
    uint32_t Code(const Table& t)
    {
        uint32_t v = 0;
        uint8_t bits = 0;
        m_s->ReadCode(v, bits, t);
        return v;
    }
    uint32_t Delta(const Table& t, uint32_t reference, bool subtract = false)
    {
        uint32_t v = 0;
        m_s->ReadDelta(v, t, &reference, subtract);
        return v;
    }
    uint32_t Absolute(const Table& t)
    {
        uint32_t v = 0;
        m_s->ReadDelta(v, t, nullptr, false);
        return v;
    }
    CPackedInt PackedDelta(const Table& t, const CPackedInt& reference)
    {
        CPackedInt v;
        m_s->ReadPackedDelta(v, t, &reference, false);
        return v;
    }
    CPackedInt PackedAbsolute(const Table& t)
    {
        CPackedInt v;
        m_s->ReadPackedDelta(v, t, nullptr, false);
        return v;
    }
    CBitStream* Stream() { return m_s; }

private:
    CBitStream* m_s;
};

// PackedToInt64 and Int64ToPacked, with the common exact case inline.
inline int64_t Value(const CPackedInt& p)
{
    return static_cast<int64_t>(p.Mantissa()) * (int64_t{1} << (4 * p.Exponent()));
}
inline CPackedInt Packed(int64_t v)
{
    CPackedInt p;
    if (v >= kPackedMantissaMin && v <= kPackedMantissaMax)
        p.m_nRaw = static_cast<uint32_t>(v) & 0x1FFFFFFFu;
    else
        Int64ToPacked(p, v);
    return p;
}
inline int32_t Mantissa(const CPackedInt& p)
{
    uint32_t m = PackedBits(p) & 0x1FFFFFFFu;
    return (m & 0x10000000u) ? static_cast<int32_t>(m | 0xE0000000u) : static_cast<int32_t>(m);
}

}  // namespace quotebits
