#pragma once
// Packed 64-bit quantities in 32 bits: a 29-bit two's-complement mantissa in
// bits 0-28 and a base-16 exponent in bits 29-31; the value is
// mantissa * 16^exponent. Volumes, amounts and share counts travel and are
// stored in this form (files and messages carry the raw word, little-endian).
//
// Plain value type, no locking; the record that holds it is guarded by its
// owner.

#include <cstdint>

struct CPackedInt {
    uint32_t m_nRaw = 0;

    // The raw word as it travels; used by CBuffer::WritePackedNumber.
    uint32_t GetRawData() const { return m_nRaw; }
    // A packed number from its raw word; used by CBuffer::ReadPackedNumber.
    static CPackedInt FromRawData(uint32_t raw) { return CPackedInt{raw}; }

    // Mantissa sign-extended from 29 bits (-268435456 .. 268435455).
    int32_t Mantissa() const { return static_cast<int32_t>(m_nRaw << 3) >> 3; }
    // Exponent 0 .. 7.
    int Exponent() const { return static_cast<int>(m_nRaw >> 29); }

    friend bool operator==(const CPackedInt& a, const CPackedInt& b) { return a.m_nRaw == b.m_nRaw; }
};

constexpr int32_t kPackedMantissaMax = 268435455;
constexpr int32_t kPackedMantissaMin = -268435456;

// p := 0.
void ClearPacked(CPackedInt& p);
// mantissa * 16^exponent as a signed 64-bit number (always exact).
int64_t PackedToInt64(const CPackedInt& p);
// Packs v: values within the mantissa range are exact; larger ones are divided
// by 16 (rounding half away from zero at each step) at most seven times. A
// value still out of range after the seventh division saturates at the
// largest or smallest packed value instead of wrapping.
void Int64ToPacked(CPackedInt& p, int64_t v);
// Int64ToPacked into a new value.
CPackedInt MakePacked(int64_t v);
// p := pack(unpack(p) + v); the sum saturates at the 64-bit range.
void AddToPacked(CPackedInt& p, int64_t v);
// dst := src.
void CopyPacked(CPackedInt& dst, const CPackedInt& src);
// Raw 32 bits.
uint32_t PackedBits(const CPackedInt& p);
void SetPackedBits(CPackedInt& p, uint32_t raw);
