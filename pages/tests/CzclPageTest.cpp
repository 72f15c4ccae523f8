// The strategy page on the headless back end, with the program's
// data-centre store filled as the replies fill it and recorders in place of
// the main window: demo mode, no item, items either side of the previous
// index date, the texts through the escaper, and every page command.

#include <memory>
#include <string>
#include <vector>

#include "foundation/HeaderTexts.h"
#include "marketdata/Globalvar.h"
#include "pages/CzclPage.h"
#include "pages/DisplayCodes.h"
#include "pages/tests/ContentPageFixture.h"
#include "platform/JsLiteral.h"

namespace {

using Lines = std::vector<std::string>;

// Fixture for the strategy page: the base fixture comes up first because the model takes its
// folder from it, and TearDown goes in the reverse order. The static helpers replace whole lists
// in the global KSVar, so a second call never adds to the first.
struct StrategyPage : ContentPageTest {
    void SetUp() override
    {
        ContentPageTest::SetUp();
        CGlobalVarSetup setup;
        setup.programFolder = folder.Path();
        setup.workingFolder = folder.Path();
        // Constructing the model also makes it the one GetGlobalVar returns; the check below stops
        // a test that would otherwise run against another model or none.
        model = std::make_unique<CGlobalVar>(setup);
        ASSERT_EQ(GetGlobalVar(), model.get());
    }
    void TearDown() override
    {
        model.reset();
        ContentPageTest::TearDown();
    }
    // Leaves exactly one portfolio in the store, with 100 of each code at a cost of 10. Two codes
    // thus cost 2000 together, beside the cash given and an initial capital of 100000.
    static void Portfolio(double cash, std::vector<std::string> codes)
    {
        CLSTzzhData p;
        p.initialCapital = 100000;
        p.cash = cash;
        for (const std::string& c : codes) {
            CLSTzzhData::ZH z;
            z.code = c;
            z.quantity = 100;
            z.costPrice = 10;
            p.positions.push_back(z);
        }
        std::vector<CLSTzzhData> list;
        list.push_back(std::move(p));
        KSVar.ReplacePortfolios(std::move(list));
    }
    // Fills the day's recommendations with one entry of kind 0 for each code. The price 9.5 has an
    // exact binary form, so no rounding gets into the text made from it.
    static void Recommendations(std::vector<std::string> codes)
    {
        std::vector<CLSRecommendedData> list;
        for (const std::string& c : codes) {
            CLSRecommendedData r;
            r.kind = 0;
            r.code = c;
            r.quantity = 1000;
            r.price = 9.5f;
            list.push_back(std::move(r));
        }
        KSVar.ReplaceDayRecommended(std::move(list));
    }
    // Builds the expected script from the store as it stands at the call, so it must be called
    // before the portfolios change again. It therefore checks the wrapping, the order of the
    // arguments and which function is called, not the figures themselves. first picks the Load
    // form over the Update form.
    static std::string PositionsScript(bool first)
    {
        AnsiString ratio, total, json, sign;
        KSVar.GetPositionsJson(ratio, total, json, sign);
        return std::string(first ? "LoadZhbjTJData(" : "UpdateZhbjTJData(") + WithDisplayCodes(json).str() +
            ");UpdateZhbjTotal('" +
            ratio.str() + "','" + total.str() + "','" + sign.str() + "');";
    }

    std::unique_ptr<CGlobalVar> model;
};

TEST_F(StrategyPage, DemoModeShowsTheDemoPageAsksForNothingAndIgnoresEveryCommand)
{
    KSVar.m_nDemo = 1;
    // An item is stored before the page loads, so the '101_-1' and the empty detail below show
    // that demo mode passes over it.
    TitleReply(101, 3, {{5, "策略"}});
    // With a trading date of 0 there would be no curve script at all; a real date shows that the
    // empty initBreakLine('') comes from demo mode.
    model->TradeDate = 20120306;
    TfrmCzclPage page(services);
    Load(page);
    EXPECT_EQ(View(page).Navigations().back(), PageFolder() + "VelYS.html");
    // Scripts hands over what ran since its last call and empties the list, as Requests does, so
    // each later expectation covers just the steps in between.
    EXPECT_EQ(Scripts(page),
        (Lines{"SetLastSelectedNews('101_-1');",
            "UpdateCpclDetailTitle('演示版本','演示版本');LoadZHDetail('');SetCzclZHDetailScroll();",
            "InitPie('ccfb','');InitPie('bkfb','');", "initBreakLine('');"}));
    // Outside demo mode page "0" brings up the first-page message box and the date below sends a
    // title request, so the empty boxes and requests further down show that the commands did
    // nothing.
    View(page).SetElement("hidCurrPage", "0");
    View(page).SetElement("hidSELECTDATE", "20120305");
    // Click still returns true for each: the command is taken as handled, though nothing follows
    // from it.
    for (const char* command : {"$NEWS_101_5", "$FUN_ZCGLQ", "$FUN_STOCKINFO600000", "$FUN_RECOMMENDED_STOCKINFO1",
             "$FUN_CALC", "$FUN_TC", "$SELECTDATE", "$SELECTNEWS_ALL", "$btnSubPage", "$SHOW_PIE", "$FUN_ZOOMLIST",
             "$FUN_ZOOMCHART"})
        EXPECT_TRUE(Click(page, command)) << command;
    page.UpdateNewsContentData();
    page.UpdateRecommendedData();
    page.UpdatePortfolioStats(1);
    EXPECT_EQ(Scripts(page), Lines{});
    EXPECT_EQ(Requests(), Lines{});
    EXPECT_EQ(calls, Lines{});
    EXPECT_TRUE(headless->Boxes().empty());
    EXPECT_EQ(AppHelper.StrategyDateFilter, 0);
}

TEST_F(StrategyPage, WithNoItemThePageGetsTheEmptyItemAndStillItsPortfolio)
{
    TfrmCzclPage page(services);
    EXPECT_EQ(page.Caption(), "操作策略");
    Load(page);
    EXPECT_EQ(View(page).Navigations().back(), PageFolder() + "VelCzcl.html");
    EXPECT_TRUE(View(page).Visible());
    // Trading date 0: no data path, no curve.
    EXPECT_EQ(Scripts(page),
        (Lines{"SetLastSelectedNews('101_-1');", "UpdateCpclDetailTitle('','');LoadZHDetail('');LoadCpclDetailZHData();",
            "LoadZhbjTJData('');UpdateZhbjTotal('','+0.0000%','');", "InitPie('ccfb','');InitPie('bkfb','');"}));
    EXPECT_EQ(Requests(), Lines{});
    EXPECT_EQ(page.PageControl.NewsId, 0);
    // With no item selected an article update still empties the detail, but sends no title and
    // asks for no recommendations; the advice reads '0' afterwards.
    page.UpdateNewsContentData();
    EXPECT_EQ(Scripts(page), Lines{"LoadZHDetail('');SetCzclZHDetailScroll();"});
    EXPECT_EQ(KSVar.m_cAdvice.load(), '0');
}

TEST_F(StrategyPage, AnItemIsShownEscapedOnOneLineAndTheAdviceFollowsThePreviousIndexDate)
{
    model->TradeDate = 20120306;
    // Advice '1' goes to an item later than the previous index date and not later than the trading
    // date, 20120306. With 20120302 as previous date, 03-05 and 03-06 get '1', while 03-01 is too
    // early and 03-07 too late.
    const struct {
        const char* date;
        uint32_t previous;
        char advice;
        const char* day;
    } items[] = {
        {"2012-03-05", 20120302, '1', "20120305"},
        {"2012-03-01", 20120302, '0', "20120301"},
        {"2012-03-06", 20120302, '1', "20120306"},
        {"2012-03-07", 20120302, '0', "20120307"},
        // Fewer than three index points: no previous date.
        {"2012-03-05", 0, '0', "20120305"},
        // A date cut short gives a day text the link refuses.
        {"2012-3-5", 20120302, '0', "20123-"},
    };
    for (const auto& item : items) {
        // Each row starts from an empty store; otherwise the item and article of the row before
        // could be the ones shown.
        ClearStore();
        previousIndexDate = item.previous;
        // One title with everything that could end the script's string or its element early: the
        // quote and the backslash each gain a backslash, and "</" becomes "<\/".
        const std::string title = "今日'策略\\</script>";
        TitleReply(101, 9, {{5, title, item.date}});
        TfrmCzclPage page(services);
        Load(page);
        // The title is stored but its article is not, so loading asks for article 5 of class 101.
        EXPECT_EQ(Requests(), Lines{"3102 101 5"});
        Scripts(page);
        // The CR LF and the lone LF must both vanish, since a raw line break would end the
        // JavaScript string literal; the quote and the backslash are escaped as in the title.
        ArticleReply(101, 5, "第一行\r\n第二行'\\\n", false, item.date);
        // Neither '0' nor '1', so the check below passes only if the update itself wrote the
        // advice.
        KSVar.m_cAdvice = 'x';
        page.UpdateNewsContentData();
        EXPECT_EQ(Scripts(page),
            Lines{"UpdateCpclDetailTitle('" + std::string(item.date) + "','今日\\'策略\\\\<\\/script>');" +
                "LoadZHDetail('第一行第二行\\'\\\\');SetCzclZHDetailScroll();"})
            << item.date;
        // The day matches characters 1-4, 6-7 and 9-10 of the date: "2012-03-05" gives 20120305,
        // while "2012-3-5" gives "2012", "3-" and nothing, hence "20123-".
        EXPECT_EQ(Requests(), Lines{std::string("3105 ") + item.day}) << item.date;
        EXPECT_EQ(KSVar.m_cAdvice.load(), item.advice) << item.date << " " << item.previous;
    }
}

// Both tables name a stock by its goods id in their links and commands and
// show the goods' display code: Shenzhen's 1000651 reads 000651.
TEST_F(StrategyPage, TheTablesCarryTheDisplayCodeBesideTheGoodsId)
{
    model->TradeDate = 20120306;
    TfrmCzclPage page(services);
    Load(page);
    Scripts(page);
    Recommendations({"1000651"});
    page.UpdateRecommendedData();
    Portfolio(5000, {"1000651"});
    page.UpdatePortfolioStats(0);
    const Lines scripts = Scripts(page);
    // Stops here on a wrong count, because the lines below index both scripts.
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].rfind("LoadCpclDetailZHData([", 0), 0u) << scripts[0];
    EXPECT_EQ(scripts[1].rfind("UpdateZhbjTJData([", 0), 0u) << scripts[1];
    for (const std::string& script : scripts) {
        EXPECT_NE(script.find("\"_C\" : \"1000651\""), std::string::npos) << script;
        EXPECT_NE(script.find("\"_DM\" : \"000651\""), std::string::npos) << script;
    }
    // The closing quote belongs to the search: it shows that the command ends with the whole goods
    // id and not with the display code.
    EXPECT_NE(scripts[0].find("$FUN_RECOMMENDED_STOCKINFO1000651'"), std::string::npos) << scripts[0];
}

TEST_F(StrategyPage, RecommendationsPortfolioPiesAndCurveAsTheRepliesArrive)
{
    model->TradeDate = 20120306;
    TfrmCzclPage page(services);
    Load(page);
    EXPECT_EQ(Scripts(page).back(), "initBreakLine('../../data/breakline.xml');");

    Recommendations({"600000", "000002"});
    page.UpdateRecommendedData();
    AnsiString recommended;
    KSVar.GetRecommendedJson(recommended);
    // "''" is the text for no list; without this check the comparison below could pass on two
    // empty lists.
    EXPECT_NE(recommended, "''");
    EXPECT_EQ(Scripts(page),
        Lines{"LoadCpclDetailZHData(" + WithDisplayCodes(recommended).str() + ");SetCzclZHDetailScroll();"});

    Portfolio(5000, {"600000", "600036"});
    // An update as data arrives uses the Update form, while the zoom command below fills the list
    // afresh with the Load form.
    page.UpdatePortfolioStats(0);
    EXPECT_EQ(Scripts(page), Lines{PositionsScript(false)});
    EXPECT_TRUE(Click(page, "$FUN_ZOOMLIST"));
    EXPECT_EQ(Scripts(page), Lines{PositionsScript(true)});

    // Both pies filled: the arrays on one line.
    EXPECT_TRUE(Click(page, "$SHOW_PIE"));
    Lines pies = Scripts(page);
    ASSERT_EQ(pies.size(), 1u);
    EXPECT_EQ(pies[0].rfind("RefreshPie('ccfb',[", 0), 0u) << pies[0];
    EXPECT_NE(pies[0].find(");RefreshPie('bkfb',["), std::string::npos) << pies[0];
    // The list's JSON is laid out over several lines, so the page has to strip line breaks and
    // tabs before the text goes into a one-line script.
    EXPECT_EQ(pies[0].find('\n'), std::string::npos);
    EXPECT_EQ(pies[0].find('\t'), std::string::npos);
    // The argument 1 asks for InitPie, the form used at loading; the command above gave RefreshPie
    // for the same data.
    page.UpdatePies(1);
    EXPECT_EQ(Scripts(page).at(0).rfind("InitPie('ccfb',[", 0), 0u);

    // No portfolio: both pies empty.
    KSVar.ReplacePortfolios({});
    // The command is in lower case here, which shows that commands match whatever their case.
    EXPECT_TRUE(Click(page, "$show_pie"));
    EXPECT_EQ(Scripts(page), Lines{"RefreshPie('ccfb','');RefreshPie('bkfb','');"});

    EXPECT_TRUE(Click(page, "$FUN_ZOOMCHART"));
    EXPECT_EQ(Scripts(page), Lines{"changeBreakLine('../../data/breakline.xml');"});
    // Without a trading date there is no curve path, so even a first drawing sends no script.
    model->TradeDate = 0;
    page.DrawBreakLine(1);
    EXPECT_EQ(Scripts(page), Lines{});
}

TEST_F(StrategyPage, TheDateFilterAndThePagerAskForOneItemAndKeepTheirPlace)
{
    TfrmCzclPage page(services);
    Load(page);
    Requests();
    View(page).SetElement("hidSELECTDATE", "20120305");
    EXPECT_TRUE(Click(page, "$SELECTDATE"));
    // The fields after 3101 are class, offset, count and date filter: one item from the start of
    // the filtered list.
    EXPECT_EQ(Requests(), Lines{"3101 101 0 1 20120305"});
    EXPECT_EQ(page.PageControl.DateFilter, 20120305);
    EXPECT_EQ(AppHelper.StrategyDateFilter, 20120305);

    // A page holds one item, so page 3 becomes offset (3 - 1) * 1 = 2. The date filter set above
    // must still be in the request.
    View(page).SetElement("hidCurrPage", "3");
    EXPECT_TRUE(Click(page, "$btnSubPage"));
    EXPECT_EQ(Requests(), Lines{"3101 101 2 1 20120305"});
    EXPECT_EQ(page.PageControl.CurrentPage, 3);
    EXPECT_EQ(AppHelper.ListOffset101, 2);

    // "0", the empty text and "x" all count as before the first page; only "-1" gives the
    // last-page message. None may send a request or move the page from 3.
    for (const char* value : {"0", "", "x", "-1"}) {
        View(page).SetElement("hidCurrPage", value);
        EXPECT_TRUE(Click(page, "$BTNSUBPAGE"));
    }
    EXPECT_EQ(Boxes(), (Lines{"已到首页|提示信息|48", "已到首页|提示信息|48", "已到首页|提示信息|48",
                           "已到末页|提示信息|48"}));
    EXPECT_EQ(Requests(), Lines{});
    EXPECT_EQ(page.PageControl.CurrentPage, 3);

    // Asking for all items drops the filter and goes back to page 1, in the page's own control and
    // in AppHelper alike.
    EXPECT_TRUE(Click(page, "$SELECTNEWS_ALL"));
    EXPECT_EQ(Requests(), Lines{"3101 101 0 1 0"});
    EXPECT_EQ(page.PageControl.CurrentPage, 1);
    EXPECT_EQ(page.PageControl.DateFilter, 0);
    EXPECT_EQ(AppHelper.StrategyDateFilter, 0);
    EXPECT_EQ(AppHelper.ListOffset101, 0);
}

TEST_F(StrategyPage, EachCommandReachesWhatItOpensOrStarts)
{
    TfrmCzclPage page(services);
    Load(page);
    Requests();
    Scripts(page);
    // The first two calculators are made to fail, so the command has to go down its list until
    // mate-calc starts.
    missingPrograms = {"gnome-calculator", "kcalc"};
    // Each row gives a command with the exact calls and requests it may cause. A news command
    // without an id asks for item 0, a stock command without a code opens nothing, and the
    // recommended form passes list kind 1 where the plain one passes 0.
    const struct {
        const char* command;
        Lines calls;
        Lines requests;
    } cases[] = {
        {"$NEWS_101_7", {}, {"3102 101 7"}},
        {"$news_101", {}, {"3102 101 0"}},
        {"$FUN_ZCGLQ", {"SetHomeVisible 0", "ShowAssetManager", "PushHistory -3"}, {}},
        {"$FUN_STOCKINFO", {}, {}},
        {"$FUN_STOCKINFO600000", {"SetHomeVisible 0", "OpenStockPage 600000 0", "PushHistory -2"}, {}},
        {"$fun_recommended_stockinfo600000", {"SetHomeVisible 0", "OpenStockPage 600000 1", "PushHistory -2"}, {}},
        {"$FUN_RECOMMENDED_STOCKINFO", {}, {}},
        {"$FUN_CALC", {"Start gnome-calculator", "Start kcalc", "Start mate-calc"}, {}},
        {"$FUN_TC", {"Start " + ProgramPath("qCall") + " " + g_TradeToolToken}, {}},
        {"$NO_SUCH_COMMAND", {}, {}},
    };
    for (const auto& c : cases) {
        calls.clear();
        EXPECT_TRUE(Click(page, c.command)) << c.command;
        EXPECT_EQ(calls, c.calls) << c.command;
        EXPECT_EQ(Requests(), c.requests) << c.command;
    }
    EXPECT_EQ(page.PageControl.NewsClass, 101);
    EXPECT_EQ(page.PageControl.NewsId, 0);
    EXPECT_EQ(Scripts(page), Lines{});

    // Every calculator missing: nothing but the tries.
    missingPrograms = TfrmCzclPage::Calculators();
    calls.clear();
    // One try for each program on the list and then an end, with no message or other call.
    EXPECT_TRUE(Click(page, "$FUN_CALC"));
    EXPECT_EQ(calls.size(), TfrmCzclPage::Calculators().size());

    // The prefix-and-dollar form: a subfolder before the "$" still commands.
    calls.clear();
    EXPECT_TRUE(Click(page, "zcglq/$FUN_ZCGLQ"));
    EXPECT_EQ(calls, (Lines{"SetHomeVisible 0", "ShowAssetManager", "PushHistory -3"}));
}

TEST_F(StrategyPage, ATitleReplyShowsTheLatestItemAndItsArticleItsDate)
{
    TfrmCzclPage page(services);
    Load(page);
    Requests();
    Scripts(page);
    // The replies list the newest first, so item 12 is the one to be picked.
    TitleReply(101, 40, {{12, "最新"}, {11, "较早"}});
    // Comes before LoadLatestStrategy, when no item is selected yet, hence '101_0'; the same call
    // after it reports '101_12'.
    page.UpdateNewsListData();
    page.LoadLatestStrategy();
    EXPECT_EQ(Requests(), Lines{"3102 101 12"});
    Lines scripts = Scripts(page);
    EXPECT_EQ(scripts.front(), "SetLastSelectedNews('101_0');");
    EXPECT_EQ(scripts.back(), PositionsScript(true));
    page.UpdateNewsListData();
    EXPECT_EQ(Scripts(page), Lines{"SetLastSelectedNews('101_12');"});
}

TEST_F(StrategyPage, UpdatesHandledWhileThePageStillLoadsWaitForItsFirstScripts)
{
    TfrmCzclPage page(services);
    Lines asked;
    // Takes the place of the fixture's own recorder, so Requests stays empty at the end, and marks
    // any request sent while the view is still busy.
    services.OnSendNewsData = [&](int c, int id) {
        asked.push_back(std::to_string(c) + "_" + std::to_string(id) + (View(page).Busy() ? " while loading" : ""));
        return 1;
    };
    // The message is posted before LoadPage, so this handler runs while the load is still in
    // progress. It makes every update in that state and only then completes the navigation by
    // hand.
    const HWND window = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        TitleReply(101, 9, {{5, "策略"}});
        page.UpdateNewsListData();
        page.LoadLatestStrategy();
        ArticleReply(101, 5, "正文", false);
        page.UpdateNewsContentData();
        page.UpdateRecommendedData();
        page.UpdatePortfolioStats(0);
        page.UpdatePies(0);
        View(page).CompleteNavigation();
    });
    PostMessage(window, WM_USER, 0, 0);
    page.LoadPage("", 0);
    ASSERT_TRUE(AwaitLoadEnd(View(page)));
    DestroyMessageWindow(window);
    // One request without the " while loading" mark: the page held it back until the load had
    // ended.
    EXPECT_EQ(asked, Lines{"101_5"});
    EXPECT_EQ(Scripts(page), (Lines{"SetLastSelectedNews('101_-1');", PositionsScript(true),
                                 "InitPie('ccfb','');InitPie('bkfb','');"}));
    EXPECT_EQ(Requests(), Lines{});
}

}  // namespace

// Filling the page never runs a nested loop: a message posted before the
// first data's refresh (the first-page tracking's), an article or a list is
// still waiting when they return, and reads the store afterwards.
TEST_F(StrategyPage, FillingThePageRunsNoMessageOfTheLoopInside)
{
    Lines asked;
    services.OnSendNewsData = [&](int c, int id) {
        asked.push_back(std::to_string(c) + "_" + std::to_string(id));
        return 1;
    };
    // The page loads in full before the message is posted, because waiting for a load does run the
    // loop.
    TfrmCzclPage page(services);
    Load(page);
    Scripts(page);
    TitleReply(101, 9, {{5, "策略"}});
    ArticleReply(101, 5, "正文", false);
    int handled = 0;
    const HWND window = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        ++handled;
        // If a step of the fill ran the loop, the store would change to item 6 midway and the
        // request could name 6 instead of 5.
        TitleReply(101, 9, {{6, "更新"}});
    });

    PostMessage(window, WM_USER, 0, 0);
    page.LoadLatestStrategy();
    page.UpdatePies(1);
    page.DrawBreakLine(1);
    page.UpdateNewsListData();
    page.UpdateNewsContentData();
    EXPECT_EQ(handled, 0) << "no step of the fill ran the loop";
    EXPECT_EQ(asked, Lines{"101_5"}) << "the item stored when the refresh began";
    // The trading date is 0 here, so DrawBreakLine adds nothing to the four.
    EXPECT_EQ(Scripts(page).size(), 4u);
    // The counterpart of the zero above: the message was waiting in the queue all along and is
    // handled once the loop runs.
    ProcessMessages();
    EXPECT_EQ(handled, 1);
    DestroyMessageWindow(window);
}
