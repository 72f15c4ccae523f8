// The code table over loopback: login, the download in chunks of several
// sizes, the acknowledgement, the goods table filled, and after a restart
// the "unchanged" reply to the fingerprint of the table the model holds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "links/CDS_Downloads.h"
#include "links/CTMSocket.h"
#include "links/tests/LinkTestKit.h"
#include "marketdata/Globalvar.h"
#include "platform/tests/TestFolder.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

const std::string kAccepted = " 登录并检查用户信息成功...";

int Count(const std::vector<uint16_t>& v, uint16_t x)
{
    int n = 0;
    for (uint16_t y : v)
        n += y == x ? 1 : 0;
    return n;
}

class CodeTableLinkTest : public ClockedTest {
protected:
    void SetUp() override { NewModel(); }

    // A model in a fresh folder; the one before is gone first (one model at a time).
    void NewModel()
    {
        CodeTableReady = 0;
        m_Model.reset();
        m_Folder = std::make_unique<TestFolder>();
        CGlobalVarSetup setup;
        setup.programFolder = m_Folder->Path();
        setup.workingFolder = m_Folder->Path();
        m_Model = std::make_unique<CGlobalVar>(setup);
    }

    void TearDown() override
    {
        if (m_Link)
            m_Link->Stop();
        m_Link.reset();
        if (m_Server)
            m_Server->Stop();
        m_Server.reset();
        CodeTableReady = 0;
    }

    void StartServer(int goods, std::size_t chunk)
    {
        QuoteServerOptions options;
        options.seed = 42;
        options.codeTableGoods = goods;
        options.chunkSize = chunk;
        m_Server = std::make_unique<CQuoteServer>(options);
        ASSERT_TRUE(m_Server->Start());
    }

    void StartLink()
    {
        if (m_Link)
            m_Link->Stop();
        m_Posts = std::make_unique<PostRecorder>(m_Clock, true);
        m_Link = std::make_unique<CTMSocket>();
        m_Link->SetPostHook(m_Posts->Hook());
        m_Link->SetUserInfo("demo", "secret", 3);
        m_Link->Start("127.0.0.1", m_Server->Port(), 1, WM_DS_MESSAGE, 0);
    }

    // Waits for the table to be ready and its download acknowledged.
    bool WaitForTable(int acks)
    {
        return m_Posts->WaitFor([&](const PostRecorder&) { return CodeTableReady.load() == 1; }) &&
            m_Server->WaitFor([&](const QuoteServerStats& s) { return Count(s.requestTypes, kMsgAck) >= acks; });
    }

    std::unique_ptr<TestFolder> m_Folder;
    std::unique_ptr<CGlobalVar> m_Model;
    std::unique_ptr<CQuoteServer> m_Server;
    std::unique_ptr<PostRecorder> m_Posts;
    std::unique_ptr<CTMSocket> m_Link;
};

TEST_F(CodeTableLinkTest, DownloadsInChunksOfEverySizeAndFillsTheGoodsTable)
{
    struct Case {
        int goods;
        std::size_t chunk;
    };
    // 8,192-byte chunks, 1-byte chunks and the whole table in one chunk.
    for (const Case c : {Case{5000, 8192}, Case{200, 1}, Case{3000, 65535}}) {
        NewModel();
        StartServer(c.goods, c.chunk);
        const std::vector<uint8_t> packed = m_Server->PackedCodeTable();
        ASSERT_LT(packed.size(), 65535u);  // one chunk holds the table of the last case
        StartLink();
        ASSERT_TRUE(WaitForTable(1)) << c.chunk << "\n" << m_Posts->Dump();
        EXPECT_EQ(m_Model->GetGoodsCount(), c.goods) << c.chunk;
        EXPECT_EQ(WriteCodeTable(CollectCodeTable(*m_Model)), m_Server->CodeTableRecords()) << c.chunk;
        const QuoteServerStats s = m_Server->Stats();
        EXPECT_EQ(s.codeTables, 1);
        EXPECT_EQ(s.lastLocalSize, 0u);  // the model was empty
        EXPECT_EQ(Count(s.requestTypes, kMsgCodeTable), 1);
        EXPECT_EQ(m_Link->CodeTableRequests(), 1);
        TearDown();
    }
}

TEST_F(CodeTableLinkTest, ProgressIsPostedWhenTheKilobytesAreComplete)
{
    std::vector<std::string> progress;
    std::mutex guard;
    StartServer(5000, 8192);
    const std::string k = std::to_string(m_Server->PackedCodeTable().size() / 1024);
    m_Posts = std::make_unique<PostRecorder>(m_Clock, true);
    m_Link = std::make_unique<CTMSocket>();
    m_Link->SetPostHook([&](UINT msg, WPARAM wParam, const AnsiString& text) {
        if (msg == WM_DS_PROGRESS) {
            std::lock_guard<std::mutex> lock(guard);
            progress.push_back(std::to_string(wParam) + ":" + text.str());
        }
    });
    m_Link->SetUserInfo("demo", "secret", 3);
    m_Link->Start("127.0.0.1", m_Server->Port(), 1, WM_DS_MESSAGE, 0);
    ASSERT_TRUE(m_Server->WaitFor([&](const QuoteServerStats& s) { return Count(s.requestTypes, kMsgAck) >= 1; }));
    m_Link->Stop();
    std::lock_guard<std::mutex> lock(guard);
    EXPECT_EQ(progress, std::vector<std::string>{"21301:正在下载, 共 " + k + "K , 已下载了 " + k + "K ..."});
    EXPECT_EQ(CodeTableReady.load(), 1);
}

TEST_F(CodeTableLinkTest, RestartGetsTheUnchangedReply)
{
    StartServer(4000, 8192);
    StartLink();
    ASSERT_TRUE(WaitForTable(1)) << m_Posts->Dump();
    const std::vector<uint8_t> before = WriteCodeTable(CollectCodeTable(*m_Model));

    // The shell clears readiness before it logs in again.
    m_Link->Stop();
    CodeTableReady = 0;
    StartLink();
    ASSERT_TRUE(WaitForTable(2)) << m_Posts->Dump();
    const QuoteServerStats s = m_Server->Stats();
    EXPECT_EQ(s.codeTables, 1);
    EXPECT_EQ(s.codeTablesUnchanged, 1);
    EXPECT_EQ(s.lastLocalSize, m_Server->PackedCodeTable().size());
    EXPECT_EQ(WriteCodeTable(CollectCodeTable(*m_Model)), before);

    // Ready: a further login asks for no table.
    m_Link->Stop();
    StartLink();
    ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted)) << m_Posts->Dump();
    EXPECT_EQ(Count(m_Server->Stats().requestTypes, kMsgCodeTable), 2);
}

TEST_F(CodeTableLinkTest, ChangedFileVersionsAreDownloadedOnceAndSaved)
{
    QuoteServerOptions options;
    options.seed = 5;
    options.codeTableGoods = 2000;
    options.fileRecords = 400;
    m_Server = std::make_unique<CQuoteServer>(options);
    ASSERT_TRUE(m_Server->Start());
    StartLink();
    ASSERT_TRUE(WaitForTable(1)) << m_Posts->Dump();
    ASSERT_TRUE(m_Posts->WaitFor([&](const PostRecorder&) {
        return m_Model->GetFHSPAll().GetDate() != 0 && m_Model->GetJBMAll().GetDate() != 0;
    })) << m_Posts->Dump();
    // The link acknowledges at most one finished download per tick.
    for (int tick = 0; tick < 10 && Count(m_Server->Stats().requestTypes, kMsgAck) < 3; ++tick)
        m_Posts->AdvanceAndSettle(CClientSocket::kTickIntervalMs);
    ASSERT_TRUE(m_Server->WaitFor([](const QuoteServerStats& st) { return Count(st.requestTypes, kMsgAck) >= 3; }));
    EXPECT_EQ(Count(m_Server->Stats().requestTypes, kMsgAck), 3);
    QuoteServerStats s = m_Server->Stats();
    EXPECT_EQ(s.fileKinds, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(s.lastFileDate, 0u);  // the local tables had no version
    EXPECT_EQ(m_Model->GetFHSPAll().GetGoodsCount(), 400);
    EXPECT_EQ(m_Model->GetFHSPAll().GetDate(), options.tradeDate);
    EXPECT_EQ(m_Model->GetFHSPAll().GetTime(), 150000u);
    EXPECT_EQ(m_Model->GetJBMAll().GetCount(), 400);
    EXPECT_EQ(m_Model->GetJBMAll().GetDate(), options.tradeDate);
    CJBMAll saved;
    saved.Load(m_Folder->Path());
    EXPECT_EQ(saved.GetCount(), 400);
    EXPECT_EQ(saved.GetTime(), 150000u);

    // The versions now match: a new login asks for no file.
    m_Link->Stop();
    StartLink();
    ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted)) << m_Posts->Dump();
    ASSERT_TRUE(m_Server->WaitFor([](const QuoteServerStats& st) { return st.logins == 2; }));
    m_Link->Stop();
    EXPECT_EQ(m_Server->Stats().fileKinds.size(), 2u);
}

}  // namespace
