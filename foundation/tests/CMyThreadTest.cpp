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

// Runs until stopped; records where and in which order its parts ran. Held
// as StopFirst<Worker>, so it needs no destructor of its own.
class Worker : public CMyThread {
public:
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

// A thread whose Run and hooks use its own members throughout and whose
// class does nothing about its lifetime: StopFirst must end the thread before
// those members die. The witness, the first member destroyed, checks that.
std::atomic<bool> g_forgetfulEnded{false};

class Forgetful : public CMyThread {
public:
    TEvent looping{true, false};

protected:
    int Run() override
    {
        while (!WaitForStop(0)) {
            m_Log.push_back(std::to_string(m_Log.size()));
            m_Total += m_Log.back().size();
            if (m_Log.size() == 100)
                looping.Set();
            if (m_Log.size() > 1000)
                m_Log.clear();
        }
        return 0;
    }
    void OnEnd() override
    {
        m_Log.push_back("end");
        g_forgetfulEnded = true;
    }

private:
    std::vector<std::string> m_Log;
    std::size_t m_Total = 0;
    struct Witness {
        ~Witness() { EXPECT_TRUE(g_forgetfulEnded.load()) << "a member died while the thread ran"; }
    } m_Witness;
};

// A thread that only waits for its stop event, so nothing but the lifetime
// check can fail when it is destroyed running.
class Idler : public CMyThread {
public:
    TEvent running{true, false};

protected:
    int Run() override
    {
        running.Set();
        WaitForStop(INFINITE);
        return 0;
    }
};

}  // namespace

TEST(CMyThread, HooksRunOnTheWorkerAroundRunAndRunGivesTheExitCode)
{
    StopFirst<Worker> w;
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
    StopFirst<Worker> w;
    w.Stop();
    w.StopAndWait();
    EXPECT_TRUE(w.IsFinished());
    EXPECT_FALSE(w.StopEventSet()) << "nothing to stop, so nothing is signalled";
}

TEST(CMyThread, StopAndWaitRightAfterStartWaitsForTheThread)
{
    for (int i = 0; i < 50; ++i) {
        StopFirst<Worker> w;
        ASSERT_TRUE(w.Start());
        w.StopAndWait();
        EXPECT_TRUE(w.ended.load()) << "StopAndWait returned before the thread ended";
        EXPECT_EQ(w.runs.load(), 1);
    }
}

TEST(CMyThread, SecondStartOfARunningThreadStartsNothing)
{
    StopFirst<Worker> w;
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

TEST(CMyThread, StopFirstEndsTheThreadBeforeAnyMemberDies)
{
    for (int round = 0; round < 20; ++round) {
        g_forgetfulEnded = false;
        auto w = std::make_unique<StopFirst<Forgetful>>();
        ASSERT_TRUE(w->Start());
        ASSERT_TRUE(w->looping.Wait());
        w.reset();  // the thread is still writing into m_Log
        EXPECT_TRUE(g_forgetfulEnded.load());
    }
    // Destroyed as a member or on the stack alike, started or not.
    {
        StopFirst<Forgetful> never;
    }
    g_forgetfulEnded = false;
    {
        StopFirst<Forgetful> onStack;
        ASSERT_TRUE(onStack.Start());
        ASSERT_TRUE(onStack.looping.Wait());
    }
    EXPECT_TRUE(g_forgetfulEnded.load());
}

#if !defined(NDEBUG) || defined(VELMORA_THREAD_CHECKS)
TEST(CMyThreadDeathTest, DestroyingARunningThreadThatIsNotStopFirstEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto w = std::make_unique<Idler>();
            w->Start();
            w->running.Wait();
            w.reset();
        },
        "CMyThread \\(.*Idler.*\\): destroyed while its thread runs");
    // Stopped by its owner first, a plain object goes quietly.
    Idler w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.running.Wait());
    w.StopAndWait();
}
#endif

TEST(CMyThread, OneStopEndsOneWait)
{
    // The stop event is auto-reset: a Stop taken by one wait is gone.
    class Twice : public CMyThread {
    public:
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
    };
    StopFirst<Twice> t;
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
    StopFirst<Reporter> r;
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
    StopFirst<Ticker> t;
    ASSERT_TRUE(t.Start());
    for (int pass = 1; pass <= 3; ++pass) {
        ASSERT_TRUE(clock.AwaitSleepers(1)) << clock.DescribeSleepers();
        EXPECT_EQ(t.passes.load(), pass - 1);
        clock.Advance(19999);
        EXPECT_EQ(t.passes.load(), pass - 1) << "1 ms of the pass is left";
        clock.Advance(1);
        ASSERT_TRUE(clock.AwaitSleepers(1, [&] { return t.passes.load() == pass; })) << clock.DescribeSleepers();
    }
    t.StopAndWait();
    EXPECT_EQ(t.passes.load(), 3);
    SetClock(nullptr);
}
