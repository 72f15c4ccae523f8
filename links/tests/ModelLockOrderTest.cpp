// The model's lock order under load: index pushes applied by the quote
// subscription against every walk of the goods table. The guard of the goods
// table is one atomic word, so a thread sanitizer cannot see a cycle through
// it; a run that finishes is the proof, and a broken order hangs here.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CSmartLog.h"
#include "links/CDS_QuoteData.h"
#include "links/QuoteFrame.h"
#include "links/tests/GoldenPush.h"
#include "marketdata/CGoods.h"
#include "marketdata/CGroup.h"
#include "marketdata/CIndex.h"
#include "marketdata/Globalvar.h"
#include "marketdata/TReadFileThread.h"
#include "platform/EventLoop.h"
#include "platform/tests/TestFolder.h"

namespace {

// The two indexes whose pushes carry statistics, and enough stocks that a
// walk holds the table's guard for a while.
constexpr uint32_t kIndexes[] = {1, 1399001};
constexpr int kStocks = 300;
// The pushes go on until the walks of a case are done (at most kMaxPushes),
// so the two threads overlap on any machine.
constexpr int kMaxPushes = 2000000;

// Both indexes: the golden snapshot section, then statistics of two values.
std::vector<uint8_t> IndexPushBody()
{
    const std::vector<uint8_t> section = golden_push::Section();
    const std::vector<uint8_t> stats = {0x01, 0x02, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x0A, 0x00, 0x14,
        0x00, 0x1E, 0x00, 0x28, 0x00, 0x32, 0x00, 0x3C, 0x00};
    std::vector<uint8_t> b = {0x02, 0x00};
    for (uint32_t id : kIndexes) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(id >> (8 * i)));
        b.push_back(0x02);
        b.insert(b.end(), section.begin(), section.end());
        b.insert(b.end(), stats.begin(), stats.end());
    }
    return b;
}

// The block reader's whole run on the calling thread.
class BlockReader : public TReadFileThread {
public:
    BlockReader(CGlobalVar& model, HWND target) : TReadFileThread(model, target) { }
    int RunHere() { return Run(); }
};

class ModelLockOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitEventLoop();
        CGlobalVarSetup setup;
        setup.programFolder = setup.workingFolder = m_Folder.Path();
        m_Model = std::make_unique<CGlobalVar>(setup);
        for (uint32_t id : kIndexes)
            ASSERT_NE(m_Model->GetOrAddGoods(id), nullptr);
        std::vector<uint32_t> members;
        for (int i = 0; i < kStocks; ++i) {
            const uint32_t id = 600000u + static_cast<uint32_t>(i);
            ASSERT_NE(m_Model->GetOrAddGoods(id), nullptr);
            members.push_back(id);
        }
        members.push_back(1);
        for (uint32_t groupId : {1001u, 2001u, 3001u}) {
            CGroup* g = m_Model->GetOrAddGroup(groupId);
            g->m_strName = "G" + std::to_string(groupId);
            ASSERT_EQ(CGroup::WriteBlockFile(m_Folder.Path(), g->m_strCategory, g->m_strName, members), 1);
        }
        m_Window = CreateMessageWindow([](UINT, WPARAM, LPARAM lParam) { TakeStrCopy(lParam); });
        ASSERT_NE(m_Window, 0u);
    }

    void TearDown() override
    {
        // The block reader's notices, each carrying a text to free.
        ProcessMessages();
        DestroyMessageWindow(m_Window);
        m_Model.reset();
    }

    // Runs walk `walks` times on one thread while another applies index
    // pushes until the walks are over. Returns the pushes applied.
    int RunAgainstPushes(int walks, const std::function<void(int round)>& walk)
    {
        CDS_ValueData req(nullptr, *m_Model);
        req.SetIds(std::vector<uint32_t>(std::begin(kIndexes), std::end(kIndexes)));
        const std::vector<uint8_t> body = IndexPushBody();
        std::atomic<bool> walksDone{false};
        std::atomic<bool> pushed{false};
        int pushes = 0;
        std::thread pusher([&] {
            CBuffer frame;
            for (; pushes < kMaxPushes && !walksDone.load(); ++pushes) {
                // A new trading day clears the previous close the section's
                // prices are relative to.
                for (uint32_t id : kIndexes) {
                    CGoods* g = m_Model->FindGoods(id);
                    TCriticalSectionHolder hold(g->m_Lock);
                    g->m_nPreClose = 1000;
                }
                FrameHeader h;
                h.type = kMsgQuotes;
                h.seq = req.Seq();
                h.length = static_cast<uint32_t>(body.size());
                uint8_t head[kFrameHeaderSize];
                WriteFrameHeader(head, h);
                frame.Clear();
                frame.readMode = 1;
                frame.Write(head, kFrameHeaderSize);
                frame.Write(body.data(), static_cast<int>(body.size()));
                try {
                    req.ParseReply(frame);
                } catch (int) {
                }
                if (!pushed.exchange(true))
                    pushed.notify_all();
            }
        });
        // The walks start once the pushes are under way.
        pushed.wait(false);
        for (int round = 0; round < walks; ++round)
            walk(round);
        walksDone = true;
        pusher.join();
        return pushes;
    }

    TestFolder m_Folder;
    std::unique_ptr<CGlobalVar> m_Model;
    HWND m_Window = 0;
};

TEST_F(ModelLockOrderTest, IndexPushesAgainstEveryWalkOfTheGoodsTable)
{
    // Walks that write files (each save waits for the disk) run fewer rounds.
    struct Walk {
        const char* what;
        int rounds;
        std::function<void(int round)> run;
    };
    BlockReader reader(*m_Model, m_Window);
    const Walk walks[] = {
        {"a new trading day", 10, [&](int round) { m_Model->SetTradeDate(20240102u + static_cast<uint32_t>(round)); }},
        {"the block reader", 100, [&](int) { reader.RunHere(); }},
        {"saving the goods files", 10, [&](int) { m_Model->SaveGoodsFiles(); }},
    };
    for (const Walk& w : walks) {
        testing::internal::CaptureStdout();  // the block reader's progress lines
        const int pushes = RunAgainstPushes(w.rounds, w.run);
        testing::internal::GetCapturedStdout();
        EXPECT_GT(pushes, 0) << w.what;
    }
    // The pushes still land once the walks are over.
    m_Model->SetTradeDate(20240101u);
    RunAgainstPushes(1, [](int) {});
    for (uint32_t id : kIndexes) {
        const CIndex stat = m_Model->CopyIndexStat(id);
        EXPECT_EQ(stat.m_cValueCount, 2) << id;
        EXPECT_EQ(stat.m_nRising, 10) << id;
    }
}

}  // namespace
