// A request object that cannot be allocated: each operation of both links
// posts "连接内存错." and answers 0 with nothing queued, and a worker that
// meets it goes on (it used to end the process with an escaped bad_alloc).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "links/CDS_Downloads.h"
#include "links/CTMSocket.h"
#include "links/Ksvar.h"
#include "links/RequestAlloc.h"
#include "links/tests/KSTestKit.h"
#include "links/tests/LinkTestKit.h"
#include "links/tests/QuoteLinkKit.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

using namespace kstest;

const std::string kNoMemory = "连接内存错.";

// A quote link never started: the test reads what it posts.
class ProbeQuoteLink : public CTMSocket {
public:
    explicit ProbeQuoteLink(CGlobalVar& model) : CTMSocket(model)
    {
        SetPostHook([this](UINT, WPARAM wParam, const AnsiString& text) { posts.push_back({wParam, text.str()}); });
    }
    TextList posts;
};

struct Refusals {
    explicit Refusals(int n) { RefuseLinkRequestAllocations(n); }
    ~Refusals() { RefuseLinkRequestAllocations(0); }
};

TEST(RequestAllocationTest, EachQuoteLinkOperationReportsARefusedRequest)
{
    TestModel model;
    CodeTableReady = 0;
    const struct {
        const char* name;
        std::function<int(CTMSocket&)> call;
    } cases[] = {
        {"Login", [](CTMSocket& l) { return l.Login(21015); }},
        {"SendClock", [](CTMSocket& l) { return l.SendClock(); }},
        {"RequestCodeTable", [](CTMSocket& l) { return l.RequestCodeTable(); }},
        {"SubscribeQuotes", [](CTMSocket& l) { return l.SubscribeQuotes({"600000"}); }},
        {"GetData", [](CTMSocket& l) { return l.GetData(); }},
    };
    for (const auto& c : cases) {
        ProbeQuoteLink link(*model);
        link.SetUserInfo("demo", "secret", 3);
        {
            Refusals refuse(1);
            EXPECT_EQ(c.call(link), 0) << c.name;
        }
        EXPECT_EQ(link.PendingCount(), 0) << c.name << ": nothing queued";
        EXPECT_EQ(link.posts, (TextList{{3, kNoMemory}})) << c.name;
        EXPECT_EQ(link.GetQuoteRequest(), nullptr) << c.name;
        // Memory back: the same call queues its request.
        link.posts.clear();
        EXPECT_NE(c.call(link), 0) << c.name;
        EXPECT_EQ(link.PendingCount(), 1) << c.name;
    }
}

TEST(RequestAllocationTest, EachDataCentreSessionOperationReportsARefusedRequest)
{
    CKSVar store;
    store.m_nEdition = 3;
    const struct {
        const char* name;
        std::function<int(CKSSocket&)> call;
    } cases[] = {
        {"Login", [](CKSSocket& l) { return l.Login(3001); }},
        {"GetData", [](CKSSocket& l) { return l.GetData(); }},
    };
    for (const auto& c : cases) {
        ProbeLink link(store);
        link.SetUserInfo("demo", "secret");
        {
            Refusals refuse(1);
            EXPECT_EQ(c.call(link), 0) << c.name;
        }
        EXPECT_EQ(Texts(link.TakePosts()), (TextList{{7, kNoMemory}})) << c.name;
        EXPECT_TRUE(link.TakeSent().empty()) << c.name;
        EXPECT_EQ(c.call(link), 1) << c.name;
    }
}

// The clock request is made on the worker 20 s after the login; refused
// there, the worker reports it, drops the connection as after any failed
// tick and logs in again.
class QuoteWorkerAllocationTest : public ClockedTest {
protected:
    void SetUp() override { CodeTableReady = 1; }
    void TearDown() override
    {
        RefuseLinkRequestAllocations(0);
        if (m_Link)
            m_Link->Stop();
        m_Link.reset();
        if (m_Server)
            m_Server->Stop();
        CodeTableReady = 0;
    }
    std::unique_ptr<CQuoteServer> m_Server;
    std::unique_ptr<CTMSocket> m_Link;
};

TEST_F(QuoteWorkerAllocationTest, TheWorkerSurvivesARefusedClockRequest)
{
    TestModel model;
    m_Server = std::make_unique<CQuoteServer>(QuoteServerOptions{});
    ASSERT_TRUE(m_Server->Start());
    PostRecorder posts(m_Clock, true);
    m_Link = std::make_unique<CTMSocket>(*model);
    m_Link->SetPostHook(posts.Hook());
    m_Link->SetUserInfo("demo", "secret", 3);
    m_Link->Start("127.0.0.1", m_Server->Port(), 1, WM_DS_MESSAGE, 0);
    const std::string accepted = " 登录并检查用户信息成功...";
    ASSERT_TRUE(posts.WaitForText(21015, accepted)) << posts.Dump();
    RefuseLinkRequestAllocations(1);
    m_Clock.Advance(CTMSocket::kClockIntervalMs);
    ASSERT_TRUE(posts.WaitForText(3, kNoMemory)) << posts.Dump();
    ASSERT_TRUE(posts.WaitForText(21015, accepted, 2)) << posts.Dump();
    EXPECT_TRUE(m_Link->IsRunning());
    // The recorder goes with this scope: the worker stops first.
    m_Link->Stop();
}

}  // namespace
