// The main window's charts (see ChartController.h).
//
// The model's named mutex keeps the curve builds, the stock page's chart
// hand-overs and other copies of the program apart. The main thread never
// waits for it: a hand-over takes it only when it is free, and otherwise
// waits for the retry timer, the latest reply of each kind replacing an
// older one.

#include "shell/ChartController.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/CSmartLog.h"
#include "foundation/TextFunctions.h"
#include "links/KSJson.h"
#include "links/Ksvar.h"
#include "marketdata/CData.h"
#include "marketdata/CGoods.h"
#include "marketdata/CNewDayData.h"
#include "marketdata/DayCacheReader.h"
#include "marketdata/Globalvar.h"
#include "pages/ChartBuilders.h"
#include "pages/CurveService.h"
#include "pages/PageSwitcher.h"
#include "pages/ReturnCurve.h"
#include "pages/StockPage.h"
#include "pages/Zxginfo.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TEvent.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/StdCtrls.h"
#include "pages/Apphelper.h"
#include "shell/MainWindowFlags.h"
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

// The controller's own message: the asset manager's rebuild for the held
// stocks' day bars that came since it was posted.
constexpr UINT kMsgAssetRebuild = 0x7F41;

// Why a build was asked for: each reason keeps its own completion when
// requests coalesce (see CCurveService).
constexpr int kCurveForWorker = 1;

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

TChartController::TChartController(TForm& window, CCurveService* service) : m_window(window), m_service(service) { }

TChartController::~TChartController()
{
    if (m_hWnd != 0)
        DestroyMessageWindow(m_hWnd);
}

CCurveService& TChartController::CurveService()
{
    MAIN_THREAD_ONLY();
    if (m_service == nullptr) {
        m_ownService = std::make_unique<CCurveService>(GetZxginfo());
        m_service = m_ownService.get();
    }
    return *m_service;
}

void TChartController::Stop()
{
    MAIN_THREAD_ONLY();
    // The process may end right after the window: no build or save may
    // still run then, whoever owns the service.
    if (m_service != nullptr)
        m_service->Stop();
    if (m_handOverTimer)
        m_handOverTimer->SetEnabled(false);
    // The reader reads the model, which may go right after the window.
    if (m_cacheReader)
        m_cacheReader->Stop();
    m_pendingMinute.reset();
    m_pendingKLine.reset();
    m_assetRebuildAsked = false;
    if (zxginfo* store = GetZxginfo())
        store->SetStockDayListProvider({});
}

// ---- chart requests ----

void TChartController::ReleaseKLineRequest()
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

void TChartController::RequestKLine(uint32_t goodsId, uint16_t type, int start, int16_t period)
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

void TChartController::ReleaseDayKLineRequests()
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (model == nullptr)
        return;
    for (MulitDayData* record : model->GetMulitDayRecords()) {
        if (record->m_pData == nullptr)
            continue;
        Console("日K线请求删除包:" + std::to_string(record->m_nGoodsID) + ",类型:" + std::to_string(record->m_nType) +
            "|" + std::to_string(record->m_nPeriod));
        record->m_pData->Cancel();
        record->ReleaseData();
    }
}

void TChartController::RequestDayKLine(uint32_t goodsId, uint16_t type, int start, uint16_t period)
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
                CDayCacheRead* cache = ReadAheadOf(goodsId, type, period);
                TCriticalSectionHolder hold(goods->m_Lock);
                record->m_pData = goods->GetDataObject(
                    static_cast<int16_t>(type), static_cast<int16_t>(period), ExRightsMode, 1, cache);
            }
            if (record->m_pData != nullptr)
                record->m_pData->SetStart(start);
        }
        Console("日K线请求包:" + std::to_string(goodsId) + ",类型:" + std::to_string(type) + "|" +
            std::to_string(period) + "(days=" + std::to_string(start) + ")");
    }
}

CDayCacheRead* TChartController::ReadAheadOf(uint32_t goodsId, uint16_t type, uint16_t period) const
{
    if (m_readAhead == nullptr)
        return nullptr;
    for (CDayCacheRead& read : *m_readAhead)
        if (read.goodsId == goodsId && read.type == static_cast<int16_t>(type) &&
            read.period == static_cast<int16_t>(period) && read.adjustMode == ExRightsMode)
            return &read;
    return nullptr;
}

void TChartController::ReadDayBarsAhead(
    const std::vector<uint32_t>& goodsIds, uint16_t type, uint16_t period, std::function<void()> ready)
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    std::vector<CDayCacheReader::TKey> keys;
    if (model != nullptr && type != 5) {
        for (const uint32_t id : goodsIds) {
            const CGoods* goods = model->FindGoods(id);
            if (goods != nullptr &&
                goods->NeedsCacheRead(static_cast<int16_t>(type), static_cast<int16_t>(period), ExRightsMode, 1))
                keys.push_back({id, static_cast<int16_t>(type), static_cast<int16_t>(period), ExRightsMode});
        }
    }
    if (!m_cacheReader)
        m_cacheReader = std::make_unique<CDayCacheReader>();
    // Even with nothing to read, ready comes from the loop: the caller's
    // turn ends the same way whatever the disk holds.
    m_cacheReader->Read(model, std::move(keys), [this, ready = std::move(ready)](std::vector<CDayCacheRead> reads) {
        // The reads serve the requests ready makes now, in this turn: a
        // request made later reads what the disk holds then.
        m_readAhead = &reads;
        struct TClear {
            std::vector<CDayCacheRead>*& slot;
            ~TClear() { slot = nullptr; }
        } clear{m_readAhead};
        if (ready)
            ready();
    });
}

void TChartController::OpenStockPage(const AnsiString& code, int kind)
{
    MAIN_THREAD_ONLY();
    PageSwitcher.ShowStockPage(code, kind, false);
    ReleaseDayKLineRequests();
    TrimWorkingSet();
}

// ---- chart replies ----

void TChartController::OnChartReply(WPARAM wParam, const AnsiString& text)
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (wParam == kMinuteDataType) {
        if (!PageSwitcher.IsVisible(kPageStock) || model == nullptr)
            return;
        TMinuteChart chart;
        try {
            if (!TakeMinuteChart(*model, KSVar, &chart))
                return;
        } catch (const std::exception&) {
            return;
        }
        m_pendingMinute = std::move(chart);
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
            m_indexDayAskAgain = true;
            AskIndexDayBarsAgain();
            return;
        }
        const int n = OnDayDataReceived();
        const int32_t awaited = model != nullptr ? model->IndexDayCount.load() : 0;
        if (n >= (awaited < 0 ? -static_cast<int64_t>(awaited) : awaited))
            RefreshQuotePagesNow(2);
        return;
    }
    const bool heldDays = KSVar.HasCode(id) && type == 4 && period == 1;
    if (StockPageShowsChart(id, static_cast<int16_t>(type), static_cast<int16_t>(period))) {
        m_pendingKLine = TKLineReply{id, static_cast<uint16_t>(type), static_cast<uint16_t>(period)};
        HandOverCharts();
        // The page's chart may be a held stock's day bars, the ones the
        // status timer waits for: they count once.
        if (heldDays && std::find(DayDataCodes.begin(), DayDataCodes.end(), id) == DayDataCodes.end())
            HeldDaysArrived(id);
        return;
    }
    if (!heldDays)
        return;
    RemoveStockDayData(id);
    TakeHeldDayChart(id);
    if (PageSwitcher.IsVisible(kPageAsset)) {
        AskAssetRebuild();
        return;
    }
    HeldDaysArrived(id);
}

void TChartController::AskAssetRebuild()
{
    // The status timer asks for every held stock's day bars at once, and
    // their replies come in one go: the asset manager rebuilds once they are
    // all in, not once per stock.
    if (m_assetRebuildAsked)
        return;
    if (m_hWnd == 0)
        m_hWnd = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM) {
            if (msg == kMsgAssetRebuild)
                RunAssetRebuild();
        });
    m_assetRebuildAsked = PostMessage(m_hWnd, kMsgAssetRebuild, 0, 0);
}

void TChartController::RunAssetRebuild()
{
    MAIN_THREAD_ONLY();
    if (!m_assetRebuildAsked)
        return;
    m_assetRebuildAsked = false;
    // The bars came while the asset manager showed; it is rebuilt even when
    // the user has just left it, as it would have been at their arrival.
    if (IPageForm* asset = PageSwitcher.Page(kPageAsset))
        asset->RebuildBreakLine(true, 0);
}

bool TChartController::StockPageShowsChart(uint32_t id, int16_t type, int16_t period) const
{
    if (!PageSwitcher.IsVisible(kPageStock))
        return false;
    const auto* chart = dynamic_cast<const IStockPageChart*>(PageSwitcher.Page(kPageStock));
    return chart == nullptr || chart->ShowsChart(id, type, period);
}

void TChartController::HeldDaysArrived(uint32_t id)
{
    DayDataCodes.push_back(id);
    if (static_cast<std::size_t>(KSVar.GetCodeCount()) == DayDataCodes.size()) {
        DayDataCodes.clear();
        RefreshQuotePagesNow(3);
    }
}

void TChartController::HandOverCharts()
{
    MAIN_THREAD_ONLY();
    if (!m_pendingMinute && !m_pendingKLine) {
        if (m_handOverTimer)
            m_handOverTimer->SetEnabled(false);
        return;
    }
    // The file of the K-line chart may still be written by the curve
    // service from an earlier reply: the chart built here goes after it.
    const bool fileBusy = m_pendingKLine &&
        CurveService().DayChartFileWaiting(m_pendingKLine->id, static_cast<int16_t>(m_pendingKLine->type),
            static_cast<int16_t>(m_pendingKLine->period));
    CGlobalVar* model = GetGlobalVar();
    CNamedMutexHolder hold(model != nullptr && !fileBusy ? model->GetMutex() : nullptr, 0);
    if (fileBusy || !hold.Held()) {
        // A curve build or another copy of the program holds it: the loop
        // goes on, and the timer tries again.
        if (!m_handOverTimer) {
            m_handOverTimer = std::make_unique<TTimer>();
            m_handOverTimer->SetInterval(kHandOverRetryMs);
            m_handOverTimer->OnTimer = [this](TObject*) { HandOverCharts(); };
        }
        m_handOverTimer->SetEnabled(true);
        return;
    }
    if (m_handOverTimer)
        m_handOverTimer->SetEnabled(false);
    std::optional<TMinuteChart> minute = std::exchange(m_pendingMinute, std::nullopt);
    const std::optional<TKLineReply> kline = std::exchange(m_pendingKLine, std::nullopt);
    // The page reads the chart's file as soon as it is told: the file is
    // written on the curve service's worker and the page told when it is on
    // disk, back here. The page may have gone meanwhile, or while the
    // hand-over waited.
    const auto tell = [](const AnsiString& chart) {
        if (!chart.IsEmpty() && PageSwitcher.IsVisible(kPageStock))
            PageSwitcher.Page(kPageStock)->UpdateMinuteChart(chart);
    };
    if (minute && PageSwitcher.IsVisible(kPageStock))
        CurveService().WritePageChart(std::move(*minute), tell);
    if (kline && PageSwitcher.IsVisible(kPageStock) && model != nullptr) {
        TDayChart chart;
        const auto type = static_cast<int16_t>(kline->type);
        const auto period = static_cast<int16_t>(kline->period);
        if (::TakeDayChart(*model, KSVar, kline->id, type, period, m_stockDayList, nullptr, &chart)) {
            if (type == 4 && period == 1 && KSVar.HasCode(kline->id))
                SaveHeldCloses(kline->id);
            CurveService().WritePageChart(std::move(chart), tell);
        }
    }
}

// ---- chart builders ----

AnsiString TChartController::BuildMinuteChartXml()
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    return model != nullptr ? ::BuildMinuteChartXml(*model, KSVar) : AnsiString();
}

AnsiString TChartController::BuildDayChartXml(uint32_t goodsId, uint16_t type, uint16_t period)
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (model == nullptr)
        return AnsiString();
    // The trade store is not written here: a held stock's closes go to it on
    // the curve service's worker, one transaction per stock.
    const AnsiString chart = ::BuildDayChartXml(
        *model, KSVar, goodsId, static_cast<int16_t>(type), static_cast<int16_t>(period), m_stockDayList, nullptr);
    if (type == 4 && period == 1 && KSVar.HasCode(goodsId))
        SaveHeldCloses(goodsId);
    return chart;
}

void TChartController::SaveHeldCloses(uint32_t goodsId)
{
    if (GetZxginfo() == nullptr)
        return;
    std::vector<CLSSYChartData::ChartData> closes = m_stockDayList.PointsOf(goodsId);
    if (!closes.empty())
        CurveService().SaveDayClosePrices(goodsId, std::move(closes));
}

void TChartController::TakeHeldDayChart(uint32_t goodsId)
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    TDayChart chart;
    if (model == nullptr || !::TakeDayChart(*model, KSVar, goodsId, 4, 1, m_stockDayList, nullptr, &chart))
        return;
    // The list held none of the stock's points before the chart put them:
    // its closes are the chart's bars, taken without a scan of every held
    // stock's points.
    if (GetZxginfo() != nullptr && !chart.bars.empty()) {
        std::vector<CLSSYChartData::ChartData> closes;
        closes.reserve(chart.bars.size());
        for (const CChartBar& bar : chart.bars)
            closes.push_back({goodsId, bar.key, bar.close});
        CurveService().SaveDayClosePrices(goodsId, std::move(closes));
    }
    CurveService().WriteDayChartFile(std::move(chart));
}

void TChartController::SaveClosePrices()
{
    MAIN_THREAD_ONLY();
    if (GetZxginfo() != nullptr)
        CurveService().SaveClosePrices();
}

void TChartController::PutStockDayClose(uint32_t goodsId, uint32_t date, double close)
{
    m_stockDayList.PutStockDayClose(goodsId, date, close);
}

void TChartController::RemoveStockDayData(uint32_t goodsId) { m_stockDayList.RemoveStockDayData(goodsId); }

std::vector<CLSSYChartData::ChartData> TChartController::StockDayPoints() const
{
    MAIN_THREAD_ONLY();
    return m_stockDayList.Points();
}

// ---- the return curve ----

int TChartController::OnDayDataReceived()
{
    MAIN_THREAD_ONLY();
    CIndexDayList& list = m_indexDayList;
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
    PostLogText(
        caption + "-------收到日线数据---------" + AnsiString::FromInt(static_cast<long long>(points.size())), 12, 0);
    return static_cast<int>(list.Refill(std::move(points)));
}

CLSSYChartData::ChartData TChartController::FindIndexDayData(uint32_t date) const
{
    return m_indexDayList.FindIndexDayData(date);
}

uint32_t TChartController::GetPreviousIndexDate() const { return m_indexDayList.GetPreviousIndexDate(); }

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

void TChartController::RequestBreakLineXml(int reason, std::function<void()> built)
{
    MAIN_THREAD_ONLY();
    CurveService().RequestRebuild(
        reason, CurveSources(m_indexDayList), [built = std::move(built)](const CCurveService::TBuilt& result) {
            if (!result.ok) {
                PostLogText(AnsiString("资产曲线生成失败:") + result.error, 12, 0);
                return;
            }
            if (built)
                built();
        });
}

AnsiString TChartController::GetOwnStockReturn(uint32_t date, const std::vector<gplist>& trades)
{
    return ::GetOwnStockReturn(CurveSources(m_indexDayList), date, trades);
}

void TChartController::StartBreakLineThread()
{
    MAIN_THREAD_ONLY();
    CCurveService& service = CurveService();
    if (service.BuildPendingOrRunning()) {
        // The request joins the next build: dozens asked for during one
        // build cost one more, and the last inputs are in the curve.
        Console("is active...........");
        Console("is running......");
    }
    const HWND window = m_window.Handle();
    service.RequestRebuild(kCurveForWorker, CurveSources(m_indexDayList), [window](const CCurveService::TBuilt& built) {
        if (!built.ok)
            PostLogText(AnsiString("资产曲线生成失败:") + built.error, 12, 0);
        else if (!built.chart.IsEmpty())
            Console("请等待……\n\n");
        Console("线程调用运行的时间:" + std::to_string(built.elapsedMs));
        PostCurveRefresh(window, 2);
    });
}

void TChartController::CurveRefresh(WPARAM wParam)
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

void TChartController::AskIndexDayBarsAgain()
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (!m_indexDayAskAgain || model == nullptr || PageSwitcher.IsVisible(kPageStock))
        return;
    const int32_t start = model->IndexDayCount.load();
    if (start == 0)
        return;
    m_indexDayAskAgain = false;
    RequestKLine(1, 4, start, 1);
}

void TChartController::RefreshQuotePagesNow(int type)
{
    MAIN_THREAD_ONLY();
    if (type < 0)
        return;
    AskIndexDayBarsAgain();
    if (type != 1 && type != 4)
        PostCurveRefresh(m_window.Handle(), 1);
    KSVar.RevaluePortfolio();
    if (PageSwitcher.IsVisible(kPageStock)) {
        PageSwitcher.Page(kPageStock)->UpdateQuoteInfo(false);
    } else if (PageSwitcher.IsVisible(kPageAsset)) {
        PageSwitcher.Page(kPageAsset)->RefreshPrices();
    } else if (PageSwitcher.IsVisible(kPageCzcl)) {
        PageSwitcher.Page(kPageCzcl)->UpdatePortfolioStats(0);
        if (type == 2)
            PostCurveRefresh(m_window.Handle(), 2);
    }
}
