#include "foundation/CMultiReadExclusiveWrite.h"

#include "platform/TEvent.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

TEST(CMultiReadExclusiveWrite, NestedWritesCountDepthAndHoldUntilTheLast)
{
    CMultiReadExclusiveWrite lock;
    auto otherThreadGetsIn = [&lock] {
        // The other thread blocks until the lock is free, so ask it only
        // when the answer must be yes, or use a flag it sets after entering.
        std::atomic<bool> in{false};
        std::thread t([&] {
            lock.BeginWrite();
            in = true;
            lock.EndWrite();
        });
        t.join();
        return in.load();
    };
    lock.BeginWrite();
    EXPECT_EQ(lock.Depth(), 1);
    EXPECT_TRUE(lock.Writing());
    lock.BeginWrite();
    EXPECT_EQ(lock.Depth(), 2);
    lock.EndWrite();
    EXPECT_EQ(lock.Depth(), 1);
    EXPECT_TRUE(lock.Writing());
    lock.EndWrite();
    EXPECT_EQ(lock.Depth(), 0);
    EXPECT_FALSE(lock.Writing());
    EXPECT_TRUE(otherThreadGetsIn());
    EXPECT_FALSE(lock.NoOtherReaders()) << "no claimant outside BeginWrite";
}

TEST(CMultiReadExclusiveWrite, SecondThreadWaitsForTheLastEndWrite)
{
    CMultiReadExclusiveWrite lock;
    lock.BeginWrite();
    lock.BeginWrite();
    std::atomic<bool> in{false};
    TEvent started(true, false);
    std::thread t([&] {
        started.Set();
        lock.BeginWrite();
        in = true;
        lock.EndWrite();
    });
    ASSERT_TRUE(started.Wait());
    lock.EndWrite();
    EXPECT_FALSE(in.load()) << "one level is still held";
    lock.EndWrite();
    t.join();
    EXPECT_TRUE(in.load());
}

TEST(CMultiReadExclusiveWrite, DestroyingWhileHeldUnwindsInsteadOfDestroyingAHeldLock)
{
    // Destroying a held mutex is undefined; the thread sanitizer build
    // reports it. The destructor must leave every level first.
    auto lock = std::make_unique<CMultiReadExclusiveWrite>();
    lock->BeginWrite();
    lock->BeginWrite();
    lock.reset();

    // Destroyed by another thread while this one holds it: the destructor
    // waits for the holder.
    auto* shared = new CMultiReadExclusiveWrite;
    shared->BeginWrite();
    std::atomic<bool> destroyed{false};
    TEvent started(true, false);
    std::thread t([&] {
        started.Set();
        delete shared;
        destroyed = true;
    });
    ASSERT_TRUE(started.Wait());
    EXPECT_FALSE(destroyed.load());
    shared->EndWrite();
    t.join();
    EXPECT_TRUE(destroyed.load());
}
