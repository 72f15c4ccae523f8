#pragma once
// The three background refresh threads of the main window. Each sleeps on
// its stop event (WaitForStop, so on the clock in force, and a stop ends
// the sleep at once), then has one step of the main window run on the main
// thread through Synchronize:
//  - TAppBackgroundRequestTaskThread: every refresh period P, when both
//    links are logged in, every news list, the model portfolio and the
//    return curve are asked for again;
//  - TAppBackgroundRecvThread: the return-curve file is rebuilt every 30 s
//    while the market time lies after 09:15:00 up to 15:10:00, every P
//    otherwise, and not at all (30 s sleeps) while the market time is 0;
//    WM_CURVE_REFRESH 3 follows each rebuild;
//  - TAppBackgroundQuickThread: every 180 s, while the market time lies
//    after 09:30:00 up to 10:00:00 and both links are logged in, the
//    strategy item and the marquee title are asked for again.
// P comes from conf.dat [SYSTEM] ThreadSleep (ThreadSleepPeriod), read once
// when a run begins.
//
// Shut-down: StopAndWait (or Stop) first marks the thread as stopping, so a
// step that reaches the main thread afterwards (StopAndWait runs the
// pending Synchronize work while it waits) does nothing; then the sleep
// ends at once and the thread is joined. The owner holds each thread as
// StopFirst<...>.

#include <atomic>
#include <cstdint>
#include <functional>

#include "foundation/CMyThread.h"

// What the threads reach of the main window. MarketTime is called on the
// worker threads; everything else on the main thread, inside the step.
class IRefreshTarget {
public:
    virtual ~IRefreshTarget() = default;
    // The market time as HHMMSS, 0 while unknown. Any thread.
    virtual uint32_t MarketTime() = 0;
    // Both links logged in. Main thread.
    virtual bool IsLoggedIn() = 0;
    // Every news list with the portfolio and the curve. Main thread.
    virtual void RequestAllNews() = 0;
    // The strategy item and the marquee title. Main thread.
    virtual void RequestQuickNews() = 0;
    // Has the return-curve file rebuilt, and WM_CURVE_REFRESH 3 posted to
    // the main window once it is written; returns at once. Main thread.
    virtual void RebuildCurve() = 0;
};

// The refresh period in ms for a ThreadSleep value v: 5..10 minutes as v
// minutes, 10000..90000 as v ms, anything else 480000 (8 minutes).
uint32_t ThreadSleepPeriod(int v);
// conf.dat [SYSTEM] ThreadSleep, mapped. Any thread.
uint32_t ReadThreadSleepPeriod();
// The curve thread's sleep before a rebuild at market time t (t != 0):
// 30000 after 09:15:00 up to and including 15:10:00, else period.
uint32_t CurveSleep(uint32_t t, uint32_t period);
// Whether the quick refresh runs at market time t: after 09:30:00 up to
// and including 10:00:00.
bool QuickRefreshDue(uint32_t t);

// The common part: a target, a stopping flag and the guarded step.
class CRefreshThread : public CMyThread {
public:
    // target outlives the thread. name: the thread's short name (15 bytes).
    CRefreshThread(IRefreshTarget& target, const char* name) : m_Target(target), m_Name(name) { }
    bool Start() override;
    void StopAndWait() override;
    void Stop() override;
    // For tests, any thread: steps that reached the main thread and ran;
    // sleeps begun; the length of the last one.
    int StepsRun() const { return m_StepsRun.load(); }
    int Sleeps() const { return m_Sleeps.load(); }
    uint32_t LastSleep() const { return m_LastSleep.load(); }

protected:
    void OnBegin() override;
    // Runs step on the main thread and waits for it, unless a stop was
    // asked for before it got there. An exception that escapes the step is
    // written to the console; the thread goes on.
    void RunStep(const std::function<void(IRefreshTarget&)>& step);
    bool Stopping() const { return m_Stopping.load(); }
    // Sleeps ms on the clock in force; true when a stop ended the sleep.
    bool Sleep(uint32_t ms);

    IRefreshTarget& m_Target;

private:
    const char* const m_Name;
    // Set by Stop and StopAndWait on the stopping thread, read by the step
    // on the main thread and by the worker; cleared by Start.
    std::atomic<bool> m_Stopping{false};
    std::atomic<int> m_StepsRun{0};
    std::atomic<int> m_Sleeps{0};
    std::atomic<uint32_t> m_LastSleep{0};
};

class TAppBackgroundRequestTaskThread : public CRefreshThread {
public:
    explicit TAppBackgroundRequestTaskThread(IRefreshTarget& target) : CRefreshThread(target, kName) { }
    static constexpr const char* kName = "AppBgReqTask";

protected:
    int Run() override;
};

class TAppBackgroundRecvThread : public CRefreshThread {
public:
    explicit TAppBackgroundRecvThread(IRefreshTarget& target) : CRefreshThread(target, kName) { }
    static constexpr const char* kName = "AppBgRecv";

protected:
    int Run() override;
};

class TAppBackgroundQuickThread : public CRefreshThread {
public:
    explicit TAppBackgroundQuickThread(IRefreshTarget& target) : CRefreshThread(target, kName) { }
    static constexpr const char* kName = "AppBgQuick";
    static constexpr uint32_t kPeriodMs = 180000;

protected:
    int Run() override;
};
