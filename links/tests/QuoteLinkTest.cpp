// The quote link end to end over loopback: the loopback quote server, the
// fake proxies, and the link's worker, all on a test clock.

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "links/CSMSocket.h"
#include "links/CTMSocket.h"
#include "links/tests/LinkTestKit.h"
#include "links/tests/QuoteLinkKit.h"
#include "marketdata/Globalvar.h"
#include "platform/Files.h"
#include "tools/proxies/FakeProxy.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

const std::string kAccepted = " 登录并检查用户信息成功...";

class QuoteLinkTest : public ClockedTest {
protected:
    // Starts the server; the link logs in as demo/secret, edition 3.
    void StartServer(QuoteServerOptions options = {})
    {
        m_Server = std::make_unique<CQuoteServer>(std::move(options));
        ASSERT_TRUE(m_Server->Start());
    }

    void StartLink(const ProxySettings& proxy = {}, const char* user = "demo", const char* password = "secret",
        bool autoAdvance = true, const char* host = "127.0.0.1")
    {
        m_Posts = std::make_unique<PostRecorder>(m_Clock, autoAdvance);
        m_Link = MakeQuoteLink(*m_Model, m_Posts->Hook(), user, password);
        StartQuoteLinkAt(*m_Link, m_Server ? m_Server->Port() : 1, proxy, host);
    }

    void TearDown() override
    {
        if (m_Link)
            m_Link->Stop();
        CClientSocket::SetProxySettings({});
    }

    bool WaitServer(const std::function<bool(const QuoteServerStats&)>& pred) { return m_Server->WaitFor(pred); }

    // A link on a server set with options asks its login and, 20 s later,
    // the clock; with no answer to either, it gives up at the liveness
    // limit and not before, and connects again 10 s later.
    void GiveUpOnTheLivenessLimit(QuoteServerOptions options)
    {
        StartServer(std::move(options));
        StartLink({}, "demo", "secret", false);
        ASSERT_TRUE(WaitServer([](const QuoteServerStats& s) { return s.requests >= 1; }));
        m_Clock.Advance(CTMSocket::kClockIntervalMs);
        ASSERT_TRUE(WaitServer([](const QuoteServerStats& s) { return s.requests >= 2; }));  // the clock
        EXPECT_EQ(m_Posts->CountPrefix("超时"), 0);
        m_Clock.Advance(CTMSocket::kLivenessLimitMs - CTMSocket::kClockIntervalMs);
        ASSERT_TRUE(m_Posts->WaitForText(2, "超时.未收到服务器应答.......")) << m_Posts->Dump();
        ASSERT_TRUE(m_Posts->WaitForText(1, " (失败2)10秒后再次连接..地址:127.0.0.1"));
        m_Clock.Advance(CClientSocket::kReconnectMs);
        ASSERT_TRUE(WaitServer([](const QuoteServerStats& s) { return s.connections >= 2; }));
    }

    TestModel m_Model;
    std::unique_ptr<CQuoteServer> m_Server;
    std::unique_ptr<PostRecorder> m_Posts;
    std::unique_ptr<CTMSocket> m_Link;
};

TEST_F(QuoteLinkTest, LogsInDirectlyAndReceivesTheTradingDateAndTime)
{
    QuoteServerOptions options;
    options.tradeDate = 20240315;
    options.tradeTime = 101500;
    StartServer(options);
    StartLink();
    ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted)) << m_Posts->Dump();
    EXPECT_TRUE(m_Link->IsLoggedIn());
    EXPECT_EQ(m_Link->LastTradeDate(), 20240315u);
    EXPECT_EQ(m_Link->LastTradeTime(), 101500u);
    const QuoteServerStats stats = m_Server->Stats();
    EXPECT_EQ(stats.lastUser, "demo");
    EXPECT_EQ(stats.lastPassword, "secret");
    EXPECT_EQ(stats.lastEdition, 3u);
    EXPECT_EQ(stats.lastLoginCodec, 3);  // the login travels as one RSA block
    EXPECT_EQ(stats.logins, 1);
    EXPECT_EQ(m_Posts->Count(0, "开始连接..."), 1);
    EXPECT_EQ(m_Link->CodeTableRequests(), 1);
}

TEST_F(QuoteLinkTest, LoginAndClockWriteTheModelsTradingDateAndTime)
{
    const CGlobalVar& model = *m_Model;
    QuoteServerOptions options;
    options.tradeDate = 20240315;
    options.tradeTime = 101500;
    StartServer(options);
    StartLink();
    ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted)) << m_Posts->Dump();
    EXPECT_EQ(model.TradeDate.load(), 20240315u);
    EXPECT_EQ(model.TradeTime.load(), 101500u);
    m_Clock.Advance(CTMSocket::kClockIntervalMs);
    ASSERT_TRUE(m_Posts->WaitFor([&](const PostRecorder&) { return model.TradeTime.load() == 101501u; }));
    m_Link->Stop();
}

TEST_F(QuoteLinkTest, ClockGoesOutEveryTwentySecondsAndKeepsTheTime)
{
    QuoteServerOptions options;
    options.tradeTime = 93000;
    StartServer(options);
    StartLink();
    ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted)) << m_Posts->Dump();
    m_Clock.Advance(19999);
    for (int round = 1; round <= 3; ++round) {
        m_Clock.Advance(round == 1 ? 1 : CTMSocket::kClockIntervalMs);
        ASSERT_TRUE(WaitServer([&](const QuoteServerStats& s) { return s.clocks >= round; }));
        // The server answers with its time moved on by one per clock.
        ASSERT_TRUE(m_Posts->WaitFor([&](const PostRecorder&) { return m_Link->LastTradeTime() == 93000u + round; }));
    }
    EXPECT_EQ(m_Server->Stats().logins, 1);
    EXPECT_EQ(m_Posts->CountPrefix("超时"), 0);
    // The clock request is one object queued again: the same sequence number each time.
    const QuoteServerStats stats = m_Server->Stats();
    std::vector<uint32_t> clockSeqs;
    for (std::size_t i = 0; i < stats.requestTypes.size(); ++i)
        if (stats.requestTypes[i] == kMsgClock)
            clockSeqs.push_back(stats.requestSeqs[i]);
    ASSERT_EQ(clockSeqs.size(), 3u);
    EXPECT_EQ(clockSeqs[0], clockSeqs[1]);
    EXPECT_EQ(clockSeqs[1], clockSeqs[2]);
}

TEST_F(QuoteLinkTest, ReplyCodecsRsaAndKeyExchange)
{
    for (QuoteReplyCodec codec : {QuoteReplyCodec::Rsa, QuoteReplyCodec::KeyExchange}) {
        QuoteServerOptions options;
        options.loginCodec = codec;
        StartServer(options);
        StartLink();
        ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted)) << m_Posts->Dump();
        // After a key exchange the clock replies come AES coded, then XOR coded.
        for (int round = 1; round <= 2; ++round) {
            m_Clock.Advance(CTMSocket::kClockIntervalMs);
            ASSERT_TRUE(m_Posts->WaitFor([&](const PostRecorder&) {
                return m_Link->LastTradeTime() == 93000u + round;
            })) << m_Posts->Dump();
        }
        EXPECT_EQ(m_Posts->CountPrefix("非法数据包"), 0) << m_Posts->Dump();
        m_Link->Stop();
        m_Server->Stop();
    }
}

struct ProxyCase {
    const char* name;
    FakeProxyKind fake;
    int16_t kind;
    bool split;
    std::vector<std::pair<WPARAM, std::string>> progress;
};

TEST_F(QuoteLinkTest, LogsInThroughEveryProxyKindWithOneLoginPerConnection)
{
    const std::vector<ProxyCase> cases = {
        {"socks4", FakeProxyKind::Socks4, kProxySocks4, false, {{3, "代理连接目标服务器成功"}}},
        {"socks4a", FakeProxyKind::Socks4A, kProxySocks4A, true, {{3, "代理连接目标服务器成功"}}},
        {"socks5", FakeProxyKind::Socks5, kProxySocks5, false,
            {{3, "通过代理连接目标服务器..."}, {3, "代理连接目标服务器成功."}}},
        {"socks5 user", FakeProxyKind::Socks5Auth, kProxySocks5Auth, true,
            {{3, "验证代理服务器口令."}, {3, "通过代理连接目标服务器..."}, {3, "代理连接目标服务器成功."}}},
        {"http", FakeProxyKind::Http, kProxyHttp, false, {{3, "代理连接成功，正在等待数据..."}}},
        {"http basic", FakeProxyKind::HttpAuth, kProxyHttpAuth, true, {{3, "代理连接成功，正在等待数据..."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer();
        FakeProxyOptions po;
        po.kind = c.fake;
        po.targetPort = m_Server->Port();
        po.user = "proxyuser";
        po.password = "pa:ss";
        po.splitReplies = c.split;
        CFakeProxy proxy(po);
        ASSERT_TRUE(proxy.Start());
        ProxySettings ps;
        ps.proxyEnabled = 1;
        ps.proxyAddress = "127.0.0.1";
        ps.proxyPort = proxy.Port();
        ps.proxyUser = "proxyuser";
        ps.proxyPass = "pa:ss";
        ps.proxyKind = c.kind;
        StartLink(ps);
        ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted)) << m_Posts->Dump() << proxy.Stats().lastMismatch;
        EXPECT_EQ(proxy.Stats().mismatches, 0) << proxy.Stats().lastMismatch;
        EXPECT_EQ(proxy.Stats().through, 1);
        EXPECT_EQ(m_Posts->Count(0, "连接代理服务器成功!"), 1);
        for (const auto& [wParam, text] : c.progress)
            EXPECT_EQ(m_Posts->Count(wParam, text), 1) << text;
        // The clock keeps going through the relay: each reply is in before
        // the clock moves again, so the liveness limit never falls due.
        for (int round = 0; round < 2; ++round) {
            const int before = m_Server->Stats().clocks;
            m_Clock.Advance(CTMSocket::kClockIntervalMs);
            ASSERT_TRUE(WaitServer([&](const QuoteServerStats& s) { return s.clocks > before; }));
            ASSERT_TRUE(m_Posts->WaitFor(
                [&](const PostRecorder&) { return m_Link->LastTradeTime() == 93000u + uint32_t(before) + 1; }));
        }
        EXPECT_EQ(m_Server->Stats().logins, 1);
        m_Link->Stop();
        proxy.Stop();
        m_Server->Stop();
    }
}

TEST_F(QuoteLinkTest, ProxyRefusalsPostTheirTexts)
{
    struct Case {
        const char* name;
        FakeProxyKind fake;
        int16_t kind;
        std::string status;
        int socksCode;
        WPARAM wParam;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"http 407", FakeProxyKind::Http, kProxyHttp, "HTTP/1.1 407 Proxy Authentication Required", -1, 3,
            "代理服务器要求用户认证!"},
        {"http 403", FakeProxyKind::Http, kProxyHttp, "HTTP/1.1 403 Forbidden", -1, 1, "代理服务器认证失败!"},
        {"socks4 91", FakeProxyKind::Socks4, kProxySocks4, "", 91, 1, "SOCKS4代理:请求被拒绝或失败!(91)"},
        {"socks5 255", FakeProxyKind::Socks5, kProxySocks5, "", 255, 1, "代理服务器返回错误码(-1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer();
        FakeProxyOptions po;
        po.kind = c.fake;
        po.targetPort = m_Server->Port();
        if (!c.status.empty())
            po.httpStatus = c.status;
        po.socksCode = c.socksCode;
        CFakeProxy proxy(po);
        ASSERT_TRUE(proxy.Start());
        ProxySettings ps;
        ps.proxyEnabled = 1;
        ps.proxyAddress = "127.0.0.1";
        ps.proxyPort = proxy.Port();
        ps.proxyKind = c.kind;
        StartLink(ps);
        // Refused, then tried again after the 10-second wait.
        ASSERT_TRUE(m_Posts->WaitForText(c.wParam, c.text, 2)) << m_Posts->Dump();
        EXPECT_GE(m_Posts->Count(1, " 10秒后自动重新连接...."), 1);
        EXPECT_EQ(m_Server->Stats().requests, 0);
        m_Link->Stop();
        proxy.Stop();
        m_Server->Stop();
    }
}

TEST_F(QuoteLinkTest, ServerClosingTheConnectionLeadsToANewLogin)
{
    QuoteServerOptions options;
    options.closeAfterLogins = 1;
    StartServer(options);
    StartLink();
    ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted, 2)) << m_Posts->Dump();
    // The server closes with the link's next request unread or not, so the
    // link meets the end as a close, a reset or a failed write: each is the
    // same close to the user.
    EXPECT_GE(m_Posts->Count(1, "地址:127.0.0.1已经断开"), 1) << m_Posts->Dump();
    EXPECT_GE(m_Server->Stats().connections, 2);
}

TEST_F(QuoteLinkTest, KickOutPushLogsOut)
{
    QuoteServerOptions options;
    options.kickAfterLogin = true;
    StartServer(options);
    StartLink();
    ASSERT_TRUE(m_Posts->WaitForText(20101, "您已在其它电脑登录(所有连接已关闭)......")) << m_Posts->Dump();
    EXPECT_FALSE(m_Link->IsLoggedIn());
    // A push with flag 0 changes nothing.
    m_Server->KickAll(0);
    m_Clock.Advance(CTMSocket::kClockIntervalMs);
    ASSERT_TRUE(WaitServer([](const QuoteServerStats& s) { return s.clocks >= 1; }));
    EXPECT_EQ(m_Posts->Count(20101, "您已在其它电脑登录(所有连接已关闭)......"), 1);
}

TEST_F(QuoteLinkTest, RefusedLoginsPostResultAndServerText)
{
    const std::vector<std::pair<std::pair<const char*, const char*>, std::string>> cases = {
        {{"nobody", "secret"}, "2,用户不存在"},
        {{"demo", "wrong"}, "3,密码错误"},
    };
    for (const auto& [account, text] : cases) {
        StartServer();
        StartLink({}, account.first, account.second);
        ASSERT_TRUE(m_Posts->WaitForText(121015, text)) << m_Posts->Dump();
        EXPECT_FALSE(m_Link->IsLoggedIn());
        EXPECT_EQ(m_Link->CodeTableRequests(), 0);
        m_Link->Stop();
        m_Server->Stop();
    }
}

TEST_F(QuoteLinkTest, LoginTooLongForOneBlockIsRefusedBeforeSending)
{
    StartServer();
    const std::string longPassword(80, 'p');
    StartLink({}, "demo", longPassword.c_str(), false);
    ASSERT_TRUE(m_Posts->WaitForText(1, "用户名或密码过长.")) << m_Posts->Dump();
    // Given up like a lost connection: tried again only after the 10 s wait.
    ASSERT_TRUE(m_Posts->WaitForText(1, " 10秒后自动重新连接...."));
    EXPECT_EQ(m_Posts->Count(1, "用户名或密码过长."), 1);
    m_Clock.Advance(CClientSocket::kReconnectMs);
    ASSERT_TRUE(m_Posts->WaitForText(1, "用户名或密码过长.", 2));
    EXPECT_EQ(m_Server->Stats().requests, 0);
}

TEST_F(QuoteLinkTest, SilentServerIsGivenUpAfterFortySeconds)
{
    QuoteServerOptions options;
    options.silent = true;
    GiveUpOnTheLivenessLimit(options);
}

TEST_F(QuoteLinkTest, AResponseThatStopsHalfwayIsGivenUpOnTheLivenessLimit)
{
    // The login's response announces its whole length and half of it comes;
    // then the server holds the connection without a word. The half stays
    // buffered below the bound, waiting for the rest, until the liveness
    // limit ends the connection; the next connection starts clean.
    const std::string whole = CQuoteServer::PlainResponse(kMsgLogin, 1, std::vector<uint8_t>(200000, 7));
    QuoteServerOptions options;
    options.loginGarbage = whole.substr(0, whole.size() / 2);
    ASSERT_NO_FATAL_FAILURE(GiveUpOnTheLivenessLimit(options));
    ASSERT_TRUE(WaitServer([](const QuoteServerStats& s) { return s.requests >= 3; }));
    ASSERT_TRUE(m_Posts->WaitForText(0, "开始连接...", 2)) << m_Posts->Dump();
    EXPECT_EQ(m_Posts->CountPrefix("非法数据包"), 0);
    EXPECT_FALSE(m_Link->IsLoggedIn());
}

TEST_F(QuoteLinkTest, BytesThatCannotBeAReplyEndTheConnectionAtOnce)
{
    // The server answers the login with bytes of these kinds and then holds
    // the connection without a word: the link gives it up on its own texts
    // and connects again 10 s later, without waiting for the liveness limit.
    const struct {
        const char* name;
        std::string garbage;
    } cases[] = {
        {"no response at all", std::string("\x00\x17", 2) + "garbage of a broken server" + "\xff\xfe"},
        {"bytes before a response", "junk" + CQuoteServer::PlainResponse(kMsgLogin, 1, {0})},
        {"a response without a frame", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuoteServerOptions options;
        options.loginGarbage = c.garbage;
        StartServer(options);
        StartLink({}, "demo", "secret", false);
        ASSERT_TRUE(m_Posts->WaitForText(1, " 10秒后自动重新连接....")) << m_Posts->Dump();
        const std::vector<PostedText> posts = m_Posts->Posts();
        ASSERT_EQ(posts.size(), 3u) << m_Posts->Dump();
        EXPECT_EQ(posts[0].text, "开始连接...");
        EXPECT_EQ(posts[1].wParam, 1u);
        EXPECT_EQ(posts[1].text, "非法数据包4");
        EXPECT_FALSE(m_Link->IsLoggedIn());
        m_Clock.Advance(CClientSocket::kReconnectMs);
        ASSERT_TRUE(WaitServer([](const QuoteServerStats& s) { return s.connections >= 2; }));
        ASSERT_TRUE(m_Posts->WaitForText(1, "非法数据包4", 2)) << m_Posts->Dump();
        EXPECT_EQ(m_Posts->CountPrefix("超时"), 0);
        TearDown();
        m_Server->Stop();
    }
}

TEST_F(QuoteLinkTest, AddressThatIsNoIPv4IsRetriedEveryTenSeconds)
{
    StartLink({}, "demo", "secret", false, "quote-host");
    ASSERT_TRUE(m_Posts->WaitForText(1, " (失败1)10秒后再次连接..地址:quote-host")) << m_Posts->Dump();
    EXPECT_EQ(m_Posts->CountPrefix("地址:quote-host connect() error "), 1);
    m_Clock.Advance(CClientSocket::kReconnectMs);
    ASSERT_TRUE(m_Posts->WaitForText(1, " (失败1)10秒后再次连接..地址:quote-host", 2));
}

TEST_F(QuoteLinkTest, StopsPromptlyInEveryState)
{
    // Never started.
    CTMSocket idle(*m_Model);
    idle.Stop();
    EXPECT_FALSE(idle.IsRunning());

    // Waiting 10 s after a refused connection (nothing listens on the port).
    {
        TSocket probe;
        ASSERT_TRUE(probe.Listen(0));
        const uint16_t closedPort = probe.LocalPort();
        probe.Close();
        m_Posts = std::make_unique<PostRecorder>(m_Clock, false);
        CTMSocket link(*m_Model);
        link.SetPostHook(m_Posts->Hook());
        link.Start("127.0.0.1", closedPort, 1, WM_DS_MESSAGE, 0);
        ASSERT_TRUE(m_Posts->WaitFor([](const PostRecorder& r) {
            return r.CountPrefix("地址:127.0.0.1 connect() error ") >= 1;
        })) << m_Posts->Dump();
        link.Stop();
    }

    // Halfway through a proxy handshake with a proxy that never answers: the
    // TCP connection is made by the kernel's backlog and nothing more comes.
    {
        TSocket mute;
        ASSERT_TRUE(mute.Listen(0));
        m_Posts = std::make_unique<PostRecorder>(m_Clock, false);
        CTMSocket link(*m_Model);
        link.SetPostHook(m_Posts->Hook());
        ProxySettings ps;
        ps.proxyEnabled = 1;
        ps.proxyAddress = "127.0.0.1";
        ps.proxyPort = mute.LocalPort();
        ps.proxyKind = kProxyHttp;
        CClientSocket::SetProxySettings(ps);
        link.Start("127.0.0.1", 9, 1, WM_DS_MESSAGE, 0);
        ASSERT_TRUE(m_Posts->WaitForText(0, "开始连接...")) << m_Posts->Dump();
        link.Stop();
        CClientSocket::SetProxySettings({});
    }

    // Logged in, and started again while running.
    StartServer();
    StartLink();
    ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted));
    m_Link->Start("127.0.0.1", m_Server->Port(), 1, WM_DS_MESSAGE, 0);
    ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted, 2));
    m_Link->Stop();
    EXPECT_FALSE(m_Link->IsRunning());
    EXPECT_FALSE(m_Link->HasSocket());
}

// A name resolver in the test's hand: each lookup says it was asked, then
// waits until the test answers it.
class HeldResolver {
public:
    std::function<bool(const std::string&, uint32_t*)> Hook()
    {
        return [this](const std::string& name, uint32_t* addr) {
            std::unique_lock<std::mutex> lock(m_Guard);
            m_Names.push_back(name);
            m_Changed.notify_all();
            m_Changed.wait(lock, [&] { return m_Answers.size() > m_Returned; });
            const std::optional<uint32_t> answer = m_Answers[m_Returned++];
            m_Changed.notify_all();
            if (answer)
                *addr = *answer;
            return answer.has_value();
        };
    }
    // Answers the oldest lookup not yet answered: an address, or none.
    void Answer(std::optional<uint32_t> addr)
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        m_Answers.push_back(addr);
        m_Changed.notify_all();
    }
    void WaitAsked(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_Guard);
        m_Changed.wait(lock, [&] { return m_Names.size() >= n; });
    }
    // Every lookup asked so far has returned: nothing of the test is in use.
    void WaitAllReturned()
    {
        std::unique_lock<std::mutex> lock(m_Guard);
        m_Changed.wait(lock, [&] { return m_Returned == m_Names.size(); });
    }
    std::vector<std::string> Names()
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        return m_Names;
    }

private:
    std::mutex m_Guard;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Names;
    std::vector<std::optional<uint32_t>> m_Answers;
    std::size_t m_Returned = 0;
};

uint32_t Loopback()
{
    uint32_t addr = 0;
    EXPECT_TRUE(ParseIPv4("127.0.0.1", &addr));
    return addr;
}

TEST_F(QuoteLinkTest, AServerNameForAProxyIsLookedUpWithoutHoldingUpStop)
{
    // On a network whose name server does not answer, the lookup of the
    // server's name takes as long as the resolver's own limits; the main
    // thread stopping the link (a new login, the end of the program) must
    // not wait for it.
    StartServer();
    FakeProxyOptions po;
    po.kind = FakeProxyKind::Socks5;
    po.targetPort = m_Server->Port();
    CFakeProxy proxy(po);  // wants the address 127.0.0.1, not the name
    ASSERT_TRUE(proxy.Start());
    ProxySettings ps;
    ps.proxyEnabled = 1;
    ps.proxyAddress = "127.0.0.1";
    ps.proxyPort = proxy.Port();
    ps.proxyKind = kProxySocks5;
    HeldResolver resolver;
    auto startLink = [&](const ProxySettings& settings) {
        m_Posts = std::make_unique<PostRecorder>(m_Clock, false);
        LinkPostHook hook = m_Posts->Hook();
        hook.resolve = resolver.Hook();
        m_Link = MakeQuoteLink(*m_Model, hook);
        StartQuoteLinkAt(*m_Link, m_Server->Port(), settings, "quote-host");
    };

    // Stopped while the lookup hangs: Stop returns, and the answer that
    // comes later reaches nothing of the link.
    startLink(ps);
    resolver.WaitAsked(1);
    m_Link->Stop();
    EXPECT_FALSE(m_Link->IsRunning());
    m_Link.reset();
    resolver.Answer(Loopback());
    resolver.WaitAllReturned();
    EXPECT_TRUE(m_Posts->Posts().empty()) << m_Posts->Dump();
    EXPECT_EQ(proxy.Stats().connections, 0);

    // The answer comes: the proxy is asked for the address found.
    startLink(ps);
    resolver.WaitAsked(2);
    resolver.Answer(Loopback());
    ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted)) << m_Posts->Dump() << proxy.Stats().lastMismatch;
    EXPECT_EQ(proxy.Stats().mismatches, 0) << proxy.Stats().lastMismatch;
    m_Link->Stop();

    // No address for the name: a SOCKS4 proxy cannot take the name.
    ps.proxyKind = kProxySocks4;
    startLink(ps);
    resolver.WaitAsked(3);
    resolver.Answer(std::nullopt);
    ASSERT_TRUE(m_Posts->WaitForText(1, "SOCK4代理不支持域名")) << m_Posts->Dump();
    m_Link->Stop();
    resolver.WaitAllReturned();
    EXPECT_EQ(resolver.Names(), std::vector<std::string>(3, "quote-host"));
    proxy.Stop();
}

TEST_F(QuoteLinkTest, DamagedResponsesArePostedAndTheLinkReconnects)
{
    QuoteServerOptions options;
    options.mutate = true;
    options.seed = 20240102;
    StartServer(options);
    StartLink();
    // Bounded: a fixed number of damaged responses, each answered by a post
    // and a new connection.
    constexpr int kRounds = 24;
    ASSERT_TRUE(WaitServer([](const QuoteServerStats& s) { return s.connections >= kRounds; })) << m_Posts->Dump();
    m_Link->Stop();
    EXPECT_GE(m_Posts->CountPrefix("非法数据包"), kRounds / 2) << m_Posts->Dump();
    EXPECT_EQ(m_Posts->Count(21015, kAccepted), 0);
}

TEST_F(QuoteLinkTest, LoadBalancerListAndSpeedTest)
{
    StartServer();
    ClearServerList();
    PostRecorder posts(m_Clock, true);
    CSMSocket lb;
    lb.SetPostHook(posts.Hook());
    lb.Start("127.0.0.1", m_Server->Port(), 1, WM_DS_MESSAGE, 0);
    ASSERT_TRUE(posts.WaitForText(0, "开始连接..."));
    lb.StartLogin();
    ASSERT_TRUE(posts.WaitForText(30103, ""));
    EXPECT_EQ(posts.Count(0, "连接LB,获取服务器地址...."), 1);
    const std::vector<SServerInfo> servers = GetServerList();
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0].name.str(), "DS");
    EXPECT_EQ(servers[0].port, m_Server->Port());
    EXPECT_EQ(servers[2].host.str(), "127.0.0.2");
    EXPECT_EQ(servers[2].port, 8001);
    ASSERT_TRUE(posts.WaitFor([&](const PostRecorder&) { return lb.SpeedValid(); }));
    EXPECT_EQ(lb.Speed1(), 1234u);
    EXPECT_EQ(lb.Speed2(), 5678u);
    lb.Stop();
}

TEST(QuoteLinkSettings, ProxyKeysOfConfDat)
{
    struct Case {
        const char* keys;
        int enabled;
        int16_t kind;
        uint16_t port;
    };
    const std::vector<Case> cases = {
        {"proxy=0\nproxyType=3\n", 0, kProxySocks5, 0},
        {"proxy=1\nproxyType=1\nproxyAddress=10.0.0.1\n", 1, kProxyHttp, 1080},
        {"proxy=1\nproxyType=1\nproxyUser=u\nproxyPort=3128\n", 1, kProxyHttpAuth, 3128},
        {"proxy=1\nproxyType=2\n", 1, kProxySocks5, 1080},
        {"proxy=1\nproxyType=2\nproxyUser=u\n", 1, kProxySocks5Auth, 1080},
        {"proxy=1\nproxyType=3\n", 1, kProxySocks4, 1080},
        {"proxy=1\nproxyType=4\n", 1, kProxySocks4A, 1080},
        {"proxy=1\nproxyType=9\n", 1, kProxySocks5, 1080},
    };
    const std::string folder = ::testing::TempDir() + "qlink-conf/";
    CreateFolders(folder);
    SetProgramFolderForTests(folder);
    for (const auto& c : cases) {
        std::ofstream(folder + "conf.dat") << "[SYSTEM]\n" << c.keys;
        CClientSocket::LoadProxySettings();
        const ProxySettings s = CClientSocket::GetProxySettings();
        EXPECT_EQ(s.proxyEnabled, c.enabled) << c.keys;
        EXPECT_EQ(s.proxyKind, c.kind) << c.keys;
        EXPECT_EQ(s.proxyPort, c.port) << c.keys;
    }
    SetProgramFolderForTests("");
    CClientSocket::SetProxySettings({});
}

}  // namespace
