#pragma once
// Level-2 order queues of one goods: two sorted lists of price levels, each
// with the volumes of its individual orders and a list of order states, plus
// two money-flow blocks and two statistics blocks. The matrix is carried
// across runs inside the goods file; nothing else fills or reads it, so the
// values are stored and restored without being interpreted.
//
// No lock of its own: the owning goods' lock guards it.

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/CArray.h"
#include "foundation/CSortVector.h"
#include "marketdata/QuoteRecords.h"

class CBuffer;

// One order state of a queue entry.
struct COrderStatus {
    uint32_t value = 0;
    uint8_t state = 0;
};

// One price level of a queue side. The key (the first field) orders a side.
class CHisOrderQueue {
public:
    // Extra values an entry can hold; a block announcing more is damaged.
    static constexpr uint32_t kMaxExtra = 10;

    uint32_t m_nKey = 0;  // price level; the sort key of a side
    uint32_t m_nValue2 = 0;
    uint8_t m_cFlag = 0;
    uint32_t m_nValue3 = 0;
    std::vector<uint32_t> m_OrderVolumes;  // individual orders, in queue order
    uint8_t m_cKind = 0;                   // 1: carries the extended part
    std::array<uint32_t, 4> m_Extended{};  // the fourth is the count of extra values
    std::array<uint32_t, kMaxExtra> m_Extra{};
    CArray<COrderStatus> m_States;

    // Appends the entry to buf (little-endian, field by field). Never fails
    // short of memory.
    void Write(CBuffer* buf) const;
    // Replaces the entry by one read from buf. Throws int -1 (the buffer's
    // underflow) when the buffer ends inside the entry; the entry is then
    // partly replaced. An extra-value count above kMaxExtra keeps the first
    // kMaxExtra values and reads past the others, so the next entry starts
    // where the writer put it; the stored count is then kMaxExtra.
    void Read(CBuffer* buf);
};

// Sides are ordered by the entry's price level. An entry owns lists, so the
// byte-wise key reader of the generic comparator does not apply to it.
template <> struct CCompTime<CHisOrderQueue, 1> {
    using Key = uint32_t;
    static Key KeyOf(const CHisOrderQueue& rec) { return rec.m_nKey; }
    static bool Less(Key a, Key b) { return a < b; }
};

using CHisOrderQueueSide = CSortVector<CHisOrderQueue, CCompTime<CHisOrderQueue, 1>>;

// Whether every count and raw packed word of f is zero (its image then is
// all zero bytes).
bool IsEmptyMoneyFlow(const CMoneyFlow& f);

class CQueueMatrix {
public:
    static constexpr size_t kStatisticsSize = 412;

    CQueueMatrix() = default;
    virtual ~CQueueMatrix() = default;
    CQueueMatrix(const CQueueMatrix&) = default;
    CQueueMatrix& operator=(const CQueueMatrix&) = default;

    // Values 1..3 := 0, both sides emptied, every block zeroed.
    void Clear();
    // Whether the matrix holds what Clear leaves, so that its block is the
    // empty image.
    bool IsEmpty() const;
    // Appends the queue block to buf.
    void Write(CBuffer* buf) const;
    // Replaces the matrix by the queue block at buf's read position. Throws
    // int -1 when buf ends inside the block; the matrix then holds what was
    // read so far (the caller, the goods-file loader, stops there).
    void Read(CBuffer* buf);

    uint32_t m_nValue1 = 0;
    CHisOrderQueueSide m_Side1;
    uint32_t m_nValue2 = 0;
    CHisOrderQueueSide m_Side2;
    uint32_t m_nValue3 = 0;
    CMoneyFlow m_MoneyFlow1;
    CMoneyFlow m_MoneyFlow2;
    std::array<uint8_t, kStatisticsSize> m_Statistics1{};
    std::array<uint8_t, kStatisticsSize> m_Statistics2{};
};
