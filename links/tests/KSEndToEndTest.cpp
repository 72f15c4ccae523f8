// The data-centre link end to end over loopback: the client's session
// against the loopback data centre (tools/dcserver), which was written from
// the server's side of the same protocol, directly and through every fake
// proxy, all on a test clock. The server checks every request the client
// sends (envelope, headers, body lengths) and every heartbeat echo byte for
// byte, so each test also asserts that it found nothing wrong.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "links/CKSSocket.h"
#include "links/Ksvar.h"
#include "links/tests/LinkTestKit.h"
#include "tools/dcserver/DataCentreServer.h"
#include "tools/proxies/FakeProxy.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the server says when it accepts a login, as the client posts it.
const std::string kAccepted = "1欢迎使用";

// edition 3, "demo", "secret"
const Bytes kLoginBody{0, 0, 0, 3, 0, 4, 'd', 'e', 'm', 'o', 0, 6, 's', 'e', 'c', 'r', 'e', 't'};

// Until the request API lands: a request of any message type with a body
// given by the test, framed and sent by the client's own request path
// (envelope, pending list, send queue); its reply, once the client has
// matched and unpacked it, is kept whole for the test to read.
struct ProbeReplies {
    std::mutex guard;
    std::map<uint32_t, Bytes> frames;  // by sequence number; guarded by guard
};

class ProbeRequest : public CKSSockData {
public:
    ProbeRequest(const CKSSocket& link, std::shared_ptr<ProbeReplies> sink, uint16_t type, Bytes body)
        : CKSSockData(link.EnvelopeKey()), m_Sink(std::move(sink)), m_Type(type), m_Body(std::move(body))
    {
    }
    int BuildRequest(std::vector<uint8_t>& out) override
    {
        return WrapBody(out, m_Body.data(), m_Body.size(), m_Type, kKSSent);
    }
    int ParseReply(const uint8_t* frame, std::size_t size) override
    {
        CKSSockData::ParseReply(frame, size);
        {
            std::lock_guard<std::mutex> lock(m_Sink->guard);
            m_Sink->frames[header.seq] = Bytes(frame, frame + size);
        }
        state = kKSDone;
        return static_cast<int>(size);
    }

private:
    std::shared_ptr<ProbeReplies> m_Sink;
    uint16_t m_Type;
    Bytes m_Body;
};

class KSEndToEndTest : public ClockedTest {
protected:
    void StartServer(DataCentreServerOptions options = {})
    {
        m_Server = std::make_unique<CDataCentreServer>(std::move(options));
        ASSERT_TRUE(m_Server->Start());
    }

    void StartLink(const ProxySettings& proxy = {}, const char* user = "demo", const char* password = "secret")
    {
        m_Store.m_nEdition = 3;
        m_Posts = std::make_unique<PostRecorder>(m_Clock, true);
        m_Link = std::make_unique<CKSSocket>(m_Store);
        m_Link->SetPostHook(m_Posts->Hook());
        CKSClientSocket::SetKSProxySettings(proxy);
        // SetUserInfo reloads the proxy settings from conf.dat; the test's
        // settings are put back after it.
        m_Link->SetUserInfo(user, password);
        CKSClientSocket::SetKSProxySettings(proxy);
        m_Link->Start("127.0.0.1", m_Server->Port(), 1, WM_KS_MESSAGE, 1);
    }

    // The server and a logged-in link: where request-level tests start.
    // Once the request API lands, a test sends through m_Link (for example
    // SendNewsTitleData(100, 0, 12, 0)), waits for its wParam, and compares
    // m_Store with m_Server->Content() (TitlePage, Article, Portfolio, ...);
    // m_Server->Stats().requests holds each request's opened body.
    void StartLoggedIn(DataCentreServerOptions options = {})
    {
        StartServer(std::move(options));
        StartLink();
        ASSERT_TRUE(m_Posts->WaitForText(3001, kAccepted)) << m_Posts->Dump();
        ASSERT_TRUE(m_Link->IsLoggedIn());
    }

    // Sends a probe; its sequence number.
    uint32_t SendProbe(uint16_t type, const Bytes& body)
    {
        auto req = std::make_unique<ProbeRequest>(*m_Link, m_Probes, type, body);
        req->state = kKSToBuild;
        const uint32_t seq = req->header.seq;
        m_Link->AddRequest(std::move(req));
        return seq;
    }

    // The plain reply frame the client handed to the probe of seq; empty
    // when none came.
    Bytes ProbeReply(uint32_t seq)
    {
        Bytes frame;
        m_Posts->WaitFor([&](const PostRecorder&) {
            std::lock_guard<std::mutex> lock(m_Probes->guard);
            const auto it = m_Probes->frames.find(seq);
            if (it == m_Probes->frames.end())
                return false;
            frame = it->second;
            return true;
        });
        return frame;
    }

    bool WaitServer(const std::function<bool(const DataCentreServerStats&)>& pred) { return m_Server->WaitFor(pred); }

    // Nothing the client sent failed the server's checks.
    void ExpectSoundRequests()
    {
        const DataCentreServerStats s = m_Server->Stats();
        EXPECT_EQ(s.badRequests, 0) << s.lastBad;
        EXPECT_EQ(s.badEchoes, 0);
        EXPECT_EQ(s.unknownTypes, 0);
    }

    void TearDown() override
    {
        if (m_Link)
            m_Link->Stop();
        m_Link.reset();
        if (m_Server)
            m_Server->Stop();
        CKSClientSocket::SetKSProxySettings({});
    }

    CKSVar m_Store;
    std::shared_ptr<ProbeReplies> m_Probes = std::make_shared<ProbeReplies>();
    std::unique_ptr<CDataCentreServer> m_Server;
    std::unique_ptr<PostRecorder> m_Posts;
    std::unique_ptr<CKSSocket> m_Link;
};

TEST_F(KSEndToEndTest, LogsInDirectlyWhateverTheRepliesLookLike)
{
    struct Case {
        const char* name;
        KSPackMode pack;
        std::size_t chunk;
        uint16_t version;
    };
    const Case cases[] = {
        {"plain", KSPackMode::None, 0, 101},
        {"packed", KSPackMode::All, 0, 101},
        {"one byte per send", KSPackMode::None, 1, 101},
        {"packed, five bytes per send", KSPackMode::All, 5, 101},
        {"version 100 without the skipped word", KSPackMode::None, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataCentreServerOptions o;
        o.pack = c.pack;
        o.chunkSize = c.chunk;
        o.replyVersion = c.version;
        StartLoggedIn(o);
        const DataCentreServerStats s = m_Server->Stats();
        EXPECT_EQ(s.logins, 1);
        EXPECT_EQ(s.connections, 1);
        ASSERT_EQ(s.requests.size(), 1u);
        EXPECT_EQ(s.requests[0].type, 3001);
        EXPECT_TRUE(s.requests[0].enveloped);
        EXPECT_EQ(s.requests[0].body, kLoginBody);
        EXPECT_EQ(s.packedReplies, c.pack == KSPackMode::All ? 1 : 0);
        EXPECT_EQ(m_Posts->Count(3001, kAccepted), 1);
        ExpectSoundRequests();
        TearDown();
    }
}

TEST_F(KSEndToEndTest, LogsInThroughEveryProxyKind)
{
    struct Case {
        const char* name;
        FakeProxyKind fake;
        int16_t kind;
        bool split;
        // What reaches the data centre: through SOCKS5 the 16400 frame is
        // made when the proxy takes the TCP connection and goes first.
        std::vector<uint16_t> types;
    };
    const std::vector<Case> cases = {
        {"socks4", FakeProxyKind::Socks4, kProxySocks4, false, {3001}},
        {"socks4a", FakeProxyKind::Socks4A, kProxySocks4A, true, {3001}},
        {"socks5", FakeProxyKind::Socks5, kProxySocks5, false, {16400, 3001}},
        {"socks5 user", FakeProxyKind::Socks5Auth, kProxySocks5Auth, true, {16400, 3001}},
        {"http", FakeProxyKind::Http, kProxyHttp, false, {3001}},
        {"http basic", FakeProxyKind::HttpAuth, kProxyHttpAuth, true, {3001}},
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
        ASSERT_TRUE(m_Posts->WaitForText(3001, kAccepted)) << m_Posts->Dump() << proxy.Stats().lastMismatch;
        EXPECT_EQ(proxy.Stats().mismatches, 0) << proxy.Stats().lastMismatch;
        EXPECT_EQ(proxy.Stats().through, 1);
        EXPECT_EQ(m_Posts->Count(0, "连接代理服务器成功!"), 1);
        ASSERT_TRUE(WaitServer([&](const DataCentreServerStats& s) { return s.requests.size() >= c.types.size(); }));
        const DataCentreServerStats s = m_Server->Stats();
        std::vector<uint16_t> types;
        for (const auto& r : s.requests)
            types.push_back(r.type);
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(s.logins, 1);
        // Heartbeats pass the relay both ways.
        m_Server->SendHeartbeats();
        EXPECT_TRUE(WaitServer([](const DataCentreServerStats& st) { return st.echoes == 1; }));
        ExpectSoundRequests();
        m_Link->Stop();
        proxy.Stop();
        TearDown();
    }
}

TEST_F(KSEndToEndTest, RefusedLogins)
{
    struct Case {
        const char* name;
        int refuse;
        std::string message;
        const char* password;
        WPARAM wParam;
        std::string text;
        bool loggedInAtLast;
    };
    const std::vector<Case> cases = {
        // Refused once: the link closes, connects again 10 s later and the
        // same account gets in.
        {"refused once", 1, "用户名或密码错误", "secret", 3, "(登录错误)用户名或密码错误", true},
        // A server-side error keeps the connection, without login.
        {"server error", -1, "系统出错,请稍候", "secret", 8, "系统出错,请稍候", false},
        // A wrong password is refused on every connection.
        {"wrong password", 0, "用户名或密码错误", "wrong", 3, "(登录错误)用户名或密码错误", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataCentreServerOptions o;
        o.refuseLogins = c.refuse;
        o.refusalMessage = c.message;
        StartServer(o);
        StartLink({}, "demo", c.password);
        ASSERT_TRUE(m_Posts->WaitForText(c.wParam, c.text)) << m_Posts->Dump();
        if (c.loggedInAtLast) {
            ASSERT_TRUE(m_Posts->WaitForText(3001, kAccepted)) << m_Posts->Dump();
            EXPECT_TRUE(m_Link->IsLoggedIn());
            EXPECT_EQ(m_Server->Stats().connections, 2);
            EXPECT_EQ(m_Posts->Count(1, "地址:127.0.0.1已经断开"), 1);
        } else if (c.wParam == 3) {
            // Each refusal ends the connection and a new one tries again.
            ASSERT_TRUE(m_Posts->WaitForText(c.wParam, c.text, 3)) << m_Posts->Dump();
            ASSERT_TRUE(WaitServer([](const DataCentreServerStats& s) { return s.connections >= 3; }));
            EXPECT_FALSE(m_Link->IsLoggedIn());
        } else {
            EXPECT_FALSE(m_Link->IsLoggedIn());
            EXPECT_TRUE(m_Link->IsConnected());
            EXPECT_EQ(m_Server->Stats().connections, 1);
            EXPECT_EQ(m_Posts->Count(1, "地址:127.0.0.1已经断开"), 0);
        }
        ExpectSoundRequests();
        TearDown();
    }
}

TEST_F(KSEndToEndTest, VersionRefusalKeepsTheConnectionUntilTheLoginWaitEnds)
{
    DataCentreServerOptions o;
    o.versionRefusals = 1;
    StartServer(o);
    StartLink();
    ASSERT_TRUE(m_Posts->WaitForText(6, "版本不匹配,请下载新客户端...")) << m_Posts->Dump();
    EXPECT_FALSE(m_Link->IsLoggedIn());
    EXPECT_TRUE(m_Link->IsConnected());
    // 240 minutes without a login, and one second more: the link gives the
    // connection up, connects again and logs in.
    m_Clock.Advance((CKSSocket::kLoginLimitSeconds + 1) * 1000);
    ASSERT_TRUE(m_Posts->WaitForText(3001, kAccepted)) << m_Posts->Dump();
    EXPECT_EQ(m_Posts->CountPrefix(" (错误2)10秒后再次连接..地址:"), 1);
    const DataCentreServerStats s = m_Server->Stats();
    EXPECT_EQ(s.connections, 2);
    EXPECT_EQ(s.versionRefusals, 1);
    EXPECT_EQ(s.logins, 1);
    ExpectSoundRequests();
}

TEST_F(KSEndToEndTest, ServerClosingMidFrameLeavesNothingForTheNextConnection)
{
    struct Case {
        const char* name;
        KSPackMode pack;
    };
    const Case cases[] = {{"plain", KSPackMode::None}, {"packed", KSPackMode::All}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataCentreServerOptions o;
        o.cutLoginReplies = 1;
        o.pack = c.pack;
        StartServer(o);
        StartLink();
        // Half a login reply, then the close; the half is gone when the next
        // connection's reply arrives.
        ASSERT_TRUE(m_Posts->WaitForText(3001, kAccepted)) << m_Posts->Dump();
        EXPECT_EQ(m_Posts->Count(3001, kAccepted), 1);
        EXPECT_EQ(m_Posts->CountPrefix(" (错误3)10秒后再次连接..地址:"), 1) << m_Posts->Dump();
        EXPECT_EQ(m_Posts->Count(1, "数据报过大"), 0);
        EXPECT_EQ(m_Posts->CountPrefix("数据包解压错误"), 0);
        const DataCentreServerStats s = m_Server->Stats();
        EXPECT_EQ(s.connections, 2);
        EXPECT_EQ(s.cutReplies, 1);
        ExpectSoundRequests();
        TearDown();
    }
}

TEST_F(KSEndToEndTest, ReconnectsAndLogsInAgainAfterTheServerCloses)
{
    StartLoggedIn();
    m_Server->CloseAll();
    ASSERT_TRUE(m_Posts->WaitForText(3001, kAccepted, 2)) << m_Posts->Dump();
    EXPECT_TRUE(m_Link->IsLoggedIn());
    const DataCentreServerStats s = m_Server->Stats();
    EXPECT_EQ(s.connections, 2);
    EXPECT_EQ(s.logins, 2);
    ASSERT_EQ(s.requests.size(), 2u);
    // A new login with a new sequence number.
    EXPECT_GT(s.requests[1].seq, s.requests[0].seq);
    EXPECT_EQ(s.requests[1].body, kLoginBody);
    // The new connection answers heartbeats.
    m_Server->SendHeartbeats();
    EXPECT_TRUE(WaitServer([](const DataCentreServerStats& st) { return st.echoes == 1; }));
    ExpectSoundRequests();
}

TEST_F(KSEndToEndTest, HeartbeatsAreEchoedByteForByte)
{
    struct Case {
        const char* name;
        std::size_t chunk;
        KSPackMode pack;
    };
    const Case cases[] = {
        {"whole frames", 0, KSPackMode::None},
        {"one byte per send", 1, KSPackMode::None},
        {"replies packed", 0, KSPackMode::All},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataCentreServerOptions o;
        o.chunkSize = c.chunk;
        o.pack = c.pack;
        StartLoggedIn(o);
        // Three at once: they may arrive in one read.
        m_Server->SendHeartbeats();
        m_Server->SendHeartbeats();
        m_Server->SendHeartbeats();
        ASSERT_TRUE(WaitServer([](const DataCentreServerStats& s) { return s.echoes == 3; }));
        ASSERT_TRUE(m_Posts->WaitForText(0, "时间心跳.....", 3)) << m_Posts->Dump();
        EXPECT_TRUE(m_Link->IsLoggedIn());
        // Each echo leaves the pending list once it was sent.
        EXPECT_TRUE(m_Posts->WaitFor([&](const PostRecorder&) { return m_Link->PendingCount() == 0; }));
        ExpectSoundRequests();
        TearDown();
    }
}

TEST_F(KSEndToEndTest, PeriodicHeartbeatRunsOnTheReplaceableClock)
{
    DataCentreServerOptions o;
    o.heartbeatMs = 30000;
    StartLoggedIn(o);
    EXPECT_EQ(m_Server->Stats().heartbeats, 0);
    for (int beat = 1; beat <= 2; ++beat) {
        m_Clock.Advance(30000);
        ASSERT_TRUE(WaitServer([&](const DataCentreServerStats& s) { return s.echoes == beat; }));
    }
    EXPECT_TRUE(m_Link->IsLoggedIn());
    ExpectSoundRequests();
}

TEST_F(KSEndToEndTest, EveryContentReplyReachesItsRequestAsTheServerEncodedIt)
{
    // Each message type through the client's envelope, queue, matching and
    // unpacking: what the client hands to the request is, byte for byte,
    // the reply the data centre encoded from its content.
    struct Case {
        const char* name;
        KSPackMode pack;
    };
    for (const Case& mode : {Case{"large replies packed", KSPackMode::Large}, Case{"all packed", KSPackMode::All},
             Case{"none packed", KSPackMode::None}}) {
        SCOPED_TRACE(mode.name);
        DataCentreServerOptions o;
        o.pack = mode.pack;
        o.titlesPerClass = 500;
        StartLoggedIn(o);
        const CKSContent& content = m_Server->Content();
        KSNewsArticle article;
        ASSERT_TRUE(content.Article(101, content.Titles(101)[2].id, &article));
        const uint32_t articleId = article.id;
        KSPortfolio history;
        ASSERT_TRUE(content.HistoryPortfolio(content.HistoryDates()[3], &history));
        const uint32_t hisDate = content.HistoryDates()[3];
        auto be = [](uint32_t v) {
            return Bytes{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v)};
        };
        auto cat = [](std::initializer_list<Bytes> parts) {
            Bytes out;
            for (const auto& p : parts)
                out.insert(out.end(), p.begin(), p.end());
            return out;
        };
        const Bytes edition{0, 0, 0, 3};
        const Bytes code{0, 6, '6', '0', '0', '0', '3', '6'};
        struct Request {
            uint16_t type;
            Bytes body;
            KSBytes fields;
        };
        const std::vector<Request> requests = {
            {3101, cat({edition, be(101), be(0), be(500), be(0)}),
                KSNewsTitleFields(content.ClassVersion(101), content.TitlePage(101, 0, 500, 0))},
            {3102, cat({edition, be(101), be(articleId)}), KSNewsArticleFields(article)},
            {3103, cat({edition, be(3), be(1), code}), KSStockNewsListFields(content.StockNews({"600036"}))},
            {3104, cat({edition, be(7), code}), KSStockNewsDetailFields(content.StockNewsDetail(7, "600036"))},
            {3105, cat({edition, be(20240102)}), KSDayRecommendationFields(content.DayRecommendations(20240102))},
            {3106, cat({edition, {1}}), KSReturnCurveFields(content.ReturnCurve())},
            {3107, cat({edition, {1}}), KSPortfolioFields(content.Portfolio(), false)},
            {3108, cat({edition, code}), KSStockRecommendationFields(content.StockRecommendations("600036"))},
            {3109, cat({edition, be(100), {0, 2, 'a', 'b'}}), KSSearchFields(content.Search(100, "ab"))},
            {3110, edition, KSHistoryDateFields(content.HistoryDates())},
            {3111, cat({edition, {1}, be(hisDate)}), KSPortfolioFields(history, true)},
        };
        std::vector<uint32_t> seqs;
        for (const auto& r : requests)
            seqs.push_back(SendProbe(r.type, r.body));
        for (std::size_t i = 0; i < requests.size(); ++i) {
            SCOPED_TRACE(requests[i].type);
            const Bytes got = ProbeReply(seqs[i]);
            EXPECT_EQ(got, KSReply(seqs[i], 101, requests[i].type, 1, "成功", requests[i].fields));
        }
        const DataCentreServerStats s = m_Server->Stats();
        if (mode.pack == KSPackMode::None)
            EXPECT_EQ(s.packedReplies, 0);
        else
            EXPECT_GE(s.packedReplies, 2);  // the 500 titles and the archive at least
        EXPECT_TRUE(m_Posts->WaitFor([&](const PostRecorder&) { return m_Link->PendingCount() == 0; }));
        EXPECT_EQ(m_Posts->CountPrefix("数据包解压错误"), 0);
        ExpectSoundRequests();
        TearDown();
    }
}

TEST_F(KSEndToEndTest, ADataCentreQuietAfterTheLoginIsGivenUpAndLoggedInto)
{
    DataCentreServerOptions o;
    o.unansweredTypes = {3101};
    StartLoggedIn(o);
    ASSERT_EQ(m_Link->SendNewsTitleData(100, 0, 12, 0), 1);
    ASSERT_TRUE(WaitServer([](const DataCentreServerStats& s) { return s.unanswered == 1; }));
    m_Posts->AdvanceAndSettle(CKSSocket::kReplyLimitMs);
    // The page hears of a failed list, the status line of the connection
    // given up; the link connects and logs in again at once.
    ASSERT_TRUE(m_Posts->WaitForText(3001, kAccepted, 2)) << m_Posts->Dump();
    EXPECT_EQ(m_Posts->Count(3101, "0"), 1);
    EXPECT_EQ(m_Posts->Count(1, " (错误2)10秒后再次连接..地址:127.0.0.1"), 1);
    EXPECT_EQ(m_Server->Stats().connections, 2);
    ExpectSoundRequests();
}

}  // namespace
