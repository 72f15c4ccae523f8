/*
 * Carries block membership from the group files to the goods in three passes: the groups read
 * their member files, a map from goods id to its industry, region and concept groups is built, and
 * the map is written into the goods' block texts. The order matters, since gathering uses the
 * member lists that the reading fills and assigning uses the gathered map. That map is the state
 * the passes share, and it is emptied before the window is told.
 */
#include "marketdata/TReadFileThread.h"

#include "foundation/CSmartLog.h"
#include "marketdata/CGoods.h"
#include "marketdata/CGroup.h"
#include "marketdata/Globalvar.h"
#include "platform/Console.h"

namespace {

bool IsTraced(uint32_t id) { return id == 1036 || id == 600697 || id == 1002014; }

}  // namespace

TReadFileThread::TReadFileThread(CGlobalVar& model, HWND target) : m_Model(model), m_Target(target) { }

TReadFileThread::~TReadFileThread() { StopAndWait(); }

void TReadFileThread::GatherBlocks()
{
    m_Blocks.clear();
    m_Model.ForEachGroup([this](const CGroup& g) {
        const bool industry = g.m_strCategory == kIndustryCategory;
        const bool region = g.m_strCategory == kRegionCategory;
        const bool isConcept = g.m_strCategory == kConceptCategory;
        if (!industry && !region && !isConcept)
            return;
        for (uint32_t id : g.m_MemberIds) {
            // Indexing creates an empty entry at the first sighting of a goods, so the has flags,
            // not the ids, tell which categories were found.
            Blocks& b = m_Blocks[id];
            // A later group of the same category wins, as in table order.
            if (industry) {
                b.hasIndustry = true;
                b.industryId = g.m_nGroupId;
                b.industryName = g.m_strName;
            } else if (region) {
                b.hasRegion = true;
                b.regionId = g.m_nGroupId;
                b.regionName = g.m_strName;
            } else {
                b.hasConcept = true;
                b.conceptId = g.m_nGroupId;
                b.conceptName = g.m_strName;
            }
            if (IsTraced(id)) {
                // A group 12 that lists goods 1036 adds 1036:category:12:>>>name. A line stays
                // even when a later group of the category replaces the block.
                b.trace.push_back(AnsiString::FromInt(id) + ":" + g.m_strCategory + ":" +
                    AnsiString::FromInt(g.m_nGroupId) + ":" + ">>>" + g.m_strName);
            }
        }
    });
}

void TReadFileThread::AssignBlocks(uint32_t goodsId, CGoods& goods) const
{
    const auto it = m_Blocks.find(goodsId);
    if (it == m_Blocks.end())
        return;
    const Blocks& b = it->second;
    // Printed before the lock is taken, so slow console output does not keep others waiting for
    // the goods.
    for (const AnsiString& line : b.trace)
        ConsoleWrite(line.str() + "\n");
    TCriticalSectionHolder hold(goods.m_Lock);
    CGoodsBlockTexts& texts = goods.BlockTexts();
    if (b.hasIndustry) {
        // Group id 12 becomes the code BK12, whereas the concept id below is stored as bare
        // digits.
        texts.m_strIndustryCode = "BK" + AnsiString::FromInt(b.industryId);
        texts.m_strIndustryName = b.industryName;
    }
    if (b.hasRegion) {
        texts.m_strRegion1 = b.regionName;
        texts.m_strRegion2 = b.regionName;
    }
    if (b.hasConcept) {
        texts.m_strConceptId = AnsiString::FromInt(b.conceptId);
        texts.m_strConceptName = b.conceptName;
    }
}

int TReadFileThread::Run()
{
    ConsoleWrite("do group file, start...\n");
    const CGroupGoodsTable goods{[this](uint32_t id) { return m_Model.FindGoods(id); },
        [this](const std::function<void(CGoods&)>& f) { m_Model.ForEachGoods(f); }};
    m_Model.ForEachGroupForUpdate([&](CGroup& g) { g.ReadBlockFile(m_Model.GetProgramFolder(), goods); });
    ConsoleWrite("ALL BLK file is read 2 m_aGroup.....\n");
    GatherBlocks();
    m_Model.ForEachGoods([this](CGoods& g) { AssignBlocks(g.GetGoodsID(), g); });
    // From here on AssignBlocks finds nothing until GatherBlocks has run again.
    m_Blocks.clear();
    ConsoleWrite("ALL stock is allocate 2 group.....\n");
    ConsoleWrite("do group file, over...\n");
    const HWND target = m_Target ? m_Target : GetMainWindowHandle();
    PostMessage(target, WM_BLOCKS_ASSIGNED, 123, reinterpret_cast<LPARAM>(NewStrCopy("")));
    return 0;
}
