// The main window's charts on the headless back end, with a model of its
// own, recording pages and a recording quote link: chart requests and their
// releases, the routing of the K-line replies, the hand-over scripts of a
// first minute chart and of a later day chart whose file is missing, the
// curve's trigger counts with and without held stocks, and the curve worker
// beside a main-thread build (a start deferred until it ends, the index
// refilled while the worker builds; run under ThreadSanitizer as well).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "links/Ksvar.h"
#include "marketdata/CData.h"
#include "marketdata/CNewDayData.h"
#include "marketdata/Globalvar.h"
#include "pages/CurveService.h"
#include "pages/PageSwitcher.h"
#include "pages/StockPage.h"
#include "pages/Zxginfo.h"
#include "pages/tests/ChartFixtures.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TEvent.h"
#include "platform/TNamedMutex.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TestFolder.h"
#include "pages/Apphelper.h"
#include "webforms/CPageControl.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/PagesPlumbing.h"

namespace {

using Lines = std::vector<std::string>;

// The quote link as the chart objects see it: every request and cancel
// written down as "request <id>,<type>,<period>,<start>" and "cancel <id>".
class RecordingLink : public CDataLink {
public:
    bool IsLoggedIn() const override { return true; }
    void QueueRequest(CData& data) override
    {
        calls.push_back("request " + std::to_string(data.GetGoodsID()) + "," + std::to_string(data.m_nType) + "," +
            std::to_string(data.m_nPeriod) + "," + std::to_string(data.m_nStart));
        // Never read through: the object only asks whether it has one.
        data.m_pCarrier = reinterpret_cast<CDS_DataData*>(&m_carrier);
    }
    void QueueCancel(CData& data) override
    {
        calls.push_back("cancel " + std::to_string(data.GetGoodsID()));
        data.m_pCarrier = nullptr;
    }
    void PostDataMessage(uint32_t, const AnsiString&) override { }
    Lines calls;

private:
    char m_carrier = 0;
};

// A page form that writes each call into the test's log as
// "<form>.<call>"; the stock page hands a chart over, and says which chart
// it shows when the window's charts ask, as the real one does.
class ChartPage : public TForm, public IPageForm, public IStockPageChart {
public:
    ChartPage(const TPageRow& row, Lines& log) : row(row), m_log(log), panel(std::make_unique<TPanel>(this)) { }
    TForm& Form() override { return *this; }
    TPanel& FormPanel() override { return *panel; }
    void LoadPage(const AnsiString& code, int) override
    {
        state.StockCode = code;
        state.SelectPending = true;
    }
    int RunScript(const AnsiString& script) override
    {
        Log(script.str());
        return 1;
    }
    void DrawBreakLine(int flag) override { Log("DrawBreakLine(" + std::to_string(flag) + ")"); }
    void UpdatePortfolioStats(int flag) override { Log("UpdatePortfolioStats(" + std::to_string(flag) + ")"); }
    void UpdateMinuteChart(const AnsiString&) override
    {
        if (onChart)
            onChart();
        Log("UpdateMinuteChart");
        DrawStockChart(*this, state);
    }
    void UpdateQuoteInfo(bool withNews) override { Log(std::string("UpdateQuoteInfo(") + (withNews ? "1" : "0") + ")"); }
    void RefreshPrices() override { Log("RefreshPrices"); }
    bool ShowsChart(uint32_t goodsId, int16_t type, int16_t period) const override
    {
        return static_cast<uint32_t>(std::atol(state.StockCode.c_str())) == goodsId && state.ChartKind == type &&
            state.ChartPeriod == period;
    }
    void RebuildBreakLine(bool redraw, int curve) override
    {
        if (onRebuild)
            onRebuild();
        Log(std::string("RebuildBreakLine(") + (redraw ? "1" : "0") + "," + std::to_string(curve) + ")");
    }

    const TPageRow& row;
    CPageControl state;
    // Runs as the page is told of a chart, before it reads the chart's file.
    std::function<void()> onChart;
    // Runs as the asset manager is asked to rebuild its curve.
    std::function<void()> onRebuild;

private:
    void Log(const std::string& call) { m_log.push_back(std::string(row.formName) + "." + call); }
    Lines& m_log;

public:
    std::unique_ptr<TPanel> panel;
};

struct ChartsTest : ::testing::Test {
    void SetUp() override
    {
        InitEventLoop();
        SetDesktopBackend(std::make_unique<THeadlessBackend>());
        SetProgramFolderForTests(folder.Path());
        std::filesystem::create_directories(folder.Path() + "data");
        charts = std::make_unique<CChartModel>(folder.Path());
        KSVar.SetModel(&charts->Model());
        SetDataLink(&link);
        FirstCurveReply = true;
        TMainWindowSetup setup;
        setup.ExitProcess = [](int) {};
        main = std::make_unique<TfrmMain>(std::move(setup));
        for (const TPageRow& row : kPageRows)
            PageSwitcher.Register(row.pageId, [this](const TPageRow& r, TForm*) -> std::unique_ptr<IPageForm> {
                return std::make_unique<ChartPage>(r, log);
            });
        charts->AddGoods(600000, "浦发银行", 10000, 10020, 10350, 9870, 10180);
        charts->AddGoods(600036, "招商银行", 30000, 30000, 30500, 29800, 30100);
        charts->AddGoods(1, "上证指数", 2970000, 2975000, 2990000, 2960000, 2985000);
    }
    void TearDown() override
    {
        ProcessMessages();
        main.reset();
        for (const TPageRow& row : kPageRows)
            PageSwitcher.Register(row.pageId, nullptr);
        SetDataLink(nullptr);
        KSVar.SetModel(nullptr);
        KSVar.ClearCodes();
        KSVar.ReplaceReturnCurve({});
        FirstCurveReply = true;
        charts.reset();
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
    }

    void PostDS(WPARAM wParam, const std::string& text)
    {
        PostMessage(main->Handle(), WM_DS_MESSAGE, wParam, reinterpret_cast<LPARAM>(NewStrCopy(text)));
        ProcessMessages();
    }
    CGlobalVar& model() { return charts->Model(); }
    ChartPage& Page(int32_t id) { return dynamic_cast<ChartPage&>(*PageSwitcher.Page(id)); }
    // The stock page of 600000 on its minute chart, with one minute ready for
    // the link's reply to hand over; nothing logged yet.
    ChartPage& StockPageAwaitingAMinute()
    {
        main->Charts().OpenStockPage("600000", 0);
        ChartPage& stock = Page(kPageStock);
        stock.state.ChartKind = 2;
        stock.state.ChartPeriod = 1;
        charts->SetMinuteRequest(600000, {ChartMinute(931, 10010, 1200, 10005)});
        log.clear();
        return stock;
    }
    Lines Calls(const std::string& form)
    {
        Lines out;
        for (const std::string& l : log)
            if (l.rfind(form + ".", 0) == 0)
                out.push_back(l.substr(form.size() + 1));
        return out;
    }
    // WM_CURVE_REFRESH as the tests see it: the wParams, in order.
    void RecordCurveRefreshes() { main->SetCurveRefreshTarget(&curveRecorder); }
    // Two hundred held stocks, each with one day bar of its own close
    // waiting in its K-line request.
    std::vector<uint32_t> HoldTwoHundredStocks()
    {
        std::vector<uint32_t> held;
        for (uint32_t i = 0; i < 200; ++i) {
            const uint32_t id = 300000 + i;
            charts->AddGoods(id, "held", 10000, 10000, 10100, 9900, 10050);
            charts->SetKLineRequest(id, 4, 1, {ChartBar(20240104, 10000, 10100, 9900, 10000 + i, 10, 100)}, true, 0);
            KSVar.AddCode(id);
            held.push_back(id);
        }
        return held;
    }
    std::vector<CDay> IndexBars(int n)
    {
        std::vector<CDay> bars;
        for (int i = 0; i < n; ++i)
            bars.push_back(ChartBar(20240102 + static_cast<uint32_t>(i), 3000000, 3010000, 2990000,
                3000000 + static_cast<uint32_t>(i) * 1000, 100, 1000));
        return bars;
    }
    std::string Breakline() const { return folder.Path() + "data/breakline.xml"; }
    // Handles what is posted already (the main thread's work beside a build
    // under way), then sleeps until the curve service has no build waiting
    // or running and handles what the builds posted; again while their
    // completions asked for another build.
    void AwaitCurveService()
    {
        CCurveService& service = main->Charts().CurveService();
        ProcessMessages();
        do {
            service.AwaitIdle();
            // The completions, then what they post.
            ProcessMessages();
            ProcessMessages();
        } while (service.BuildPendingOrRunning());
    }

    TestFolder folder;
    std::unique_ptr<CChartModel> charts;
    RecordingLink link;
    std::unique_ptr<TfrmMain> main;
    Lines log;
    std::vector<int> curves;
    struct CurveRecorder : ICurveRefreshTarget {
        explicit CurveRecorder(std::vector<int>& out) : seen(out) { }
        void CurveRefresh(WPARAM wParam) override { seen.push_back(static_cast<int>(wParam)); }
        std::vector<int>& seen;
    } curveRecorder{curves};
};

TEST_F(ChartsTest, ARequestReplacesTheOneInUseAndAReleaseLeavesThePendingRecords)
{
    CGlobalVar& model = charts->Model();
    CGoods* pf = model.FindGoods(600000);
    main->Charts().RequestKLine(600000, 2, -88, 1);
    ASSERT_NE(model.m_CurChart.m_pData, nullptr);
    EXPECT_EQ(pf->GetDataObjectCount(), 1);
    main->Charts().RequestKLine(600036, 4, -88, 1);
    EXPECT_EQ(pf->GetDataObjectCount(), 0) << "the minute request is released";
    EXPECT_EQ(model.m_CurChart.m_nGoodsID, 600036u);
    // Type 5 and a goods the model does not hold only drop the request in
    // use; the key is recorded all the same.
    main->Charts().RequestKLine(600036, 5, -88, 1);
    EXPECT_EQ(model.m_CurChart.m_pData, nullptr);
    EXPECT_EQ(model.m_CurChart.m_nType, 5);
    main->Charts().RequestKLine(123456, 4, -88, 1);
    EXPECT_EQ(model.m_CurChart.m_pData, nullptr);
    EXPECT_EQ(model.m_CurChart.m_nGoodsID, 123456u);
    EXPECT_EQ(link.calls, (Lines{"request 600000,2,1,-1", "cancel 600000", "request 600036,4,1,-88", "cancel 600036"}));

    // The pending day request: asked for twice, it holds one reference.
    link.calls.clear();
    model.AddMulitDayData(600000, 4, 1);
    model.AddMulitDayData(600036, 4, 1);
    main->Charts().RequestDayKLine(600000, 4, -88, 1);
    main->Charts().RequestDayKLine(600000, 4, -120, 1);
    ASSERT_NE(model.FindMulitDayData(600000, 4, 1)->m_pData, nullptr);
    EXPECT_EQ(model.FindMulitDayData(600000, 4, 1)->m_pData->m_nRefCount, 1);
    EXPECT_EQ(model.FindMulitDayData(600036, 4, 1)->m_pData, nullptr) << "another key is not asked for";
    main->Charts().ReleaseDayKLineRequests();
    EXPECT_EQ(model.FindMulitDayData(600000, 4, 1)->m_pData, nullptr);
    EXPECT_EQ(model.GetMulitDayCount(), 2) << "the records stay";
    EXPECT_EQ(pf->GetDataObjectCount(), 0);
    EXPECT_EQ(link.calls, (Lines{"request 600000,4,1,-88", "request 600000,4,1,-120", "cancel 600000"}));

    // Opening the stock page drops the pending objects too.
    main->Charts().RequestDayKLine(600000, 4, -88, 1);
    main->Charts().OpenStockPage("600000", 2);
    EXPECT_TRUE(PageSwitcher.IsVisible(kPageStock));
    EXPECT_EQ(Page(kPageStock).state.StockCode, "600000");
    EXPECT_EQ(model.FindMulitDayData(600000, 4, 1)->m_pData, nullptr);
}

TEST_F(ChartsTest, TheHandOverScriptsOfAFirstMinuteChartAndOfALaterDayChartWithoutFile)
{
    ChartPage& stock = StockPageAwaitingAMinute();
    PostDS(22829, "600000,2,1");
    // The page is told once the curve service has written the file.
    AwaitCurveService();
    EXPECT_EQ(Calls("TfrmStockPageDialog"),
        (Lines{"UpdateMinuteChart", "SetCurrFlashType('BTN_MINUTE');",
            "InitFlashData([\n   {\n      \"_D\" : \"../../data/minute/20240105/minute600000.xml\",\n"
            "      \"_F\" : \"0\",\n      \"_T\" : \"\\u5373\\u65f6\"\n   }\n]\n)"}));
    EXPECT_FALSE(stock.state.SelectPending);
    EXPECT_TRUE(FileExists(folder.Path() + "data/minute/20240105/minute600000.xml"));

    // The day chart's file is not there (yet): the chart is emptied.
    stock.state.ChartKind = 4;
    log.clear();
    DrawStockChart(stock, stock.state);
    EXPECT_EQ(Calls("TfrmStockPageDialog"), (Lines{"SetCurrFlashType('BTN_DAY');", "RefreshFlashData(null\n)"}));

    // A minute reply while the page is hidden builds nothing.
    PageSwitcher.ShowCzclPage(false);
    std::filesystem::remove(folder.Path() + "data/minute/20240105/minute600000.xml");
    log.clear();
    PostDS(22829, "600000,2,1");
    EXPECT_TRUE(Calls("TfrmStockPageDialog").empty());
    EXPECT_FALSE(FileExists(folder.Path() + "data/minute/20240105/minute600000.xml"));
}

TEST_F(ChartsTest, KLineRepliesGoToTheIndexTheStockPageOrTheHeldStocks)
{
    RecordCurveRefreshes();
    CGlobalVar& model = charts->Model();
    PageSwitcher.ShowCzclPage(false);

    // Not three pieces: nothing.
    PostDS(26801, "1,4");
    // The index bars of the curve: counted against the bars awaited.
    charts->SetKLineRequest(1, 4, 1, IndexBars(3), false, 0);
    model.IndexDayCount = -5;
    PostDS(26801, "1, 4 ,1");
    EXPECT_EQ(main->Charts().FindIndexDayData(20240103).value, 3001);
    EXPECT_EQ(main->Charts().GetPreviousIndexDate(), 20240103u);
    EXPECT_TRUE(curves.empty()) << "3 of 5 bars";
    model.IndexDayCount = -3;
    PostDS(26801, "1,4,1");
    ProcessMessages();
    EXPECT_EQ(curves, (std::vector<int>{1, 2}));
    EXPECT_EQ(Calls("TfrmCzclPage"), (Lines{"UpdatePortfolioStats(0)"}));

    // Two held stocks: the refresh waits for both, a stock not held or a
    // week chart counts nothing.
    curves.clear();
    log.clear();
    KSVar.AddCode(600000);
    KSVar.AddCode(600036);
    charts->SetKLineRequest(600000, 4, 1, {ChartBar(20240104, 10000, 10100, 9900, 10050, 10, 100)}, true, 0);
    charts->SetKLineRequest(600036, 4, 1, {ChartBar(20240104, 30000, 30100, 29900, 30050, 10, 100)}, true, 0);
    main->Charts().PutStockDayClose(600000, 20231229, 9.9);
    PostDS(26801, "600000,4,1");
    EXPECT_EQ(main->Charts().DayDataCodes, (std::vector<uint32_t>{600000}));
    PostDS(26801, "600036,4,2");
    PostDS(26801, "600519,4,1");
    EXPECT_TRUE(curves.empty());
    PostDS(26801, "600036,4,1");
    ProcessMessages();
    EXPECT_TRUE(main->Charts().DayDataCodes.empty());
    EXPECT_EQ(curves, (std::vector<int>{1}));
    EXPECT_EQ(Calls("TfrmCzclPage"), (Lines{"UpdatePortfolioStats(0)"}));
    const std::vector<CLSSYChartData::ChartData> closes = main->Charts().StockDayPoints();
    ASSERT_EQ(closes.size(), 2u) << "the earlier points of a stock go before its rebuild";
    EXPECT_EQ(closes[0].first, 600000u);
    EXPECT_EQ(closes[0].date, 20240104u);

    // With the asset manager open the curve is rebuilt at once.
    PageSwitcher.ShowAssetManager(false);
    log.clear();
    PostDS(26801, "600000,4,1");
    EXPECT_EQ(Calls("TfrmAssetManageDialog"), (Lines{"RebuildBreakLine(1,0)"}));
    EXPECT_TRUE(main->Charts().DayDataCodes.empty());

    // The stock page shows the chart of the reply (once the held stocks'
    // files, written by the curve service, are through).
    main->Charts().CurveService().AwaitIdle();
    main->Charts().OpenStockPage("600036", 0);
    ChartPage& stock = Page(kPageStock);
    stock.state.ChartKind = 4;
    stock.state.ChartPeriod = 1;
    model.AddMulitDayData(600036, 4, 1);
    charts->SetKLineRequest(600036, 4, 1, {ChartBar(20240104, 30000, 30100, 29900, 30050, 10, 100)}, true, 0);
    log.clear();
    PostDS(26801, "600036,4,1");
    AwaitCurveService();
    const Lines calls = Calls("TfrmStockPageDialog");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "SetCurrFlashType('BTN_DAY');");
    EXPECT_EQ(calls[2].rfind("InitFlashData([", 0), 0u);
    EXPECT_NE(calls[2].find("../../data/day/day600036.xml"), std::string::npos);
    EXPECT_NE(calls[2].find("\\u65e5\\u7ebf"), std::string::npos);
}

TEST_F(ChartsTest, ALateIndexReplyLeavesTheIndexListAndTheBarsAreAskedAgainOnceTheStockPageGoes)
{
    CGlobalVar& model = charts->Model();
    model.IndexDayCount = -3;
    charts->SetKLineRequest(1, 4, 1, IndexBars(3), false, 0);
    PostDS(26801, "1,4,1");
    ASSERT_EQ(main->Charts().FindIndexDayData(20240103).value, 3001);

    // The stock page takes the one chart request over, a minute chart and
    // then a day chart, before the index reply comes: neither is the
    // index's, and the list keeps what it held.
    main->Charts().OpenStockPage("600000", 0);
    charts->SetMinuteRequest(600000, {ChartMinute(931, 10010, 1200, 10005)});
    link.calls.clear();
    PostDS(26801, "1,4,1");
    EXPECT_EQ(main->Charts().FindIndexDayData(20240103).value, 3001) << "a minute chart's reply emptied the list";
    charts->SetKLineRequest(600036, 4, 1, {ChartBar(20240103, 30000, 30100, 29900, 30050, 10, 100)}, false, 0);
    PostDS(26801, "1,4,1");
    EXPECT_EQ(main->Charts().FindIndexDayData(20240103).value, 3001) << "the stock's day bars went into the list";
    EXPECT_EQ(main->Charts().GetPreviousIndexDate(), 20240103u);
    EXPECT_TRUE(link.calls.empty()) << "nothing replaces the request the stock page shows";

    // Once the stock page is gone the next quote refresh asks again, once.
    PageSwitcher.ShowCzclPage(false);
    main->Charts().RefreshQuotePagesNow(1);
    main->Charts().RefreshQuotePagesNow(1);
    EXPECT_EQ(link.calls, (Lines{"request 1,4,1,-3"}));
    EXPECT_EQ(model.m_CurChart.m_nGoodsID, 1u);
}

// The first day-bar request of a stock makes its request object, which
// starts from the stock's day-bar cache file. The status timer asks for
// every held stock's at once: the files are read on the charts' worker,
// and the requests go out once the reads are back, in the order asked,
// each holding what its file held even when the file has gone since.
TEST_F(ChartsTest, TheHeldStocksFirstDayBarRequestsTakeTheirCacheFilesReadAwayFromTheMainThread)
{
    charts->AddGoods(300001, "held", 10000, 10000, 10100, 9900, 10050);
    struct Held {
        uint32_t id;
        int bars;
    };
    const Held held[] = {{600036, 12}, {600000, 20}, {300001, 5}};
    std::vector<uint32_t> ids;
    std::vector<std::string> files;
    for (const Held& h : held) {
        ids.push_back(h.id);
        const AnsiString code = AnsiString::Format("%06u", h.id);
        files.push_back(CGlobalVar::GetPeriodFileName(model().GetDataPath(4, 1, true), code, 1, 4).str());
        std::ofstream out(files.back(), std::ios::binary);
        out << "<chart>\r\n\t<dataset>\r\n";
        for (int i = 0; i < h.bars; ++i)
            out << "\t\t<set date='" << 20231101 + i << "0000' value='10.00,10.20,9.90,10.10,120000,1212000'/>\r\n";
        out << "\t</dataset>\r\n</chart>\r\n";
    }
    bool ready = false;
    main->Charts().ReadDayBarsAhead(ids, 4, 1, [&] {
        ready = true;
        for (const std::string& f : files)
            std::filesystem::remove(f);
        for (const uint32_t id : ids) {
            model().AddMulitDayData(id, 4, 1);
            main->Charts().RequestDayKLine(id, 4, -88, 1);
        }
    });
    EXPECT_FALSE(ready) << "the turn that asks reads no file";
    for (const uint32_t id : ids)
        EXPECT_EQ(model().FindGoods(id)->GetDataObjectCount(), 0);
    EXPECT_TRUE(link.calls.empty());

    ASSERT_TRUE(PumpUntil([&] { return ready; }));
    EXPECT_EQ(link.calls, (Lines{"request 600036,4,1,-88", "request 600000,4,1,-88", "request 300001,4,1,-88"}));
    for (const Held& h : held) {
        SCOPED_TRACE(h.id);
        const MulitDayData* record = model().FindMulitDayData(h.id, 4, 1);
        ASSERT_NE(record, nullptr);
        const auto* bars = dynamic_cast<const CNewDayData*>(record->m_pData);
        ASSERT_NE(bars, nullptr);
        EXPECT_EQ(bars->GetCacheInfo().count, static_cast<uint32_t>(h.bars)) << "the request holds its file's bars";
    }

    // A stock asked for again, its object still there, reads nothing; ready
    // still comes from the loop.
    ready = false;
    link.calls.clear();
    main->Charts().ReadDayBarsAhead({600000}, 4, 1, [&] {
        ready = true;
        main->Charts().RequestDayKLine(600000, 4, -88, 1);
    });
    EXPECT_FALSE(ready);
    ASSERT_TRUE(PumpUntil([&] { return ready; }));
    EXPECT_EQ(link.calls, (Lines{"request 600000,4,1,-88"}));
    EXPECT_EQ(model().FindGoods(600000)->GetDataObjectCount(), 1);
}

TEST_F(ChartsTest, TheDayBarsOfTwoHundredHeldStocksArrivingAtOnceAreHandledOneAfterAnotherInOrder)
{
    RecordCurveRefreshes();
    PageSwitcher.ShowCzclPage(false);
    const std::vector<uint32_t> held = HoldTwoHundredStocks();
    // The status timer asked for all of them at once; their replies queue
    // up before the main thread gets to the first.
    for (const uint32_t id : held)
        PostMessage(main->Handle(), WM_DS_MESSAGE, 26801,
            reinterpret_cast<LPARAM>(NewStrCopy(std::to_string(id) + ",4,1")));
    ProcessMessages();
    ProcessMessages();
    // Each reply stored its stock's closes as it was handled: a reply that
    // ran inside another's handler would have stored its own first.
    std::vector<uint32_t> handled;
    for (const CLSSYChartData::ChartData& p : main->Charts().StockDayPoints())
        handled.push_back(p.first);
    EXPECT_EQ(handled, held);
    EXPECT_TRUE(main->Charts().DayDataCodes.empty());
    EXPECT_EQ(curves, (std::vector<int>{1})) << "one curve input once every held stock's bars are in";
}

TEST_F(ChartsTest, TheDayBarsOfTwoHundredHeldStocksArrivingAtOnceRebuildTheOpenAssetManagerOnceAllAreIn)
{
    RecordCurveRefreshes();
    PageSwitcher.ShowAssetManager(false);
    const std::vector<uint32_t> held = HoldTwoHundredStocks();
    std::vector<std::size_t> closesAtRebuild;
    Page(kPageAsset).onRebuild = [&] { closesAtRebuild.push_back(main->Charts().StockDayPoints().size()); };
    log.clear();
    const auto arrive = [&](const std::vector<uint32_t>& ids) {
        for (const uint32_t id : ids)
            PostMessage(main->Handle(), WM_DS_MESSAGE, 26801,
                reinterpret_cast<LPARAM>(NewStrCopy(std::to_string(id) + ",4,1")));
        ProcessMessages();
    };
    arrive(held);
    EXPECT_EQ(Calls("TfrmAssetManageDialog"), (Lines{"RebuildBreakLine(1,0)"}));
    EXPECT_EQ(closesAtRebuild, (std::vector<std::size_t>{200})) << "the rebuild ran before every stock's closes were in";
    EXPECT_TRUE(main->Charts().DayDataCodes.empty()) << "with the asset manager open nothing is counted";

    // A later reply rebuilds again.
    arrive({held[7]});
    EXPECT_EQ(Calls("TfrmAssetManageDialog"), (Lines{"RebuildBreakLine(1,0)", "RebuildBreakLine(1,0)"}));
    EXPECT_TRUE(curves.empty());
}

TEST_F(ChartsTest, HeldStocksDayBarsArrivingWhileTheStockPageShowsAnotherChartGoToTheHeldStocks)
{
    RecordCurveRefreshes();
    KSVar.AddCode(600000);
    KSVar.AddCode(600036);
    // The page shows 600000's minute chart; the status timer's day bars of
    // both held stocks come in meanwhile.
    StockPageAwaitingAMinute();
    charts->SetKLineRequest(600000, 4, 1, {ChartBar(20240104, 10000, 10100, 9900, 10050, 10, 100)}, true, 0);
    charts->SetKLineRequest(600036, 4, 1, {ChartBar(20240104, 30000, 30100, 29900, 30050, 10, 100)}, true, 0);
    PostDS(26801, "600000,4,1");
    PostDS(26801, "600036,4,1");
    AwaitCurveService();
    EXPECT_EQ(Calls("TfrmStockPageDialog"), (Lines{"UpdateQuoteInfo(0)"}))
        << "the page was handed a chart it does not show";
    EXPECT_TRUE(main->Charts().DayDataCodes.empty());
    EXPECT_EQ(curves, (std::vector<int>{1})) << "every held stock's bars are in: one curve input";
    EXPECT_EQ(main->Charts().StockDayPoints().size(), 2u);
    EXPECT_TRUE(FileExists(ChartFilePath(model(), 4, 1, "600036", false).str()));

    // The page on a held stock's day chart: its reply is the page's, and
    // counts once among the held stocks' bars.
    curves.clear();
    ChartPage& stock = Page(kPageStock);
    stock.state.ChartKind = 4;
    stock.state.ChartPeriod = 1;
    PostDS(26801, "600000,4,1");
    PostDS(26801, "600000,4,1");
    AwaitCurveService();
    EXPECT_EQ(std::count(log.begin(), log.end(), "TfrmStockPageDialog.UpdateMinuteChart"), 2);
    EXPECT_EQ(main->Charts().DayDataCodes, (std::vector<uint32_t>{600000}));
    PostDS(26801, "600036,4,1");
    ProcessMessages();
    EXPECT_TRUE(main->Charts().DayDataCodes.empty());
    EXPECT_EQ(curves, (std::vector<int>{1}));
}

// Where the program's atomic file writes ran, and a gate that holds them
// before their rename while a test keeps it shut. It hooks the platform's
// writes for its life (the hook takes a plain function) and opens as it
// goes, so that no worker stays held.
void GatedWrite();
struct WriteGate;
WriteGate* g_gate = nullptr;
struct WriteGate {
    WriteGate()
    {
        g_gate = this;
        SetReplaceHookForTests(&GatedWrite);
    }
    ~WriteGate()
    {
        open.Set();
        SetReplaceHookForTests(nullptr);
    }
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

    std::mutex lock;
    std::vector<bool> onMainThread;  // guarded by lock
    TEvent open{true, true};
    TEvent reached{true, false};
};

void GatedWrite()
{
    {
        std::lock_guard<std::mutex> hold(g_gate->lock);
        g_gate->onMainThread.push_back(IsMainThread());
    }
    g_gate->reached.Set();
    // The limit only ends a run that writes on the main thread while the
    // gate is shut.
    g_gate->open.Wait(10000);
}

// The rows of a day chart file as text ("" when there is none): its UTF-16LE
// bytes of ASCII rows with the zero bytes left out.
std::string DayFile(const TestFolder& folder, uint32_t id)
{
    std::ifstream in(folder.Path() + "data/day/day" + std::to_string(id) + ".xml", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::erase(bytes, '\0');
    return bytes;
}

TEST_F(ChartsTest, HeldStocksDayFilesAreWrittenOnTheCurveServiceAndTheStockPagesChartGoesAfterThem)
{
    WriteGate gate;
    RecordCurveRefreshes();
    PageSwitcher.ShowCzclPage(false);
    const std::vector<uint32_t> held = {600000, 600036};
    for (const uint32_t id : held) {
        KSVar.AddCode(id);
        charts->SetKLineRequest(id, 4, 1, {ChartBar(20240104, 10000, 10100, 9900, 10050, 10, 100)}, true, 0);
        PostMessage(main->Handle(), WM_DS_MESSAGE, 26801, reinterpret_cast<LPARAM>(NewStrCopy(std::to_string(id) + ",4,1")));
    }
    ProcessMessages();
    ProcessMessages();
    // Every reply's closes are in and the curve input counted at once; the
    // files, which no page shows, are written away from the loop.
    EXPECT_EQ(main->Charts().StockDayPoints().size(), 2u);
    EXPECT_EQ(curves, (std::vector<int>{1}));
    main->Charts().CurveService().AwaitIdle();
    EXPECT_NE(DayFile(folder, 600000).find("value=\"10,10.1,9.9,10.05,"), std::string::npos) << DayFile(folder, 600000);
    EXPECT_NE(DayFile(folder, 600036).find("value=\"10,10.1,9.9,10.05,"), std::string::npos) << DayFile(folder, 600036);
    {
        std::lock_guard<std::mutex> hold(gate.lock);
        EXPECT_EQ(std::count(gate.onMainThread.begin(), gate.onMainThread.end(), true), 0)
            << "a held stock's file written on the main thread";
    }

    // The stock page of a held stock whose file the worker is writing: its
    // chart waits for that write and then writes the newer bars over it.
    gate.open.Reset();
    gate.reached.Reset();
    charts->SetKLineRequest(600036, 4, 1, {ChartBar(20240104, 10000, 10100, 9900, 10080, 10, 100)}, true, 0);
    PostDS(26801, "600036,4,1");
    ASSERT_TRUE(gate.reached.Wait(10000)) << "the held stock's file was not written";
    main->Charts().OpenStockPage("600036", 0);
    Page(kPageStock).state.ChartKind = 4;
    Page(kPageStock).state.ChartPeriod = 1;
    charts->SetKLineRequest(600036, 4, 1, {ChartBar(20240104, 10000, 10100, 9900, 10090, 10, 100)}, true, 0);
    log.clear();
    std::string fileWhenTold;
    Page(kPageStock).onChart = [&] { fileWhenTold = DayFile(folder, 600036); };
    PostDS(26801, "600036,4,1");
    EXPECT_TRUE(Calls("TfrmStockPageDialog").empty()) << "handed over while the older file was being written";
    gate.open.Set();
    PumpUntil([&] { return !Calls("TfrmStockPageDialog").empty(); });
    EXPECT_EQ(Calls("TfrmStockPageDialog").front(), "UpdateMinuteChart");
    EXPECT_NE(fileWhenTold.find("value=\"10,10.1,9.9,10.09,"), std::string::npos)
        << "the page was told before its newer file was on disk: " << fileWhenTold;
    main->Charts().CurveService().AwaitIdle();
    EXPECT_NE(DayFile(folder, 600036).find("value=\"10,10.1,9.9,10.09,"), std::string::npos) << DayFile(folder, 600036);
    std::lock_guard<std::mutex> hold(gate.lock);
    EXPECT_EQ(gate.onMainThread.size(), 4u) << "two held files, the third held one, the stock page's";
    EXPECT_EQ(std::count(gate.onMainThread.begin(), gate.onMainThread.end(), true), 0)
        << "the stock page's chart written on the main thread";
}

TEST_F(ChartsTest, TheStockPagesChartsAreWrittenOnTheCurveServiceAndThePageIsToldOnceEachFileIsOnDisk)
{
    WriteGate gate;
    const std::string minuteFile = folder.Path() + "data/minute/20240105/minute600000.xml";
    struct Case {
        const char* what;
        WPARAM reply;
        const char* text;
        std::function<std::string()> file;
        const char* content;
    };
    ChartPage& stock = StockPageAwaitingAMinute();
    std::string fileWhenTold;
    const Case cases[] = {
        {"minute", 22829, "600000,2,1",
            [&] {
                std::string bytes;
                return ReadWholeFile(minuteFile, bytes) ? (std::erase(bytes, '\0'), bytes) : std::string();
            },
            "value=\"10.02,10.35,9.87,10.01,1200,"},
        {"day", 26801, "600000,4,1", [&] { return DayFile(folder, 600000); }, "value=\"10,10.1,9.9,10.05,"},
    };
    model().AddMulitDayData(600000, 4, 1);
    charts->SetKLineRequest(600000, 4, 1, {ChartBar(20240104, 10000, 10100, 9900, 10050, 10, 100)}, true, 0);
    charts->SetMinuteRequest(600000, {ChartMinute(931, 10010, 1200, 10005)});
    for (const Case& c : cases) {
        stock.state.ChartKind = c.reply == 22829 ? 2 : 4;
        stock.onChart = [&] { fileWhenTold = c.file(); };
        gate.open.Reset();
        gate.reached.Reset();
        log.clear();
        PostDS(c.reply, c.text);
        // The loop goes on while the worker is held in the write.
        ASSERT_TRUE(gate.reached.Wait(10000)) << c.what << ": the chart's file was not written";
        ProcessMessages();
        EXPECT_TRUE(Calls("TfrmStockPageDialog").empty()) << c.what << ": told before its file was on disk";
        EXPECT_EQ(c.file(), "") << c.what;
        gate.open.Set();
        ASSERT_TRUE(PumpUntil([&] { return !Calls("TfrmStockPageDialog").empty(); })) << c.what;
        EXPECT_EQ(Calls("TfrmStockPageDialog").front(), "UpdateMinuteChart") << c.what;
        EXPECT_NE(fileWhenTold.find(c.content), std::string::npos) << c.what << ": " << fileWhenTold;
    }
    std::lock_guard<std::mutex> hold(gate.lock);
    EXPECT_EQ(std::count(gate.onMainThread.begin(), gate.onMainThread.end(), true), 0)
        << "a chart written on the main thread";
}

TEST_F(ChartsTest, CurveRefreshesAreHandledInTheOrderPosted)
{
    PageSwitcher.ShowCzclPage(false);
    log.clear();
    for (const WPARAM wParam : {3, 2, 2})
        PostMessage(main->Handle(), WM_CURVE_REFRESH, wParam, reinterpret_cast<LPARAM>(NewStrCopy("")));
    ProcessMessages();
    EXPECT_EQ(Calls("TfrmCzclPage"), (Lines{"DrawBreakLine(0)", "DrawBreakLine(1)", "DrawBreakLine(1)"}));
}

TEST_F(ChartsTest, AChartReplyWhileAnotherHoldsTheNamedMutexReachesThePageWhenItLetsGo)
{
    // A second copy of the program holds the model's mutex through a handle
    // of its own; it lets go when told (or, should the window wait for it,
    // after a while, which only ends a broken run).
    TEvent held{true, false}, letGo{true, false};
    std::atomic<bool> letGoByItself{false};
    std::thread other([&] {
        std::unique_ptr<TNamedMutex> mutex = TNamedMutex::Create("ls" + std::to_string(charts->Edition()));
        ASSERT_NE(mutex, nullptr);
        ASSERT_TRUE(mutex->Wait());
        held.Set();
        if (!letGo.Wait(5000))
            letGoByItself = true;
        mutex->Release();
    });
    held.Wait();
    ChartPage& stock = StockPageAwaitingAMinute();
    PostDS(22829, "600000,2,1");
    EXPECT_FALSE(letGoByItself.load()) << "the loop waited for the other holder";
    EXPECT_TRUE(Calls("TfrmStockPageDialog").empty()) << "handed over under a mutex another holds";
    // A later K-line reply of the page waits beside it; the loop runs on.
    stock.state.ChartKind = 4;
    model().AddMulitDayData(600000, 4, 1);
    charts->SetKLineRequest(600000, 4, 1, {ChartBar(20240104, 10000, 10100, 9900, 10050, 10, 100)}, true, 0);
    PostDS(26801, "600000,4,1");
    EXPECT_TRUE(Calls("TfrmStockPageDialog").empty());

    letGo.Set();
    other.join();
    // The hand-over's retry timer runs the loop until both replies are
    // through: each chart is told once the curve service has written it.
    PumpUntil([&] {
        const Lines told = Calls("TfrmStockPageDialog");
        return std::count(told.begin(), told.end(), "UpdateMinuteChart") >= 2;
    });
    const Lines calls = Calls("TfrmStockPageDialog");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "UpdateMinuteChart"), 2) << "each reply once";
    EXPECT_TRUE(FileExists(folder.Path() + "data/day/day600000.xml"));
}

TEST_F(ChartsTest, TheWorkerStartsAtTheSecondCurveInputOrTheThirdWithHeldStocks)
{
    PageSwitcher.ShowCzclPage(false);
    KSVar.ReplaceReturnCurve({[] {
        CLSSYChartData c;
        c.points = {{0, 20240102, 1.0}, {0, 20240103, 1.01}};
        return c;
    }()});
    const struct {
        int held;
        int startsAt;
    } cases[] = {{0, 2}, {2, 3}};
    for (const auto& c : cases) {
        KSVar.ClearCodes();
        for (int i = 0; i < c.held; ++i)
            KSVar.AddCode(600000 + static_cast<uint32_t>(i) * 36);
        for (int input = 1; input <= c.startsAt; ++input) {
            std::filesystem::remove(Breakline());
            log.clear();
            const int builds = main->Charts().CurveService().BuildsDone();
            PostMessage(main->Handle(), WM_CURVE_REFRESH, 1, reinterpret_cast<LPARAM>(NewStrCopy("")));
            ProcessMessages();
            AwaitCurveService();
            const bool started = input == c.startsAt;
            EXPECT_EQ(main->Charts().CurveService().BuildsDone(), builds + (started ? 1 : 0));
            EXPECT_EQ(FileExists(Breakline()), started) << c.held << " held, input " << input;
            EXPECT_EQ(main->Charts().CurveInputCount, started ? 0 : input) << c.held << " held, input " << input;
            EXPECT_EQ(Calls("TfrmCzclPage"), started ? Lines{"DrawBreakLine(1)"} : Lines{})
                << "the rebuilt curve is drawn";
        }
    }
}

// The strategy page on show over a 20-day return curve and the index's
// 20 day bars, from which a curve build can run.
void ShowCzclPageOverCurveAndIndex(ChartsTest& test)
{
    PageSwitcher.ShowCzclPage(false);
    CLSSYChartData curve;
    for (uint32_t d = 0; d < 20; ++d)
        curve.points.push_back({0, 20240102 + d, 1.0 + d / 100.0});
    KSVar.ReplaceReturnCurve({curve});
    test.charts->SetKLineRequest(1, 4, 1, test.IndexBars(20), false, 0);
}

TEST_F(ChartsTest, TheCurveIsBuiltOnTheServiceWhileTheMainThreadRefillsTheIndexAndStartsCoalesce)
{
    ShowCzclPageOverCurveAndIndex(*this);
    // More bars awaited than held: an index reply only refills the list.
    charts->Model().IndexDayCount = -100;
    for (int i = 0; i < 20; ++i)
        PostDS(26801, "1,4,1");
    log.clear();
    // The first build is held as it writes its file, so that every later
    // start is asked for while it runs: a start after a build has ended
    // rightly asks for one more.
    WriteGate gate;
    gate.open.Reset();
    gate.reached.Reset();
    for (int i = 0; i < 10; ++i) {
        PostMessage(main->Handle(), WM_DS_MESSAGE, 26801, reinterpret_cast<LPARAM>(NewStrCopy("1,4,1")));
        main->Charts().StartBreakLineThread();
        if (i == 0) {
            ASSERT_TRUE(gate.reached.Wait(10000)) << "the first build wrote no file";
        }
    }
    EXPECT_EQ(main->Charts().CurveService().BuildsDone(), 0);
    // The worker ends that build and runs the next while the main thread
    // refills the index list; the starts asked for meanwhile joined that one.
    gate.open.Set();
    AwaitCurveService();
    EXPECT_EQ(main->Charts().CurveService().BuildsDone(), 2);
    EXPECT_EQ(Calls("TfrmCzclPage"), Lines(2, "DrawBreakLine(1)")) << "each build drawn once";
    EXPECT_TRUE(FileExists(Breakline()));
    EXPECT_EQ(main->Charts().GetPreviousIndexDate(), 20240120u);
    std::lock_guard<std::mutex> hold(gate.lock);
    EXPECT_EQ(gate.onMainThread, (std::vector<bool>{false, false})) << "a curve written on the main thread";
}

TEST_F(ChartsTest, ASkinItemRebuildsTheCurveOfItsWindow)
{
    ShowCzclPageOverCurveAndIndex(*this);
    log.clear();
    TMenuItem item;
    item.Hint = "yellow";
    item.Caption = "黄色";
    main->Menu().SkinMenuClick(&item);
    AwaitCurveService();
    EXPECT_EQ(main->Charts().CurveService().BuildsDone(), 1);
    EXPECT_TRUE(FileExists(Breakline()));
}

}  // namespace
