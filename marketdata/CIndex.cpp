/*
 * Defines the table of index ids and resets a statistics block in place, leaving m_Further1 and
 * m_Further2 as they were.
 */
#include "marketdata/CIndex.h"

const std::array<uint32_t, 8> kIndexStatIds = {1, 1399001, 2, 1399002, 3, 1399003, 11, 1399305};

void CIndex::Clear()
{
    m_Block1.fill(0);
    m_Block2.fill(0);
    for (auto& s : m_Series32)
        s.fill(0);
    for (auto& s : m_Series16)
        s.fill(0);
    for (auto& s : m_SeriesPacked)
        s.fill(CPackedInt());
    m_cValueCount = 0;
    m_Values.fill(0);
    m_nRising = m_nUnchanged = m_nFalling = 0;
    m_Counts.fill(0);
}
