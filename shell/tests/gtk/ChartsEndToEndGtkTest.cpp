// The charts end to end in real windows: a login typed into the login page
// over the loopback quote server and data centre, with one held stock in the
// asset book; a day recommendation on the strategy page, clicked, opens the
// stock page; its minute chart, then its day K-line, drawn from the quote
// server's replies; a second day request sends the summary of the bars the
// client holds and gets only the bars it lacks; a quote push fills the
// panel again; the company-news link opens 独家报道 on that article; the
// return curve, rebuilt with the held stock, is redrawn by the strategy page.
// The stock page with each chart and the strategy page's curve are
// photographed in each skin for the developer to look at.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "marketdata/CGoods.h"
#include "marketdata/DataObjects.h"
#include "pages/AssetBook.h"
#include "pages/PageSwitcher.h"
#include "pages/StockPage.h"
#include "platform/TCriticalSection.h"
#include "pages/Apphelper.h"
#include "shell/PagesPlumbing.h"
#include "shell/tests/gtk/LoginOverLoopback.h"
#include "shell/tests/gtk/ScreenSupport.h"
#include "tools/encoders/CodeTableGen.h"

namespace fs = std::filesystem;

namespace {

const char* const kChart = "echarts.getInstanceByDom(document.getElementById('ggChart')).getOption()";

struct ChartsEndToEnd : LoginOverLoopback {
    void SetUp() override
    {
        LoginOverLoopback::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::copy_file(fs::path(VELMORA_PAGE_JS_DIR) / "echarts.min.js",
            fs::path(GbkToUtf8(root)) / "L2Data/html/js/echarts.min.js", fs::copy_options::overwrite_existing);
        // As start-up installs it: the goods' data objects of the charts.
        SetDataObjectFactory(&MakeDataObject);
        AppHelper.ApplySkinToPages("black", "黑色", false);
        main->SetCurveRefreshTarget(&curveCounter);
    }
    void TearDown() override
    {
        LoginOverLoopback::TearDown();
        SetDataObjectFactory(nullptr);
        KSVar.ClearCodes();
    }
    // A stock of the quote server's code table (its first in the Shanghai
    // range), so the held stock resolves to a goods after the login.
    static uint32_t HeldStockOfCodeTable()
    {
        const std::vector<uint8_t> records = SeedCodeTable(QuoteServerOptions{}.seed, 40);
        for (std::size_t at = 0; at + 12 <= records.size(); at += 12) {
            const uint32_t id = records[at] | records[at + 1] << 8 | records[at + 2] << 16 |
                static_cast<uint32_t>(records[at + 3]) << 24;
            if (id >= 600000 && id < 605000)
                return id;
        }
        return 0;
    }
    // The asset book and the trade store hold one bought position of id.
    void HoldStock(uint32_t id)
    {
        CAssetBook book(CAssetBook::DefaultPath(), KSVar, *model);
        ASSERT_TRUE(book.CreateAssetBook("100000"));
        ASSERT_TRUE(book.PutPositionRow("20231215", "20231215", std::to_string(id), "持仓", "1000", "10.00", false));
        ASSERT_GT(GetZxginfo()->AddTrade(std::to_string(id), 10.0, 1000, "20231215", "", 0), 0);
    }
    // Goods id with its name (GBK), unless the model has it.
    void AddGoods(uint32_t id, const char* name)
    {
        if (model->FindGoods(id) != nullptr)
            return;
        CGoods* g = model->GetOrAddGoods(id);
        TCriticalSectionHolder hold(g->m_Lock);
        std::memcpy(g->m_ShortName.data(), name, std::min<std::size_t>(8, std::strlen(name)));
    }
    // Runs the loop until done holds; the limit only ends a wait that would
    // otherwise never end, generous for a loaded machine under the
    // sanitizers. A handled message may run the loop inside it for long (a
    // curve build on the worker, a page read), and the limit's timer may
    // expire in there: what the wait asked for is read once more after it.
    template <class Done> static bool Await(Done done)
    {
        PumpUntil(done, 180000);
        return done();
    }
    static TWebPageForm* Page(int32_t pageId) { return dynamic_cast<TWebPageForm*>(PageSwitcher.Page(pageId)); }
    TfrmStockPageDialog* Stock() { return dynamic_cast<TfrmStockPageDialog*>(PageSwitcher.Page(kPageStock)); }
    // What expression evaluates to in form's page, as text ("(error)" when
    // it throws).
    static std::string Probe(TWebPageForm& form, const std::string& expression)
    {
        const std::string script = "var p = document.getElementById('e2eProbe');"
                                   "if (!p) { p = document.createElement('input'); p.type = 'hidden';"
                                   "  p.id = 'e2eProbe'; document.body.appendChild(p); }"
                                   "try { p.value = String(" +
            expression + "); } catch (e) { p.value = '(error)'; }";
        if (form.RunScript(script) != 1)
            return "(no script)";
        return form.ElementValue("e2eProbe").str();
    }
    static bool Click(TWebPageForm& form, const std::string& selector)
    {
        return form.RunScript("document.querySelector(" + std::string("\"") + selector + "\").click();") == 1;
    }
    std::string ChartType() { return Probe(*Stock(), std::string(kChart) + ".series[0].type"); }
    int Candles() { return std::atoi(Probe(*Stock(), std::string(kChart) + ".series[0].data.length").c_str()); }
    void Shoot(TWebPageForm& form, const std::string& name)
    {
        WaitForPageFrame(form);
        ASSERT_TRUE(SaveScreenRect(main->BoundsRect(), ArtefactPath("charts-e2e-" + name + ".png")));
    }

    int curveBuilds = 0;
    // Counts the finished curve builds as the window handles them.
    struct CurveCounter : ICurveRefreshTarget {
        explicit CurveCounter(ChartsEndToEnd& test) : t(test) { }
        void CurveRefresh(WPARAM wParam) override
        {
            if (wParam == 2)
                ++t.curveBuilds;
            t.main->Charts().CurveRefresh(wParam);
        }
        ChartsEndToEnd& t;
    } curveCounter{*this};
};

TEST_F(ChartsEndToEnd, ARecommendationOpensTheStockPageWhoseChartsNewsAndQuotesFollowTheServersAndTheCurveIsRedrawn)
{
    const uint32_t held = HeldStockOfCodeTable();
    ASSERT_NE(held, 0u);
    ASSERT_NO_FATAL_FAILURE(HoldStock(held));
    // The loopback code table is a small seeded sample of the market; the
    // program's full table holds the index whose days the curve reads.
    AddGoods(1, "上证指数");
    LogIn();
    ASSERT_TRUE(Await([] { return !FirstPagePending; }));
    EXPECT_EQ(KSVar.GetCodeCount(), 1) << "the held stock, from the asset book";
    // The test's program folder has no updater to start: that box is the
    // login's; any later one is this test's fault.
    boxes.clear();

    // With a held stock the curve waits for the index days, the held
    // stock's days and the data centre's curve, then is built on the worker
    // and drawn by the strategy page.
    TWebPageForm* strategy = Page(kPageCzcl);
    ASSERT_NE(strategy, nullptr);
    ASSERT_TRUE(Await([&] {
        return curveBuilds > 0 &&
            Probe(*strategy, "document.getElementById('breakLineChart').getAttribute('data-state')").rfind("drawn", 0) ==
            0;
    })) << "builds " << curveBuilds << " state "
        << Probe(*strategy, "document.getElementById('breakLineChart').getAttribute('data-state')");
    std::string curve;
    ASSERT_TRUE(ReadWholeFile(root + "data/breakline.xml", curve));
    EXPECT_EQ(curve.find(Utf16ToLeBytes(Utf8ToUtf16("nan"))), std::string::npos);

    // A day recommendation of the data centre, clicked.
    ASSERT_TRUE(Await([&] { return Probe(*strategy, "document.querySelectorAll('#czRecommended a').length") != "0"; }));
    const std::string code = Probe(*strategy,
        "Array.prototype.map.call(document.querySelectorAll('#czRecommended a'), function (a) {"
        "  return a.getAttribute('href').replace('$FUN_RECOMMENDED_STOCKINFO', ''); })"
        ".filter(function (c) { return c !== '999999'; })[0]");
    ASSERT_FALSE(code.empty());
    // Likewise every recommended stock.
    const uint32_t id = static_cast<uint32_t>(std::atol(code.c_str()));
    AddGoods(id, "推荐股");
    const QuoteServerStats before = quotes->Stats();
    ASSERT_TRUE(Click(*strategy, "#czRecommended a[href='$FUN_RECOMMENDED_STOCKINFO" + code + "']"));
    // The switch ends with the page's load.
    ASSERT_TRUE(
        Await([this] { return PageSwitcher.IsVisible(kPageStock) && Stock() != nullptr && !PageSwitcher.Switching(); }));
    TfrmStockPageDialog* stock = Stock();
    EXPECT_EQ(stock->ListKey, "lstj");
    EXPECT_EQ(stock->PageControl.StockCode, code);
    EXPECT_EQ(main->History.BackStack().back(), std::to_string(kPageStock));

    // The minute chart from the quote server's minutes.
    ASSERT_TRUE(Await([this] { return ChartType() == "line"; }));
    EXPECT_GT(quotes->Stats().minuteRequests, before.minuteRequests);
    EXPECT_NE(Probe(*stock, std::string(kChart) + ".series[0].data.filter(function (v) { return v !== null; }).length"),
        "0");
    // The panel shows the display code of the goods-id text.
    const std::string display = model->GetCodeText(AnsiString(code)).str();
    ASSERT_TRUE(Await([&] { return Probe(*stock, "document.getElementById('ggCode').textContent") == display; }))
        << display;
    ASSERT_NO_FATAL_FAILURE(Shoot(*stock, "minute-black"));

    // The day K-line: the first request has no cache, the server resets.
    const QuoteServerStats minute = quotes->Stats();
    ASSERT_TRUE(Click(*stock, "#ggTabDay"));
    ASSERT_TRUE(Await([this] { return ChartType() == "candlestick"; }));
    QuoteServerStats day = quotes->Stats();
    EXPECT_EQ(day.barRequests, minute.barRequests + 1);
    EXPECT_EQ(day.barResets, minute.barResets + 1);
    EXPECT_EQ(day.lastBarsSent, QuoteServerOptions{}.barsPerSeries);
    const int firstCandles = Candles();
    EXPECT_GT(firstCandles, 0);
    ASSERT_NO_FATAL_FAILURE(Shoot(*stock, "day-black"));

    // Minute again, then day again: the request carries the summary of the
    // bars held, and only the server's new bars come back.
    ASSERT_TRUE(Click(*stock, "#ggTabMinute"));
    ASSERT_TRUE(Await([this] { return ChartType() == "line"; }));
    ASSERT_TRUE(Click(*stock, "#ggTabDay"));
    // The chart may end on the day's own candle from the quote, beside the bars.
    const int grown = firstCandles + QuoteServerOptions{}.barsGrowth;
    ASSERT_TRUE(Await([&] {
        return quotes->Stats().barRequests > day.barRequests && ChartType() == "candlestick" && Candles() == grown;
    })) << "candles " << Candles() << ", bar requests " << quotes->Stats().barRequests << ", resets "
        << quotes->Stats().barResets << ", last sent " << quotes->Stats().lastBarsSent;
    const QuoteServerStats again = quotes->Stats();
    // The summary names the bars the first reply brought: their count,
    // first and last key (the server's series from its start).
    const std::vector<CDay> series = quotes->Series(id, 1);
    const std::vector<uint8_t>& body = again.lastBarRequest;
    ASSERT_EQ(body.size(), 27u);
    auto u32 = [&body](std::size_t at) {
        return body[at] | body[at + 1] << 8 | body[at + 2] << 16 | static_cast<uint32_t>(body[at + 3]) << 24;
    };
    EXPECT_EQ(u32(0), id);
    EXPECT_EQ(u32(14), static_cast<uint32_t>(QuoteServerOptions{}.barsPerSeries)) << "bars held";
    EXPECT_EQ(u32(18), series.at(0).key);
    EXPECT_EQ(u32(22), series.at(static_cast<std::size_t>(QuoteServerOptions{}.barsPerSeries) - 1).key);
    // The summary matched: no reset, only the bars the server added since.
    EXPECT_EQ(again.barResets, day.barResets) << "the server did not take the summary";
    EXPECT_EQ(again.lastBarsSent, QuoteServerOptions{}.barsGrowth);
    day = again;

    // A quote push fills the panel again.
    ASSERT_EQ(stock->RunScript("document.getElementById('ggLast').textContent = '';"
                               "document.getElementById('ggBook').textContent = '';"),
        1);
    quotes->PushQuotes();
    ASSERT_TRUE(Await([&] {
        return Probe(*stock, "document.getElementById('ggLast').textContent") != "" &&
            Probe(*stock, "document.querySelectorAll('#ggBook tr').length") == "10";
    }));
    EXPECT_GT(quotes->Stats().pushes, day.pushes);

    // The company news: a title of class 102 naming the stock, as the data
    // centre's title list would hand it over.
    ASSERT_GT(main->KSSocket.SendNewsTitleData(102, 0, 12, 0), 0);
    ASSERT_TRUE(Await([] { return !KSVar.GetNewsTitles(102, false).empty(); }));
    std::vector<CLSNewsTitlesData> titles = KSVar.GetNewsTitles(102, false);
    CLSNewsTitlesData& named = titles[titles.size() > 1 ? 1 : 0];
    const int32_t newsId = static_cast<int32_t>(named.id);
    named.title = AnsiString(model->GetCodeText(AnsiString(code)).str() + " " + named.title.str());
    KSVar.ReplaceNewsTitles(102, titles);
    stock->UpdateCompanyNews(0);
    ASSERT_TRUE(Await([&] {
        return Probe(*stock, "document.querySelector('#ggNewsRows a[href]').getAttribute('href')") ==
            "$NEWS_102_" + std::to_string(newsId) &&
            Probe(*stock, "document.getElementById('ggArticle').textContent.length") != "0";
    }));
    ASSERT_TRUE(Click(*stock, "#ggNewsRows a[href]"));
    ASSERT_TRUE(Await([] { return PageSwitcher.IsVisible(kPageDjbg) && Page(kPageDjbg) != nullptr; }));
    TWebPageForm* news = Page(kPageDjbg);
    ASSERT_TRUE(Await([&] {
        return !news->PageControl.Loading &&
            Probe(*news, "document.querySelector('li.vel-selected').getAttribute('data-id')") ==
            "102_" + std::to_string(newsId);
    }));
    EXPECT_EQ(news->PageControl.NewsId, newsId);
    ASSERT_NO_FATAL_FAILURE(Shoot(*news, "djbg-article"));

    // Each skin: the strategy page's curve, rebuilt by the skin change and
    // redrawn; the stock page with each chart.
    struct {
        const char* id;
        const char* title;
    } skins[] = {{"black", "黑色"}, {"yellow", "黄色"}, {"lightgold", "浅金色"}};
    for (const auto& s : skins) {
        PageSwitcher.ShowCzclPage(false);
        ASSERT_TRUE(Await([&] { return PageSwitcher.IsVisible(kPageCzcl) && !strategy->PageControl.Loading; }));
        const int builds = curveBuilds;
        TMenuItem item;
        item.Hint = s.id;
        item.Caption = s.title;
        main->Menu().SkinMenuClick(&item);
        ASSERT_TRUE(Await([&] {
            return curveBuilds > builds &&
                Probe(*strategy, "document.getElementById('breakLineChart').getAttribute('data-state')")
                        .rfind("drawn", 0) == 0;
        })) << s.id << " builds " << curveBuilds << " state "
            << Probe(*strategy, "document.getElementById('breakLineChart').getAttribute('data-state')");
        ASSERT_NO_FATAL_FAILURE(Shoot(*strategy, std::string("curve-") + s.id));

        main->Charts().OpenStockPage(AnsiString(code), 1);
        ASSERT_TRUE(Await([&] { return PageSwitcher.IsVisible(kPageStock); }));
        stock = Stock();
        ASSERT_TRUE(Click(*stock, "#ggTabMinute"));
        ASSERT_TRUE(Await([this] { return ChartType() == "line"; })) << s.id;
        ASSERT_NO_FATAL_FAILURE(Shoot(*stock, std::string("minute-") + s.id));
        ASSERT_TRUE(Click(*stock, "#ggTabDay"));
        ASSERT_TRUE(Await([this] { return ChartType() == "candlestick"; })) << s.id;
        ASSERT_NO_FATAL_FAILURE(Shoot(*stock, std::string("day-") + s.id));
    }
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
    EXPECT_EQ(quotes->Stats().badRequests, 0);
    EXPECT_EQ(centre->Stats().badRequests, 0);
}

}  // namespace
