// The main window's charts: the chart request in use and the pending
// multi-day requests, the quote link's chart replies (22829, 26801), the
// hand-over of a built chart to the stock page, the return curve's worker
// and WM_CURVE_REFRESH. TfrmMain members declared in Mainform.h.
//
// Threads: everything here runs on the main thread except
// BuildBreakLineXml, GetOwnStockReturn and FindIndexDayData, which the curve
// worker runs too. The curve worker is one per process; the main thread
// waits for it while it handles messages. The model's named mutex keeps
// builds and hand-overs apart: a main-thread build holds it while messages
// run, so a worker asked for meanwhile starts only once that build is over.

#include <json/json.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "foundation/CMyThread.h"
#include "foundation/CSmartLog.h"
#include "foundation/TextFunctions.h"
#include "links/KSJson.h"
#include "links/Ksvar.h"
#include "marketdata/CData.h"
#include "marketdata/CNewDayData.h"
#include "marketdata/CGoods.h"
#include "marketdata/Globalvar.h"
#include "pages/ChartBuilders.h"
#include "pages/PageSwitcher.h"
#include "pages/ReturnCurve.h"
#include "pages/Zxginfo.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TEvent.h"
#include "platform/desktop/Forms.h"
#include "shell/Apphelper.h"
#include "shell/CPageControl.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/PagesPlumbing.h"

namespace {

void Console(const std::string& line) { ConsoleWrite(line + "\n"); }

void PostCurveRefresh(HWND window, WPARAM wParam)
{
    PostMessage(window, WM_CURVE_REFRESH, wParam, reinterpret_cast<LPARAM>(NewStrCopy("")));
}

// How long the main thread waits for the curve worker before it handles the
// messages that came meanwhile (of the clock in force).
constexpr uint32_t kCurveWaitSliceMs = 20;

// The curve worker: one per process, made and joined on the main thread.
struct TBreakLineWorker {
    TEvent done{true, false};
    std::thread thread;
};
std::unique_ptr<TBreakLineWorker> g_pBreakLineWorker;  // main thread only
// Curve builds on the main thread under way (nested ones counted), and
// whether a worker start waits for them to end. Main thread only.
int g_nMainBuilds = 0;
bool g_bStartDeferred = false;

}  // namespace

// Never started: the curve worker is a plain thread (StartBreakLineThread).
// Kept so that the window's end has it to stop, as it always had.
class CMyThreadBreakLine : public CMyThread {
public:
    ~CMyThreadBreakLine() override { StopAndWait(); }

protected:
    int Run() override
    {
        Console("  ...... ");
        return 0;
    }
};

struct TfrmMain::TCharts {
    CStockDayList StockDayList;
    CIndexDayList IndexDayList;
    CMyThreadBreakLine BreakLine;
    // The index bars came while another chart held the one chart request:
    // they are asked for again once the stock page no longer shows one.
    bool IndexDayAskAgain = false;
};

namespace {

// Whether the chart request in use is the index's day bars, the only one the
// index day list may be refilled from.
bool IndexDayRequestInUse(const CGlobalVar* model)
{
    if (model == nullptr || model->m_CurChart.m_pData == nullptr)
        return false;
    const MulitDayData& chart = model->m_CurChart;
    return chart.m_nGoodsID == 1 && chart.m_nType == 4 && chart.m_nPeriod == 1;
}

}  // namespace

void TfrmMain::TChartsDeleter::operator()(TCharts* charts) const { delete charts; }

TfrmMain::TCharts& TfrmMain::Charts() const
{
    if (!m_pCharts)
        m_pCharts.reset(new TCharts);
    return *m_pCharts;
}

// ---- wiring ----

void TfrmMain::WireChartHooks()
{
    MAIN_THREAD_ONLY();
    Charts();
    OnChartData = [this](WPARAM wParam, const AnsiString& text) { OnChartReply(wParam, text); };
    RefreshQuotePages = [this](int type) { RefreshQuotePagesNow(type); };
    CurveRefreshHook = [this](WPARAM wParam) { CurveRefresh(wParam); };
    PagesHooks.RequestKLine = [this](uint32_t id, int type, int start, int period) {
        RequestKLine(id, static_cast<uint16_t>(type), start, static_cast<int16_t>(period));
    };
    AppHelper.CurveRebuildHook = [this] { StartBreakLineThread(); };
    if (zxginfo* store = GetZxginfo())
        store->SetStockDayListProvider([this] { return StockDayPoints(); });
}

void TfrmMain::StopBreakLineWorker()
{
    MAIN_THREAD_ONLY();
    if (g_pBreakLineWorker) {
        WaitWithSynchronize(g_pBreakLineWorker->done);
        g_pBreakLineWorker->thread.join();
        g_pBreakLineWorker.reset();
    }
    if (m_pCharts)
        m_pCharts->BreakLine.StopAndWait();
    if (zxginfo* store = GetZxginfo())
        store->SetStockDayListProvider({});
    if (AppHelper.CurveRebuildHook)
        AppHelper.CurveRebuildHook = nullptr;
}

// ---- chart requests ----

void TfrmMain::ReleaseKLineRequest()
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (model == nullptr || model->m_CurChart.m_pData == nullptr)
        return;
    MulitDayData& chart = model->m_CurChart;
    Console("请求K线删除包:" + std::to_string(chart.m_nGoodsID) + ",类型:" + std::to_string(chart.m_nType) + "|" +
        std::to_string(chart.m_nPeriod));
    chart.m_pData->Cancel();
    chart.ReleaseData();
}

void TfrmMain::RequestKLine(uint32_t goodsId, uint16_t type, int start, int16_t period)
{
    MAIN_THREAD_ONLY();
    ReleaseKLineRequest();
    CGlobalVar* model = GetGlobalVar();
    if (model == nullptr)
        return;
    MulitDayData& chart = model->m_CurChart;
    chart.m_nGoodsID = goodsId;
    chart.m_nType = static_cast<int16_t>(type);
    chart.m_nPeriod = period;
    CGoods* goods = model->FindGoods(goodsId);
    if (goods == nullptr)
        return;
    if (type != 5) {
        TCriticalSectionHolder hold(goods->m_Lock);
        chart.m_pData = goods->GetDataObject(static_cast<int16_t>(type), period, ExRightsMode, 1);
    }
    if (chart.m_pData == nullptr)
        return;
    if (type == 2 || type == 3)
        chart.m_pData->Request();
    else if (type == 4)
        chart.m_pData->SetStart(start);
    Console("--------K线请求包:" + std::to_string(goodsId) + ",类型:" + std::to_string(type) + "|" +
        std::to_string(period) + "(days=" + std::to_string(start) + ")");
}

void TfrmMain::ReleaseDayKLineRequests()
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (model == nullptr)
        return;
    for (MulitDayData* record : model->GetMulitDayRecords()) {
        if (record->m_pData == nullptr)
            continue;
        Console("日K线请求删除包:" + std::to_string(record->m_nGoodsID) + ",类型:" +
            std::to_string(record->m_nType) + "|" + std::to_string(record->m_nPeriod));
        record->m_pData->Cancel();
        record->ReleaseData();
    }
}

void TfrmMain::RequestDayKLine(uint32_t goodsId, uint16_t type, int start, uint16_t period)
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (model == nullptr)
        return;
    CGoods* goods = model->FindGoods(goodsId);
    for (MulitDayData* record : model->GetMulitDayRecords()) {
        if (record->m_nGoodsID != goodsId || record->m_nType != static_cast<int16_t>(type) ||
            record->m_nPeriod != static_cast<int16_t>(period))
            continue;
        if (goods != nullptr && type != 5) {
            // A record asked for again keeps one reference, not two.
            if (record->m_pData == nullptr) {
                TCriticalSectionHolder hold(goods->m_Lock);
                record->m_pData =
                    goods->GetDataObject(static_cast<int16_t>(type), static_cast<int16_t>(period), ExRightsMode, 1);
            }
            if (record->m_pData != nullptr)
                record->m_pData->SetStart(start);
        }
        Console("日K线请求包:" + std::to_string(goodsId) + ",类型:" + std::to_string(type) + "|" +
            std::to_string(period) + "(days=" + std::to_string(start) + ")");
    }
}

void TfrmMain::OpenStockPage(const AnsiString& code, int kind)
{
    MAIN_THREAD_ONLY();
    PageSwitcher.ShowStockPage(code, kind, false);
    ReleaseDayKLineRequests();
    TrimWorkingSet();
}

void TfrmMain::GetChartFilePath(uint16_t type, uint16_t period, AnsiString& out, bool relative, const AnsiString& code)
{
    const CGlobalVar* model = GetGlobalVar();
    out = model != nullptr
        ? ChartFilePath(*model, static_cast<int16_t>(type), static_cast<int16_t>(period), code, relative)
        : AnsiString();
}

int TfrmMain::UpdateFlashChart(IPageForm* page, CPageControl& state, const AnsiString&)
{
    MAIN_THREAD_ONLY();
    if (page == nullptr)
        return 1;
    const auto type = static_cast<uint16_t>(state.ChartKind);
    const auto period = static_cast<uint16_t>(state.ChartPeriod);
    AnsiString absolute, relative;
    GetChartFilePath(type, period, absolute, false, state.StockCode);
    GetChartFilePath(type, period, relative, true, state.StockCode);
    Json::Value value;
    if (!absolute.IsEmpty() && FileExists(absolute.str())) {
        Json::Value item(Json::objectValue);
        item["_T"] = JsonText(state.ChartKind == 2 ? "即时" : "日线");
        item["_D"] = JsonText(relative);
        item["_F"] = "0";
        value.append(item);
    }
    page->RunScript(state.ChartKind == 2 ? "SetCurrFlashType('BTN_MINUTE');" : "SetCurrFlashType('BTN_DAY');");
    const std::string json = Json::StyledWriter().write(value);
    if (state.SelectPending) {
        state.SelectPending = false;
        page->RunScript(AnsiString("InitFlashData(" + json + ")"));
    } else {
        page->RunScript(AnsiString("RefreshFlashData(" + json + ")"));
    }
    return 1;
}

// ---- chart replies ----

void TfrmMain::OnChartReply(WPARAM wParam, const AnsiString& text)
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (wParam == kMinuteDataType) {
        if (!PageSwitcher.IsVisible(kPageStock))
            return;
        AnsiString chart;
        try {
            chart = BuildMinuteChartXml();
        } catch (const std::exception&) {
            chart = AnsiString();
        }
        if (chart.IsEmpty())
            return;
        CNamedMutexHolder hold(model != nullptr ? model->GetMutex() : nullptr);
        // The build may have let the page go meanwhile (it pumps nothing, but
        // the mutex wait can be long); ask again.
        if (IPageForm* page = PageSwitcher.IsVisible(kPageStock) ? PageSwitcher.Page(kPageStock) : nullptr)
            page->UpdateMinuteChart(chart);
        return;
    }
    if (wParam != kKLineDataType)
        return;
    ProcessMessages();
    const std::vector<std::string> pieces = SplitString(text.str(), ",");
    if (pieces.size() != 3)
        return;
    const auto id = static_cast<uint32_t>(std::atol(AnsiString(pieces[0]).Trim().c_str()));
    const long type = std::atol(AnsiString(pieces[1]).Trim().c_str());
    const long period = std::atol(AnsiString(pieces[2]).Trim().c_str());
    if (id == 1 && type == 4 && period == 1) {
        // The stock page may have taken the request over before the index
        // reply came; its bars (or none, for a minute chart) are not the
        // index's, and the list keeps what it had until they are asked again.
        if (!IndexDayRequestInUse(model)) {
            Console("指数日线到达时K线请求已被替换,稍后重新请求");
            Charts().IndexDayAskAgain = true;
            AskIndexDayBarsAgain();
            return;
        }
        const int n = OnDayDataReceived();
        const int32_t awaited = model != nullptr ? model->IndexDayCount.load() : 0;
        if (n >= (awaited < 0 ? -static_cast<int64_t>(awaited) : awaited))
            RefreshQuotePagesNow(2);
        return;
    }
    if (PageSwitcher.IsVisible(kPageStock)) {
        CNamedMutexHolder hold(model != nullptr ? model->GetMutex() : nullptr);
        const AnsiString chart =
            BuildDayChartXml(id, static_cast<uint16_t>(type), static_cast<uint16_t>(period));
        if (!chart.IsEmpty() && PageSwitcher.IsVisible(kPageStock))
            PageSwitcher.Page(kPageStock)->UpdateMinuteChart(chart);
        return;
    }
    if (!KSVar.HasCode(id) || type != 4 || period != 1)
        return;
    RemoveStockDayData(id);
    BuildDayChartXml(id, 4, 1);
    if (PageSwitcher.IsVisible(kPageAsset)) {
        PageSwitcher.Page(kPageAsset)->RebuildBreakLine(true, 0);
        return;
    }
    DayDataCodes.push_back(id);
    if (static_cast<std::size_t>(KSVar.GetCodeCount()) == DayDataCodes.size()) {
        DayDataCodes.clear();
        RefreshQuotePagesNow(3);
    }
}

// ---- chart builders ----

AnsiString TfrmMain::BuildMinuteChartXml()
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    return model != nullptr ? ::BuildMinuteChartXml(*model, KSVar) : AnsiString();
}

AnsiString TfrmMain::BuildDayChartXml(uint32_t goodsId, uint16_t type, uint16_t period)
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (model == nullptr)
        return AnsiString();
    return ::BuildDayChartXml(*model, KSVar, goodsId, static_cast<int16_t>(type), static_cast<int16_t>(period),
        Charts().StockDayList, GetZxginfo());
}

void TfrmMain::PutStockDayClose(uint32_t goodsId, uint32_t date, double close)
{
    Charts().StockDayList.PutStockDayClose(goodsId, date, close);
}

void TfrmMain::RemoveStockDayData(uint32_t goodsId) { Charts().StockDayList.RemoveStockDayData(goodsId); }

std::vector<CLSSYChartData::ChartData> TfrmMain::StockDayPoints() const
{
    MAIN_THREAD_ONLY();
    return Charts().StockDayList.Points();
}

// ---- the return curve ----

int TfrmMain::OnDayDataReceived()
{
    MAIN_THREAD_ONLY();
    CIndexDayList& list = Charts().IndexDayList;
    CGlobalVar* model = GetGlobalVar();
    CData* data = model != nullptr ? model->m_CurChart.m_pData : nullptr;
    if (data == nullptr) {
        list.Refill({});
        return 0;
    }
    const MulitDayData& chart = model->m_CurChart;
    std::vector<CLSSYChartData::ChartData> points;
    AnsiString caption;
    auto* bars = dynamic_cast<CNewDayData*>(data);
    if ((chart.m_nType == 3 || chart.m_nType == 4) && bars != nullptr) {
        if (CGoods* goods = model->FindGoods(chart.m_nGoodsID)) {
            TCriticalSectionHolder hold(goods->m_Lock);
            caption = goods->GetCodeText() + " " + goods->GetNameText();
        }
        const int32_t count = bars->GetCount();
        const std::vector<CFDay> adjusted = bars->CopyAdjusted();
        for (int32_t i = 0; i < count && static_cast<std::size_t>(i) < adjusted.size(); ++i) {
            const CFDay& bar = adjusted[static_cast<std::size_t>(i)];
            const uint32_t date = chart.m_nType == 4 ? bar.key : bar.key / 10000 + 20000000;
            points.push_back({0, date, bar.close});
        }
    }
    PostLogText(caption + "-------收到日线数据---------" + AnsiString::FromInt(static_cast<long long>(points.size())),
        12, 0);
    return static_cast<int>(list.Refill(std::move(points)));
}

CLSSYChartData::ChartData TfrmMain::FindIndexDayData(uint32_t date) const
{
    return Charts().IndexDayList.FindIndexDayData(date);
}

uint32_t TfrmMain::GetPreviousIndexDate() const { return Charts().IndexDayList.GetPreviousIndexDate(); }

const CKSVar::IIndexDayData& TfrmMain::IndexDayData() const { return Charts().IndexDayList; }

namespace {

CReturnCurveSources CurveSources(const CIndexDayList& index, bool onMainThread)
{
    CReturnCurveSources s;
    s.store = &KSVar;
    s.model = GetGlobalVar();
    s.trades = GetZxginfo();
    s.index = &index;
    s.lightGold = GetDefaultSkin().LowerCase() == "lightgold";
    s.path = GetProgramFolder() + "data/breakline.xml";
    if (onMainThread)
        s.pump = [] { ProcessMessages(); };
    return s;
}

}  // namespace

AnsiString TfrmMain::BuildBreakLineXml()
{
    const bool main = IsMainThread();
    // Made before the build: the worker must not make it.
    const CIndexDayList& index = Charts().IndexDayList;
    const CGlobalVar* model = GetGlobalVar();
    AnsiString chart;
    {
        CNamedMutexHolder hold(model != nullptr ? model->GetMutex() : nullptr);
        if (main)
            ++g_nMainBuilds;
        try {
            chart = ::BuildBreakLineXml(CurveSources(index, main));
        } catch (...) {
            if (main)
                --g_nMainBuilds;
            throw;
        }
        if (main)
            --g_nMainBuilds;
    }
    // A start asked for while this build held the mutex: the worker would
    // have waited for it, and the main thread for the worker.
    if (main && g_nMainBuilds == 0 && g_bStartDeferred) {
        g_bStartDeferred = false;
        PostCurveRefresh(Handle(), 4);
    }
    return chart;
}

AnsiString TfrmMain::GetOwnStockReturn(uint32_t date, const std::vector<gplist>& trades)
{
    return ::GetOwnStockReturn(CurveSources(Charts().IndexDayList, false), date, trades);
}

void TfrmMain::StartBreakLineThread()
{
    MAIN_THREAD_ONLY();
    if (g_pBreakLineWorker) {
        if (!g_pBreakLineWorker->done.IsSet())
            Console("is active...........");
        Console("is running......");
        return;
    }
    if (g_nMainBuilds > 0) {
        g_bStartDeferred = true;
        return;
    }
    Charts();
    const uint64_t started = GetTickCount64();
    g_pBreakLineWorker = std::make_unique<TBreakLineWorker>();
    TBreakLineWorker* worker = g_pBreakLineWorker.get();
    worker->thread = std::thread([this, worker] {
        SetCurrentThreadName("breakline");
        try {
            if (!BuildBreakLineXml().IsEmpty())
                Console("请等待……\n\n");
        } catch (const std::exception& e) {
            PostLogText(AnsiString("资产曲线生成失败:") + e.what(), 12, 0);
        }
        worker->done.Set();
    });
    // Messages run while the worker builds; one of them may end the window,
    // which joins the worker itself.
    for (;;) {
        ProcessMessages();
        if (g_pBreakLineWorker.get() != worker)
            return;
        if (WaitWithSynchronize(worker->done, kCurveWaitSliceMs))
            break;
    }
    worker->thread.join();
    g_pBreakLineWorker.reset();
    Console("线程调用运行的时间:" + std::to_string(GetTickCount64() - started));
    PostCurveRefresh(Handle(), 2);
}

void TfrmMain::CurveRefresh(WPARAM wParam)
{
    MAIN_THREAD_ONLY();
    ProcessMessages();
    switch (wParam) {
    case 1: {
        ++CurveInputCount;
        const int threshold = KSVar.GetCodeCount() > 0 ? 3 : 2;
        if (CurveInputCount < threshold) {
            Console("ttttttt>>>>" + std::to_string(CurveInputCount));
            break;
        }
        StartBreakLineThread();
        Console("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        CurveInputCount = 0;
        break;
    }
    case 2:
        if (PageSwitcher.IsVisible(kPageCzcl))
            PageSwitcher.Page(kPageCzcl)->DrawBreakLine(1);
        else if (PageSwitcher.IsVisible(kPageAsset))
            PageSwitcher.Page(kPageAsset)->RebuildBreakLine(false, 0);
        break;
    case 3:
        if (PageSwitcher.IsVisible(kPageCzcl))
            PageSwitcher.Page(kPageCzcl)->DrawBreakLine(0);
        else if (PageSwitcher.IsVisible(kPageAsset))
            PageSwitcher.Page(kPageAsset)->DrawBreakLine(1);
        break;
    case 4:
        StartBreakLineThread();
        break;
    default:
        break;
    }
}

void TfrmMain::AskIndexDayBarsAgain()
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (!Charts().IndexDayAskAgain || model == nullptr || PageSwitcher.IsVisible(kPageStock))
        return;
    const int32_t start = model->IndexDayCount.load();
    if (start == 0)
        return;
    Charts().IndexDayAskAgain = false;
    RequestKLine(1, 4, start, 1);
}

void TfrmMain::RefreshQuotePagesNow(int type)
{
    MAIN_THREAD_ONLY();
    if (type < 0)
        return;
    AskIndexDayBarsAgain();
    if (type != 1 && type != 4)
        PostCurveRefresh(Handle(), 1);
    KSVar.RevaluePortfolio();
    if (PageSwitcher.IsVisible(kPageStock)) {
        PageSwitcher.Page(kPageStock)->UpdateQuoteInfo(false);
    } else if (PageSwitcher.IsVisible(kPageAsset)) {
        PageSwitcher.Page(kPageAsset)->RefreshPrices();
    } else if (PageSwitcher.IsVisible(kPageCzcl)) {
        PageSwitcher.Page(kPageCzcl)->UpdatePortfolioStats(0);
        if (type == 2)
            PostCurveRefresh(Handle(), 2);
    }
}
