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
#include "links/tests/QuoteLinkKit.h"
#include "marketdata/Globalvar.h"
#include "platform/Files.h"
#include "platform/TNamedMutex.h"
#include "platform/testing/ChildTest.h"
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

    // A model in a fresh folder; the one before is gone first (one model at a
    // time). edition names its named mutex.
    void NewModel(int edition = -1)
    {
        CodeTableReady = 0;
        if (m_Link)
            m_Link->Stop();
        m_Link.reset();
        m_Model.reset();
        m_Folder = std::make_unique<TestFolder>();
        CGlobalVarSetup setup;
        setup.programFolder = m_Folder->Path();
        setup.workingFolder = m_Folder->Path();
        setup.edition = edition;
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
        m_Link = std::make_unique<CTMSocket>(*m_Model);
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
    m_Link = std::make_unique<CTMSocket>(*m_Model);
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

// ---- another program holding the goods files ----

// The second process: holds the named mutex "ls" + its argument until the
// parent sends 'r', then lets it go and says 'x'; it ends when the parent
// closes its end. Does nothing in ordinary runs.
TEST(GoodsFilesHolder, DISABLED_ChildSide)
{
    if (TParentChannel* parent = ParentChannel()) {
        EXPECT_TRUE(HoldNamedMutexForParent(*parent, "ls" + parent->Argument()));
    }
}

class GoodsFilesHeldTest : public CodeTableLinkTest {
protected:
    // A second process holds the model's named mutex while the link brings a
    // whole code table: the table is applied and announced all the same, and
    // the save waits.
    void DownloadWhileHeld()
    {
        const int edition = ProcessEdition();
        NewModel(edition);
        m_Holder = TChildTest::Start("GoodsFilesHolder.DISABLED_ChildSide", std::to_string(edition));
        ASSERT_NE(m_Holder, nullptr);
        ASSERT_EQ(m_Holder->Receive(), 'h');
        StartServer(200, 8192);
        StartLink();
        ASSERT_TRUE(WaitForTable(1)) << m_Posts->Dump();
        EXPECT_EQ(m_Model->GetGoodsCount(), 200);
        EXPECT_TRUE(m_Link->GoodsSavePending());
        EXPECT_FALSE(FileIsReadWritable(GoodsFile()));
    }

    // Has the worker pass through its loop once more, whatever the clock
    // says: a subscription's reply arrives, and after it the worker's next
    // pass tries the save again. Then waits for the save to be over.
    bool WakeUntilSaveOver()
    {
        const int replies = m_Posts->Count(kMsgQuotes, "");
        m_Link->SubscribeQuotes({});
        return m_Posts->WaitForText(kMsgQuotes, "", replies + 1) &&
            m_Posts->WaitFor([&](const PostRecorder&) { return !m_Link->GoodsSavePending(); });
    }

    std::string GoodsFile() const { return m_Folder->Path() + "L2Data/Goods5.dat"; }

    void TearDown() override
    {
        // The holder goes first, so that nothing can still be waiting for it.
        m_Holder.reset();
        CodeTableLinkTest::TearDown();
    }

    std::unique_ptr<TChildTest> m_Holder;
};

TEST_F(GoodsFilesHeldTest, TheWorkerGivesTheSaveUpAndStillStops)
{
    ASSERT_NO_FATAL_FAILURE(DownloadWhileHeld());
    m_Clock.Advance(CTMSocket::kGoodsSaveLimitMs);
    ASSERT_TRUE(WakeUntilSaveOver()) << m_Posts->Dump();
    EXPECT_FALSE(FileIsReadWritable(GoodsFile()));
    // The other program still holds the files; the worker stops at once.
    m_Link->Stop();
    EXPECT_FALSE(m_Link->IsRunning());
}

TEST_F(GoodsFilesHeldTest, TheFilesAreSavedOnceTheOtherProgramLetsThemGo)
{
    ASSERT_NO_FATAL_FAILURE(DownloadWhileHeld());
    ASSERT_TRUE(m_Holder->Send('r'));
    ASSERT_EQ(m_Holder->Receive(), 'x');
    ASSERT_TRUE(WakeUntilSaveOver()) << m_Posts->Dump();
    std::string saved;
    ASSERT_TRUE(ReadWholeFile(GoodsFile(), saved));
    ASSERT_GE(saved.size(), 6u);
    // Version 23, then the count of goods saved.
    EXPECT_EQ(static_cast<uint8_t>(saved[0]) | static_cast<uint8_t>(saved[1]) << 8, 23);
    EXPECT_EQ(static_cast<uint8_t>(saved[2]) | static_cast<uint8_t>(saved[3]) << 8, m_Model->GetGoodsCount());
}

// A chart build on this process's main thread holds the named mutex (the
// return curve and the stock page's chart hand-overs do) while a code table
// arrives: the reply is applied and announced at once, without the worker
// waiting for the build; the goods files are saved once the build has let
// the mutex go, and the worker stops promptly while it still holds it.
class GoodsFilesHeldByABuildTest : public GoodsFilesHeldTest {
protected:
    void DownloadDuringBuild()
    {
        NewModel(ProcessEdition());
        m_Build = std::make_unique<CNamedMutexHolder>(m_Model->GetMutex());
        StartServer(200, 8192);
        StartLink();
        ASSERT_TRUE(WaitForTable(1)) << m_Posts->Dump();
        EXPECT_EQ(m_Model->GetGoodsCount(), 200);
        EXPECT_TRUE(m_Link->GoodsSavePending());
        EXPECT_FALSE(FileIsReadWritable(GoodsFile()));
    }

    std::unique_ptr<CNamedMutexHolder> m_Build;
};

TEST_F(GoodsFilesHeldByABuildTest, TheTableIsSavedOnceTheBuildIsOver)
{
    ASSERT_NO_FATAL_FAILURE(DownloadDuringBuild());
    m_Build.reset();
    ASSERT_TRUE(WakeUntilSaveOver()) << m_Posts->Dump();
    EXPECT_TRUE(FileIsReadWritable(GoodsFile()));
}

TEST_F(GoodsFilesHeldByABuildTest, TheLinkStopsWhileTheBuildHoldsTheFiles)
{
    ASSERT_NO_FATAL_FAILURE(DownloadDuringBuild());
    m_Link->Stop();
    EXPECT_FALSE(m_Link->IsRunning());
    m_Build.reset();
}

}  // namespace
