#pragma once
// Statistics block of one market index. The quote push of the index sets
// the value list and the six member counts; the goods fields -201 .. -204
// read the rising, falling and unchanged counts. The other blocks and series
// are carried through the index file unchanged. Guarded by the goods table's
// guard of the global model (read side for readers).

#include <array>
#include <cstdint>

#include "marketdata/CPackedInt.h"

class CIndex {
public:
    static constexpr int kSeriesLength = 241;

    CIndex() = default;
    virtual ~CIndex() = default;

    // Zeroes the two blocks, the eight series, the value list and the six
    // counts; the two runs of further bytes are kept.
    void Clear();

    std::array<uint8_t, 20> m_Block1{};
    std::array<uint8_t, 12> m_Further1{};
    std::array<uint8_t, 16> m_Block2{};
    std::array<std::array<uint32_t, kSeriesLength>, 3> m_Series32{};
    std::array<std::array<uint16_t, kSeriesLength>, 3> m_Series16{};
    std::array<std::array<CPackedInt, kSeriesLength>, 2> m_SeriesPacked{};
    std::array<uint8_t, 4> m_Further2{};
    uint8_t m_cValueCount = 0;  // 0 .. 10
    std::array<uint32_t, 10> m_Values{};
    uint16_t m_nRising = 0;
    uint16_t m_nUnchanged = 0;
    uint16_t m_nFalling = 0;
    std::array<uint16_t, 3> m_Counts{};
};

// Index ids of the eight statistics blocks the model keeps, in table order
// (also the order of the blocks in the index file).
extern const std::array<uint32_t, 8> kIndexStatIds;
