#include "foundation/CMyThread.h"

#include "platform/Clock.h"
#include "platform/EventLoop.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs until stopped; records where and in which order its parts ran.
class Worker : public CMyThread {
public:
    ~Worker() override { StopAndWait(); }
    bool StopEventSet() { return m_StopEvent.IsSet(); }

    TEvent running{true, false};
    std::atomic<int> runs{0};
    std::atomic<bool> beganOnWorker{false}, endedOnWorker{false};
    std::atomic<bool> ended{false};
    std::mutex stepsMutex;
    std::vector<std::string> steps;  // guarded by stepsMutex
    int result = 7;

protected:
    void OnBegin() override
    {
        beganOnWorker = std::this_thread::get_id() != m_creator;
        Step("begin");
    }
    int Run() override
    {
        ++runs;
        Step("run");
        running.Set();
        while (!WaitForStop(INFINITE)) {
        }
        return result;
    }
    void OnEnd() override
    {
        endedOnWorker = std::this_thread::get_id() != m_creator;
        Step("end");
        ended = true;
    }

private:
    void Step(const char* s)
    {
        std::lock_guard<std::mutex> lock(stepsMutex);
        steps.push_back(s);
    }
    std::thread::id m_creator = std::this_thread::get_id();
};

// A thread whose body, once running, uses only what the base class owns,
// so the base destructor alone may stop it.
// Set by BareWorker's body as it ends (not a member: the body may outlive
// BareWorker's part of the object).
std::atomic<bool> g_bareWorkerEnded{false};

class BareWorker : public CMyThread {
public:
    explicit BareWorker(TEvent& running) : m_running(running) { }

protected:
    int Run() override
    {
        m_running.Set();
        WaitForStop(INFINITE);
        g_bareWorkerEnded = true;
        return 0;
    }

private:
    TEvent& m_running;
};

}  // namespace

TEST(CMyThread, HooksRunOnTheWorkerAroundRunAndRunGivesTheExitCode)
{
    Worker w;
    EXPECT_TRUE(w.IsFinished());
    w.result = 42;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.running.Wait());
    w.StopAndWait();
    EXPECT_TRUE(w.IsFinished());
    EXPECT_EQ(w.ExitCode(), 42);
    EXPECT_TRUE(w.beganOnWorker.load());
    EXPECT_TRUE(w.endedOnWorker.load());
    EXPECT_EQ(w.steps, (std::vector<std::string>{"begin", "run", "end"}));
}

TEST(CMyThread, StopOnANeverStartedThreadDoesNothing)
{
    Worker w;
    w.Stop();
    w.StopAndWait();
    EXPECT_TRUE(w.IsFinished());
    EXPECT_FALSE(w.StopEventSet()) << "nothing to stop, so nothing is signalled";
}

TEST(CMyThread, StopAndWaitRightAfterStartWaitsForTheThread)
{
    for (int i = 0; i < 50; ++i) {
        Worker w;
        ASSERT_TRUE(w.Start());
        w.StopAndWait();
        EXPECT_TRUE(w.ended.load()) << "StopAndWait returned before the thread ended";
        EXPECT_EQ(w.runs.load(), 1);
    }
}

TEST(CMyThread, SecondStartOfARunningThreadStartsNothing)
{
    Worker w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.running.Wait());
    EXPECT_FALSE(w.Start());
    w.StopAndWait();
    EXPECT_EQ(w.runs.load(), 1);
    // Once finished it may run again.
    w.running.Reset();
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.running.Wait());
    w.StopAndWait();
    EXPECT_EQ(w.runs.load(), 2);
}

TEST(CMyThread, DestroyingARunningThreadStopsAndJoinsIt)
{
    TEvent running(true, false);
    g_bareWorkerEnded = false;
    auto w = std::make_unique<BareWorker>(running);
    ASSERT_TRUE(w->Start());
    ASSERT_TRUE(running.Wait());
    w.reset();  // without the stop-and-join this ends the process
    EXPECT_TRUE(g_bareWorkerEnded.load()) << "the body ran to its end before the object went";
}

TEST(CMyThread, OneStopEndsOneWait)
{
    // The stop event is auto-reset: a Stop taken by one wait is gone.
    class Twice : public CMyThread {
    public:
        ~Twice() override { StopAndWait(); }
        TEvent firstStopSeen{true, false};
        TEvent proceed{true, false};
        TEvent checked{true, false};
        std::atomic<bool> secondWaitSawStop{true};

    protected:
        int Run() override
        {
            WaitForStop(INFINITE);
            firstStopSeen.Set();
            proceed.Wait();
            secondWaitSawStop = WaitForStop(0);
            checked.Set();
            WaitForStop(INFINITE);
            return 0;
        }
    } t;
    ASSERT_TRUE(t.Start());
    t.Stop();
    ASSERT_TRUE(t.firstStopSeen.Wait());
    t.proceed.Set();
    ASSERT_TRUE(t.checked.Wait());
    EXPECT_FALSE(t.secondWaitSawStop.load());
    t.StopAndWait();
    EXPECT_TRUE(t.IsFinished());
}

TEST(CMyThread, StopAndWaitOnTheMainThreadRunsTheWorkersLastSynchronize)
{
    // The worker's way out needs the main thread once more; a plain join
    // on the main thread would wait for ever.
    class Reporter : public CMyThread {
    public:
        ~Reporter() override { StopAndWait(); }
        TEvent running{true, false};
        std::atomic<bool> ranOnMain{false};
        std::atomic<int> calls{0};

    protected:
        int Run() override
        {
            running.Set();
            WaitForStop(INFINITE);
            Synchronize([this] {
                ranOnMain = IsMainThread();
                ++calls;
            });
            return 3;
        }
    };
    InitEventLoop();
    Reporter r;
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(r.running.Wait());
    r.StopAndWait();
    EXPECT_TRUE(r.IsFinished());
    EXPECT_EQ(r.ExitCode(), 3);
    EXPECT_EQ(r.calls.load(), 1);
    EXPECT_TRUE(r.ranOnMain.load());
}

TEST(CMyThread, TimedStopWaitsRunOnTheClock)
{
    // A worker that does a pass every 20 s of the clock, as the link workers
    // do: the test drives its passes without waiting in real time.
    class Ticker : public CMyThread {
    public:
        ~Ticker() override { StopAndWait(); }
        std::atomic<int> passes{0};

    protected:
        int Run() override
        {
            while (!WaitForStop(20000))
                ++passes;
            return 0;
        }
    };
    TTestClock clock(TSystemTime{2024, 1, 1, 1, 8, 0, 0, 0});
    SetClock(&clock);
    Ticker t;
    ASSERT_TRUE(t.Start());
    for (int pass = 1; pass <= 3; ++pass) {
        while (clock.Sleepers() != 1)
            std::this_thread::yield();
        EXPECT_EQ(t.passes.load(), pass - 1);
        clock.Advance(19999);
        EXPECT_EQ(t.passes.load(), pass - 1) << "1 ms of the pass is left";
        clock.Advance(1);
        while (t.passes.load() != pass)
            std::this_thread::yield();
    }
    t.StopAndWait();
    EXPECT_EQ(t.passes.load(), 3);
    SetClock(nullptr);
}
