#include "shell/PeriodicController.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/CSmartLog.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "platform/desktop/Forms.h"
#include "shell/ChartController.h"
#include "shell/DataCentreController.h"

TPeriodicController::TPeriodicController(IPeriodicWindow& window, IDataCentreRequests& dataCentre)
    : m_window(window), m_dataCentre(dataCentre)
{
    MAIN_THREAD_ONLY();
    FreeTimer = std::make_unique<TTimer>();
    FreeTimer->OnTimer = [this](TObject* sender) { FreeTimerTimer(sender); };
    FreeTimer->SetInterval(20000);
    StatusTimer = std::make_unique<TTimer>();
    StatusTimer->OnTimer = [this](TObject* sender) { StatusTimerTimer(sender); };
    StatusTimer->SetInterval(500);
}

TPeriodicController::~TPeriodicController() = default;

// ---- the timers ----

void TPeriodicController::FreeTimerTimer(TObject*)
{
    MAIN_THREAD_ONLY();
    TrimWorkingSet();
}

void TPeriodicController::StatusTimerTimer(TObject*)
{
    MAIN_THREAD_ONLY();
    if (!m_dataCentre.IsConnected()) {
        m_window.ShowLinkState(2);
        return;
    }
    m_window.ShowLinkState(0);
    // The rest runs on every fifth tick with both links connected.
    if (++m_statusTicks <= 4)
        return;
    m_statusTicks = 0;
    if (m_dayBarsReading || !DayBarsDue())
        return;
    // The first request of each held stock would read its day-bar cache
    // file: fifty files and more in one turn. They are read on a worker, and
    // the requests go out when the reads are in, as if the tick came then.
    std::vector<uint32_t> ids;
    for (const AnsiString& code : KSVar.GetCodes())
        ids.push_back(static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 10)));
    m_dayBarsReading = true;
    std::weak_ptr<int> alive = m_alive;
    m_window.ChartRequests().ReadDayBarsAhead(ids, 4, 1, [this, alive] {
        if (alive.expired())
            return;
        m_dayBarsReading = false;
        RequestHeldDayBars();
    });
}

bool TPeriodicController::DayBarsDue() const
{
    if (m_dayBarsRequested || !m_dataCentre.IsLoggedIn())
        return false;
    const CGlobalVar* model = GetGlobalVar();
    // Set by the first return-curve reply.
    return model != nullptr && model->IndexDayCount.load() != 0;
}

void TPeriodicController::RequestHeldDayBars()
{
    MAIN_THREAD_ONLY();
    // What the tick found may have changed while the files were read: the
    // links, the held codes, the window's end. A later tick asks again.
    if (m_window.WindowEnding() || !m_dataCentre.IsConnected() || !DayBarsDue())
        return;
    CGlobalVar* model = GetGlobalVar();
    // The bars start where the index's do.
    const int32_t start = model->IndexDayCount.load();
    for (const AnsiString& code : KSVar.GetCodes()) {
        const auto id = static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 10));
        model->AddMulitDayData(id, 4, 1);
        m_window.ChartRequests().RequestDayKLine(id, 4, start, 1);
    }
    m_dayBarsRequested = true;
}

// ---- the refresh threads ----

namespace {

// The main window and the data centre as the threads see them. Once the
// window's shut-down has begun its steps do nothing.
class TPeriodicRefreshTarget : public IRefreshTarget {
public:
    TPeriodicRefreshTarget(IPeriodicWindow& window, IDataCentreRequests& dataCentre)
        : m_window(window), m_dataCentre(dataCentre)
    {
    }
    uint32_t MarketTime() override
    {
        const CGlobalVar* model = GetGlobalVar();
        return model != nullptr ? model->TradeTime.load() : 0;
    }
    bool IsLoggedIn() override { return !m_window.WindowEnding() && m_dataCentre.IsLoggedIn(); }
    void RequestAllNews() override
    {
        if (!m_window.WindowEnding())
            m_dataCentre.RequestAllNews(true);
    }
    void RequestQuickNews() override
    {
        if (!m_window.WindowEnding())
            m_dataCentre.RequestQuickNews();
    }
    void RebuildCurve() override
    {
        MAIN_THREAD_ONLY();
        if (m_window.WindowEnding())
            return;
        // The build runs on the curve service; the redraw follows the file.
        const HWND window = m_window.WindowHandle();
        auto built = [window] {
            PostMessage(window, WM_CURVE_REFRESH, 3, reinterpret_cast<LPARAM>(NewStrCopy("")));
        };
        m_window.ChartRequests().RequestBreakLineXml(TChartController::kCurveForRefreshThread, std::move(built));
    }

private:
    IPeriodicWindow& m_window;
    IDataCentreRequests& m_dataCentre;
};

// A start with the thread already there does nothing; the threads end only
// when stopped, so the pointer is cleared by the stop operation alone.
template <class T> void StartRefreshThread(std::unique_ptr<StopFirst<T>>& slot, IRefreshTarget& target)
{
    if (slot)
        return;
    slot = std::make_unique<StopFirst<T>>(target);
    slot->Start();
}

// Stops the thread and waits for it, so nothing of it runs once the window
// saves and exits.
template <class T> void StopRefreshThread(std::unique_ptr<StopFirst<T>>& slot)
{
    if (!slot)
        return;
    slot->StopAndWait();
    slot.reset();
}

}  // namespace

void TPeriodicController::StartThreads()
{
    MAIN_THREAD_ONLY();
    if (!m_refreshTarget)
        m_refreshTarget = std::make_unique<TPeriodicRefreshTarget>(m_window, m_dataCentre);
    StartRefreshThread(RequestTaskThread, *m_refreshTarget);
    StartRefreshThread(RecvThread, *m_refreshTarget);
    StartRefreshThread(QuickThread, *m_refreshTarget);
}

void TPeriodicController::StopThreads()
{
    MAIN_THREAD_ONLY();
    StopRefreshThread(RequestTaskThread);
    StopRefreshThread(RecvThread);
    StopRefreshThread(QuickThread);
}
