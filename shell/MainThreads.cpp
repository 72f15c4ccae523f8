// The main window's side of the background refresh threads: what the
// threads reach of it, and its start and stop switches.

#include <memory>
#include <utility>

#include "foundation/CSmartLog.h"
#include "marketdata/Globalvar.h"
#include "platform/EventLoop.h"
#include "shell/Mainform.h"
#include "shell/RefreshThreads.h"

// The main window as the threads see it. Once the window's shut-down has
// begun its steps do nothing.
class TMainRefreshTarget : public IRefreshTarget {
public:
    explicit TMainRefreshTarget(TfrmMain& window) : m_window(window) { }
    uint32_t MarketTime() override
    {
        const CGlobalVar* model = GetGlobalVar();
        return model != nullptr ? model->TradeTime.load() : 0;
    }
    bool IsLoggedIn() override { return !m_window.m_destroyed && m_window.IsLoggedIn(); }
    void RequestAllNews() override
    {
        if (!m_window.m_destroyed)
            m_window.RequestAllNews(true);
    }
    void RequestQuickNews() override
    {
        if (!m_window.m_destroyed)
            m_window.RequestQuickNews();
    }
    void RebuildCurve() override
    {
        MAIN_THREAD_ONLY();
        if (m_window.m_destroyed)
            return;
        // The build runs on the curve service; the redraw follows the file.
        const HWND window = m_window.Handle();
        auto built = [window] {
            PostMessage(window, WM_CURVE_REFRESH, 3, reinterpret_cast<LPARAM>(NewStrCopy("")));
        };
        m_window.ChartRequests().RequestBreakLineXml(TChartController::kCurveForRefreshThread, std::move(built));
    }

private:
    TfrmMain& m_window;
};

IRefreshTarget& TfrmMain::RefreshTarget()
{
    if (!m_refreshTarget)
        m_refreshTarget = std::make_unique<TMainRefreshTarget>(*this);
    return *m_refreshTarget;
}

// A start with the thread already there does nothing; the threads end only
// when stopped, so the pointer is cleared by the stop operation alone.
template <class T> static void StartRefreshThread(std::unique_ptr<StopFirst<T>>& slot, IRefreshTarget& target)
{
    if (slot)
        return;
    slot = std::make_unique<StopFirst<T>>(target);
    slot->Start();
}

// Stops the thread and waits for it, so nothing of it runs once the window
// saves and exits.
template <class T> static void StopRefreshThread(std::unique_ptr<StopFirst<T>>& slot)
{
    if (!slot)
        return;
    slot->StopAndWait();
    slot.reset();
}

void TfrmMain::StartRequestTaskThread(bool on)
{
    MAIN_THREAD_ONLY();
    if (!on)
        return StopRequestTaskThread();
    StartRefreshThread(RequestTaskThread, RefreshTarget());
}

void TfrmMain::StartRecvThread(bool on)
{
    MAIN_THREAD_ONLY();
    if (!on)
        return StopRecvThread();
    StartRefreshThread(RecvThread, RefreshTarget());
}

void TfrmMain::StartQuickThread(bool on)
{
    MAIN_THREAD_ONLY();
    if (!on)
        return StopQuickThread();
    StartRefreshThread(QuickThread, RefreshTarget());
}

void TfrmMain::StopRequestTaskThread()
{
    MAIN_THREAD_ONLY();
    StopRefreshThread(RequestTaskThread);
}

void TfrmMain::StopRecvThread()
{
    MAIN_THREAD_ONLY();
    StopRefreshThread(RecvThread);
}

void TfrmMain::StopQuickThread()
{
    MAIN_THREAD_ONLY();
    StopRefreshThread(QuickThread);
}
