// The content pages end to end on the headless back end: the main window's
// own data-centre link against the loopback data centre, the real strategy,
// news and club page forms in the page switcher, their requests on the wire
// and the scripts their pages get as the replies come. The test runs the
// message loop until the handled messages show what it waits for; nothing
// waits on time.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "links/Ksvar.h"
#include "pages/CzclPage.h"
#include "pages/HdjlbPage.h"
#include "pages/NewsPage.h"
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
#include "webforms/PageFolder.h"
#include "shell/PagesPlumbing.h"
#include "shell/tests/PagesWindowFixture.h"
#include "tools/dcserver/DataCentreServer.h"
#include "tools/encoders/KSContentGen.h"

namespace {

using Lines = std::vector<std::string>;

struct ContentPagesEndToEnd : PagesWindowFixture {
    void SetUp() override
    {
        PagesWindowFixture::SetUp();
        // The main window registered the real forms; their views complete
        // their pages by themselves here.
        for (const TPageRow& row : kPageRows) {
            const int32_t id = row.pageId;
            if (id < 0)
                continue;
            PageSwitcher.Register(id, [this, id](const TPageRow&, TForm*) -> std::unique_ptr<IPageForm> {
                IPageServices& s = main->PageServices();
                std::unique_ptr<IPageForm> page =
                    id == kPageCzcl ? MakeCzclPage(s) : id == kPageHdjlb ? MakeHdjlbPage(s) : MakeNewsPage(id, s);
                View(*page).SetAutoComplete(true);
                return page;
            });
        }
        dataCentreLogin.quoteLoggedIn = true;
        dataCentreLogin.quoteConnected = true;
    }
    static THeadlessWebView& View(IPageForm& page)
    {
        return dynamic_cast<THeadlessWebView&>(dynamic_cast<TWebPageForm&>(page.Form()).webBrowser->View());
    }
    THeadlessWebView& View(int32_t pageId) { return View(*PageSwitcher.Page(pageId)); }
    // Whether a script of the page begins with prefix.
    bool Ran(int32_t pageId, const std::string& prefix)
    {
        if (PageSwitcher.Page(pageId) == nullptr)
            return false;
        for (const std::string& s : View(pageId).Scripts())
            if (s.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // A page button's click, and the switch it starts run to its end.
    void Click(int button)
    {
        main->FunBtn[static_cast<std::size_t>(button)]->OnClick(main->FunBtn[static_cast<std::size_t>(button)].get());
        EXPECT_TRUE(AwaitSwitchEnd());
    }
    bool PageClick(int32_t pageId, const std::string& command)
    {
        return View(pageId).RaiseNavigation(PageFolder() + command);
    }
};

TEST_F(ContentPagesEndToEnd, TheStrategyPageTheNewsPagesTodaysAudioAndTheClubListsOverTheLoopbackDataCentre)
{
    DataCentreServerOptions options;
    options.titlesPerClass = 30;
    CDataCentreServer server(options);
    ASSERT_TRUE(server.Start());
    PageSwitcher.ShowCzclPage();
    main->History.Reset("0");
    main->KSSocket.SetUserInfo("demo", "secret");
    main->KSSocket.Start("127.0.0.1", server.Port(), main->Handle(), WM_KS_MESSAGE, 0);

    // The strategy page: the first item, its text, its day's
    // recommendations, the portfolio.
    RunUntil([this] { return Ran(kPageCzcl, "LoadCpclDetailZHData(["); });
    const KSNewsTitle first = server.Content().TitlePage(101, 0, 1, 0).at(0);
    EXPECT_TRUE(Ran(kPageCzcl, "UpdateCpclDetailTitle('" + first.date.substr(0, 10) + "',"));
    EXPECT_TRUE(Ran(kPageCzcl, "LoadZhbjTJData(["));
    EXPECT_FALSE(FirstPagePending);

    // 独家报道: the list, then page 2 and its first article.
    auto count = [&server](uint32_t newsClass) { return std::to_string(server.Content().ClassVersion(newsClass)); };
    Click(4);
    RunUntil([&] { return Ran(kPageDjbg, "LoadNewsDetail([") && Ran(kPageDjbg, "InitSubPage(" + count(102) + ",1);"); });
    View(kPageDjbg).ClearScripts();
    View(kPageDjbg).SetElement("hidCurrPage", "2");
    EXPECT_TRUE(PageClick(kPageDjbg, "$btnSubPage"));
    const KSNewsTitle second = server.Content().TitlePage(102, 12, 1, 0).at(0);
    RunUntil([this, &second] {
        return Ran(kPageDjbg, "SetLastSelectedNews('102_" + std::to_string(second.id) + "')") &&
            Ran(kPageDjbg, "LoadNewsDetail([");
    });
    EXPECT_TRUE(Ran(kPageDjbg, "InitSubPage(" + count(102) + ",2);"));

    // 今日视点: an article whose archive carries the audio.
    Click(2);
    RunUntil([this] { return Ran(kPageJrsd, "LoadNewsDetail(["); });
    uint32_t withAudio = 0;
    for (const KSNewsTitle& t : server.Content().TitlePage(100, 0, 12, 0))
        if (t.id % 3 == 0) {
            withAudio = t.id;
            break;
        }
    ASSERT_NE(withAudio, 0u);
    View(kPageJrsd).ClearScripts();
    EXPECT_TRUE(PageClick(kPageJrsd, "$NEWS_100_" + std::to_string(withAudio)));
    RunUntil([this] { return Ran(kPageJrsd, "LoadNewsDetail(["); });
    const std::string folderText = "tmp/" + std::to_string(withAudio) + "/";
    EXPECT_EQ(View(kPageJrsd).Scripts().at(0), "SetYYPlayFlag();SetCurrAudio('" + folderText + "');");
    std::string audio;
    EXPECT_TRUE(ReadWholeFile(PageFolder() + folderText + kKSArticleAudioName, audio));
    EXPECT_EQ(audio, KSArticleAudio());

    // The club page: list 1's second page.
    Click(3);
    RunUntil([this] { return Ran(kPageHdjlb, "LoadNewsList([") && Ran(kPageHdjlb, "SetLastSelectedNews('603_"); });
    View(kPageHdjlb).ClearScripts();
    View(kPageHdjlb).SetElement("hidLlyqaCurrPage", "2");
    EXPECT_TRUE(PageClick(kPageHdjlb, "$btnLlyqaSubPage"));
    RunUntil([&] {
        return Ran(kPageHdjlb, "InitSubPage(" + count(603) + ",1,0);InitSubPage(" + count(604) + ",2,1);");
    });
    EXPECT_EQ(AppHelper.ListOffset604, 3);

    EXPECT_EQ(main->History.BackStack(), (Lines{"0", "4", "2", "3"}));
    const DataCentreServerStats s = server.Stats();
    EXPECT_EQ(s.badRequests, 0) << s.lastBad;
    EXPECT_TRUE(headless->Boxes().empty());
}

TEST_F(ContentPagesEndToEnd, ASkinChangeReachesTheVisibleContentPageAfterItsChartsAreFreed)
{
    const struct {
        int button;
        int32_t pageId;
        const char* script;
    } cases[] = {
        {0, kPageCzcl, "freeChart();freePie();SetStyle('yellow','黄色','VelCzcl.html');"},
        {2, kPageJrsd, "SetStyle('yellow','黄色','Jrsd.html');"},
        {3, kPageHdjlb, "SetStyle('yellow','黄色','VelHdjlb.html');"},
        {8, kPageXxrs, "SetStyle('yellow','黄色','Xxrs.html');"},
    };
    for (const auto& c : cases) {
        Click(c.button);
        ASSERT_TRUE(PageSwitcher.IsVisible(c.pageId)) << c.pageId;
        View(c.pageId).ClearScripts();
        AppHelper.ApplySkinToPages("yellow", "黄色", true);
        EXPECT_EQ(View(c.pageId).Scripts(), Lines{c.script}) << c.pageId;
    }
    // A demo login's strategy page is the demo page, whose commands do nothing.
    ASSERT_TRUE(CreateFolders(PageFolder()));
    ASSERT_TRUE(WriteFileAtomically(PageFolder() + "VelYS.html", "<html></html>"));
    KSVar.m_nDemo = 1;
    Click(4);
    Click(0);
    EXPECT_EQ(View(kPageCzcl).Navigations().back(), PageFolder() + "VelYS.html");
    View(kPageCzcl).ClearScripts();
    EXPECT_TRUE(PageClick(kPageCzcl, "$FUN_ZCGLQ"));
    EXPECT_TRUE(PageClick(kPageCzcl, "$SHOW_PIE"));
    EXPECT_EQ(View(kPageCzcl).Scripts(), Lines{});
    EXPECT_EQ(main->CurrentPageId, 0);
}

}  // namespace
