// The stock page on the headless back end, shown through the page switcher
// with a real model and the data-centre store, its requests recorded: the
// scripts and requests of a showing (once, for the showing's code), the
// company-news match, the article and the escaping of everything pasted into
// the page, the chart hand-over, and each page command as the view hands it
// over from a real page navigation ("|" percent-encoded on the way).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "links/Ksvar.h"
#include "marketdata/CGoods.h"
#include "marketdata/Globalvar.h"
#include "pages/PageSwitcher.h"
#include "pages/StockPage.h"
#include "pages/tests/AwaitSwitch.h"
#include "pages/tests/FakePageServices.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/desktop/WebUri.h"
#include "platform/tests/TestFolder.h"
#include "webforms/PageFolder.h"
#include "webforms/WebPageForm.h"

namespace {

using Lines = std::vector<std::string>;

// The news page of class 102 as the stock page reaches it: a web form whose
// page state the stock page sets before it asks for the list update.
class RecordingNewsPage : public TWebPageForm, public IPageForm {
public:
    explicit RecordingNewsPage(Lines& log) : TWebPageForm(*FindWebForm("TfrmDjbgPage")), m_log(log) { }
    TForm& Form() override { return *this; }
    TPanel& FormPanel() override { return *pnFormPanel; }
    void LoadPage(const AnsiString&, int) override
    {
        m_log.push_back("news.LoadPage");
        PageControl.SelectPending = false;  // its list update ran at completion
    }
    int RunScript(const AnsiString& script) override { return TWebPageForm::RunScript(script); }
    void UpdateNewsListData() override
    {
        m_log.push_back("news.UpdateNewsListData(" + std::to_string(PageControl.NewsClass) + "," +
            std::to_string(PageControl.NewsId) + "," + (PageControl.SelectPending ? "pending" : "settled") + ")");
    }

private:
    Lines& m_log;
};

struct StockPageTest : ::testing::Test {
    void SetUp() override
    {
        storeModel = KSVar.Model();
        InitEventLoop();
        auto backend = std::make_unique<THeadlessBackend>();
        SetDesktopBackend(std::move(backend));
        SetProgramFolderForTests(folder.Path());
        CGlobalVarSetup setup;
        setup.programFolder = folder.Path();
        setup.workingFolder = folder.Path();
        model = std::make_unique<CGlobalVar>(setup);
        model->TradeDate = 20240105;
        Goods(600000, "浦发银行", 10000, 10500);
        Goods(600001, "邯郸钢铁", 5000, 4900);

        mainForm = std::make_unique<TForm>();
        content = std::make_unique<TPanel>(mainForm.get());
        PageSwitcher.SetHost({mainForm.get(), content.get(), [](int32_t) {}, [this](int32_t id) { current = id; }});
        PageSwitcher.Register(kPageStock, [this](const TPageRow&, TForm*) -> std::unique_ptr<IPageForm> {
            auto form = std::make_unique<TfrmStockPageDialog>(services);
            View(*form).SetAutoComplete(true);
            form->FormCreate();
            return form;
        });
        PageSwitcher.Register(kPageDjbg, [this](const TPageRow&, TForm*) -> std::unique_ptr<IPageForm> {
            return std::make_unique<RecordingNewsPage>(log);
        });

        services.OnSubscribeQuotes = [this](const AnsiString& code) { Log("SubscribeQuotes(" + code.str() + ")"); };
        services.OnRequestKLine = [this](uint32_t id, uint16_t type, int start, int16_t period) {
            Log("RequestKLine(" + Join({id, type, start, period}) + ")");
        };
        services.OnRequestDayKLine = [this](uint32_t id, uint16_t type, int start, uint16_t period) {
            Log("RequestDayKLine(" + Join({id, type, start, period}) + ")");
        };
        services.OnSendStockRecommendedData = [this](const AnsiString& code) {
            Log("3108(" + code.str() + ")");
            return 1;
        };
        services.OnSendNewsData = [this](int newsClass, int newsId) {
            Log("3102(" + Join({newsClass, newsId}) + ")");
            return 1;
        };
        services.OnSendStockNewsData = [this](int newsId, const AnsiString& code) {
            Log("3104(" + std::to_string(newsId) + "," + code.str() + ")");
            return 1;
        };
    }
    void TearDown() override
    {
        PageSwitcher.ReleaseAll();
        PageSwitcher.Register(kPageStock, nullptr);
        PageSwitcher.Register(kPageDjbg, nullptr);
        PageSwitcher.SetHost({});
        KSVar.ReplaceNewsTitles(102, {});
        KSVar.ReplaceNewsTitles(103, {});
        KSVar.ReplacePortfolios({});
        KSVar.ReplaceDayRecommended({});
        KSVar.SetModel(storeModel);
        ProcessMessages();
        model.reset();
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
    }

    void Goods(uint32_t id, const char* name, uint32_t preClose, uint32_t last)
    {
        CGoods* g = model->GetOrAddGoods(id);
        ASSERT_NE(g, nullptr);
        TCriticalSectionHolder hold(g->m_Lock);
        std::memcpy(g->m_ShortName.data(), name, std::min<std::size_t>(std::strlen(name), 8));
        g->m_nPreClose = preClose;
        g->m_nLast = last;
    }
    static std::string Join(std::initializer_list<long long> values)
    {
        std::string out;
        for (long long v : values)
            out += (out.empty() ? "" : ",") + std::to_string(v);
        return out;
    }
    void Log(const std::string& line) { log.push_back(line); }
    static THeadlessWebView& View(TfrmStockPageDialog& form)
    {
        return dynamic_cast<THeadlessWebView&>(form.webBrowser->View());
    }
    TfrmStockPageDialog& Page() { return dynamic_cast<TfrmStockPageDialog&>(*PageSwitcher.Page(kPageStock)); }
    // Shows the stock page and forgets what was recorded so far.
    TfrmStockPageDialog& Show(const char* code, int listKind)
    {
        PageSwitcher.ShowStockPage(code, listKind);
        TfrmStockPageDialog& page = Page();
        EXPECT_TRUE(AwaitSwitchEnd());
        EXPECT_FALSE(page.PageControl.Loading);
        return page;
    }
    Lines TakeScripts(TfrmStockPageDialog& page)
    {
        Lines s = View(page).Scripts();
        View(page).ClearScripts();
        return s;
    }
    Lines TakeLog() { return std::exchange(log, {}); }
    // The page navigates to the command as the desktop view hands it over:
    // a file URI with the command's bytes percent-encoded, turned back into
    // the plain path.
    void Command(TfrmStockPageDialog& page, const std::string& command)
    {
        std::string path;
        ASSERT_TRUE(UriToGbk(GbkPathToFileUri(PageFolder() + command), &path));
        EXPECT_TRUE(View(page).RaiseNavigation(path)) << command << ": cancelled";
    }
    static CLSNewsTitlesData Title(uint32_t id, uint32_t newsClass, const std::string& title,
        const std::string& content = "")
    {
        CLSNewsTitlesData t;
        t.id = id;
        t.newsClass = static_cast<int32_t>(newsClass);
        t.title = title;
        t.content = content;
        t.date = "2024-01-05";
        return t;
    }

    TestFolder folder;
    std::unique_ptr<CGlobalVar> model;
    const CGlobalVar* storeModel = nullptr;  // the store's model before the test
    TFakePageServices services;
    std::unique_ptr<TForm> mainForm;
    std::unique_ptr<TPanel> content;
    int32_t current = 99;
    Lines log;
};

const char* const kNoCompanyNews = "LoadCompanyNews('');LoadZHDetail('');SetXGBGScroll();";

TEST_F(StockPageTest, AShowingRunsTheFirstStepsOnceAndAsksForItsOwnStockOnly)
{
    TfrmStockPageDialog& page = Show("600000", 1);
    const std::string row = "LoadGgxqInfo('" + model->GetQuoteRow("600000").str() + "');";
    EXPECT_EQ(TakeScripts(page),
        (Lines{// the form's own first load, with no code yet
            "LoadZhListData('','','lszh');", "SetLastSelected('');",
            // the showing
            "LoadZhListData('','','lstj');", "SetLastSelected('600000');", row, "SetLastSelected('600000');",
            kNoCompanyNews}));
    EXPECT_EQ(TakeLog(), (Lines{"SubscribeQuotes(600000)", "RequestKLine(600000,2,-88,1)", "3108(600000)"}));
    EXPECT_EQ(page.ListKey, "lstj");
    EXPECT_EQ(current, kPageStock);

    // Another stock from the portfolio: nothing is asked for the stock
    // shown before, and the first chart of this showing is drawn afresh.
    page.UpdateMinuteChart("<chart/>");
    EXPECT_EQ(TakeScripts(page), (Lines{"SetCurrFlashType('BTN_MINUTE');", "InitFlashData(null\n)"}));
    Show("600001", 0);
    const Lines scripts = TakeScripts(page);
    ASSERT_EQ(scripts.size(), 5u);
    EXPECT_EQ(scripts[0], "LoadZhListData('','','lszh');");
    EXPECT_EQ(scripts[1], "SetLastSelected('600001');");
    EXPECT_EQ(TakeLog(), (Lines{"SubscribeQuotes(600001)", "RequestKLine(600001,2,-88,1)", "3108(600001)"}));
    page.UpdateMinuteChart("");
    page.UpdateMinuteChart("<chart/>");
    page.UpdateMinuteChart("<chart/>");
    EXPECT_EQ(TakeScripts(page), (Lines{"SetCurrFlashType('BTN_MINUTE');", "InitFlashData(null\n)",
                                     "SetCurrFlashType('BTN_MINUTE');", "RefreshFlashData(null\n)"}));

    // A showing without a code (the page id -2 of the history) keeps the
    // stock.
    Show("", 0);
    EXPECT_EQ(TakeLog(), (Lines{"SubscribeQuotes(600001)", "RequestKLine(600001,2,-88,1)", "3108(600001)"}));
}

// The list beside the quote shows the model portfolio at the prices of the
// moment, as the quote row does: every quote push sends them again, before
// the quote row. Its rows carry the goods id for the commands and the
// display code for the eye.
TEST_F(StockPageTest, AQuotePushSendsTheListsPricesAndTheListsShowDisplayCodes)
{
    Goods(1000651, "格力电器", 40000, 41000);
    CLSTzzhData portfolio;
    portfolio.initialCapital = 100000;
    for (const char* code : {"600000", "1000651"}) {
        CLSTzzhData::ZH z;
        z.code = code;
        z.quantity = 100;
        z.costPrice = 10;
        portfolio.positions.push_back(z);
    }
    std::vector<CLSTzzhData> portfolios;
    portfolios.push_back(std::move(portfolio));
    KSVar.ReplacePortfolios(std::move(portfolios));
    CLSRecommendedData recommended;
    recommended.code = "1000651";
    recommended.quantity = 100;
    recommended.price = 40;
    KSVar.ReplaceDayRecommended({recommended});
    KSVar.SetModel(model.get());

    TfrmStockPageDialog& page = Show("1000651", 0);
    Lines scripts = TakeScripts(page);
    ASSERT_GE(scripts.size(), 3u);
    const std::string& list = scripts[2];
    ASSERT_EQ(list.rfind("LoadZhListData([", 0), 0u) << list;
    // The portfolio's rows and the recommended names alike.
    std::size_t shown = 0;
    for (std::size_t at = list.find("\"_DM\" : \"000651\""); at != std::string::npos;
         at = list.find("\"_DM\" : \"000651\"", at + 1))
        ++shown;
    EXPECT_EQ(shown, 2u) << list;
    EXPECT_NE(list.find("\"_C\" : \"1000651\""), std::string::npos) << list;
    EXPECT_NE(list.find("\"_DM\" : \"600000\""), std::string::npos) << list;
    TakeLog();

    // A quote moves the price: the list's prices, then the quote row.
    Goods(1000651, "格力电器", 40000, 41500);
    page.UpdateQuoteInfo(false);
    scripts = TakeScripts(page);
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0].rfind("UpdateZhListData([", 0), 0u) << scripts[0];
    EXPECT_NE(scripts[0].find("\"_SPJ\" : \"41.50\""), std::string::npos) << scripts[0];
    EXPECT_NE(scripts[0].find("\"_DM\" : \"000651\""), std::string::npos) << scripts[0];
    EXPECT_EQ(scripts[1], "LoadGgxqInfo('" + model->GetQuoteRow("1000651").str() + "');");
    EXPECT_EQ(scripts[2], "SetLastSelected('1000651');");
    EXPECT_EQ(TakeLog(), Lines{});

    // No stock shown: the list still follows the quotes.
    page.PageControl.StockCode = "";
    page.UpdateQuoteInfo(false);
    scripts = TakeScripts(page);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].rfind("UpdateZhListData([", 0), 0u) << scripts[0];
}

TEST_F(StockPageTest, TheCompanyNewsAreTheFirstStoredTitleOfItsClassHoldingTheDisplayCode)
{
    TfrmStockPageDialog& page = Show("600000", 0);
    TakeScripts(page);
    TakeLog();
    const std::string one41 =
        "LoadCompanyNews([\n   {\n      \"_C\" : \"<a href='$NEWS_102_41'>600000 Q3 &lt;b&gt; &amp; &#39;x&#39;</a>\",\n"
        "      \"_ID\" : \"41\",\n      \"_T\" : \"\"\n   }\n]\n);";
    const struct {
        const char* what;
        std::vector<CLSNewsTitlesData> titles102, titles103;
        std::string script;
        Lines requests;
        int32_t newsId;
    } cases[] = {
        {"none mentions it", {Title(7, 102, "市场综述")}, {}, kNoCompanyNews, {}, -7},
        {"two match: the first in the store, whose title starts with the code",
            {Title(41, 102, "600000 Q3 <b> & 'x'"), Title(40, 102, "公告600000")}, {}, one41, {"3102(102,41)"}, 41},
        {"another class never counts", {}, {Title(50, 103, "600000")}, kNoCompanyNews, {}, -7},
    };
    for (const auto& c : cases) {
        KSVar.ReplaceNewsTitles(102, c.titles102);
        KSVar.ReplaceNewsTitles(103, c.titles103);
        page.PageControl.NewsId = -7;
        page.UpdateCompanyNews(1);
        EXPECT_EQ(TakeScripts(page), Lines{c.script}) << c.what;
        EXPECT_EQ(TakeLog(), c.requests) << c.what;
        EXPECT_EQ(page.PageControl.NewsId, c.newsId) << c.what;
    }
    EXPECT_EQ(page.PageControl.NewsClass, 102);

    // A code that names no goods has no display code: no title matches it,
    // although every title "contains" the empty text.
    KSVar.ReplaceNewsTitles(102, {Title(41, 102, "600000 Q3")});
    page.PageControl.StockCode = "999999";
    page.UpdateCompanyNews(1);
    EXPECT_EQ(TakeScripts(page), Lines{kNoCompanyNews});
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(StockPageTest, CodesQuoteRowsAndArticlesReachThePageEscaped)
{
    {
        CGoods* g = model->GetOrAddGoods(600000);
        TCriticalSectionHolder hold(g->m_Lock);
        g->m_strEnglishName = "PF'\nB";
    }
    TfrmStockPageDialog& page = Show("600000", 0);
    const Lines shown = TakeScripts(page);
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[4].rfind("LoadGgxqInfo('PF\\'\\nB,600000,", 0), 0u) << shown[4];

    // A code from the page is text: it cannot end the literal.
    TakeScripts(page);
    Command(page, "$FUN_STOCKINFO600001');alert(1);//");
    EXPECT_EQ(page.PageControl.StockCode, "600001');ALERT(1);//");
    const Lines picked = TakeScripts(page);
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_EQ(picked[1], "SetLastSelected('600001\\');ALERT(1);//');");
    KSVar.ReplaceNewsTitles(102, {Title(41, 102, "600000", "第一行\r\n它's \\ </script>")});
    page.PageControl.StockCode = "600000";
    page.PageControl.NewsClass = 102;
    page.PageControl.NewsId = 41;
    TakeScripts(page);
    page.UpdateNewsContentData();
    EXPECT_EQ(TakeScripts(page), (Lines{"LoadZHDetail('第一行\\r\\n它\\'s \\\\ <\\/script>'); SetXGBGScroll();",
                                     "SetLastSelectedNews('41');"}));
    // The item left the store: the article empties, the selection stays.
    KSVar.ReplaceNewsTitles(102, {});
    page.UpdateNewsContentData();
    EXPECT_EQ(TakeScripts(page), (Lines{"LoadZHDetail(''); SetXGBGScroll();", "SetLastSelectedNews('41');"}));
    page.PageControl.NewsId = 0;
    page.UpdateNewsContentData();
    EXPECT_EQ(TakeScripts(page), (Lines{"LoadZHDetail(''); SetXGBGScroll();"}));

    page.UpdateRecommendedData();
    EXPECT_EQ(TakeScripts(page), (Lines{"LoadCpclDetailZHData('');"}));
}

TEST_F(StockPageTest, EachCommandFromAPageNavigation)
{
    TfrmStockPageDialog& page = Show("600000", 0);
    TakeScripts(page);
    TakeLog();

    Command(page, "$CONTENT_NEWS_600001|41");
    EXPECT_EQ(page.PageControl.StockCode, "600001");
    EXPECT_EQ(page.PageControl.NewsId, 41);
    Command(page, "$content_news_600000");
    EXPECT_EQ(page.PageControl.NewsId, 0) << "no second piece reads as 0";
    EXPECT_EQ(TakeLog(), (Lines{"3104(41,600001)", "3104(0,600000)"}));
    EXPECT_TRUE(TakeScripts(page).empty());

    Command(page, "$FUN_STOCKINFO600001");
    EXPECT_EQ(TakeLog(), (Lines{"RequestKLine(600001,2,-88,1)", "3108(600001)"})) << "no subscription";
    const Lines picked = TakeScripts(page);
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_EQ(picked[1], "SetLastSelected('600001');");

    Command(page, "$btn_day");
    EXPECT_EQ(page.PageControl.ChartKind, 4);
    EXPECT_EQ(page.PageControl.ChartPeriod, 1);
    EXPECT_NE(model->FindMulitDayData(600001, 4, 1), nullptr);
    EXPECT_EQ(TakeLog(), (Lines{"RequestDayKLine(600001,4,-88,1)"}));
    // The day chart survives the showings.
    Show("600000", 0);
    EXPECT_EQ(TakeLog(), (Lines{"SubscribeQuotes(600000)", "RequestDayKLine(600000,4,-88,1)", "3108(600000)"}));
    EXPECT_NE(model->FindMulitDayData(600000, 4, 1), nullptr);
    Command(page, "$BTN_MINUTE");
    EXPECT_EQ(page.PageControl.ChartKind, 2);
    EXPECT_EQ(TakeLog(), (Lines{"RequestKLine(600000,2,-88,1)"}));

    // No code after the command empties the stock; nothing is asked.
    TakeScripts(page);
    Command(page, "$FUN_STOCKINFO");
    EXPECT_EQ(page.PageControl.StockCode, "");
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_TRUE(TakeScripts(page).empty());

    Command(page, "$SOMETHING_ELSE");
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(StockPageTest, ANewsLinkShowsTheNewsPageOnThatItemOfTheCompanyNewsClass)
{
    TfrmStockPageDialog& page = Show("600000", 0);
    TakeLog();
    const struct {
        const char* command;
        int32_t id;
    } cases[] = {{"$NEWS_102_41", 41}, {"$news_103_5", 5}, {"$NEWS_102", 0}};
    for (const auto& c : cases) {
        Show("600000", 0);
        TakeLog();
        Command(page, c.command);
        EXPECT_EQ(current, kPageDjbg) << c.command;
        EXPECT_TRUE(PageSwitcher.IsVisible(kPageDjbg));
        EXPECT_FALSE(PageSwitcher.IsVisible(kPageStock));
        // The news page takes the item as a selection still to be made, so
        // its list update asks for that article (or, when the item is gone,
        // for its first title) instead of keeping the article it shows.
        EXPECT_EQ(TakeLog(),
            (Lines{"news.LoadPage", "news.UpdateNewsListData(102," + std::to_string(c.id) + ",pending)"}))
            << c.command;
    }
}

TEST_F(StockPageTest, ASkinChangeDrawsTheChartAfreshAfterTheStyle)
{
    TfrmStockPageDialog& page = Show("600000", 0);
    page.UpdateMinuteChart("<chart/>");
    TakeScripts(page);
    TakeLog();
    page.ApplySkin("freeChartGGXQ();SetStyle('yellow','黄色','VelGgxq.html');");
    EXPECT_EQ(TakeScripts(page), (Lines{"freeChartGGXQ();SetStyle('yellow','黄色','VelGgxq.html');",
                                     "SetCurrFlashType('BTN_MINUTE');", "InitFlashData(null\n)"}));
}

}  // namespace
