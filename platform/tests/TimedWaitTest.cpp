// Timed waits on the clock in force: under a test clock a 10 s wait, a
// 180 s sleep and a 30 s timer end when the test advances the clock, in no
// real time, and exactly the waits whose deadline came end.

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/TEvent.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Installs a test clock for one test and takes it away again.
class TestClockTest : public testing::Test {
protected:
    TestClockTest() { SetClock(&clock); }
    ~TestClockTest() override { SetClock(nullptr); }

    // Returns once n timed waits sleep on the clock: only then can an
    // Advance be meant for them.
    void AwaitSleepers(int n) { ASSERT_TRUE(clock.AwaitSleepers(n)) << clock.DescribeSleepers(); }

    TTestClock clock{TSystemTime{2024, 3, 5, 15, 9, 30, 0, 0}};
};

}  // namespace

TEST_F(TestClockTest, TenSecondWaitEndsWhenTheClockPassesItsDeadline)
{
    TEvent never(true, false);
    std::atomic<int> result{-1};  // -1 still waiting, else the wait's result
    std::thread waiter([&] { result = never.Wait(10000) ? 1 : 0; });
    AwaitSleepers(1);
    clock.Advance(9999);
    EXPECT_EQ(result.load(), -1) << "1 ms of the wait is left";
    EXPECT_EQ(clock.Sleepers(), 1);
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(result.load(), 0) << "timed out, not set";
    EXPECT_EQ(clock.Sleepers(), 0);
}

TEST_F(TestClockTest, AdvanceWakesOnlyTheWaitsWhoseTimeHasCome)
{
    // A 10 s wait, a 20 s wait on the same event and a 180 s sleep.
    TEvent never(true, false);
    std::atomic<bool> tenDone{false}, twentyDone{false}, sleepDone{false};
    std::thread ten([&] {
        EXPECT_FALSE(never.Wait(10000));
        tenDone = true;
    });
    std::thread twenty([&] {
        EXPECT_FALSE(never.Wait(20000));
        twentyDone = true;
    });
    std::thread sleeper([&] {
        Sleep(180000);
        sleepDone = true;
    });
    AwaitSleepers(3);

    clock.Advance(10000);
    ten.join();
    EXPECT_TRUE(tenDone.load());
    EXPECT_FALSE(twentyDone.load());
    EXPECT_FALSE(sleepDone.load());

    clock.Advance(10000);
    twenty.join();
    EXPECT_FALSE(sleepDone.load());
    AwaitSleepers(1);
    clock.Advance(159999);
    EXPECT_FALSE(sleepDone.load()) << "1 ms of the sleep is left";
    clock.Advance(1);
    sleeper.join();
    EXPECT_TRUE(sleepDone.load());
}

TEST_F(TestClockTest, SetEndsATimedWaitBeforeItsDeadline)
{
    TEvent e(false, false);
    std::atomic<bool> got{false};
    std::thread waiter([&] { got = e.Wait(40000); });
    AwaitSleepers(1);
    clock.Advance(39000);
    e.Set();
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_FALSE(e.IsSet()) << "the waiter took the auto-reset signal";
}

TEST_F(TestClockTest, EventLoopTimersFireWhenAdvancePassesThem)
{
    InitEventLoop();
    int ticks = 0;
    const HWND hwnd = CreateMessageWindow([&ticks](UINT msg, WPARAM id, LPARAM) {
        if (msg == WM_TIMER && id == 5)
            ++ticks;
    });
    ASSERT_TRUE(SetTimer(hwnd, 5, 30000));
    struct Step {
        std::uint64_t advance;
        int ticks;
    } steps[] = {
        {0, 0},
        {29999, 0},
        {1, 1},      // due at 30 s
        {29999, 1},  // the next one counts from the tick delivered
        {1, 2},
        {120000, 3},  // four periods passed while nobody pumped: one tick, no burst
        {29999, 3},
        {1, 4},
    };
    for (const Step& step : steps) {
        clock.Advance(step.advance);
        ProcessMessages();
        EXPECT_EQ(ticks, step.ticks) << "after advancing " << step.advance;
    }
    KillTimer(hwnd, 5);
    DestroyMessageWindow(hwnd);
}

TEST(WaitForEvents, AllOrAnyTakesOnlyWhatEndsTheWait)
{
    struct Case {
        const char* name;
        bool aManual, aSet, bManual, bSet;
        bool waitAll;
        int result;
        bool aAfter, bAfter;  // set after the wait
    } cases[] = {
        {"all, both set: both taken", false, true, false, true, true, 0, false, false},
        {"all, manual one stays set", true, true, false, true, true, 0, true, false},
        {"all, one set: none taken", false, true, false, false, true, -1, true, false},
        {"any, first set", false, true, false, true, false, 0, false, true},
        {"any, second set", false, false, false, true, false, 1, false, false},
        {"any, manual stays set", false, false, true, true, false, 1, false, true},
        {"any, none set", false, false, false, false, false, -1, false, false},
    };
    for (const Case& c : cases) {
        TEvent a(c.aManual, c.aSet), b(c.bManual, c.bSet);
        TEvent* const events[] = {&a, &b};
        EXPECT_EQ(WaitForEvents(events, 2, c.waitAll, 0), c.result) << c.name;
        EXPECT_EQ(a.IsSet(), c.aAfter) << c.name;
        EXPECT_EQ(b.IsSet(), c.bAfter) << c.name;
    }
}

TEST_F(TestClockTest, WaitForBothWaitsForTheSecondEventWithinItsTime)
{
    TEvent gate(false, true), noReaders(true, false);
    std::atomic<int> result{-1};
    std::thread writer([&] { result = WaitForBoth(gate, noReaders, 10000) ? 1 : 0; });
    AwaitSleepers(1);
    clock.Advance(5000);
    EXPECT_EQ(result.load(), -1);
    noReaders.Set();
    writer.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_FALSE(gate.IsSet()) << "granted: the auto-reset gate is taken";
    EXPECT_TRUE(noReaders.IsSet());

    // Without the second event the wait ends at its deadline and takes nothing.
    gate.Set();
    noReaders.Reset();
    std::thread late([&] { result = WaitForBoth(gate, noReaders, 10000) ? 1 : 0; });
    AwaitSleepers(1);
    clock.Advance(10000);
    late.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(gate.IsSet());
}

TEST(WaitForEvents, EitherWakesForTheEventSetByAnotherThread)
{
    TEvent a(false, false), b(false, false);
    std::atomic<int> got{-2};
    std::thread waiter([&] { got = WaitForEither(a, b); });
    b.Set();
    waiter.join();
    EXPECT_EQ(got.load(), 1);
    EXPECT_FALSE(b.IsSet());
}

// A wait for sleepers that never comes true ends with the names of those
// asleep, in deadline order, instead of hanging the test program.
TEST_F(TestClockTest, WaitForSleepersGivesUpAfterItsRoundsAndTheSleepersAreNamed)
{
    EXPECT_EQ(clock.DescribeSleepers(), "no timed wait sleeps");
    TEvent never(true, false);
    std::thread later([&] {
        SetCurrentThreadName("sleeps-20s");
        never.Wait(20000);
    });
    ASSERT_TRUE(clock.WaitForSleepers(1)) << clock.DescribeSleepers();
    std::thread sooner([&] {
        SetCurrentThreadName("sleeps-5s");
        never.Wait(5000);
    });
    ASSERT_TRUE(clock.WaitForSleepers(2)) << clock.DescribeSleepers();

    struct Case {
        const char* what;
        int count;
        bool ready;
    } cases[] = {
        {"one sleeper more than there are", 3, true},
        {"one fewer: a sleeper that should not be there", 1, true},
        {"the count right, the condition false", 2, false},
    };
    for (const Case& c : cases) {
        int rounds = 0;
        EXPECT_FALSE(clock.WaitForSleepers(c.count, [&c] { return c.ready; }, [&rounds] { ++rounds; }, 50)) << c.what;
        EXPECT_EQ(rounds, 50) << c.what;
    }
    // Thread ids differ from run to run; each is a number in brackets.
    std::string who = clock.DescribeSleepers();
    for (std::size_t open = who.find(" ("); open != std::string::npos; open = who.find(" (", open)) {
        const std::size_t close = who.find(')', open);
        ASSERT_NE(close, std::string::npos) << who;
        ASSERT_EQ(who.find_first_not_of("0123456789", open + 2), close) << who;
        who.erase(open, close + 1 - open);
    }
    EXPECT_EQ(who, "sleeps-5s until 5000, sleeps-20s until 20000");

    clock.Advance(5000);
    sooner.join();
    EXPECT_TRUE(clock.WaitForSleepers(1, [] { return true; }, {}, 0)) << "true at once costs no round";
    never.Set();
    later.join();
    EXPECT_EQ(clock.DescribeSleepers(), "no timed wait sleeps");
}

#if !defined(NDEBUG) || defined(VELMORA_THREAD_CHECKS)
// A clock that goes while a wait still sleeps on it would be written to by
// that wait when it wakes; the program ends instead, naming the sleeper.
TEST(TestClockDeathTest, DestroyingAClockThatAWaitSleepsOnEndsTheProgramNamingTheSleeper)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto clock = std::make_unique<TTestClock>(TSystemTime{2024, 3, 5, 2, 9, 30, 0, 0});
            SetClock(clock.get());
            TEvent never(true, false);
            std::thread waiter([&never] {
                SetCurrentThreadName("left-asleep");
                never.Wait(7000);
            });
            while (!clock->AwaitSleepers(1)) {
            }
            clock.reset();
            waiter.join();
        },
        "TTestClock destroyed while timed waits sleep on it: left-asleep \\([0-9]+\\) until 7000");
}
#endif
