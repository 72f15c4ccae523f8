#include "foundation/WorkerMailbox.h"

#include "platform/EventLoop.h"

#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

// A service of the usual shape: numbers asked for on the main thread are
// doubled on the worker, and each result comes back through the mailbox.
class Doubler {
public:
    // Main thread.
    void Ask(int n)
    {
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_Asked.push_back(n);
        }
        mailbox.Wake();
    }

    std::vector<int> results;  // main thread: in the order they came
    int arrivals = 0;          // main thread
    bool offMainThread = false;
    std::atomic<bool> workerStarted{false};
    TEvent posted{false, false};  // set by the worker after each post

private:
    int Loop()
    {
        workerStarted = true;
        while (!mailbox.Stopping()) {
            int n = 0;
            bool have = false;
            {
                std::lock_guard<std::mutex> hold(m_Lock);
                if (!m_Asked.empty()) {
                    n = m_Asked.front();
                    m_Asked.pop_front();
                    have = true;
                }
            }
            if (!have) {
                mailbox.Sleep();
                continue;
            }
            {
                std::lock_guard<std::mutex> hold(m_Lock);
                m_Done.push_back(2 * n);
            }
            mailbox.Post();
            posted.Set();
        }
        return 0;
    }
    void Arrived()
    {
        ++arrivals;
        offMainThread = offMainThread || !IsMainThread();
        std::deque<int> done;
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            done.swap(m_Done);
        }
        results.insert(results.end(), done.begin(), done.end());
        if (results.size() == 3)
            QuitMessageLoop();
    }

    std::mutex m_Lock;
    std::deque<int> m_Asked, m_Done;  // guarded by m_Lock

public:
    // Last: joined before the queues go.
    CWorkerMailbox mailbox{"doubler", [this] { return Loop(); }, [this] { Arrived(); }};
};

TEST(WorkerMailbox, WhatTheWorkerPostsArrivesOnTheMainThreadInALaterTurn)
{
    InitEventLoop();
    Doubler d;
    EXPECT_FALSE(d.workerStarted.load()) << "the worker starts with the first wake";
    d.Ask(1);
    d.Ask(2);
    d.Ask(3);
    EXPECT_EQ(d.arrivals, 0) << "never inside the call that asked";
    RunMessageLoop();
    EXPECT_EQ(d.results, (std::vector<int>{2, 4, 6}));
    EXPECT_FALSE(d.offMainThread);
    EXPECT_LE(d.arrivals, 3) << "one arrival may find several results";
}

TEST(WorkerMailbox, AStopEndsASleepingWorkerAndNothingPostedBeforeItArrives)
{
    InitEventLoop();
    Doubler d;
    d.Ask(5);
    ASSERT_TRUE(d.posted.Wait(INFINITE));
    // Posted, not yet handled: the stop joins the worker asleep again and
    // the post is never handled.
    d.mailbox.Stop();
    EXPECT_TRUE(d.mailbox.Stopping());
    ProcessMessages();
    EXPECT_EQ(d.arrivals, 0);
    d.Ask(6);
    ProcessMessages();
    EXPECT_EQ(d.arrivals, 0) << "a stopped mailbox starts no worker";
    d.mailbox.Stop();
}

TEST(WorkerMailbox, AMailboxNeverWokenStopsWithoutAWorker)
{
    InitEventLoop();
    Doubler d;
    d.mailbox.Stop();
    EXPECT_FALSE(d.workerStarted.load());
}

}  // namespace
