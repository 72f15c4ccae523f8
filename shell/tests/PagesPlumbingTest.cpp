// The main window's page plumbing on the headless back end, with recording
// page forms registered for every page id: the day arithmetic, the first
// page's one refresh in every order of its replies, the routing of each
// data-centre message to the page that shows it, the page buttons, the
// history and a page switch asked for while another page loads.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CSmartLog.h"
#include "links/Ksvar.h"
#include "pages/PageSwitcher.h"
#include "pages/tests/AwaitSwitch.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFolder.h"
#include "shell/DataCentreController.h"
#include "shell/FirstPages.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "webforms/PageHelpers.h"
#include "shell/PageController.h"
#include "shell/PageHistory.h"
#include "shell/PagesPlumbing.h"
#include "shell/ServerInfoForm.h"
#include "shell/tests/CurveRefreshes.h"
#include "shell/tests/PagesWindowFixture.h"

namespace {

using Lines = std::vector<std::string>;

// A page form that writes each call into the test's log as
// "<form>.<call>".
class RecordingPage : public TForm, public IPageForm {
public:
    RecordingPage(const TPageRow& row, Lines& log) : row(row), m_log(log), panel(std::make_unique<TPanel>(this))
    {
        panel->SetAlign(alClient);
    }
    TForm& Form() override { return *this; }
    TPanel& FormPanel() override { return *panel; }
    void LoadPage(const AnsiString& code, int listKind) override
    {
        Log("LoadPage(" + code.str() + "," + std::to_string(listKind) + ")");
        if (onLoad)
            onLoad();
    }
    int RunScript(const AnsiString& script) override
    {
        Log(script.str());
        return 1;
    }
    void UpdateNewsListData() override { Log("UpdateNewsListData"); }
    void UpdateNewsContentData() override { Log("UpdateNewsContentData"); }
    void LoadLatestStrategy() override { Log("LoadLatestStrategy"); }
    void UpdatePies(int flag) override { Log("UpdatePies(" + std::to_string(flag) + ")"); }
    void DrawBreakLine(int flag) override { Log("DrawBreakLine(" + std::to_string(flag) + ")"); }
    void UpdatePortfolioStats(int flag) override { Log("UpdatePortfolioStats(" + std::to_string(flag) + ")"); }
    void UpdateRecommendedData() override { Log("UpdateRecommendedData"); }
    void UpdateCompanyNews(int flag) override { Log("UpdateCompanyNews(" + std::to_string(flag) + ")"); }

    const TPageRow& row;
    std::function<void()> onLoad;

private:
    void Log(const std::string& call) { m_log.push_back(std::string(row.formName) + "." + call); }
    Lines& m_log;

public:
    std::unique_ptr<TPanel> panel;
};

struct PagesTest : PagesWindowFixture {
    void SetUp() override
    {
        PagesWindowFixture::SetUp();
        for (const TPageRow& row : kPageRows)
            PageSwitcher.Register(row.pageId, [this](const TPageRow& r, TForm*) -> std::unique_ptr<IPageForm> {
                return std::make_unique<RecordingPage>(r, log);
            });
        // Requests on the link that is not logged in are refused with a
        // posted text: the test counts them.
        main->KSSocket.SetPostHook([this](UINT, WPARAM wParam, const AnsiString& text) {
            if (wParam == 7)
                refused.push_back(text.str());
        });
        dataCentreLogin.quoteLoggedIn = true;
    }
    void Post(WPARAM wParam, const std::string& text)
    {
        PostMessage(main->Handle(), WM_KS_MESSAGE, wParam, reinterpret_cast<LPARAM>(NewStrCopy(text)));
        ProcessMessages();
    }
    RecordingPage& Page(int32_t id) { return dynamic_cast<RecordingPage&>(*PageSwitcher.Page(id)); }
    void Click(int i) { main->FunBtn[static_cast<std::size_t>(i)]->OnClick(main->FunBtn[static_cast<std::size_t>(i)].get()); }
    std::vector<int32_t> VisiblePages()
    {
        std::vector<int32_t> ids;
        for (const TPageRow& row : kPageRows)
            if (PageSwitcher.IsVisible(row.pageId))
                ids.push_back(row.pageId);
        return ids;
    }
    int DownButton()
    {
        int down = -1;
        for (int i = 0; i < 9; ++i)
            if (main->FunBtn[static_cast<std::size_t>(i)]->Down())
                down = down == -1 ? i : 99;
        return down;
    }
    Lines Calls(const std::string& form)
    {
        Lines out;
        for (const std::string& l : log)
            if (l.rfind(form + ".", 0) == 0)
                out.push_back(l.substr(form.size() + 1));
        return out;
    }

    Lines log;
    Lines refused;
};

TEST(DayArithmetic, DaysBetweenCountsCalendarDaysAndTheIndexStartNeverReadsAsUnset)
{
    const struct {
        int a, b, days;
    } days[] = {
        {20120615, 20120601, 14},
        {20120601, 20120615, -14},
        {20120301, 20120228, 2},
        {20130301, 20130228, 1},
        // Across the changes of the clocks in either direction.
        {20120326, 20120325, 1},
        {20121029, 20121027, 2},
        {20120311, 20120312, -1},
        {20121231, 20120101, 365},
        {20120101, 20120101, 0},
    };
    for (const auto& c : days)
        EXPECT_EQ(DaysBetween(c.a, c.b), c.days) << c.a << " " << c.b;

    const struct {
        uint32_t first, trade;
        int32_t count;
    } counts[] = {
        {20120201, 20120531, -100},  // 120 days earlier
        {20120520, 20120531, -11},   // 11 days: nothing taken off
        {20120519, 20120531, -10},   // 12 days: two off
        {20120530, 20120531, -1},
        {20120531, 20120531, -1},    // the same day: never 0 ("not set")
        {20120610, 20120531, -1},    // a later first date: never a positive start
        {20130101, 20120531, -1},
    };
    for (const auto& c : counts)
        EXPECT_EQ(IndexDayCountFor(c.first, c.trade), c.count) << c.first << " " << c.trade;
}

TEST(PageHistoryStacks, BackForwardAndPushesAsTheHistoryKeepsThem)
{
    MyHistory<std::string> h;
    std::string page;
    EXPECT_EQ(h.Go(1, page), -1) << "back with nothing";
    for (const char* p : {"0", "4", "5"}) {
        page = p;
        EXPECT_EQ(h.Go(0, page), 0);
    }
    const struct {
        int mode;
        int result;
        const char* page;
        Lines back, forward;
    } steps[] = {
        {1, 0, "4", {"0", "4"}, {"5"}},
        {1, 0, "0", {"0"}, {"5", "4"}},
        {1, -1, "0", {"0"}, {"5", "4"}},
        {2, 0, "4", {"0", "4"}, {"5"}},
        {0, 0, "7", {"0", "4", "7"}, {"5"}},  // a push keeps the forward stack
        {2, 0, "5", {"0", "4", "7", "5"}, {}},
        {2, -1, "5", {"0", "4", "7", "5"}, {}},
        {9, 0, "5", {"0", "4", "7", "5"}, {}},
    };
    for (const auto& s : steps) {
        if (s.mode == 0)
            page = s.page;
        EXPECT_EQ(h.Go(s.mode, page), s.result) << s.mode;
        EXPECT_EQ(page, s.page);
        EXPECT_EQ(h.BackStack(), s.back);
        EXPECT_EQ(h.ForwardStack(), s.forward);
    }
    h.Reset("0");
    EXPECT_EQ(h.BackStack(), Lines{"0"});
    EXPECT_TRUE(h.ForwardStack().empty());
}

// The strategy page is refreshed once, after the last of its five replies,
// in every order they can come in.
TEST_F(PagesTest, TheFirstPageIsRefreshedOnceInEveryOrderOfItsReplies)
{
    // The curve's own refreshes are the charts' matter.
    CurveRefreshes curves(*main);
    PageSwitcher.ShowCzclPage();
    std::array<int, 5> order{0, 1, 2, 3, 4};
    const std::pair<WPARAM, const char*> replies[] = {
        {3107, "0"}, {3106, ""}, {3101, "101"}, {3101, "606"}, {3101, "605"}};
    int orders = 0;
    do {
        FirstPagePending = true;
        ClearFirstPages();
        for (uint32_t key : {3107u, 3106u, 101u, 606u, 605u})
            AddFirstPageKey(key);
        log.clear();
        for (std::size_t i = 0; i < order.size(); ++i) {
            Post(replies[order[i]].first, replies[order[i]].second);
            const Lines calls = Calls("TfrmCzclPage");
            const bool last = i + 1 == order.size();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "LoadLatestStrategy"), last ? 1 : 0) << orders << " " << i;
        }
        Lines refresh = Calls("TfrmCzclPage");
        refresh.erase(std::remove(refresh.begin(), refresh.end(), "UpdateNewsListData"), refresh.end());
        EXPECT_EQ(refresh, (Lines{"LoadLatestStrategy", "UpdatePies(1)", "DrawBreakLine(1)"}));
        EXPECT_FALSE(FirstPagePending);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 120);

    // Armed again by a refresh, the completion only logs; a repeated reply
    // now asks the strategy page for its newest item, as any later reply.
    log.clear();
    ClearFirstPages();
    for (uint32_t key : {101u, 606u, 605u})
        AddFirstPageKey(key);
    for (const char* c : {"606", "605", "101", "101"})
        Post(3101, c);
    EXPECT_EQ(Calls("TfrmCzclPage"),
        (Lines{"UpdateNewsListData", "LoadLatestStrategy", "UpdateNewsListData", "LoadLatestStrategy"}));
}

TEST_F(PagesTest, RepliesBeforeAnyRegistrationCompleteAtOnceAndOnlyOnce)
{
    PageSwitcher.ShowCzclPage();
    log.clear();
    Post(3101, "605");
    EXPECT_EQ(Calls("TfrmCzclPage"), (Lines{"LoadLatestStrategy", "UpdatePies(1)", "DrawBreakLine(1)"}));
    main->DataCentre().RequestFirstPages();
    log.clear();
    for (const auto& [w, t] : std::vector<std::pair<WPARAM, std::string>>{
             {3107, "1"}, {3106, ""}, {3101, "101"}, {3101, "606"}, {3101, "605"}})
        Post(w, t);
    const Lines calls = Calls("TfrmCzclPage");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "UpdatePies(1)"), 0);
}

TEST_F(PagesTest, WithTheStrategyPageHiddenNoReplyIsMarkedOrPassedOn)
{
    PageSwitcher.ShowCzclPage();
    PageSwitcher.ShowDjbgPage();
    for (uint32_t key : {3107u, 3106u, 101u, 606u, 605u})
        AddFirstPageKey(key);
    log.clear();
    for (const auto& [w, t] : std::vector<std::pair<WPARAM, std::string>>{
             {3107, "0"}, {3106, ""}, {3101, "101"}, {3101, "606"}, {3101, "605"}})
        Post(w, t);
    EXPECT_TRUE(log.empty());
    for (const FirstPageRecvOver& r : FirstPageList())
        EXPECT_FALSE(r.Received) << r.Key;
    EXPECT_TRUE(FirstPagePending);
}

// Each reply goes to the first visible page of the fixed order and only when
// the class is that page's own.
TEST_F(PagesTest, EveryDataCentreReplyReachesOnlyThePageThatShowsIt)
{
    FirstPagePending = false;
    const struct {
        int32_t visible;
        WPARAM wParam;
        const char* text;
        Lines calls;
    } cases[] = {
        {kPageJrsd, 3101, "100", {"TfrmJrsdPage.UpdateNewsListData"}},
        {kPageJrsd, 3102, "100", {"TfrmJrsdPage.UpdateNewsContentData"}},
        {kPageJrsd, 3101, "102", {}},
        {kPageJrsd, 3101, "0", {}},
        {kPageCzcl, 3101, "101", {"TfrmCzclPage.UpdateNewsListData", "TfrmCzclPage.LoadLatestStrategy"}},
        {kPageCzcl, 3102, "101", {"TfrmCzclPage.UpdateNewsContentData"}},
        {kPageCzcl, 3103, "", {"TfrmCzclPage.UpdatePortfolioStats(1)"}},
        {kPageCzcl, 3105, "", {"TfrmCzclPage.UpdateRecommendedData"}},
        {kPageCzcl, 3108, "", {}},
        {kPageDjbg, 3101, "102", {"TfrmDjbgPage.UpdateNewsListData"}},
        {kPageDjbg, 3103, "", {}},
        {kPageLsch, 3101, "107", {"TfrmLschPage.UpdateNewsListData"}},
        {kPageHydt, 3102, "103", {"TfrmHydtPage.UpdateNewsContentData"}},
        {kPageTzwd, 3101, "104", {"TfrmTzwdPage.UpdateNewsListData"}},
        {kPageLcjl, 3101, "105", {"TfrmLcjlPage.UpdateNewsListData"}},
        {kPageXxrs, 3102, "106", {"TfrmXxrsPage.UpdateNewsContentData"}},
        {kPageXxrs, 3102, "105", {}},
        {kPageHdjlb, 3101, "603", {"TfrmHdjlbPage.UpdateNewsListData"}},
        {kPageHdjlb, 3102, "604", {"TfrmHdjlbPage.UpdateNewsContentData"}},
        {kPageStock, 3101, "102", {"TfrmStockPageDialog.UpdateCompanyNews(1)"}},
        {kPageStock, 3102, "102", {"TfrmStockPageDialog.UpdateNewsContentData"}},
        {kPageStock, 3108, "", {"TfrmStockPageDialog.UpdateRecommendedData"}},
        {kPageStock, 3105, "", {}},
        {kPageAsset, 3101, "102", {}},
        {kPageAsset, 3104, "x", {}},
    };
    for (const auto& c : cases) {
        PageSwitcher.ShowPage(c.visible, "600000", 0);
        log.clear();
        Post(c.wParam, c.text);
        EXPECT_EQ(log, c.calls) << c.visible << " " << c.wParam << " " << c.text;
    }
}

// The block reader's end redraws the strategy page's pies, which then name
// the industries, and only while that page is on show.
TEST_F(PagesTest, AssignedBlocksRedrawTheStrategyPagesPiesWhileItShows)
{
    const struct {
        int32_t visible;
        WPARAM wParam;
        Lines calls;
    } cases[] = {
        {kPageCzcl, 123, {"TfrmCzclPage.UpdatePies(1)"}},
        {kPageCzcl, 5, {}},
        {kPageDjbg, 123, {}},
        {kPageStock, 123, {}},
        {kPageAsset, 123, {}},
    };
    for (const auto& c : cases) {
        PageSwitcher.ShowPage(c.visible, "600000", 0);
        log.clear();
        PostMessage(main->Handle(), WM_BLOCKS_ASSIGNED, c.wParam, reinterpret_cast<LPARAM>(NewStrCopy("")));
        ProcessMessages();
        EXPECT_EQ(log, c.calls) << c.visible << " " << c.wParam;
    }
}

TEST_F(PagesTest, TheMarqueeShowsTheClass605TitlesAndStatusMessagesReachTheirPlaces)
{
    std::vector<CLSNewsTitlesData> titles(2);
    titles[0].id = 1;
    titles[0].newsClass = 605;
    titles[0].title = "沪指收涨";
    titles[1].id = 2;
    titles[1].newsClass = 605;
    titles[1].title = "两市成交放量";
    KSVar.ReplaceNewsTitles(605, titles);
    Post(3101, "605");
    EXPECT_EQ(main->MarqueeText(), "沪指收涨两市成交放量");

    Post(3001, "1欢迎使用");
    Post(3001, "0用户名或密码错误");
    Post(3, "(登录错误)密码错");
    Post(8, "系统出错");
    Post(1, "地址:127.0.0.1已经断开");
    Post(6, "版本不匹配,请下载新客户端...");
    const auto& lines = main->ServerStatus.Lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5),
        (Lines{"2地址:127.0.0.1已经断开", "2连接失败,请重新登录/启动应用.", "2(登录错误)密码错", "2用户名或密码错误",
            "1登录数据服务器成功"}));
    EXPECT_EQ(dataCentreLogin.returnsToLogin, 1);
    EXPECT_EQ(headless->Boxes(), (std::vector<TMessageBoxRequest>{{"用户名或密码错误", "提示信息", 0x1040, 0},
                                     {"版本不匹配,请下载新客户端...", "提示信息", 0x1040, 0}}));
    EXPECT_TRUE(refused.empty()) << "with the data centre not logged in the first pages are not asked for";
}

TEST_F(PagesTest, TheFirstCurveReplyWithoutACurveRequestsNothingAndTheNextTriesAgain)
{
    CurveRefreshes curves(*main);
    struct KLines : IIndexDayBarsRequests {
        void RequestKLine(uint32_t id, uint16_t type, int start, int16_t period) override
        {
            asked.push_back(std::to_string(id) + "," + std::to_string(type) + "," + std::to_string(start) + "," +
                std::to_string(period));
        }
        std::vector<std::string> asked;
    } klines;
    main->DataCentre().SetIndexDayBarsRequests(&klines);
    Post(3106, "");
    Post(3106, "");
    ProcessMessages();
    main->DataCentre().SetIndexDayBarsRequests(nullptr);
    EXPECT_TRUE(klines.asked.empty());
    EXPECT_TRUE(FirstCurveReply);
    EXPECT_EQ(curves.seen, (std::vector<WPARAM>{1, 1}));

    // The portfolio reply asks for its titles, and with a flag for its
    // stocks' news and the quotes.
    refused.clear();
    Post(3107, "0");
    EXPECT_EQ(refused, Lines{"SendNewsTitleData未登陆."});
    Post(3107, "1组合");
    EXPECT_EQ(refused, (Lines{"SendNewsTitleData未登陆.", "SendNewsTitleData未登陆.", "SendStockNewsTitleData未登陆."}));
    EXPECT_EQ(dataCentreLogin.subscriptions, Lines{""});
}

TEST_F(PagesTest, PageButtonsRequestMissingListsSwitchAndRecordTheHistory)
{
    PageSwitcher.ShowCzclPage();
    main->History.Reset("0");
    log.clear();
    Click(4);
    EXPECT_EQ(log, (Lines{"TfrmCzclPage.ClearScrollTitle();", "TfrmDjbgPage.LoadPage(,0)"}));
    EXPECT_EQ(refused, Lines{"SendNewsTitleData未登陆."}) << "class 102 has no count yet";
    EXPECT_EQ(main->CurrentPageId, 4);
    EXPECT_EQ(DownButton(), 4);
    EXPECT_EQ(main->History.BackStack(), (Lines{"0", "4"}));

    log.clear();
    refused.clear();
    Click(4);
    EXPECT_TRUE(log.empty()) << "the button of the page on show does nothing";

    KSVar.SetNewsVersion(603, 7);
    Click(3);
    EXPECT_EQ(refused, Lines{"SendNewsTitleData未登陆."}) << "only 604 is asked for";

    log.clear();
    refused.clear();
    main->Pages().ShowPage(9, true);
    main->Pages().ShowPage(-1, true);
    EXPECT_EQ(log, (Lines{"TfrmHdjlbPage.ClearScrollTitle();", "TfrmHdjlbPage.ClearScrollTitle();"}));
    EXPECT_EQ(main->CurrentPageId, 3);
    EXPECT_EQ(main->History.BackStack(), (Lines{"0", "4", "3"}));

    // The stock page before it exists: no code to read.
    log.clear();
    main->Pages().ShowPage(-2, true);
    EXPECT_EQ(log, (Lines{"TfrmHdjlbPage.ClearScrollTitle();", "TfrmStockPageDialog.LoadPage(,0)"}));
    EXPECT_EQ(main->CurrentPageId, -2);
    EXPECT_EQ(DownButton(), 3);
    main->Pages().ShowPage(-3, false);
    EXPECT_EQ(main->CurrentPageId, -3);
    EXPECT_EQ(main->History.BackStack(), (Lines{"0", "4", "3", "-2"}));
}

// Before the data-centre link first starts, the requests a page button
// makes are refused with texts that have nowhere to go; they are freed, not
// lost (the leak checker of the sanitizer builds ends the run otherwise).
TEST_F(PagesTest, RequestsBeforeTheLinkFirstStartsLeaveNoText)
{
    main->KSSocket.SetPostHook({});
    PageSwitcher.ShowCzclPage();
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8})
        Click(i);
    ProcessMessages();
    EXPECT_EQ(main->CurrentPageId, 8);
}

// A click on another page's button while a page loads: the later page wins
// everywhere, and the history's top is the page on show.
TEST_F(PagesTest, AClickDuringALoadRunsAfterItAndTheHistoryEndsWithThePageOnShow)
{
    PageSwitcher.ShowCzclPage();
    PageSwitcher.ShowDjbgPage();
    main->History.Reset("0");
    Page(kPageDjbg).onLoad = [this] {
        Click(5);
        main->Pages().ShowPage(6, true);
    };
    PageSwitcher.ShowCzclPage();
    Click(4);
    EXPECT_EQ(main->CurrentPageId, 6);
    EXPECT_EQ(DownButton(), 6);
    EXPECT_EQ(VisiblePages(), std::vector<int32_t>{kPageTzwd});
    EXPECT_EQ(main->History.BackStack(), (Lines{"0", "4", "5", "6"}));
    EXPECT_FALSE(PageSwitcher.Switching());
}

// A page button clicked while another page loads is decided once that page
// is on show: the button of the page being left switches back to it (the
// user sees the new page, not the old one), and the button of the page being
// loaded does nothing more.
TEST_F(PagesTest, APageButtonClickedWhileAPageLoadsIsDecidedAgainstThePageOnShowAfterIt)
{
    struct Case {
        const char* name;
        int clickedDuringLoad;
        int32_t shown;
        Lines history;
        int djbgLoads;
    } cases[] = {
        {"the button of the page being left", 0, kPageCzcl, {"0", "4", "0"}, 1},
        {"the button of the page being loaded", 4, kPageDjbg, {"0", "4"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageSwitcher.ShowCzclPage();
        main->History.Reset("0");
        PageSwitcher.ShowDjbgPage();
        PageSwitcher.ShowCzclPage();
        ASSERT_EQ(main->CurrentPageId, 0);
        ASSERT_EQ(DownButton(), 0);
        log.clear();
        bool armed = true;
        Page(kPageDjbg).onLoad = [this, &c, &armed] {
            if (armed) {
                armed = false;
                Click(c.clickedDuringLoad);
            }
        };
        Click(4);
        Page(kPageDjbg).onLoad = nullptr;
        EXPECT_EQ(main->CurrentPageId, c.shown);
        EXPECT_EQ(DownButton(), c.shown);
        EXPECT_EQ(VisiblePages(), std::vector<int32_t>{c.shown});
        EXPECT_EQ(main->History.BackStack(), c.history);
        EXPECT_EQ(static_cast<int>(std::count(log.begin(), log.end(), "TfrmDjbgPage.LoadPage(,0)")), c.djbgLoads)
            << ::testing::PrintToString(log);
        EXPECT_FALSE(PageSwitcher.Switching());
    }
}

TEST_F(PagesTest, HomeStatusAndServiceButtons)
{
    PageSwitcher.ShowDjbgPage();
    log.clear();
    main->btnHome->OnClick(main->btnHome.get());
    EXPECT_EQ(log, (Lines{"TfrmDjbgPage.ClearScrollTitle();", "TfrmCzclPage.LoadPage(,0)"}));
    EXPECT_EQ(main->CurrentPageId, 0);
    EXPECT_TRUE(main->History.BackStack().empty()) << "home records nothing";

    // Hovering the status icon shows the window's server-status window under
    // it, 20 pixels inside the window's right edge, and leaving hides it.
    TfrmServerInfo* status = main->ServerInfoWindow();
    ASSERT_NE(status, nullptr);
    main->SetBounds(100, 50, 1108, 678);
    main->imgStatus->OnMouseEnter(main->imgStatus.get());
    const TPoint icon = main->imgStatus->ClientToScreen({0, 0});
    EXPECT_TRUE(status->Visible());
    EXPECT_EQ(status->Top(), icon.y + main->imgStatus->Height() + 1);
    EXPECT_EQ(status->Left() + status->Width(), 1208 - 20);
    main->imgStatus->OnMouseLeave(main->imgStatus.get());
    EXPECT_FALSE(status->Visible());
    EXPECT_EQ(ServiceChatAddress(), "http://127.0.0.1/page/portalpage/wpa.php?uin=10000&f=1&ty=1&aty=0&a=&from=6");
}

// Without registrations every id gets the placeholder form of its row.
TEST_F(PagesTest, UnregisteredPagesArePlaceholderWebForms)
{
    for (const TPageRow& row : kPageRows)
        PageSwitcher.Register(row.pageId, nullptr);
    std::filesystem::create_directories(folder.Path() + "L2Data/html");
    std::ofstream(folder.Path() + "L2Data/html/VelPlaceholder.html") << "<html></html>";
    // The headless views complete their navigations by themselves.
    PageSwitcher.SetFallbackFactory([](const TPageRow& row, TForm*) {
        std::unique_ptr<IPageForm> page = MakePlaceholderPage(row);
        if (auto* form = dynamic_cast<TPlaceholderPageForm*>(page.get()))
            dynamic_cast<THeadlessWebView&>(form->webBrowser->View()).SetAutoComplete(true);
        return page;
    });
    for (const TPageRow& row : kPageRows) {
        ASSERT_TRUE(PageSwitcher.ShowPage(row.pageId));
        ASSERT_TRUE(AwaitSwitchEnd());
        auto* form = dynamic_cast<TPlaceholderPageForm*>(PageSwitcher.Page(row.pageId));
        ASSERT_NE(form, nullptr) << row.formName;
        const auto& view = dynamic_cast<THeadlessWebView&>(form->webBrowser->View());
        ASSERT_FALSE(view.Navigations().empty());
        EXPECT_NE(view.Navigations().back().find("VelPlaceholder.html"), std::string::npos);
        EXPECT_EQ(view.Scripts(), Lines{ScriptCall("ShowPlaceholder", {JsText(row.caption), JsText("")}).str()});
        EXPECT_STREQ(form->ClassName(), row.formName);
        EXPECT_EQ(form->pnFormPanel->Parent(), main->ParentPanel.get());
        EXPECT_EQ(main->CurrentPageId, row.pageId);
        // A hidden page's view is hidden with its panel: it is a window over
        // the form and would show over the page on show.
        for (const TPageRow& other : kPageRows) {
            auto* page = dynamic_cast<TPlaceholderPageForm*>(PageSwitcher.Page(other.pageId));
            if (page == nullptr)
                continue;
            EXPECT_EQ(dynamic_cast<THeadlessWebView&>(page->webBrowser->View()).Visible(), other.pageId == row.pageId)
                << row.formName << " " << other.formName;
        }
    }
    EXPECT_EQ(VisiblePages(), std::vector<int32_t>{kPageAsset});
}

}  // namespace
