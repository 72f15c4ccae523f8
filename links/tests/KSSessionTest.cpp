// The data-centre session over loopback against a scripted data centre in
// the test: the enveloped login byte for byte, each kind of login reply, the
// heartbeat echo, damaged and oversize frames, and the login wait counted on
// the monotonic clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KSTestKit.h"
#include "LinkTestKit.h"
#include "links/CKSSocket.h"
#include "links/Ksvar.h"
#include "platform/Files.h"
#include "platform/tests/TestFolder.h"
#include "tools/encoders/KSPack.h"
#include "tools/encoders/StoredZip.h"

namespace {

using namespace kstest;

Bytes LoginReplyBody(uint8_t result, const std::string& message)
{
    Bytes b;
    Put32(b, 0);  // skipped
    b.push_back(result);
    PutText(b, message);
    Put32(b, 0);
    return b;
}

class KSSessionTest : public ClockedTest {
protected:
    void StartLink(const char* user = "user", const char* password = "pw")
    {
        m_Store.m_nEdition = m_Edition;
        m_Posts = std::make_unique<PostRecorder>(m_Clock, true);
        m_Link = std::make_unique<CKSSocket>(m_Store);
        m_Link->SetPostHook(m_Posts->Hook());
        m_Link->SetUserInfo(user, password);
        CKSClientSocket::SetKSProxySettings({});
        m_Link->Start("127.0.0.1", m_Server.Port(), 1, WM_KS_MESSAGE, 1);
    }

    // Accepts the connection and reads the login; its sequence number.
    uint32_t AcceptLogin()
    {
        EXPECT_TRUE(m_Server.Accept());
        const Bytes login = m_Server.ReadFrame();
        KSHeader inner;
        Bytes body;
        EXPECT_TRUE(m_Server.Open(login, &inner, &body));
        EXPECT_EQ(inner.type, 3001);
        return inner.seq;
    }

    void TearDown() override
    {
        if (m_Link)
            m_Link->Stop();
    }

    int32_t m_Edition = 3;
    CKSVar m_Store;
    ScriptedDataCentre m_Server;
    std::unique_ptr<PostRecorder> m_Posts;
    std::unique_ptr<CKSSocket> m_Link;
};

TEST_F(KSSessionTest, LoginInTheEnvelopeThenHeartbeatEcho)
{
    StartLink("user", "pw");
    ASSERT_TRUE(m_Server.Accept());
    const Bytes login = m_Server.ReadFrame();
    ASSERT_EQ(login.size(), 154u);
    const Bytes outer{0x00, 0x00, 0x00, 0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x48, 0x00, 0x02};
    EXPECT_EQ(Bytes(login.begin(), login.begin() + 14), outer);
    KSHeader inner;
    Bytes body;
    ASSERT_TRUE(m_Server.Open(login, &inner, &body));
    // edition 3, "user", "pw"
    const Bytes expectedBody{0, 0, 0, 3, 0, 4, 'u', 's', 'e', 'r', 0, 2, 'p', 'w'};
    EXPECT_EQ(body, expectedBody);
    EXPECT_EQ(inner.total, 26u);
    EXPECT_EQ(inner.version, 101);
    EXPECT_EQ(inner.type, 3001);

    m_Server.Send(Frame(inner.seq, 101, 3001, LoginReplyBody(1, "ok")));
    ASSERT_TRUE(m_Posts->WaitForText(3001, "1ok")) << m_Posts->Dump();
    EXPECT_TRUE(m_Link->IsLoggedIn());

    Bytes beat;
    Put32(beat, 5);
    Put32(beat, 6);
    m_Server.Send(Frame(77, 101, 76, beat));
    const Bytes echo = m_Server.ReadFrame();
    const Bytes expectedEcho{0, 0, 0, 0x14, 0, 0, 0, 0x4D, 0, 0x65, 0, 0x4C, 0, 0, 0, 5, 0, 0, 0, 6};
    EXPECT_EQ(echo, expectedEcho);
    EXPECT_TRUE(m_Posts->WaitForText(0, "时间心跳....."));
    // The echo is gone from the pending list once it was sent.
    EXPECT_EQ(m_Link->PendingCount(), 0);
}

TEST_F(KSSessionTest, PackedLoginReplyIsUnpackedAndMatched)
{
    StartLink();
    const uint32_t seq = AcceptLogin();
    m_Server.Send(PackKSReply(Frame(seq, 101, 3001, LoginReplyBody(1, "packed")), 1));
    ASSERT_TRUE(m_Posts->WaitForText(3001, "1packed")) << m_Posts->Dump();
}

TEST_F(KSSessionTest, DamagedPackedReplyIsDroppedWithAText)
{
    StartLink();
    const uint32_t seq = AcceptLogin();
    Bytes packed = PackKSReply(Frame(seq, 101, 3001, LoginReplyBody(1, "x")), 1);
    --packed[17];  // inner total one short of the body it carries
    m_Server.Send(packed);
    ASSERT_TRUE(m_Posts->WaitForText(1, "数据包解压错误 -5")) << m_Posts->Dump();
    // The link stays and the login can still be answered.
    m_Server.Send(Frame(seq, 101, 3001, LoginReplyBody(1, "late")));
    ASSERT_TRUE(m_Posts->WaitForText(3001, "1late")) << m_Posts->Dump();
}

TEST_F(KSSessionTest, HeartbeatBeforeLoginIsNotEchoed)
{
    StartLink();
    const uint32_t seq = AcceptLogin();
    Bytes beat;
    Put32(beat, 1);
    Put32(beat, 2);
    m_Server.Send(Frame(99, 101, 76, beat));
    m_Server.Send(Frame(seq, 101, 3001, LoginReplyBody(1, "ok")));
    ASSERT_TRUE(m_Posts->WaitForText(3001, "1ok"));
    EXPECT_EQ(m_Posts->Count(0, "时间心跳....."), 0);
}

struct RefusalCase {
    const char* name;
    int32_t edition;
    uint16_t version;
    uint8_t result;
    const char* message;
    WPARAM wParam;
    const char* text;
    bool reconnects;
};

class KSLoginRefusalTest : public KSSessionTest, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(KSLoginRefusalTest, ReplyGivesTextAndReconnectAsExpected)
{
    const RefusalCase& c = GetParam();
    m_Edition = c.edition;
    StartLink();
    const uint32_t seq = AcceptLogin();
    m_Server.Send(Frame(seq, c.version, 3001, LoginReplyBody(c.result, c.message)));
    ASSERT_TRUE(m_Posts->WaitForText(c.wParam, c.text)) << m_Posts->Dump();
    EXPECT_FALSE(m_Link->IsLoggedIn());
    if (c.reconnects) {
        EXPECT_TRUE(m_Posts->WaitForText(1, "地址:127.0.0.1已经断开"));
        // The same account logs in again on a new connection.
        AcceptLogin();
    } else {
        EXPECT_TRUE(m_Link->IsConnected());
        EXPECT_EQ(m_Posts->CountPrefix(" 10秒后"), 0) << m_Posts->Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, KSLoginRefusalTest,
    ::testing::Values(RefusalCase{"newer", 3, 102, 1, "ok", 6, "版本不匹配,请下载新客户端...", false},
        RefusalCase{"before_edition", -1, 101, 1, "ok", 6, "版本不匹配,请下载新客户端...", false},
        RefusalCase{"server_error", 3, 101, 0, "系统出错,稍候", 8, "系统出错,稍候", false},
        RefusalCase{"refused", 3, 101, 0, "密码错误", 3, "(登录错误)密码错误", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KSSessionTest, UnsoundHeaderClosesTheConnection)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"total 4", Bytes{0, 0, 0, 4, 0, 0, 0, 1, 0, 0x65, 0, 0x4C}},
        {"total past the block", Bytes{0x00, 0x4E, 0x20, 0x01, 0, 0, 0, 1, 0, 0x65, 0, 0x4C}},
    };
    StartLink();
    int times = 0;
    for (const Case& c : cases) {
        AcceptLogin();
        m_Server.Send(c.bytes);
        ++times;
        ASSERT_TRUE(m_Posts->WaitForText(1, "数据报过大", times)) << c.name << "\n" << m_Posts->Dump();
    }
    // and the link comes back with a new login
    AcceptLogin();
}

TEST_F(KSSessionTest, AccountThatDoesNotFitTheEnvelopeIsRefusedBeforeBuilding)
{
    // 4 + 2 + 100 + 2 + 10 = 118 bytes
    StartLink(std::string(100, 'u').c_str(), std::string(10, 'p').c_str());
    ASSERT_TRUE(m_Posts->WaitForText(3, "用户名或密码过长.")) << m_Posts->Dump();
}

// The request API from the test's thread while the worker parses the
// replies: a packed title list, then an article whose archive is unpacked
// beside the program; the test reads the store while the worker writes it.
TEST_F(KSSessionTest, RequestsAndRepliesOverTheLink)
{
    TestFolder folder;
    SetProgramFolderForTests(folder.Path());
    StartLink();
    const uint32_t seq = AcceptLogin();
    EXPECT_EQ(m_Link->SendNewsTitleData(100, 0, 12, 0), 0);
    m_Server.Send(Frame(seq, 101, 3001, LoginReplyBody(1, "ok")));
    ASSERT_TRUE(m_Posts->WaitForText(3001, "1ok")) << m_Posts->Dump();
    EXPECT_EQ(m_Posts->Count(7, "SendNewsTitleData未登陆."), 1);

    ASSERT_EQ(m_Link->SendNewsTitleData(100, 0, 12, 0), 1);
    KSHeader inner;
    Bytes body;
    ASSERT_TRUE(m_Server.Open(m_Server.ReadFrame(), &inner, &body));
    ASSERT_EQ(inner.type, 3101);
    m_Server.Send(PackKSReply(Reply(1, "")
                                  .U32(3)
                                  .U32(2)
                                  .U32(10)
                                  .U8(0)
                                  .S("甲")
                                  .S("2024-01-02")
                                  .U32(11)
                                  .U8(0)
                                  .S("乙")
                                  .S("")
                                  .FrameFor(inner.seq, 3101)));
    // Read while the worker writes: a page never sees half a list.
    ASSERT_TRUE(m_Posts->WaitFor([&](const PostRecorder& r) {
        const std::size_t n = m_Store.GetNewsTitles(100, false).size();
        EXPECT_TRUE(n == 0 || n == 2) << n;
        return r.Count(3101, "100") == 1;
    })) << m_Posts->Dump();
    EXPECT_EQ(m_Store.GetNewsVersion(100), 3u);

    ASSERT_EQ(m_Link->SendNewsData(100, 11), 1);
    ASSERT_TRUE(m_Server.Open(m_Server.ReadFrame(), &inner, &body));
    ASSERT_EQ(inner.type, 3102);
    const std::string zip = storedzip::AsText(storedzip::Build({{"news11.htm", "<html>11</html>"}}));
    m_Server.Send(
        Reply(1, "").U32(11).U8(0).U32(100).S("乙").S4("正文").S("2024-01-03 09:00").S4(zip).FrameFor(inner.seq, 3102));
    ASSERT_TRUE(m_Posts->WaitForText(3102, "100")) << m_Posts->Dump();
    const auto title = m_Store.FindNewsTitle(100, 11);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->content, "正文");
    EXPECT_EQ(title->hasArchive, 1);
    std::string page;
    EXPECT_TRUE(ReadWholeFile(folder.Path() + "L2Data/html/tmp/news11.htm", page));
    EXPECT_EQ(page, "<html>11</html>");
    // Both requests were answered and purged.
    EXPECT_EQ(m_Link->PendingCount(), 0);
    m_Link->Stop();
    SetProgramFolderForTests("");
}

// Tick and Dispatch driven directly, with no worker: the login wait in
// seconds of the monotonic clock.
class TickProbe : public CKSSocket {
public:
    explicit TickProbe(CKSVar& store) : CKSSocket(store)
    {
        SetPostHook([](UINT, WPARAM, const AnsiString&) {});
    }
    using CKSSocket::Dispatch;
    using CKSSocket::Tick;
    void SetConnected() { connected = 1; }
};

TEST_F(KSSessionTest, LoginWaitIs240MinutesSinceTheLastFrameAcrossMidnight)
{
    m_Clock.Set(TSystemTime{2024, 1, 2, 2, 22, 30, 0, 0});
    TickProbe probe(m_Store);
    EXPECT_EQ(probe.Tick(), 1);  // not connected
    probe.SetConnected();
    m_Clock.Advance(uint64_t{14400} * 1000);  // 02:30 next day
    EXPECT_EQ(probe.Tick(), 1);
    // A frame restarts the wait, whatever it carries.
    const Bytes frame = Frame(12345, 101, 16400, {0, 0, 0, 0});
    probe.Dispatch(frame.data(), frame.size());
    m_Clock.Advance(uint64_t{14400} * 1000);
    EXPECT_EQ(probe.Tick(), 1);
    m_Clock.Advance(1000);
    EXPECT_EQ(probe.Tick(), 0);
}

// ---- replies that do not come ----

class KSUnansweredTest : public KSSessionTest {
protected:
    // Accepts a new connection and accepts its login; the times-th "1ok".
    void LogIn(int times)
    {
        const uint32_t seq = AcceptLogin();
        m_Server.Send(Frame(seq, 101, 3001, LoginReplyBody(1, "ok")));
        ASSERT_TRUE(m_Posts->WaitForText(3001, "1ok", times)) << m_Posts->Dump();
    }

    // The inner header of the next request the link sent.
    KSHeader NextRequest(uint16_t type)
    {
        KSHeader inner;
        Bytes body;
        EXPECT_TRUE(m_Server.Open(m_Server.ReadFrame(), &inner, &body));
        EXPECT_EQ(inner.type, type);
        return inner;
    }

    // Where text first stands among the posts; -1 when it is not there.
    int PostIndex(WPARAM wParam, const std::string& text) const
    {
        const std::vector<PostedText> posts = m_Posts->Posts();
        for (std::size_t i = 0; i < posts.size(); ++i)
            if (posts[i].wParam == wParam && posts[i].text == text)
                return static_cast<int>(i);
        return -1;
    }

    static Bytes Article(uint32_t newsClass, uint32_t id)
    {
        return Reply(1, "").U32(id).U8(0).U32(newsClass).S("题").S4("正文").S("2024-01-03").S4("").Body();
    }

    static constexpr const char* kGivenUp = " (错误2)10秒后再次连接..地址:127.0.0.1";
    static constexpr const char* kCurveFailed = "ks中心端-资产曲线之收益-返回:0,";
};

TEST_F(KSUnansweredTest, SilentDataCentreEndsTheWaitingRequestsAndIsConnectedAgain)
{
    StartLink();
    const uint32_t login = AcceptLogin();
    // The login has its own, longer wait; quiet with nothing asked is no
    // fault either (a data centre may never beat).
    m_Posts->AdvanceAndSettle(CKSSocket::kReplyLimitMs + 1000);
    m_Server.Send(Frame(login, 101, 3001, LoginReplyBody(1, "ok")));
    ASSERT_TRUE(m_Posts->WaitForText(3001, "1ok")) << m_Posts->Dump();
    m_Posts->AdvanceAndSettle(CKSSocket::kReplyLimitMs + 1000);
    EXPECT_EQ(m_Posts->CountPrefix(" (错误2)"), 0) << m_Posts->Dump();

    ASSERT_EQ(m_Link->SendNewsData(102, 7), 1);
    ASSERT_EQ(m_Link->SendChartLSSYData(), 1);
    NextRequest(3102);
    NextRequest(3106);
    m_Posts->AdvanceAndSettle(CKSSocket::kReplyLimitMs - 1000);
    EXPECT_EQ(m_Posts->Count(3102, "0"), 0) << m_Posts->Dump();
    EXPECT_TRUE(m_Link->IsConnected());

    m_Posts->AdvanceAndSettle(1000);
    // Each page hears of its request as of a failed reply, then the status
    // line of the connection given up.
    const int article = PostIndex(3102, "0");
    const int curve = PostIndex(3106, kCurveFailed);
    const int givenUp = PostIndex(1, kGivenUp);
    ASSERT_GE(article, 0) << m_Posts->Dump();
    ASSERT_GE(curve, 0) << m_Posts->Dump();
    EXPECT_GT(givenUp, curve) << m_Posts->Dump();
    EXPECT_GT(curve, article);

    // The data centre answers again on the next connection.
    LogIn(2);
    EXPECT_EQ(m_Link->PendingCount(), 0);
    ASSERT_EQ(m_Link->SendNewsData(102, 7), 1);
    m_Server.Send(Frame(NextRequest(3102).seq, 101, 3102, Article(102, 7)));
    ASSERT_TRUE(m_Posts->WaitForText(3102, "102")) << m_Posts->Dump();
    // Each request was told of once.
    EXPECT_EQ(m_Posts->Count(3102, "0"), 1);
    EXPECT_EQ(m_Posts->Count(3106, kCurveFailed), 1);
    EXPECT_EQ(m_Posts->Count(1, kGivenUp), 1);
}

TEST_F(KSUnansweredTest, ADataCentreThatAnswersOtherRequestsKeepsTheConnectionAndALateReplyStillCounts)
{
    StartLink();
    LogIn(1);
    ASSERT_EQ(m_Link->SendNewsData(102, 7), 1);
    const KSHeader unanswered = NextRequest(3102);
    m_Posts->AdvanceAndSettle(30000);
    ASSERT_EQ(m_Link->SendNewsTitleData(100, 0, 12, 0), 1);
    m_Server.Send(Reply(1, "").U32(3).U32(0).FrameFor(NextRequest(3101).seq, 3101));
    ASSERT_TRUE(m_Posts->WaitForText(3101, "100")) << m_Posts->Dump();

    m_Posts->AdvanceAndSettle(10000);
    EXPECT_EQ(m_Posts->Count(3102, "0"), 1) << m_Posts->Dump();
    EXPECT_EQ(m_Posts->CountPrefix(" (错误"), 0) << m_Posts->Dump();
    EXPECT_TRUE(m_Link->IsConnected());
    // Told once, however long it goes on waiting.
    m_Posts->AdvanceAndSettle(CKSSocket::kReplyLimitMs);
    EXPECT_EQ(m_Posts->Count(3102, "0"), 1) << m_Posts->Dump();

    m_Server.Send(Frame(unanswered.seq, 101, 3102, Article(102, 7)));
    ASSERT_TRUE(m_Posts->WaitForText(3102, "102")) << m_Posts->Dump();
    EXPECT_EQ(m_Link->PendingCount(), 0);
}

TEST_F(KSUnansweredTest, AConnectionEndingMidReplyEndsTheRequestItCarried)
{
    StartLink();
    LogIn(1);
    ASSERT_EQ(m_Link->SendChartLSSYData(), 1);
    const Bytes reply = Reply(1, "").U32(0).FrameFor(NextRequest(3106).seq, 3106);
    m_Server.Send(Bytes(reply.begin(), reply.begin() + 14));
    m_Server.Close();
    ASSERT_TRUE(m_Posts->WaitFor([](const PostRecorder& r) { return r.CountPrefix(" (错误3)") == 1; }))
        << m_Posts->Dump();
    const int curve = PostIndex(3106, kCurveFailed);
    ASSERT_GE(curve, 0) << m_Posts->Dump();
    EXPECT_LT(curve, PostIndex(1, " (错误3)10秒后再次连接..地址:127.0.0.1"));
    LogIn(2);
    EXPECT_EQ(m_Posts->Count(3106, kCurveFailed), 1);
}

}  // namespace
