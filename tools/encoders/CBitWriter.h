#pragma once
// Bit-stream writer: the sending side of CBitStream, over the same code
// tables. Used by the loopback quote server, the tests and the benchmarks to
// build replies; never linked into the product.
//
// Bits are appended most significant first. Finish() pads the last 4-byte
// word with zero bits, as the reader expects every section to end on a word.
// Values that no entry of a table can carry throw std::invalid_argument
// (an encoder bug, not a data condition). Single-threaded.

#include <cstdint>
#include <vector>

#include "marketdata/CPackedInt.h"
#include "marketdata/CodeTables.h"

class CBitWriter {
public:
    // Appends the low n bits of v (0 <= n <= 32), most significant first.
    void WriteBits(uint32_t v, int n);

    // Appends entry's code and then raw (its value bits, width bits).
    void WriteEntry(const CCodeEntry& entry, uint32_t raw);

    // Appends value with the shortest entry of table that carries it exactly,
    // or with the escape entry when none does. value is what ReadCode gives
    // back (32-bit two's complement).
    void WriteCode(uint32_t value, const CCodeEntry* table, int32_t count);

    // Appends what ReadDelta turns back into value against reference
    // (reference +/- coded value), or the escape with value itself.
    void WriteDelta(uint32_t value, const CCodeEntry* table, int32_t count, const uint32_t* reference = nullptr,
        bool subtract = false);

    // Appends what ReadPackedDelta turns back into exactly value's raw word.
    void WritePackedDelta(CPackedInt value, const CCodeEntry* table, int32_t count,
        const CPackedInt* reference = nullptr, bool subtract = false);

    template <int N> void WriteCode(uint32_t value, const CCodeEntry (&table)[N]) { WriteCode(value, table, N); }
    template <int N>
    void WriteDelta(
        uint32_t value, const CCodeEntry (&table)[N], const uint32_t* reference = nullptr, bool subtract = false)
    {
        WriteDelta(value, table, N, reference, subtract);
    }
    template <int N>
    void WritePackedDelta(
        CPackedInt value, const CCodeEntry (&table)[N], const CPackedInt* reference = nullptr, bool subtract = false)
    {
        WritePackedDelta(value, table, N, reference, subtract);
    }

    // Pads to the next 4-byte boundary and returns the bytes written so far.
    const std::vector<uint8_t>& Finish();

    uint64_t GetBitCount() const { return m_nBits; }
    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }

    // The value bits with which entry carries value, or false when it cannot
    // (escapes carry value as raw bits when it fits their width).
    static bool RawFor(const CCodeEntry& entry, uint32_t value, uint32_t& raw);

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_nBits = 0;
};
