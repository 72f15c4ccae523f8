#pragma once
// TChartController: the main window's charts. The chart request in use and
// the pending multi-day requests, the quote link's chart replies (22829,
// 26801), the hand-over of a built chart to the stock page, the chart
// builders, the held stocks' day closes, the index day list and the return
// curve's builds on the curve service.
//
// Thread: the main thread, except FindIndexDayData (any thread). Nothing
// here runs the message loop: each reply is handled to its end before the
// next. The curve builds and the trade store's price saves run on the curve
// service's worker, which posts each finished build back; the day-bar cache
// files that a batch of first requests would read are read on the
// controller's own cache reader (CDayCacheReader), which posts them back.
// Owner: the main window (TfrmMain), through std::unique_ptr; made in its
// constructor, stopped in its FormDestroy (Stop) and gone with it.
// Posts: WM_CURVE_REFRESH to the main window (1 one more curve input, 2 the
// curve file rebuilt); the window hands it back through CurveRefresh. The
// asset manager's rebuild for held stocks' day bars goes to a message window
// of the controller's own, so that a burst of replies rebuilds once.
// Failure: a failed curve build is logged ("资产曲线生成失败:") and runs
// nothing; a chart builder that throws leaves the page as it was. The
// model's named mutex is never waited for on the main thread: a hand-over
// that finds it taken waits for a retry timer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "links/KSRecords.h"
#include "links/Ksvar.h"
#include "pages/ChartBuilders.h"
#include "pages/ReturnCurve.h"
#include "platform/AnsiString.h"
#include "platform/EventLoop.h"
#include "platform/desktop/StdCtrls.h"
#include "shell/IndexDayBarsRequests.h"

class CCurveService;
class CDayCacheReader;
struct CDayCacheRead;
class TForm;
struct gplist;

// What the status timer and the refresh threads ask of the charts. The
// chart controller answers; a test of the timer or the threads gives a fake.
class IChartRequests {
public:
    virtual ~IChartRequests() = default;
    // Asks for the data objects of the pending multi-day requests of that
    // key (registered before with CGlobalVar::AddMulitDayData) from start.
    virtual void RequestDayKLine(uint32_t goodsId, uint16_t type, int start, uint16_t period) = 0;
    // Has the chart cache files that the first requests of (each of
    // goodsIds, type, period) would read read away from the main thread;
    // ready then runs on the main thread, and the RequestDayKLine calls it
    // makes take their bars from those reads instead of the disk. The base
    // reads nothing and runs ready at once.
    virtual void ReadDayBarsAhead(
        const std::vector<uint32_t>& goodsIds, uint16_t type, uint16_t period, std::function<void()> ready)
    {
        (void)goodsIds;
        (void)type;
        (void)period;
        ready();
    }
    // Has the curve service rewrite data/breakline.xml; built runs on the
    // main thread once the file is written (a failed build is logged and
    // runs nothing; nothing runs once the window's end has begun).
    virtual void RequestBreakLineXml(int reason, std::function<void()> built) = 0;
};

// Where the main window hands WM_CURVE_REFRESH: the chart controller, or a
// test's recorder.
class ICurveRefreshTarget {
public:
    virtual ~ICurveRefreshTarget() = default;
    virtual void CurveRefresh(WPARAM wParam) = 0;
};

class TChartController : public IChartRequests, public ICurveRefreshTarget, public IIndexDayBarsRequests {
public:
    // window (the main window, to which WM_CURVE_REFRESH is posted) outlives
    // the controller. service: the program's curve service
    // (not owned; it outlives the window); null makes one of its own on
    // first use (tests).
    TChartController(TForm& window, CCurveService* service);
    ~TChartController() override;
    TChartController(const TChartController&) = delete;
    TChartController& operator=(const TChartController&) = delete;

    // The chart request in use (the model's m_CurChart) is replaced: the one
    // before is cancelled and released, the key recorded, and for a goods of
    // the model and a type other than 5 its data object asked for (types 2
    // and 3 requested, type 4 from start).
    void RequestKLine(uint32_t goodsId, uint16_t type, int start, int16_t period) override;
    void ReleaseKLineRequest();
    void RequestDayKLine(uint32_t goodsId, uint16_t type, int start, uint16_t period) override;
    // The files of the keys whose request would read one (no data object
    // of the key yet, no bars kept) are read on the controller's cache
    // reader; ready runs from the loop once they are in, never inside this
    // call, also when no file was to be read. Nothing runs after Stop.
    void ReadDayBarsAhead(
        const std::vector<uint32_t>& goodsIds, uint16_t type, uint16_t period, std::function<void()> ready) override;
    // Cancels and releases the data objects of every pending multi-day
    // request; the requests stay.
    void ReleaseDayKLineRequests();
    // The stock page of code shown (the page switcher), the multi-day data
    // objects released, the working set trimmed.
    void OpenStockPage(const AnsiString& code, int kind);
    // The quote link's chart replies: 22829 (minute data of the chart in
    // use) and 26801 ("id,type,period" of K-line data). A K-line reply goes
    // to the stock page only when it is the chart the page shows; a held
    // stock's day bars otherwise go to the held stocks, whatever page is
    // open. A hand-over to the stock page that finds the model's named mutex
    // taken waits for HandOverCharts.
    void OnChartReply(WPARAM wParam, const AnsiString& text);
    // WM_CURVE_REFRESH: 1 one more curve input (a build is asked for at the
    // second, the third with held codes), 2 the curve file was rebuilt, 3 the
    // periodic redraw, 4 ask for a build now.
    void CurveRefresh(WPARAM wParam) override;
    // Inputs counted since the worker last started.
    int CurveInputCount = 0;
    // Held stocks whose day bars arrived since the last refresh.
    std::vector<uint32_t> DayDataCodes;

    // The chart builders; "" when nothing was built (see ChartBuilders.h).
    // A held stock's day closes go to the trade store on the curve service's
    // worker, one transaction per stock.
    AnsiString BuildMinuteChartXml();
    AnsiString BuildDayChartXml(uint32_t goodsId, uint16_t type, uint16_t period);
    // The held stocks' day closes, which the trade store's SaveDayClosePrices
    // reads.
    void PutStockDayClose(uint32_t goodsId, uint32_t date, double close);
    void RemoveStockDayData(uint32_t goodsId);
    std::vector<CLSSYChartData::ChartData> StockDayPoints() const;

    // The index day list, refilled from the chart request in use; returns
    // its size. The chart-reply handler calls it only while that request is
    // the index's day bars: an index reply that finds another chart's
    // request in use leaves the list and has the bars asked for again.
    int OnDayDataReceived();
    // Asks for the index's day bars again (RequestKLine of goods 1, type 4,
    // IndexDayCount, period 1) when a reply found the request taken over,
    // and no stock page shows a chart whose request this would replace;
    // else waits for a later call (every quote refresh makes one).
    void AskIndexDayBarsAgain();
    // The first index point of date (zeros when none); any thread.
    CLSSYChartData::ChartData FindIndexDayData(uint32_t date) const;
    // The second-to-last index date; 0 with fewer than three points.
    uint32_t GetPreviousIndexDate() const;
    // The index day list as the store's return-curve text reads it
    // (CKSVar::GetReturnCurveJson); lives as long as the controller.
    const CKSVar::IIndexDayData& IndexDayData() const { return m_indexDayList; }

    // Why a curve build is asked for, besides the worker start: each keeps
    // its own completion when requests coalesce.
    static constexpr int kCurveForRefreshThread = 2;
    static constexpr int kCurveForAssetManager = 3;
    void RequestBreakLineXml(int reason, std::function<void()> built) override;
    AnsiString GetOwnStockReturn(uint32_t date, const std::vector<gplist>& trades);
    // Asks the curve service for one build; once it is written the console
    // gets "线程调用运行的时间:" + the milliseconds since the request, and
    // WM_CURVE_REFRESH 2 is posted. Asked while a build waits or runs, it
    // writes "is active..........." and "is running......" and joins the
    // next build.
    void StartBreakLineThread();
    // The service the curve builds and price saves go to.
    CCurveService& CurveService();
    // The quote push's close prices of the held codes, saved on the curve
    // service's worker.
    void SaveClosePrices();
    // Hands the chart replies waiting for the model's named mutex to the
    // stock page when the mutex is free; else has its timer try again. A
    // K-line chart whose file the curve service still writes waits for the
    // timer too, so that the page's file is the newer one.
    void HandOverCharts();
    // The quote-bearing page refreshed (type 1 quote reply, 2 index days
    // complete, 3 held stocks' days complete, 4 asset change).
    void RefreshQuotePagesNow(int type);
    // The window's end: the curve service stops (a build or a wait for the
    // named mutex ends at once), the cache reader is joined (a file being
    // read is read to its end) and its reads dropped, waiting hand-overs are
    // dropped, and what
    // the program's other parts were given of this controller (the trade
    // store's day-list provider) is taken back.
    void Stop();

private:
    // A held stock's day chart from the reply: the closes put and saved, the
    // file (the model's bar cache, no page shows it) written on the curve
    // service's worker. A chart request made meanwhile may read the cache
    // file before that write: it then asks the server for the bars the
    // newer file would have held.
    void TakeHeldDayChart(uint32_t goodsId);
    // The held stock's closes to the trade store, on the curve service.
    void SaveHeldCloses(uint32_t goodsId);
    // Whether the stock page is open on the chart (id, type, period): the
    // page switcher's stock page form is asked; a form that cannot say
    // (no IStockPageChart) takes every K-line reply.
    bool StockPageShowsChart(uint32_t id, int16_t type, int16_t period) const;
    // One more held stock's day bars in: once every held stock's are, the
    // quote pages are refreshed (3), which counts as a curve input.
    void HeldDaysArrived(uint32_t id);
    // A held stock's day bars came while the asset manager showed: its
    // curve is rebuilt (RebuildBreakLine(true, 0)) once, from the loop, for
    // every such reply handled before then.
    void AskAssetRebuild();
    void RunAssetRebuild();
    // The read of (goodsId, type, period) in the shell's adjust mode among
    // those a ready of ReadDayBarsAhead hands out now; null otherwise.
    CDayCacheRead* ReadAheadOf(uint32_t goodsId, uint16_t type, uint16_t period) const;

    struct TKLineReply {
        uint32_t id;
        uint16_t type;
        uint16_t period;
    };

    TForm& m_window;
    CStockDayList m_stockDayList;
    CIndexDayList m_indexDayList;
    // The index bars came while another chart held the one chart request:
    // they are asked for again once the stock page no longer shows one.
    bool m_indexDayAskAgain = false;
    // The curve service in use: the program's, or, when none was given
    // (tests), m_ownService.
    CCurveService* m_service = nullptr;
    std::unique_ptr<CCurveService> m_ownService;
    // Hand-overs to the stock page that found the named mutex taken: the
    // minute chart taken from the reply, or the K-line reply's key to take
    // under the mutex. m_handOverTimer retries them while any waits. Either
    // chart's file is written on the curve service, which tells the page.
    std::optional<TMinuteChart> m_pendingMinute;
    std::optional<TKLineReply> m_pendingKLine;
    std::unique_ptr<TTimer> m_handOverTimer;
    // The reader of the chart cache files the first day-bar requests take
    // (made on first use, stopped in Stop), and, while a ready of
    // ReadDayBarsAhead runs, the reads it hands RequestDayKLine.
    std::unique_ptr<CDayCacheReader> m_cacheReader;
    std::vector<CDayCacheRead>* m_readAhead = nullptr;
    // The controller's message window (made on first use, gone with it) and
    // whether the asset manager's rebuild is posted to it.
    HWND m_hWnd = 0;
    bool m_assetRebuildAsked = false;
};
