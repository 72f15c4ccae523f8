// The main window's charts: the chart request in use and the pending
// multi-day requests, the quote link's chart replies (22829, 26801), the
// hand-over of a built chart to the stock page, the return curve's builds
// and WM_CURVE_REFRESH. TfrmMain members declared in Mainform.h.
//
// Threads: everything here runs on the main thread. The curve builds and the
// trade store's price saves run on the curve service's worker, which posts
// each finished build back; the main thread only asks and is told. Each
// reply is handled to its end before the next: nothing here runs the loop.
//
// The model's named mutex keeps the curve builds, the stock page's chart
// hand-overs and other copies of the program apart. The main thread never
// waits for it: a hand-over takes it only when it is free, and otherwise
// waits in TCharts for the retry timer, the latest reply of each kind
// replacing an older one.

#include <json/json.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
#include "pages/CurveService.h"
#include "pages/PageSwitcher.h"
#include "pages/ReturnCurve.h"
#include "pages/Zxginfo.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TEvent.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/StdCtrls.h"
#include "pages/Apphelper.h"
#include "webforms/CPageControl.h"
#include "shell/DataCentreController.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/PagesPlumbing.h"

namespace {

void Console(const std::string& line) { ConsoleWrite(line + "\n"); }

void PostCurveRefresh(HWND window, WPARAM wParam)
{
    PostMessage(window, WM_CURVE_REFRESH, wParam, reinterpret_cast<LPARAM>(NewStrCopy("")));
}

// How often a chart hand-over that found the named mutex taken tries again
// (of the clock in force).
constexpr unsigned kHandOverRetryMs = 20;

// Why a build was asked for: each reason keeps its own completion when
// requests coalesce (see CCurveService).
constexpr int kCurveForWorker = 1;

}  // namespace

// Never started: the curve builds run on the curve service.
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
    // The curve service in use: the program's, or, when the window was given
    // none (tests), OwnService.
    CCurveService* Service = nullptr;
    std::unique_ptr<CCurveService> OwnService;
    // Hand-overs to the stock page that found the named mutex taken: the
    // minute chart's text, or the K-line reply's key to build under the
    // mutex. HandOverTimer retries them while any waits.
    struct TKLineReply {
        uint32_t id;
        uint16_t type;
        uint16_t period;
    };
    std::optional<AnsiString> PendingMinute;
    std::optional<TKLineReply> PendingKLine;
    std::unique_ptr<TTimer> HandOverTimer;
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
    DataCentre().RequestKLine = [this](uint32_t id, int type, int start, int period) {
        RequestKLine(id, static_cast<uint16_t>(type), start, static_cast<int16_t>(period));
    };
    AppHelper.CurveRebuildHook = [this] { StartBreakLineThread(); };
    if (zxginfo* store = GetZxginfo())
        store->SetStockDayListProvider([this] { return StockDayPoints(); });
    CurveService();
}

CCurveService& TfrmMain::CurveService()
{
    MAIN_THREAD_ONLY();
    TCharts& charts = Charts();
    if (charts.Service == nullptr) {
        if (m_setup.CurveService != nullptr) {
            charts.Service = m_setup.CurveService;
        } else {
            charts.OwnService = std::make_unique<CCurveService>(GetZxginfo());
            charts.Service = charts.OwnService.get();
        }
    }
    return *charts.Service;
}

void TfrmMain::StopBreakLineWorker()
{
    MAIN_THREAD_ONLY();
    if (m_pCharts) {
        // The process may end right after this window: no build or save may
        // still run then, whoever owns the service.
        if (m_pCharts->Service != nullptr)
            m_pCharts->Service->Stop();
        if (m_pCharts->HandOverTimer)
            m_pCharts->HandOverTimer->SetEnabled(false);
        m_pCharts->PendingMinute.reset();
        m_pCharts->PendingKLine.reset();
        m_pCharts->BreakLine.StopAndWait();
    }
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
        Charts().PendingMinute = chart;
        HandOverCharts();
        return;
    }
    if (wParam != kKLineDataType)
        return;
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
        Charts().PendingKLine = TCharts::TKLineReply{id, static_cast<uint16_t>(type), static_cast<uint16_t>(period)};
        HandOverCharts();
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

void TfrmMain::HandOverCharts()
{
    MAIN_THREAD_ONLY();
    TCharts& charts = Charts();
    if (!charts.PendingMinute && !charts.PendingKLine) {
        if (charts.HandOverTimer)
            charts.HandOverTimer->SetEnabled(false);
        return;
    }
    const CGlobalVar* model = GetGlobalVar();
    CNamedMutexHolder hold(model != nullptr ? model->GetMutex() : nullptr, 0);
    if (!hold.Held()) {
        // A curve build or another copy of the program holds it: the loop
        // goes on, and the timer tries again.
        if (!charts.HandOverTimer) {
            charts.HandOverTimer = std::make_unique<TTimer>();
            charts.HandOverTimer->SetInterval(kHandOverRetryMs);
            charts.HandOverTimer->OnTimer = [this](TObject*) { HandOverCharts(); };
        }
        charts.HandOverTimer->SetEnabled(true);
        return;
    }
    if (charts.HandOverTimer)
        charts.HandOverTimer->SetEnabled(false);
    const std::optional<AnsiString> minute = std::exchange(charts.PendingMinute, std::nullopt);
    const std::optional<TCharts::TKLineReply> kline = std::exchange(charts.PendingKLine, std::nullopt);
    // The page may have gone while the hand-over waited.
    if (minute && PageSwitcher.IsVisible(kPageStock))
        PageSwitcher.Page(kPageStock)->UpdateMinuteChart(*minute);
    if (kline && PageSwitcher.IsVisible(kPageStock)) {
        const AnsiString chart = BuildDayChartXml(kline->id, kline->type, kline->period);
        if (!chart.IsEmpty() && PageSwitcher.IsVisible(kPageStock))
            PageSwitcher.Page(kPageStock)->UpdateMinuteChart(chart);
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
    CStockDayList& held = Charts().StockDayList;
    // The trade store is not written here: a held stock's closes go to it on
    // the curve service's worker, one transaction per stock.
    const AnsiString chart = ::BuildDayChartXml(*model, KSVar, goodsId, static_cast<int16_t>(type),
        static_cast<int16_t>(period), held, nullptr);
    if (type == 4 && period == 1 && KSVar.HasCode(goodsId) && GetZxginfo() != nullptr) {
        std::vector<CLSSYChartData::ChartData> closes;
        for (const CLSSYChartData::ChartData& p : held.Points())
            if (p.first == goodsId)
                closes.push_back(p);
        if (!closes.empty())
            CurveService().SaveDayClosePrices(goodsId, std::move(closes));
    }
    return chart;
}

void TfrmMain::SaveClosePrices()
{
    MAIN_THREAD_ONLY();
    if (GetZxginfo() != nullptr)
        CurveService().SaveClosePrices();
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

CReturnCurveSources CurveSources(const CIndexDayList& index)
{
    CReturnCurveSources s;
    s.store = &KSVar;
    s.model = GetGlobalVar();
    s.trades = GetZxginfo();
    s.index = &index;
    s.lightGold = GetDefaultSkin().LowerCase() == "lightgold";
    s.path = GetProgramFolder() + "data/breakline.xml";
    return s;
}

}  // namespace

void TfrmMain::RequestBreakLineXml(int reason, std::function<void()> built)
{
    MAIN_THREAD_ONLY();
    CurveService().RequestRebuild(reason, CurveSources(Charts().IndexDayList),
        [built = std::move(built)](const CCurveService::TBuilt& result) {
            if (!result.ok) {
                PostLogText(AnsiString("资产曲线生成失败:") + result.error, 12, 0);
                return;
            }
            if (built)
                built();
        });
}

AnsiString TfrmMain::GetOwnStockReturn(uint32_t date, const std::vector<gplist>& trades)
{
    return ::GetOwnStockReturn(CurveSources(Charts().IndexDayList), date, trades);
}

void TfrmMain::StartBreakLineThread()
{
    MAIN_THREAD_ONLY();
    CCurveService& service = CurveService();
    if (service.BuildPendingOrRunning()) {
        // The request joins the next build: dozens asked for during one
        // build cost one more, and the last inputs are in the curve.
        Console("is active...........");
        Console("is running......");
    }
    const HWND window = Handle();
    service.RequestRebuild(kCurveForWorker, CurveSources(Charts().IndexDayList),
        [window](const CCurveService::TBuilt& built) {
            if (!built.ok)
                PostLogText(AnsiString("资产曲线生成失败:") + built.error, 12, 0);
            else if (!built.chart.IsEmpty())
                Console("请等待……\n\n");
            Console("线程调用运行的时间:" + std::to_string(built.elapsedMs));
            PostCurveRefresh(window, 2);
        });
}

void TfrmMain::CurveRefresh(WPARAM wParam)
{
    MAIN_THREAD_ONLY();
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
