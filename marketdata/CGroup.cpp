#include "marketdata/CGroup.h"

#include "foundation/CBuffer.h"

namespace {
int StatCount(int16_t version) { return version < 3 ? 24 : 33; }
}  // namespace

CGroup::CGroup(uint32_t id) : m_nGroupId(id), m_strCategory(GroupCategory(id)) { }

AnsiString GroupCategory(uint32_t id)
{
    const int8_t q = static_cast<int8_t>(static_cast<uint8_t>(id / 1000));
    if (q == 3)
        return "地区板块";
    if (q == 2)
        return "行业板块";
    return "概念板块";
}

void CGroup::Read(CBuffer& buf, int16_t version)
{
    AnsiString name;
    buf.ReadString(name);
    m_strName = name;
    for (int i = 0; i < StatCount(version); ++i)
        m_Stats[static_cast<size_t>(i)] = buf.ReadPackedNumber<CPackedInt>();
}

void CGroup::Write(CBuffer& buf, int16_t version) const
{
    buf.WriteString(m_strName);
    for (int i = 0; i < StatCount(version); ++i)
        buf.WritePackedNumber(m_Stats[static_cast<size_t>(i)]);
}
