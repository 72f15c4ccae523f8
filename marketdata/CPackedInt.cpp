/*
 * Converts between 64-bit integers and the 32-bit packed word; adding goes through the 64-bit form
 * and packs again, so each addition may round.
 */
#include "marketdata/CPackedInt.h"

#include <limits>

void ClearPacked(CPackedInt& p) { p.m_nRaw = 0; }

int64_t PackedToInt64(const CPackedInt& p)
{
    int64_t v = p.Mantissa();
    // At most 2^28 * 16^7 = 2^56: no overflow.
    return v * (int64_t{1} << (4 * p.Exponent()));
}

void Int64ToPacked(CPackedInt& p, int64_t v)
{
    uint32_t exponent = 0;
    // The range is tested again after rounding, since a round-up can itself pass the limit. For
    // example 268435464 leaves remainder 8, becomes 16777217 with exponent 1, and unpacks to
    // 268435472.
    while ((v > kPackedMantissaMax || v < kPackedMantissaMin) && exponent < 7) {
        int64_t r = v % 16;
        v /= 16;
        if (r >= 8)
            ++v;
        else if (r <= -8)
            --v;
        ++exponent;
    }
    // Past 16^7 the word cannot hold the value; the nearest one it can hold
    // is better than the low bits of the quotient.
    if (v > kPackedMantissaMax)
        v = kPackedMantissaMax;
    else if (v < kPackedMantissaMin)
        v = kPackedMantissaMin;
    p.m_nRaw = (exponent << 29) | (static_cast<uint32_t>(v) & 0x1FFFFFFFu);
}

CPackedInt MakePacked(int64_t v)
{
    CPackedInt p;
    Int64ToPacked(p, v);
    return p;
}

void AddToPacked(CPackedInt& p, int64_t v)
{
    int64_t sum;
    // A sum overflows only when both operands have the same sign, so the sign of v picks the
    // limit.
    if (__builtin_add_overflow(PackedToInt64(p), v, &sum))
        sum = v > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    Int64ToPacked(p, sum);
}

void CopyPacked(CPackedInt& dst, const CPackedInt& src) { dst.m_nRaw = src.m_nRaw; }

uint32_t PackedBits(const CPackedInt& p) { return p.m_nRaw; }

void SetPackedBits(CPackedInt& p, uint32_t raw) { p.m_nRaw = raw; }
