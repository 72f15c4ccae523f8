// The news pages and the club page on the headless back end, with the
// program's data-centre store filled as the replies fill it and recorders in
// place of the main window: the exact scripts and requests of a page before
// any reply, at its first titles, at a refresh, after a page change and with
// a selection made from outside; paging; commands in any case; 今日视点's
// audio; the club page's two lists.

#include <string>
#include <vector>

#include "pages/HdjlbPage.h"
#include "pages/NewsPage.h"
#include "pages/tests/ContentPageFixture.h"
#include "pages/Apphelper.h"

namespace {

using Lines = std::vector<std::string>;

struct NewsPages : ContentPageTest {
    // The list text the page receives for a class, as the helper builds it.
    static std::string List(int newsClass) { return GetNewsListJson(static_cast<short>(newsClass), -1, false).str(); }
    static std::string Detail(int newsClass, int id)
    {
        char archive = 0;
        return GetNewsDetailJson(static_cast<short>(newsClass), id, archive, true).str();
    }
};

TEST_F(NewsPages, EveryNewsPageIsItsClassCaptionAndPageFile)
{
    const struct {
        int32_t pageId;
        const char* caption;
        const char* file;
        int32_t newsClass;
    } pages[] = {
        {4, "独家报道", "Djbg.html", 102},
        {5, "行业动态", "Hydt.html", 103},
        {6, "投资闻道", "Tzwd.html", 104},
        {7, "理财锦囊", "Lcjl.html", 105},
        {8, "休闲人生", "Xxrs.html", 106},
        {1, "岚枢晨会", "Lsch.html", 107},
        {2, "今日视点", "Jrsd.html", 100},
    };
    for (const auto& p : pages) {
        std::unique_ptr<IPageForm> made = MakeNewsPage(p.pageId, services);
        ASSERT_NE(made, nullptr) << p.pageId;
        auto& page = dynamic_cast<TfrmNewsPage&>(*made);
        EXPECT_EQ(page.Caption(), p.caption);
        EXPECT_EQ(page.PageFile(), p.file);
        EXPECT_EQ(page.PageControl.NewsClass, p.newsClass);
        EXPECT_EQ(page.PageControl.NewsId, -1);
        EXPECT_EQ(page.PageControl.CurrentPage, 1);
        Load(page);
        EXPECT_EQ(View(page).Navigations().back(), PageFolder() + p.file);
        EXPECT_TRUE(View(page).Visible()) << p.file;
        EXPECT_FALSE(View(page).ContextMenuEnabled()) << p.file;
        // A news link of the page's own class in lower case.
        Scripts(page);
        Requests();
        EXPECT_TRUE(Click(page, "$news_" + std::to_string(p.newsClass) + "_77"));
        EXPECT_EQ(Requests(), Lines{"3102 " + std::to_string(p.newsClass) + " 77"});
        EXPECT_EQ(Scripts(page), Lines{});
    }
    EXPECT_EQ(MakeNewsPage(0, services), nullptr);
    EXPECT_EQ(MakeNewsPage(3, services), nullptr);
}

TEST_F(NewsPages, AListBeforeAnyReplyAtTheFirstRepliesAtARefreshAndAfterAPageChange)
{
    TfrmNewsPage page(*FindNewsPage(kPageDjbg), services);
    Load(page);
    EXPECT_EQ(Scripts(page),
        (Lines{"InitSubPage(0,1);", "LoadNewsList('');", "LoadNewsDetail('');", "SetLastSelectedNews('102_0');"}));
    EXPECT_EQ(Requests(), Lines{});

    // The first titles: the first becomes the selection and its article is
    // asked for.
    TitleReply(102, 40, {{901, "甲"}, {900, "乙"}, {899, "丙"}});
    page.UpdateNewsListData();
    EXPECT_EQ(Scripts(page),
        (Lines{"InitSubPage(40,1);", "LoadNewsList(" + List(102) + ");", "SetLastSelectedNews('102_901');"}));
    EXPECT_NE(List(102).find("\"102_901\""), std::string::npos);
    EXPECT_EQ(Requests(), Lines{"3102 102 901"});

    ArticleReply(102, 901, "正文", false);
    page.UpdateNewsContentData();
    EXPECT_EQ(Scripts(page), Lines{"LoadNewsDetail(" + Detail(102, 901) + ");"});
    EXPECT_NE(Detail(102, 901), "''");

    // A refresh that still holds the selection asks for nothing.
    TitleReply(102, 41, {{902, "丁"}, {901, "甲"}, {900, "乙"}});
    page.UpdateNewsListData();
    EXPECT_EQ(Scripts(page),
        (Lines{"InitSubPage(41,1);", "LoadNewsList(" + List(102) + ");", "SetLastSelectedNews('102_901');"}));
    EXPECT_EQ(Requests(), Lines{});

    // Page 3: offset 24; the titles of the new page take the selection.
    View(page).SetElement("hidCurrPage", "3");
    EXPECT_TRUE(Click(page, "$btnSubPage"));
    EXPECT_EQ(Requests(), Lines{"3101 102 24 12 0"});
    EXPECT_EQ(page.PageControl.CurrentPage, 3);
    EXPECT_EQ(AppHelper.ListOffset102, 24);
    EXPECT_EQ(Scripts(page), Lines{});
    TitleReply(102, 41, {{877, "戊"}, {876, "己"}});
    page.UpdateNewsListData();
    EXPECT_EQ(Scripts(page),
        (Lines{"InitSubPage(41,3);", "LoadNewsList(" + List(102) + ");", "SetLastSelectedNews('102_877');"}));
    EXPECT_EQ(Requests(), Lines{"3102 102 877"});
    EXPECT_TRUE(headless->Boxes().empty());
}

TEST_F(NewsPages, ASelectionMadeFromOutsideIsMarkedWhenStoredAndReplacedWhenNot)
{
    TitleReply(102, 3, {{901, "甲"}, {900, "乙"}, {899, "丙"}});
    TfrmNewsPage page(*FindNewsPage(kPageDjbg), services);
    Load(page);
    EXPECT_EQ(Requests(), Lines{"3102 102 901"});
    Scripts(page);

    page.PageControl.NewsId = 899;
    page.UpdateNewsListData();
    EXPECT_EQ(Requests(), Lines{});
    EXPECT_EQ(Scripts(page).back(), "SetLastSelectedNews('102_899');");

    page.PageControl.NewsId = 555;
    page.UpdateNewsListData();
    EXPECT_EQ(Requests(), Lines{"3102 102 901"});
    EXPECT_EQ(Scripts(page).back(), "SetLastSelectedNews('102_901');");

    // A link of another class selects that class's item on this page.
    EXPECT_TRUE(Click(page, "$NEWS_103_5"));
    EXPECT_EQ(Requests(), Lines{"3102 103 5"});
    EXPECT_EQ(page.PageControl.NewsClass, 103);
    EXPECT_EQ(page.PageControl.NewsId, 5);
}

TEST_F(NewsPages, PagingTakesOnlyAPageNumberAboveZeroThatFits)
{
    TfrmNewsPage page(*FindNewsPage(kPageHydt), services);
    Load(page);
    Requests();
    const struct {
        const char* value;  // nullptr: no element
        const char* request;
        const char* box;
        int32_t page;
    } cases[] = {
        {"2", "3101 103 12 12 0", nullptr, 2},
        {"0", nullptr, "已到首页", 2},
        {"", nullptr, "已到首页", 2},
        {nullptr, nullptr, "已到首页", 2},
        {"abc", nullptr, "已到首页", 2},
        {"-1", nullptr, "已到末页", 2},
        {"4x", "3101 103 36 12 0", nullptr, 4},
        // Its offset would not fit 32 bits: past the last title.
        {"999999999", nullptr, "已到末页", 4},
    };
    for (const auto& c : cases) {
        if (c.value != nullptr)
            View(page).SetElement("hidCurrPage", c.value);
        else
            View(page).RemoveElement("hidCurrPage");
        const std::size_t boxes = headless->Boxes().size();
        EXPECT_TRUE(Click(page, "$BTNSUBPAGE"));
        EXPECT_EQ(Requests(), c.request ? Lines{c.request} : Lines{}) << (c.value ? c.value : "(none)");
        EXPECT_EQ(page.PageControl.CurrentPage, c.page);
        EXPECT_EQ(AppHelper.ListOffset103, (c.page - 1) * 12);
        if (c.box == nullptr) {
            EXPECT_EQ(headless->Boxes().size(), boxes);
        } else {
            ASSERT_EQ(headless->Boxes().size(), boxes + 1);
            EXPECT_EQ(Boxes().back(), std::string(c.box) + "|提示信息|48");
        }
    }
    EXPECT_EQ(Scripts(page).size(), 4u) << "only the load's scripts";
}

TEST_F(NewsPages, UnknownCommandsAndOtherNavigations)
{
    TfrmNewsPage page(*FindNewsPage(kPageTzwd), services);
    Load(page);
    Requests();
    Scripts(page);
    EXPECT_TRUE(Click(page, "$FUN_ZCGLQ"));
    EXPECT_TRUE(Click(page, "$btn_MAIL"));
    // A news link with no id reads it as 0 and asks for what it names.
    EXPECT_TRUE(Click(page, "$NEWS_104"));
    EXPECT_EQ(Requests(), Lines{"3102 104 0"});
    // The prefix form: a subfolder before the "$" is no command.
    EXPECT_FALSE(Click(page, "sub/$NEWS_104_1"));
    EXPECT_EQ(Requests(), Lines{});
    EXPECT_EQ(calls, Lines{});
}

TEST_F(NewsPages, TodaysViewHandsOverTheAudioFolderOnceAroundAClickARepeatedReplyAndARefresh)
{
    TitleReply(100, 5, {{78, "甲"}, {77, "乙"}, {76, "丙"}});
    TfrmNewsPage page(*FindNewsPage(kPageJrsd), services);
    Load(page);
    EXPECT_EQ(Requests(), Lines{"3102 100 78"});
    EXPECT_TRUE(page.PageControl.SelectPending) << "kept until the article comes";
    Scripts(page);
    // A refresh before the article asks again.
    page.UpdateNewsListData();
    EXPECT_EQ(Requests(), Lines{"3102 100 78"});
    Scripts(page);
    ArticleReply(100, 78, "无音频", false);
    page.UpdateNewsContentData();
    EXPECT_EQ(Scripts(page), (Lines{"SetYYPlayFlag();SetCurrAudio('');", "LoadNewsDetail(" + Detail(100, 78) + ");"}));
    EXPECT_FALSE(page.PageControl.SelectPending);

    // A click on 77, whose article carries an archive.
    EXPECT_TRUE(Click(page, "$NEWS_100_77"));
    EXPECT_EQ(Requests(), Lines{"3102 100 77"});
    EXPECT_TRUE(page.PageControl.SelectPending);
    // A title refresh between the click and the article asks a second time.
    page.UpdateNewsListData();
    EXPECT_EQ(Requests(), Lines{"3102 100 77"});
    Scripts(page);
    ArticleReply(100, 77, "有音频", true);
    page.UpdateNewsContentData();
    EXPECT_EQ(Scripts(page), (Lines{"SetYYPlayFlag();SetCurrAudio('tmp/77/');", "LoadNewsDetail(" + Detail(100, 77) + ");"}));
    // The same article again: the article alone.
    page.UpdateNewsContentData();
    EXPECT_EQ(Scripts(page), (Lines{"LoadNewsDetail(" + Detail(100, 77) + ");"}));
    page.UpdateNewsListData();
    EXPECT_EQ(Requests(), Lines{});
}

TEST_F(NewsPages, RepliesHandledWhileThePageStillLoadsAreNotSpentTheFirstScriptsAskAgain)
{
    TfrmNewsPage page(*FindNewsPage(kPageJrsd), services);
    // Who asked for the article: a handler during the load, or the page's
    // first scripts once the document is there.
    Lines asked;
    services.OnSendNewsData = [&](int c, int id) {
        asked.push_back(std::to_string(c) + "_" + std::to_string(id) + (View(page).Busy() ? " while loading" : ""));
        return 1;
    };
    // The titles and the article arrive while the view loads the page.
    const HWND window = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        TitleReply(100, 3, {{78, "甲"}, {77, "乙"}});
        page.UpdateNewsListData();
        ArticleReply(100, 78, "正文", true);
        page.UpdateNewsContentData();
        View(page).CompleteNavigation();
    });
    PostMessage(window, WM_USER, 0, 0);
    page.LoadPage("", 0);
    ASSERT_TRUE(AwaitLoadEnd(View(page)));
    DestroyMessageWindow(window);
    EXPECT_EQ(asked, Lines{"100_78"});
    EXPECT_EQ(Scripts(page), (Lines{"InitSubPage(3,1);", "LoadNewsList(" + List(100) + ");", "SetLastSelectedNews('100_78');"}));
    EXPECT_TRUE(page.PageControl.SelectPending);
    // The article's reply to the first scripts' request: audio, then article.
    page.UpdateNewsContentData();
    EXPECT_EQ(Scripts(page), (Lines{"SetYYPlayFlag();SetCurrAudio('tmp/78/');", "LoadNewsDetail(" + Detail(100, 78) + ");"}));
}

// ---- the club page ----

struct ClubPage : NewsPages { };

TEST_F(ClubPage, BeforeAnyReplyAndThenTheTitlesOfBothLists)
{
    TfrmHdjlbPage page(services);
    EXPECT_EQ(page.Caption(), "互动俱乐部");
    EXPECT_EQ(page.PageFile(), "VelHdjlb.html");
    Load(page);
    EXPECT_EQ(Scripts(page),
        (Lines{"InitSubPage(0,1,0);InitSubPage(0,1,1);", "LoadNewsList('' , 0);", "LoadNewsDetail('');",
            "LoadNewsList('' , 1);", "LoadNewsDetail('');", "SetLastSelectedNews('603_0',0);"}));
    EXPECT_EQ(Requests(), Lines{});

    // Titles after the load: shown, nothing selected or asked for.
    TitleReply(603, 20, {{61, "甲"}, {60, "乙"}});
    TitleReply(604, 9, {{42, "丙"}, {41, "丁"}});
    page.UpdateNewsListData();
    EXPECT_EQ(Scripts(page),
        (Lines{"InitSubPage(20,1,0);InitSubPage(9,1,1);", "LoadNewsList(" + List(603) + " , 0);",
            "LoadNewsList(" + List(604) + " , 1);", "SetLastSelectedNews('603_0',0);"}));
    EXPECT_EQ(Requests(), Lines{});

    // Shown again: the first title of list 0.
    Load(page);
    EXPECT_EQ(Requests(), Lines{"3102 603 61"});
    EXPECT_EQ(Scripts(page).back(), "SetLastSelectedNews('603_61',0);");
}

TEST_F(ClubPage, AClickInListOneKeepsListZerosIdAndSurvivesAReload)
{
    TitleReply(603, 20, {{61, "甲"}, {60, "乙"}});
    TitleReply(604, 9, {{42, "丙"}, {41, "丁"}});
    TfrmHdjlbPage page(services);
    Load(page);
    EXPECT_EQ(Requests(), Lines{"3102 603 61"});
    Scripts(page);

    EXPECT_TRUE(Click(page, "$NEWS_604_42"));
    EXPECT_EQ(Requests(), Lines{"3102 604 42"});
    EXPECT_EQ(page.HdrrxState.NewsClass, 604);
    EXPECT_EQ(page.LlyqaState.NewsId, 42);
    EXPECT_EQ(page.HdrrxState.NewsId, 61);
    ArticleReply(604, 42, "俱乐部", false);
    page.UpdateNewsContentData();
    EXPECT_EQ(Scripts(page), Lines{"LoadNewsDetail(" + Detail(604, 42) + ");"});

    // Shown again: the selection in list 1 stays and is asked for.
    Load(page);
    EXPECT_EQ(Requests(), Lines{"3102 604 42"});
    EXPECT_EQ(Scripts(page).back(), "SetLastSelectedNews('604_42',1);");

    // A link of list 1 without an item: the reload asks for no id 0 but falls
    // back to the first title of list 0.
    EXPECT_TRUE(Click(page, "$NEWS_604_0"));
    EXPECT_EQ(Requests(), Lines{"3102 604 0"});
    Load(page);
    EXPECT_EQ(Requests(), Lines{"3102 603 61"});
    EXPECT_EQ(Scripts(page).back(), "SetLastSelectedNews('603_61',0);");
    EXPECT_EQ(page.LlyqaState.NewsId, 0);
}

TEST_F(ClubPage, EachListPagesByItsOwnNumberAndTheMailButtonReachesTheMainWindow)
{
    TfrmHdjlbPage page(services);
    Load(page);
    Requests();
    const struct {
        const char* command;
        const char* element;
        const char* value;
        const char* request;
        const char* box;
    } cases[] = {
        {"$btnHdrrxSubPage", "hidHdrrxCurrPage", "2", "3101 603 6 6 0", nullptr},
        {"$btnLlyqaSubPage", "hidLlyqaCurrPage", "2", "3101 604 3 3 0", nullptr},
        {"$BTNLLYQASUBPAGE", "hidLlyqaCurrPage", "5", "3101 604 12 3 0", nullptr},
        {"$btnHdrrxSubPage", "hidHdrrxCurrPage", "0", nullptr, "已到首页"},
        {"$btnLlyqaSubPage", "hidLlyqaCurrPage", "-3", nullptr, "已到末页"},
    };
    for (const auto& c : cases) {
        View(page).SetElement(c.element, c.value);
        const std::size_t boxes = headless->Boxes().size();
        EXPECT_TRUE(Click(page, c.command));
        EXPECT_EQ(Requests(), c.request ? Lines{c.request} : Lines{}) << c.command << " " << c.value;
        EXPECT_EQ(headless->Boxes().size(), boxes + (c.box ? 1 : 0));
        if (c.box) {
            EXPECT_EQ(Boxes().back(), std::string(c.box) + "|提示信息|48");
        }
    }
    EXPECT_EQ(page.HdrrxState.CurrentPage, 2);
    EXPECT_EQ(page.LlyqaState.CurrentPage, 5);
    EXPECT_EQ(AppHelper.ListOffset603, 6);
    EXPECT_EQ(AppHelper.ListOffset604, 12);
    Scripts(page);
    page.UpdateNewsListData();
    EXPECT_EQ(Scripts(page).at(0), "InitSubPage(0,2,0);InitSubPage(0,5,1);");

    EXPECT_TRUE(Click(page, "$btn_MAIL"));
    EXPECT_EQ(calls, Lines{"N_ServiceMailClick"});
    EXPECT_EQ(Requests(), Lines{});
}

}  // namespace
