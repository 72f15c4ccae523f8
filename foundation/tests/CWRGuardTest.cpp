#include "foundation/CWRGuard.h"

#include "platform/TEvent.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// Every test orders its threads with events, never with sleeps: a step that
// must not have happened yet is checked through a flag the blocked thread
// would set after the call that must block, once the guard shows that
// thread asleep in it (so the check cannot pass because it never tried).

namespace {

void AwaitWaiters(const CWRGuard& g, int n) { g.AwaitWaitingThreads(n); }

}  // namespace

TEST(CWRGuard, FreshGuardGrantsWriteAtOnce)
{
    CWRGuard g;
    g.BeginWrite();
    g.EndWrite();
    EXPECT_EQ(g.ReaderCount(), 0);
    EXPECT_TRUE(g.NoReadersSignalled());
}

TEST(CWRGuard, NestedReadsOnOneThreadLeaveTheGuardFree)
{
    CWRGuard g;
    g.BeginRead();
    g.BeginRead();
    EXPECT_EQ(g.ReaderCount(), 2);
    EXPECT_FALSE(g.NoReadersSignalled());
    g.EndRead();
    EXPECT_FALSE(g.NoReadersSignalled());
    g.EndRead();
    EXPECT_EQ(g.ReaderCount(), 0);
    EXPECT_TRUE(g.NoReadersSignalled());
    CWRGuard::WriteHolder write(g);  // would hang if a read were still counted
}

TEST(CWRGuard, WriterWaitsForEveryReader)
{
    CWRGuard g;
    TEvent firstIn(true, false), secondIn(true, false), release1(true, false), release2(true, false);
    std::atomic<int> readersOut{0};
    std::atomic<bool> writerIn{false};
    std::atomic<int> readersOutWhenWriterEntered{-1};

    std::thread r1([&] {
        CWRGuard::ReadHolder hold(g);
        firstIn.Set();
        release1.Wait();
        ++readersOut;
    });
    std::thread r2([&] {
        CWRGuard::ReadHolder hold(g);
        secondIn.Set();
        release2.Wait();
        ++readersOut;
    });
    // Both readers are inside at once.
    ASSERT_TRUE(firstIn.Wait());
    ASSERT_TRUE(secondIn.Wait());
    EXPECT_EQ(g.ReaderCount(), 2);

    std::thread w([&] {
        g.BeginWrite();
        writerIn = true;
        readersOutWhenWriterEntered = readersOut.load();
        g.EndWrite();
    });
    AwaitWaiters(g, 1);
    EXPECT_FALSE(writerIn.load()) << "two readers are inside";
    release1.Set();
    r1.join();
    EXPECT_FALSE(writerIn.load()) << "one reader is still inside";
    release2.Set();
    r2.join();
    w.join();
    EXPECT_TRUE(writerIn.load());
    EXPECT_EQ(readersOutWhenWriterEntered.load(), 2);
}

TEST(CWRGuard, ReaderWaitsForTheWriter)
{
    CWRGuard g;
    g.BeginWrite();
    std::atomic<bool> readerIn{false};
    TEvent readerStarted(true, false);
    std::thread r([&] {
        readerStarted.Set();
        CWRGuard::ReadHolder hold(g);
        readerIn = true;
    });
    ASSERT_TRUE(readerStarted.Wait());
    AwaitWaiters(g, 1);
    EXPECT_FALSE(readerIn.load());
    g.EndWrite();
    r.join();
    EXPECT_TRUE(readerIn.load());
    EXPECT_EQ(g.WaitingThreads(), 0);
}

TEST(CWRGuard, WriterWaitsForTheWriter)
{
    CWRGuard g;
    g.BeginWrite();
    std::atomic<bool> secondIn{false};
    std::thread w([&] {
        CWRGuard::WriteHolder hold(g);
        secondIn = true;
    });
    AwaitWaiters(g, 1);
    EXPECT_FALSE(secondIn.load());
    g.EndWrite();
    w.join();
    EXPECT_TRUE(secondIn.load());
}

TEST(CWRGuard, WritersExcludeEachOtherUnderLoad)
{
    // Several writers and readers at once: writers must never overlap with
    // each other or with a reader.
    CWRGuard g;
    std::atomic<int> inside{0};
    std::atomic<bool> broken{false};
    long counter = 0;  // guarded by g's write side
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CWRGuard::WriteHolder hold(g);
                if (inside.fetch_add(1000) != 0)
                    broken = true;
                ++counter;
                inside.fetch_sub(1000);
            }
        });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CWRGuard::ReadHolder hold(g);
                if (inside.fetch_add(1) >= 1000)
                    broken = true;
                inside.fetch_sub(1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(broken.load());
    EXPECT_EQ(counter, 8000);
    EXPECT_EQ(g.ReaderCount(), 0);
    EXPECT_TRUE(g.NoReadersSignalled());
}
