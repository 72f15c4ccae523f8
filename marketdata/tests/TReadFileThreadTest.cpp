/*
 * Runs the block file reader thread once over files written to a scratch folder, then checks what
 * it left in the model, on the window and on stdout. The model is filled first, since the files
 * are written from its groups. The main thread sits in the message loop until the completion
 * message quits it. Only after the thread is stopped are the captured output, the posted messages
 * and the goods' texts examined.
 */
#include "marketdata/TReadFileThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/CSmartLog.h"
#include "marketdata/CGroup.h"
#include "marketdata/Globalvar.h"
#include "marketdata/tests/TestFiles.h"
#include "platform/EventLoop.h"

namespace {

struct Posted {
    UINT msg;
    WPARAM wParam;
    std::string text;
};

// Moves on by one character after a hit, so overlapping occurrences count too.
int CountOf(const std::string& s, const std::string& part)
{
    int n = 0;
    for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1))
        ++n;
    return n;
}

TEST(TReadFileThread, ReadsEveryBlockFileAssignsTheBlocksAndPostsOnce)
{
    InitEventLoop();
    L2DataFolder dir;
    CGlobalVarSetup setup;
    setup.programFolder = setup.workingFolder = dir.Path();
    CGlobalVar m(setup);
    // 9999999, a member of block 1002 below, is left out here on purpose.
    for (uint32_t id : {600000u, 600001u, 600002u, 600697u, 1000001u, 1000002u})
        m.GetOrAddGoods(id);
    // Groups in table order; the later concept block of 600697 wins.
    struct Block {
        uint32_t id;
        const char* name;
        std::vector<uint32_t> members;
    } blocks[] = {
        {2001, "银行", {600000u, 1000001u}},
        {3001, "上海", {600000u, 600697u}},
        {1001, "芯片", {600697u, 600001u}},
        {2002, "钢铁", {600697u}},
        {1002, "军工", {600697u, 9999999u}},
    };
    for (const Block& b : blocks) {
        CGroup* g = m.GetOrAddGroup(b.id);
        g->m_strName = b.name;
        ASSERT_EQ(CGroup::WriteBlockFile(dir.Path(), g->m_strCategory, b.name, b.members), 1) << b.name;
    }
    CGoods* untouched = m.FindGoods(1000002u);
    // In no block, so this text must survive the run: the reader may not clear goods it does not
    // assign.
    untouched->BlockTexts().m_strIndustryName = "旧";

    std::vector<Posted> posted;
    const HWND window = CreateMessageWindow([&](UINT msg, WPARAM wParam, LPARAM lParam) {
        // Takes over the posted copy, which is freed here; "(null)" keeps a null pointer apart
        // from the empty text expected below.
        std::unique_ptr<char[]> text = TakeStrCopy(lParam);
        posted.push_back({msg, wParam, text ? text.get() : "(null)"});
        QuitMessageLoop();
    });
    ASSERT_NE(window, 0u);

    testing::internal::CaptureStdout();
    {
        TReadFileThread reader(m, window);
        ASSERT_TRUE(reader.Start());
        RunMessageLoop();
        // Joins before the capture ends, so every line the thread prints is in the text.
        reader.StopAndWait();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Delivers anything still queued while the window exists; a second post would make
    // posted.size() 2.
    ProcessMessages();
    DestroyMessageWindow(window);

    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, WM_BLOCKS_ASSIGNED);
    EXPECT_EQ(posted[0].wParam, 123u);
    EXPECT_EQ(posted[0].text, "");

    struct Expect {
        uint32_t id;
        const char* industryCode;
        const char* industryName;
        const char* region;
        const char* conceptId;
        const char* conceptName;
    } expects[] = {
        {600000u, "BK2001", "银行", "上海", "", ""},
        {600001u, "", "", "", "1001", "芯片"},
        {600697u, "BK2002", "钢铁", "上海", "1002", "军工"},
        {1000001u, "BK2001", "银行", "", "", ""},
        {1000002u, "", "旧", "", "", ""},
        {600002u, "", "", "", "", ""},
    };
    for (const Expect& e : expects) {
        const CGoods* g = m.FindGoods(e.id);
        ASSERT_NE(g, nullptr);
        // The texts are read under the goods' own lock, held to the end of each pass.
        TCriticalSectionHolder hold(g->m_Lock);
        EXPECT_EQ(g->GetBlockTexts().m_strIndustryCode.str(), std::string(e.industryCode)) << e.id;
        EXPECT_EQ(g->GetBlockTexts().m_strIndustryName.str(), std::string(e.industryName)) << e.id;
        EXPECT_EQ(g->GetBlockTexts().m_strRegion1.str(), std::string(e.region)) << e.id;
        EXPECT_EQ(g->GetBlockTexts().m_strRegion2.str(), std::string(e.region)) << e.id;
        EXPECT_EQ(g->GetBlockTexts().m_strConceptId.str(), std::string(e.conceptId)) << e.id;
        EXPECT_EQ(g->GetBlockTexts().m_strConceptName.str(), std::string(e.conceptName)) << e.id;
    }
    // A goods in no block carries no texts of its own.
    {
        const CGoods* outside = m.FindGoods(600002u);
        TCriticalSectionHolder hold(outside->m_Lock);
        // The loop above already read this goods through GetBlockTexts, so reading must not create
        // texts either.
        EXPECT_FALSE(outside->HasBlockTexts());
    }
    // Members reached the groups as well.
    EXPECT_EQ(m.FindGroup(1002)->m_Members.size(), 1u);

    // Progress in order, and a trace line per group of the traced goods only.
    const std::size_t start = out.find("do group file, start...");
    const std::size_t read = out.find("ALL BLK file is read 2 m_aGroup.....");
    const std::size_t assigned = out.find("ALL stock is allocate 2 group.....");
    const std::size_t over = out.find("do group file, over...");
    // Only the last position needs this check: npos is the largest value, so an earlier line that
    // is missing fails the comparisons below.
    ASSERT_NE(over, std::string::npos) << out;
    EXPECT_LT(start, read);
    EXPECT_LT(read, assigned);
    EXPECT_LT(assigned, over);
    // 600697 is in blocks 3001, 1001, 2002 and 1002, hence four lines; 600000 is in two blocks but
    // not traced, hence none.
    EXPECT_EQ(CountOf(out, "600697:"), 4) << out;
    EXPECT_EQ(CountOf(out, ":1002:>>>"), 1) << out;
    EXPECT_EQ(CountOf(out, "600000:"), 0) << out;
}

}  // namespace
