#include "platform/TEvent.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

TEST(TEvent, ResetRulesOfAutoAndManualEvents)
{
    struct Case {
        bool manual;
        bool initial;
        bool firstWait;
        bool secondWait;
    } cases[] = {
        {false, true, true, false},
        {false, false, false, false},
        {true, true, true, true},
        {true, false, false, false},
    };
    for (const Case& c : cases) {
        TEvent e(c.manual, c.initial);
        EXPECT_EQ(e.Wait(0), c.firstWait) << c.manual << c.initial;
        EXPECT_EQ(e.Wait(0), c.secondWait) << c.manual << c.initial;
    }
    TEvent manual(true, false);
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
    EXPECT_FALSE(manual.Wait(1)) << "a timed wait on a clear event gives up";
}

TEST(TEvent, OneSetOfAnAutoEventReleasesOneWaiter)
{
    TEvent e(false, false);
    TEvent woke(false, false);
    std::atomic<int> released{0};
    auto waiter = [&] {
        e.Wait();
        ++released;
        woke.Set();
    };
    std::thread a(waiter), b(waiter);
    e.Set();
    ASSERT_TRUE(woke.Wait());
    EXPECT_EQ(released.load(), 1);
    EXPECT_FALSE(e.IsSet()) << "the signal was taken by the waiter";
    e.Set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(TEvent, ManualEventReleasesEveryWaiter)
{
    TEvent e(true, false);
    std::atomic<int> released{0};
    std::thread a([&] { e.Wait(); ++released; });
    std::thread b([&] { e.Wait(); ++released; });
    e.Set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_TRUE(e.IsSet());
}

TEST(TEvent, WaitForBothTakesNothingUntilBothAreSet)
{
    TEvent gate(false, true);
    TEvent other(false, false);
    EXPECT_FALSE(WaitForBoth(gate, other, 0));
    EXPECT_FALSE(WaitForBoth(gate, other, 1));
    EXPECT_TRUE(gate.IsSet()) << "a failed joint wait must not consume the first event";

    TEvent manual(true, true);
    EXPECT_TRUE(WaitForBoth(gate, manual, 0));
    EXPECT_FALSE(gate.IsSet()) << "an auto-reset event is taken";
    EXPECT_TRUE(manual.IsSet()) << "a manual-reset event stays set";
    EXPECT_TRUE(WaitForBoth(manual, manual, 0));
}

TEST(TEvent, WaitForBothWakesWhenTheSecondArrives)
{
    TEvent first(false, false);
    TEvent second(true, false);
    TEvent started(true, false);
    bool result = false;
    std::thread t([&] {
        started.Set();
        result = WaitForBoth(first, second);
    });
    ASSERT_TRUE(started.Wait());
    first.Set();
    second.Set();
    t.join();
    EXPECT_TRUE(result);
    EXPECT_FALSE(first.IsSet());
    EXPECT_TRUE(second.IsSet());
}

TEST(TEvent, SingleAndJointWaitersShareAnAutoEventFairly)
{
    // Each Set of the gate lets exactly one of the two waiters through.
    TEvent gate(false, false);
    TEvent open(true, true);
    std::atomic<int> passed{0};
    std::thread single([&] {
        for (int i = 0; i < 200; ++i) {
            gate.Wait();
            ++passed;
        }
    });
    std::thread joint([&] {
        for (int i = 0; i < 200; ++i) {
            WaitForBoth(gate, open);
            ++passed;
        }
    });
    for (int i = 0; i < 400; ++i) {
        // Wait until the previous signal was taken before giving the next.
        while (gate.IsSet())
            std::this_thread::yield();
        gate.Set();
    }
    single.join();
    joint.join();
    EXPECT_EQ(passed.load(), 400);
}
