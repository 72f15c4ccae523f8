#pragma once
// TPeriodicController: the main window's periodic work. The two timers
// (FreeTimer gives unused memory back; StatusTimer shows the links' state
// and asks once per run for the held stocks' day bars, their cache files
// read on the charts' worker first) and the three
// background refresh threads (RefreshThreads.h), which ask the data centre
// for the news and have the return curve rebuilt.
//
// Thread: main thread only, every member; the refresh threads reach the
// window only through their steps, which run on the main thread (see
// RefreshThreads.h).
// Owner: the main window (TfrmMain::Periodic), made in its constructor; the
// threads are started in its FormCreate (StartThreads) and stopped and
// joined in its FormDestroy (StopThreads), before anything they use goes.
// Posts: WM_CURVE_REFRESH 3 (a NewStrCopy text) to the main window after
// each periodic curve rebuild.
// Failure: nothing is reported; a step that finds the window ending, the
// links down or no model does nothing.

#include <memory>

#include "platform/EventLoop.h"
#include "platform/desktop/StdCtrls.h"
#include "shell/MainWindowFlags.h"
#include "shell/RefreshThreads.h"

class IChartRequests;
class IDataCentreRequests;

// What the timers and the threads reach of the main window.
class IPeriodicWindow : public virtual IControllerWindow {
public:
    // Where the status timer's day bars and the threads' curve go.
    virtual IChartRequests& ChartRequests() = 0;
    // The status icon: 0 connected, 2 not.
    virtual void ShowLinkState(int picture) = 0;
};

class TPeriodicController {
public:
    // Every argument outlives the controller. Makes the timers; the threads
    // come with StartThreads.
    TPeriodicController(IPeriodicWindow& window, IDataCentreRequests& dataCentre);
    ~TPeriodicController();
    TPeriodicController(const TPeriodicController&) = delete;
    TPeriodicController& operator=(const TPeriodicController&) = delete;

    // FreeTimer (20 s) gives unused memory back; StatusTimer (500 ms) shows
    // the links' state and, once per run, asks for the held stocks' day bars
    // once the index's day count is known: their cache files are read first,
    // away from the main thread (IChartRequests::ReadDayBarsAhead), and the
    // requests go out when the reads are in, the tick's conditions checked
    // again then. Both follow the clock in force.
    std::unique_ptr<TTimer> FreeTimer;
    std::unique_ptr<TTimer> StatusTimer;
    void FreeTimerTimer(TObject* sender);
    void StatusTimerTimer(TObject* sender);
    // Whether the held stocks' day bars were asked for in this run.
    bool DayBarsRequested() const { return m_dayBarsRequested; }
    // Whether a tick is waiting for the held stocks' cache files to be read
    // before it asks for their day bars.
    bool DayBarsReading() const { return m_dayBarsReading; }

    // Starts the three refresh threads (a running one is left alone).
    void StartThreads();
    // Stops and joins them; nothing of them runs afterwards.
    void StopThreads();

private:
    IPeriodicWindow& m_window;
    IDataCentreRequests& m_dataCentre;
    // Whether the held stocks' day bars are to be asked for now: not yet in
    // this run, the data centre logged in and the index's day count known.
    bool DayBarsDue() const;
    // The status tick's requests of the held stocks' day bars, once their
    // cache files are read: the tick's conditions hold still, else nothing.
    void RequestHeldDayBars();

    int m_statusTicks = 0;
    bool m_dayBarsRequested = false;
    bool m_dayBarsReading = false;
    // Expires with the controller: a read that comes back after it runs
    // nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Declared before the threads, which use it until they are joined.
    std::unique_ptr<IRefreshTarget> m_refreshTarget;

public:
    // The running threads; null before StartThreads and after StopThreads.
    std::unique_ptr<StopFirst<TAppBackgroundRequestTaskThread>> RequestTaskThread;
    std::unique_ptr<StopFirst<TAppBackgroundRecvThread>> RecvThread;
    std::unique_ptr<StopFirst<TAppBackgroundQuickThread>> QuickThread;
};
