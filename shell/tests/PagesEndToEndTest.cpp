// The data-centre messages end to end: the main window's own data-centre
// link against the loopback data centre (tools/dcserver) on the headless
// back end, with a recording stand-in for the strategy page. The link's
// worker posts to the main window and the test runs the message loop until
// the handled messages show what it waits for; nothing waits on time.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CSmartLog.h"
#include "links/CClientSocket.h"
#include "links/Ksvar.h"
#include "pages/PageSwitcher.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFolder.h"
#include "pages/Apphelper.h"
#include "shell/DataCentreController.h"
#include "shell/FirstPages.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/PagesPlumbing.h"
#include "shell/tests/PagesWindowFixture.h"
#include "tools/dcserver/DataCentreServer.h"

namespace {

using Lines = std::vector<std::string>;

// A page that only records the calls it gets, by name.
class StandInPage : public TForm, public IPageForm {
public:
    StandInPage(const TPageRow& row, Lines& log) : m_row(row), m_log(log), m_panel(std::make_unique<TPanel>(this)) { }
    TForm& Form() override { return *this; }
    TPanel& FormPanel() override { return *m_panel; }
    void LoadPage(const AnsiString&, int) override { Log("LoadPage"); }
    int RunScript(const AnsiString& script) override
    {
        Log(script.str());
        return 1;
    }
    void UpdateNewsListData() override { Log("UpdateNewsListData"); }
    void LoadLatestStrategy() override { Log("LoadLatestStrategy"); }
    void UpdatePies(int) override { Log("UpdatePies"); }
    void DrawBreakLine(int) override { Log("DrawBreakLine"); }

private:
    void Log(const std::string& call) { m_log.push_back(std::string(m_row.formName) + "." + call); }
    const TPageRow& m_row;
    Lines& m_log;
    std::unique_ptr<TPanel> m_panel;
};

// A 3101 request's class and count, read from its opened body (edition,
// class, first, count, selector as big-endian u32).
std::pair<uint32_t, uint32_t> TitleRequest(const KSRequestSeen& r)
{
    auto u32 = [&r](std::size_t at) {
        return at + 4 <= r.body.size() ? (uint32_t{r.body[at]} << 24 | uint32_t{r.body[at + 1]} << 16 |
                                             uint32_t{r.body[at + 2]} << 8 | uint32_t{r.body[at + 3]})
                                       : 0u;
    };
    return {u32(4), u32(12)};
}

// What the data centre was asked, as "type" or "3101:class/count", in order.
Lines Asked(const DataCentreServerStats& s)
{
    Lines out;
    for (const KSRequestSeen& r : s.requests) {
        if (r.type == 3001 || r.type == 16400)
            continue;
        if (r.type == 3101) {
            const auto [cls, count] = TitleRequest(r);
            out.push_back("3101:" + std::to_string(cls) + "/" + std::to_string(count));
        } else {
            out.push_back(std::to_string(r.type));
        }
    }
    return out;
}

bool Has(const Lines& lines, const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

struct PagesEndToEnd : PagesWindowFixture {
    void SetUp() override
    {
        PagesWindowFixture::SetUp();
        for (const TPageRow& row : kPageRows)
            PageSwitcher.Register(row.pageId, [this](const TPageRow& r, TForm*) -> std::unique_ptr<IPageForm> {
                return std::make_unique<StandInPage>(r, log);
            });
        // The quote link is another test's matter: it counts as logged in.
        dataCentreLogin.quoteLoggedIn = true;
        dataCentreLogin.quoteConnected = true;
        dataCentreLogin.onHandled = [this](uintptr_t wParam) {
            handled.push_back(wParam);
            MessageHandled();
        };
    }
    std::unique_ptr<CDataCentreServer> Server(DataCentreServerOptions options = {})
    {
        options.titlesPerClass = 8;
        auto server = std::make_unique<CDataCentreServer>(std::move(options));
        EXPECT_TRUE(server->Start());
        return server;
    }
    void Login(CDataCentreServer& server)
    {
        main->KSSocket.SetUserInfo("demo", "secret");
        main->KSSocket.Start("127.0.0.1", server.Port(), main->Handle(), WM_KS_MESSAGE, 0);
    }
    int Count(const std::string& line) { return static_cast<int>(std::count(log.begin(), log.end(), line)); }
    bool Seen(uintptr_t wParam) { return std::find(handled.begin(), handled.end(), wParam) != handled.end(); }

    Lines log;
    std::vector<uintptr_t> handled;
};

TEST_F(PagesEndToEnd, ALoginAsksForTheFirstPageWhichIsRefreshedOnceAndTheMarqueeShowsItsTitles)
{
    auto server = Server();
    PageSwitcher.ShowCzclPage();
    main->History.Reset("0");
    Login(*server);
    RunUntil([this] { return Count("TfrmCzclPage.DrawBreakLine") > 0; });

    EXPECT_EQ(Count("TfrmCzclPage.LoadLatestStrategy"), 1);
    EXPECT_EQ(Count("TfrmCzclPage.UpdatePies"), 1);
    EXPECT_FALSE(FirstPagePending);
    for (const FirstPageRecvOver& r : FirstPageList())
        EXPECT_TRUE(r.Received) << r.Key;
    ASSERT_FALSE(main->ServerStatus.Lines().empty());
    EXPECT_EQ(main->ServerStatus.Lines().front(), "1登录数据服务器成功");

    const Lines asked = Asked(server->Stats());
    ASSERT_GE(asked.size(), 5u);
    EXPECT_EQ(Lines(asked.begin(), asked.begin() + 4), (Lines{"3107", "3106", "3101:101/1", "3101:605/1"}));
    const int positions = KSVar.GetPositionCount();
    EXPECT_TRUE(Has(asked, "3101:606/" + std::to_string(positions == 0 ? 50 : positions)))
        << "the portfolio's titles after its reply";

    const std::vector<KSNewsTitle> marquee = server->Content().TitlePage(605, 0, 1, 0);
    ASSERT_EQ(marquee.size(), 1u);
    EXPECT_EQ(main->MarqueeText(), marquee[0].title);
    EXPECT_EQ(main->MarqueeText(), GetNewsTitlesText(605, 0));

    // The club page's button asks for both of its lists, which have no count.
    main->FunBtn[3]->OnClick(main->FunBtn[3].get());
    EXPECT_EQ(main->CurrentPageId, 3);
    ASSERT_TRUE(server->WaitFor([](const DataCentreServerStats& s) {
        const Lines a = Asked(s);
        return Has(a, "3101:603/6") && Has(a, "3101:604/3");
    }));
    EXPECT_EQ(main->History.BackStack(), (Lines{"0", "3"}));
    const DataCentreServerStats s = server->Stats();
    EXPECT_EQ(s.badRequests, 0) << s.lastBad;
}

// A data centre that refuses with "系统出错" is a connection failure: back to
// the login page; a new login then runs the first page's requests again.
TEST_F(PagesEndToEnd, AConnectionFailureReturnsToTheLoginPageAndANewLoginWorks)
{
    DataCentreServerOptions options;
    options.refuseLogins = 1;
    options.refusalMessage = "系统出错";
    auto server = Server(options);
    const int& returns = dataCentreLogin.returnsToLogin;
    dataCentreLogin.onReturnToLogin = [this] { main->KSSocket.Stop(); };
    PageSwitcher.ShowCzclPage();
    Login(*server);
    RunUntil([&returns] { return returns > 0; });
    EXPECT_EQ(returns, 1);
    ASSERT_FALSE(main->ServerStatus.Lines().empty());
    EXPECT_EQ(main->ServerStatus.Lines().front(), "2连接失败,请重新登录/启动应用.");
    EXPECT_FALSE(Seen(3001));
    EXPECT_TRUE(FirstPageList().empty());

    Login(*server);
    RunUntil([this] { return Seen(3001); });
    ASSERT_EQ(FirstPageList().size(), 5u) << "the first page's replies are expected again";
    ASSERT_TRUE(server->WaitFor([](const DataCentreServerStats& s) {
        const Lines a = Asked(s);
        return Has(a, "3107") && Has(a, "3106") && Has(a, "3101:101/1") && Has(a, "3101:605/1");
    }));
    RunUntil([this] { return Count("TfrmCzclPage.DrawBreakLine") > 0; });
    EXPECT_EQ(Count("TfrmCzclPage.LoadLatestStrategy"), 1);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(server->Stats().logins, 1);
}

// A data centre that closes the connection is no connection failure: the
// link names the close on the status lines, waits and logs in again with the
// same account; the login page stays away, and the first page's requests
// run again on the new connection.
TEST_F(PagesEndToEnd, ADataCentreThatClosesIsLoggedIntoAgainWithoutTheLoginPage)
{
    // The link waits on this clock before it connects again; the clock
    // stays in force until every thread that may sleep on it has stopped:
    // the link, and the main window's refresh threads, which the window
    // started before the clock came and which may reach their first sleep
    // only after it.
    TTestClock clock{TSystemTime{2024, 1, 2, 2, 10, 0, 0, 0}};
    struct ClockInForce {
        TTestClock& clock;
        TfrmMain& main;
        explicit ClockInForce(TTestClock& c, TfrmMain& m) : clock(c), main(m) { SetClock(&clock); }
        ~ClockInForce()
        {
            main.KSSocket.Stop();
            for (CRefreshThread* t : {static_cast<CRefreshThread*>(main.Periodic().RequestTaskThread.get()),
                     static_cast<CRefreshThread*>(main.Periodic().RecvThread.get()),
                     static_cast<CRefreshThread*>(main.Periodic().QuickThread.get())})
                if (t != nullptr)
                    t->StopAndWait();
            SetClock(nullptr);
        }
    } inForce{clock, *main};
    auto server = Server();
    const int& returns = dataCentreLogin.returnsToLogin;
    PageSwitcher.ShowCzclPage();
    main->History.Reset("0");
    Login(*server);
    RunUntil([this] { return Seen(3001); });
    // The close comes once the first page is in and its last request has
    // reached the server: a request still being written when the connection
    // goes fails as a send, after which the link connects again at once
    // instead of after its wait.
    RunUntil([this] { return Count("TfrmCzclPage.DrawBreakLine") > 0; });
    ASSERT_TRUE(server->WaitFor([](const DataCentreServerStats& s) {
        const Lines a = Asked(s);
        return Has(a, "3107") && Has(a, "3101:605/1") &&
            std::any_of(a.begin(), a.end(), [](const std::string& l) { return l.rfind("3101:606/", 0) == 0; });
    }));

    handled.clear();
    server->CloseAll();
    RunUntil([this] { return Seen(1); });
    EXPECT_FALSE(main->KSSocket.IsConnected());
    // The status text the message posted on.
    ProcessMessages();
    ASSERT_FALSE(main->ServerStatus.Lines().empty());
    // An orderly close and a reset (the server dropping bytes it had not
    // read) each have the link's text of a wait before it connects again.
    const std::string status = main->ServerStatus.Lines().front();
    EXPECT_TRUE(status == "2 (错误3)10秒后再次连接..地址:127.0.0.1" || status == "2 10秒后自动重新连接....") << status;
    EXPECT_EQ(returns, 0);
    // The link fixed its wait before it said so.
    clock.Advance(CClientSocket::kReconnectMs);
    RunUntil([this] { return Seen(3001); });
    EXPECT_TRUE(main->KSSocket.IsLoggedIn());
    EXPECT_EQ(returns, 0);
    EXPECT_EQ(main->ServerStatus.Lines().front(), "1登录数据服务器成功");
    const DataCentreServerStats s = server->Stats();
    EXPECT_EQ(s.logins, 2);
    EXPECT_EQ(s.lastUser, "demo");
    ASSERT_TRUE(server->WaitFor([](const DataCentreServerStats& s) {
        const Lines a = Asked(s);
        return std::count(a.begin(), a.end(), "3107") == 2 && std::count(a.begin(), a.end(), "3101:605/1") == 2;
    }));
}

}  // namespace
