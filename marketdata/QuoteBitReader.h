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

struct Table {
    const CCodeEntry* entries;
    int count;
};

#define QUOTE_TABLE(name) inline const Table name{::name, static_cast<int>(std::size(::name))}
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
#undef QUOTE_TABLE

// The few bit-stream operations the decoders use, in one place. Every
// read throws the stream's int exceptions.
class Reader {
public:
    explicit Reader(CBitStream* s) : m_s(s) {}
    uint32_t Bits(int n) { return n >= 1 ? m_s->ReadBits(n, true) : 0; }
    bool Bit() { return Bits(1) != 0; }
    uint32_t Code(const Table& t) {
        uint32_t v = 0;
        uint8_t bits = 0;
        m_s->ReadCode(v, bits, t.entries, t.count);
        return v;
    }
    uint32_t Delta(const Table& t, uint32_t reference, bool subtract = false) {
        uint32_t v = 0;
        m_s->ReadDelta(v, t.entries, t.count, &reference, subtract);
        return v;
    }
    uint32_t Absolute(const Table& t) {
        uint32_t v = 0;
        m_s->ReadDelta(v, t.entries, t.count, nullptr, false);
        return v;
    }
    CPackedInt PackedDelta(const Table& t, const CPackedInt& reference) {
        CPackedInt v;
        m_s->ReadPackedDelta(v, t.entries, t.count, &reference, false);
        return v;
    }
    CPackedInt PackedAbsolute(const Table& t) {
        CPackedInt v;
        m_s->ReadPackedDelta(v, t.entries, t.count, nullptr, false);
        return v;
    }
    CBitStream* Stream() { return m_s; }

private:
    CBitStream* m_s;
};

inline int64_t Value(const CPackedInt& p) { return PackedToInt64(p); }
inline CPackedInt Packed(int64_t v) {
    CPackedInt p;
    Int64ToPacked(p, v);
    return p;
}
inline int32_t Mantissa(const CPackedInt& p) {
    uint32_t m = PackedBits(p) & 0x1FFFFFFFu;
    return (m & 0x10000000u) ? static_cast<int32_t>(m | 0xE0000000u) : static_cast<int32_t>(m);
}

}  // namespace quotebits
