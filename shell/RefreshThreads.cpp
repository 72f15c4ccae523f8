/*
 * Keeps the news and the return curve fresh from three worker loops built on one base class. A
 * loop sleeps and, unless a stop ended the sleep, passes a short step to RunStep, which has it run
 * on the main thread. The stopping flag is shared by the stopping thread, the loops and the steps.
 * Because the sleep comes first, nothing is requested at the moment a thread starts.
 */
#include "shell/RefreshThreads.h"

#include <exception>
#include <string>

#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "shell/Config.h"

uint32_t ThreadSleepPeriod(int v)
{
    constexpr uint32_t kDefault = 480000;
    if (v >= 5 && v <= 10)
        return static_cast<uint32_t>(v) * 60000;
    // Values between the two ranges reach the default: 7 gives 420000 and 20000 stays 20000, but
    // 5000 gives 480000.
    if (v >= 10000 && v <= 90000)
        return static_cast<uint32_t>(v);
    return kDefault;
}

uint32_t ReadThreadSleepPeriod() { return ThreadSleepPeriod(ReadConf(ConfDat::ThreadSleep)); }

// HHMMSS numbers sort like the times they stand for, so plain comparison works: 91500 still gets
// period, 91501 and 151000 get 30000, 151001 gets period.
uint32_t CurveSleep(uint32_t t, uint32_t period) { return t > 91500 && t <= 151000 ? 30000 : period; }

bool QuickRefreshDue(uint32_t t) { return t > 93000 && t <= 100000; }

// ---- CRefreshThread ----

bool CRefreshThread::Start()
{
    // Cleared before the thread begins; otherwise a restarted loop would see the old stop and
    // return at once.
    m_Stopping.store(false);
    return CMyThread::Start();
}

void CRefreshThread::StopAndWait()
{
    m_Stopping.store(true);
    CMyThread::StopAndWait();
}

void CRefreshThread::Stop()
{
    m_Stopping.store(true);
    CMyThread::Stop();
}

void CRefreshThread::OnBegin() { SetCurrentThreadName(m_Name); }

bool CRefreshThread::Sleep(uint32_t ms)
{
    m_LastSleep.store(ms);
    m_Sleeps.fetch_add(1);
    return WaitForStop(ms);
}

void CRefreshThread::RunStep(const std::function<void(IRefreshTarget&)>& step)
{
    if (Stopping())
        return;
    try {
        Synchronize([this, &step] {
            // Shut-down may have begun while this step waited for the main
            // thread; the window it would touch is going.
            if (Stopping())
                return;
            step(m_Target);
            m_StepsRun.fetch_add(1);
        });
    } catch (const std::exception& e) {
        ConsoleWrite(std::string(m_Name) + ": " + e.what() + "\n");
    }
}

// ---- the three loops ----

int TAppBackgroundRequestTaskThread::Run()
{
    const uint32_t period = ReadThreadSleepPeriod();
    ConsoleWrite("数据线程iThreadSleep=" + std::to_string(period) + "\n");
    while (!Stopping()) {
        if (Sleep(period))
            break;
        RunStep([](IRefreshTarget& t) {
            if (t.IsLoggedIn())
                t.RequestAllNews();
        });
    }
    return 0;
}

int TAppBackgroundRecvThread::Run()
{
    const uint32_t period = ReadThreadSleepPeriod();
    ConsoleWrite("刷新线程iThreadSleep=" + std::to_string(period) + "\n");
    while (!Stopping()) {
        // The window is judged on the time read before the sleep.
        const uint32_t t = m_Target.MarketTime();
        if (t == 0) {
            if (Sleep(30000))
                break;
            continue;
        }
        // With a period of 480000, a time read as 09:14:00 still sleeps eight minutes, so the
        // 30-second pace starts only after the rebuild at about 09:22.
        if (Sleep(CurveSleep(t, period)))
            break;
        RunStep([](IRefreshTarget& target) { target.RebuildCurve(); });
    }
    return 0;
}

int TAppBackgroundQuickThread::Run()
{
    ConsoleWrite("quick线程启动...\n");
    while (!Stopping()) {
        if (Sleep(kPeriodMs))
            break;
        // Judged after the sleep, unlike in the curve loop. An unknown time of 0 lies outside the
        // window, so the round is skipped.
        if (!QuickRefreshDue(m_Target.MarketTime()))
            continue;
        RunStep([](IRefreshTarget& t) {
            if (t.IsLoggedIn())
                t.RequestQuickNews();
        });
    }
    return 0;
}
