#pragma once
// One sector block of the group table: its id, category and name and its
// row of statistics. The global model creates groups by id; the block
// reader and the group file fill the rest. Guarded by the group table's
// guard of the global model.

#include <array>
#include <cstdint>

#include "marketdata/CPackedInt.h"
#include "platform/AnsiString.h"

class CBuffer;

class CGroup {
public:
    // A group of that id in the category its id gives (GroupCategory).
    explicit CGroup(uint32_t id);
    virtual ~CGroup() = default;

    // The group record of the group file: the name (u16 length and bytes),
    // then 24 statistics for versions below 3, all 33 from version 3 on.
    // Read throws int -1 when buf ends inside the record.
    void Read(CBuffer& buf, int16_t version);
    void Write(CBuffer& buf, int16_t version) const;

    uint32_t m_nGroupId = 0;
    std::array<CPackedInt, 33> m_Stats{};
    AnsiString m_strCategory;
    AnsiString m_strName;
};

// Category of a group id: (id / 1000) taken as a signed 8-bit number,
// 3 "地区板块", 2 "行业板块", anything else "概念板块".
AnsiString GroupCategory(uint32_t id);
