/*
 * Checks when an event's signal is used up: an auto event gives it to one wait, while a manual
 * event keeps it until Reset. Waits of zero read the state without blocking, and the thread tests
 * count the waiters that got through.
 */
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
    // Set by a waiter after it has counted itself, so the main thread reads the count only once a
    // release has happened.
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
    // Frees the second waiter; without it one join would never return.
    e.Set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(TEvent, ManualEventReleasesEveryWaiter)
{
    TEvent e(true, false);
    std::atomic<int> released{0};
    std::thread a([&] {
        e.Wait();
        ++released;
    });
    std::thread b([&] {
        e.Wait();
        ++released;
    });
    // A thread that starts to wait only after this still passes, because the signal stays set.
    e.Set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_TRUE(e.IsSet());
}
