#pragma once
// The block reader: after login (and on the hidden menu command) it reads
// every group's member file, tells each goods its industry, region and
// concept block, and posts WM_BLOCKS_ASSIGNED (wParam 123, lParam a
// NewStrCopy of "") to the main window. One run per Start; the owner (the
// main window) holds the object and may start it again once a run is over.
//
// Locks, in this order and never nested the other way: the group table's
// write side while the files are read (each group's BuildMembers takes the
// goods table's read side inside it); then the group table's read side while
// the block texts are gathered; then the goods table's read side with each
// goods' own lock while the texts are set. So a goods' texts change only
// under its lock, and no reader sees a group half read.
//
// Progress lines go to the standard output, as the console shows them.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/CMyThread.h"
#include "platform/AnsiString.h"
#include "platform/EventLoop.h"

class CGlobalVar;
class CGoods;

class TReadFileThread : public CMyThread {
public:
    // model: outlives the thread. target: the window posted to; 0 posts to
    // the main window (GetMainWindowHandle at the time of the post).
    explicit TReadFileThread(CGlobalVar& model, HWND target = 0);
    ~TReadFileThread() override;

    // The blocks of one goods as the last run found them: the last group of
    // each category in table order that lists the goods.
    struct Blocks {
        uint32_t industryId = 0, regionId = 0, conceptId = 0;
        AnsiString industryName, regionName, conceptName;
        bool hasIndustry = false, hasRegion = false, hasConcept = false;
        std::vector<AnsiString> trace;  // traced goods only: one line per group
    };

    // Sets the block texts of goods from what the last gathering found for
    // goodsId: industry code "BK" + the group id and industry name; both
    // region texts; concept id and name. Categories without a group are left
    // as they were. Takes the goods' lock. The goods ids 1036, 600697 and
    // 1002014 print a trace line per group. Worker thread (or a test).
    void AssignBlocks(uint32_t goodsId, CGoods& goods) const;
    // Gathers, under the group table's read side, the blocks of every goods
    // that some group lists. Worker thread (or a test).
    void GatherBlocks();

protected:
    int Run() override;

private:
    CGlobalVar& m_Model;
    const HWND m_Target;
    // The gathering's result. Worker thread only.
    std::unordered_map<uint32_t, Blocks> m_Blocks;
};
