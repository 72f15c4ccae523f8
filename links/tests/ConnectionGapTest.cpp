// Requests that reach a link while it has no connection: after the program
// stopped it (a data centre that answers the login with "系统出错" sends the
// user back to the login page, which stops both links), and between a
// connection the quote server cut in the middle of a download and the next.
// Such a request is sent nowhere and fails nothing: the user sees the texts
// of the links' own states and no failed send.

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "links/CKSSocket.h"
#include "links/CTMSocket.h"
#include "links/Ksvar.h"
#include "links/tests/LinkTestKit.h"
#include "links/tests/QuoteLinkKit.h"
#include "marketdata/Globalvar.h"
#include "tools/dcserver/DataCentreServer.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

const std::string kAccepted = " 登录并检查用户信息成功...";
const std::string kServerError = "系统出错,请稍后再试";

// Holds the worker that posts a given text until the test opens the gate:
// the link stays exactly where it posted it.
class PostGate {
public:
    explicit PostGate(std::string text) : m_Text(std::move(text)) { }

    // hook with its post held at the gate's text, the first time it comes.
    LinkPostHook Wrap(LinkPostHook hook)
    {
        auto post = hook.post;
        hook.post = [this, post](UINT msg, WPARAM wParam, const AnsiString& text) {
            post(msg, wParam, text);
            if (text.str() != m_Text)
                return;
            std::unique_lock<std::mutex> lock(m_Guard);
            if (m_Used)
                return;
            m_Used = true;
            m_Changed.wait(lock, [this] { return m_Open; });
        };
        return hook;
    }

    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_Guard);
            m_Open = true;
        }
        m_Changed.notify_all();
    }

private:
    const std::string m_Text;
    std::mutex m_Guard;
    std::condition_variable m_Changed;
    bool m_Used = false;  // guarded by m_Guard
    bool m_Open = false;  // guarded by m_Guard
};

class ConnectionGapTest : public ClockedTest {
protected:
    void SetUp() override { CodeTableReady = 0; }

    void TearDown() override
    {
        if (m_Gate)
            m_Gate->Open();
        if (m_Quote)
            m_Quote->Stop();
        if (m_Centre)
            m_Centre->Stop();
        m_Quote.reset();
        m_Centre.reset();
        if (m_QuoteServer)
            m_QuoteServer->Stop();
        if (m_CentreServer)
            m_CentreServer->Stop();
        CodeTableReady = 0;
    }

    void StartQuoteServer(QuoteServerOptions options)
    {
        m_QuoteServer = std::make_unique<CQuoteServer>(std::move(options));
        ASSERT_TRUE(m_QuoteServer->Start());
    }

    // The quote link on the loopback server as demo/secret; gate (may be
    // null) holds its worker at the gate's text.
    void StartQuoteLink(PostGate* gate = nullptr)
    {
        m_QuotePosts = std::make_unique<PostRecorder>(m_Clock, true);
        m_Quote = MakeQuoteLink(*m_Model, gate ? gate->Wrap(m_QuotePosts->Hook()) : m_QuotePosts->Hook());
        StartQuoteLinkAt(*m_Quote, m_QuoteServer->Port());
    }

    bool QuoteFilesArrived()
    {
        return m_QuotePosts->WaitFor([&](const PostRecorder&) {
            return m_Model->GetFHSPAll().GetDate() != 0 && m_Model->GetJBMAll().GetDate() != 0;
        });
    }

    static std::string Sends(const PostRecorder& posts)
    {
        std::string out;
        for (const PostedText& p : posts.Posts())
            if (p.text.find("send error") != std::string::npos)
                out += p.text + "\n";
        return out;
    }

    TestModel m_Model;
    CKSVar m_Store;
    std::unique_ptr<PostGate> m_Gate;
    std::unique_ptr<CQuoteServer> m_QuoteServer;
    std::unique_ptr<CDataCentreServer> m_CentreServer;
    std::unique_ptr<PostRecorder> m_QuotePosts;
    std::unique_ptr<PostRecorder> m_CentrePosts;
    std::unique_ptr<CTMSocket> m_Quote;
    std::unique_ptr<CKSSocket> m_Centre;
};

TEST_F(ConnectionGapTest, ADataCentreErrorStopsBothLinksAndWhatFollowsSendsNothing)
{
    QuoteServerOptions q;
    q.codeTableGoods = 40;
    StartQuoteServer(q);
    StartQuoteLink();
    ASSERT_TRUE(m_QuotePosts->WaitForText(21015, kAccepted)) << m_QuotePosts->Dump();
    ASSERT_TRUE(m_QuotePosts->WaitFor([](const PostRecorder&) { return CodeTableReady.load() == 1; }));

    DataCentreServerOptions d;
    d.refuseLogins = -1;
    d.refusalMessage = kServerError;
    m_CentreServer = std::make_unique<CDataCentreServer>(d);
    ASSERT_TRUE(m_CentreServer->Start());
    m_Store.m_nEdition = 3;
    m_CentrePosts = std::make_unique<PostRecorder>(m_Clock, true);
    m_Centre = std::make_unique<CKSSocket>(m_Store);
    m_Centre->SetPostHook(m_CentrePosts->Hook());
    m_Centre->SetUserInfo("demo", "secret");
    CKSClientSocket::SetKSProxySettings({});
    m_Centre->Start("127.0.0.1", m_CentreServer->Port(), 1, WM_KS_MESSAGE, 1);
    ASSERT_TRUE(m_CentrePosts->WaitForText(8, kServerError)) << m_CentrePosts->Dump();
    // The data centre keeps the connection, without login.
    EXPECT_TRUE(m_Centre->IsConnected());
    EXPECT_FALSE(m_Centre->IsLoggedIn());

    // The way back to the login page: both links stopped, both logged out.
    // What the quote link posted before its stop is handled after it, and the
    // first progress text subscribes again; a chart closing cancels its
    // request; a page asks the data centre for news.
    m_Quote->Stop();
    m_Quote->ClearLoggedIn();
    m_Centre->Stop();
    m_Centre->ClearLoggedIn();
    EXPECT_EQ(m_Quote->SubscribeQuotes({"600000"}), 1);
    EXPECT_EQ(m_Quote->SubscribeQuotes({"600000", "000001"}), 1);
    EXPECT_EQ(m_Centre->SendNewsTitleData(101, 0, 12, 0), 0);

    EXPECT_EQ(Sends(*m_QuotePosts), "") << m_QuotePosts->Dump();
    EXPECT_EQ(Sends(*m_CentrePosts), "") << m_CentrePosts->Dump();
    // The data centre's texts, in order: the connection, the error, and the
    // refused request of the stopped link.
    const std::vector<PostedText> centre = m_CentrePosts->Posts();
    ASSERT_EQ(centre.size(), 3u) << m_CentrePosts->Dump();
    EXPECT_EQ(centre[0].wParam, 0u);
    EXPECT_EQ(centre[0].text, "开始连接...");
    EXPECT_EQ(centre[1].wParam, 8u);
    EXPECT_EQ(centre[1].text, kServerError);
    EXPECT_EQ(centre[2].wParam, 7u);
    EXPECT_EQ(centre[2].text, "SendNewsTitleData未登陆.");
    // Nothing reached either server after the stop.
    EXPECT_EQ(m_QuoteServer->Stats().subscriptions, 0);
    EXPECT_EQ(m_CentreServer->Stats().connections, 1);
}

TEST_F(ConnectionGapTest, ADownloadCutByTheServerLeavesNoFailedSendBehind)
{
    QuoteServerOptions q;
    q.codeTableGoods = 40;
    q.fileRecords = 300;
    q.chunkSize = 512;
    q.cutFileDownloads = 1;
    StartQuoteServer(q);
    const std::string closed = "地址:127.0.0.1已经断开";
    m_Gate = std::make_unique<PostGate>(closed);
    StartQuoteLink(m_Gate.get());

    // The worker is held where the cut left it: the socket is closed and the
    // next connection not yet made. The program subscribes now (a progress
    // text after a lost connection does) and asks for more.
    ASSERT_TRUE(m_QuotePosts->WaitForText(1, closed)) << m_QuotePosts->Dump();
    EXPECT_EQ(m_QuoteServer->Stats().cutDownloads, 1);
    EXPECT_FALSE(m_Quote->HasSocket());
    EXPECT_EQ(m_Quote->SubscribeQuotes({"600000"}), 1);
    EXPECT_EQ(m_Quote->SubscribeQuotes({"600000", "000001"}), 1);
    EXPECT_EQ(Sends(*m_QuotePosts), "") << m_QuotePosts->Dump();
    m_Gate->Open();

    // The next connection logs in again and downloads the files whole.
    ASSERT_TRUE(m_QuotePosts->WaitForText(21015, kAccepted, 2)) << m_QuotePosts->Dump();
    ASSERT_TRUE(QuoteFilesArrived());
    EXPECT_EQ(m_Quote->SubscribeQuotes({"600000"}), 1);
    ASSERT_TRUE(m_QuoteServer->WaitFor([](const QuoteServerStats& s) { return s.subscriptions >= 1; }));
    EXPECT_EQ(Sends(*m_QuotePosts), "") << m_QuotePosts->Dump();
    EXPECT_EQ(m_QuotePosts->Count(1, closed), 1);
    EXPECT_EQ(m_QuotePosts->CountPrefix("非法数据包"), 0);
    const QuoteServerStats s = m_QuoteServer->Stats();
    EXPECT_EQ(s.connections, 2);
    EXPECT_EQ(s.logins, 2);
    EXPECT_EQ(s.badRequests, 0);
    EXPECT_EQ(s.subscriptions, 1) << "the subscriptions made without a connection went nowhere";
}

}  // namespace
