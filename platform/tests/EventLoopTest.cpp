/*
 * Exercises the message queue, timers, cross-thread calls and exception handling of the event
 * loop. A RecordingWindow takes the messages: its handler copies the text, frees it and then calls
 * the test's onMessage hook, while Text makes the heap copies that are posted. Workers post or
 * call Synchronize, and the main thread delivers with ProcessMessages, or with RunMessageLoop
 * until a QuitMessageLoop. The exception handler, the clock and the main window handle are shared
 * by the whole process, so a test that sets one puts it back before it ends.
 */
#include "platform/EventLoop.h"

#include "platform/CallbackEdge.h"
#include "platform/Clock.h"
#include "platform/TEvent.h"
#include "platform/tests/PumpUntil.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// One message as it arrived; text is a copy, so it stays valid after the posted buffer is freed.
struct Received {
    UINT msg;
    WPARAM wParam;
    std::string text;
};

// A window that records what it receives and frees the texts it owns.
class RecordingWindow {
public:
    RecordingWindow()
    {
        InitEventLoop();
        // The handler captures this, so the object has to stay at its address until the destructor
        // has destroyed the window.
        m_hwnd = CreateMessageWindow([this](UINT msg, WPARAM w, LPARAM l) {
            Received r{msg, w, {}};
            // For these messages lParam is a heap array that the receiver owns. It is copied
            // before delete[], which matches the new[] in Text; a null one is left alone.
            if (IsTextMessage(msg) && l != 0) {
                r.text = reinterpret_cast<const char*>(l);
                delete[] reinterpret_cast<char*>(l);
            }
            // Recorded before the hook runs, so a message whose hook throws still counts as
            // received. The hook gets the local r and not the element of got, because a hook that
            // pumps may grow the vector and move its elements.
            got.push_back(r);
            if (onMessage)
                onMessage(r);
        });
    }
    ~RecordingWindow() { DestroyMessageWindow(m_hwnd); }
    HWND Handle() const { return m_hwnd; }

    std::vector<Received> got;  // main thread only
    std::function<void(const Received&)> onMessage;

private:
    HWND m_hwnd = 0;
};

// Makes a text to post, terminating zero included. The caller does not free it: ownership goes
// along with the message, even when PostMessage refuses it.
LPARAM Text(const std::string& s)
{
    char* p = new char[s.size() + 1];
    std::memcpy(p, s.c_str(), s.size() + 1);
    return reinterpret_cast<LPARAM>(p);
}

}  // namespace

TEST(EventLoop, PostsFromManyThreadsArriveOnceAndInOrderPerThread)
{
    RecordingWindow w;
    constexpr int kThreads = 6;
    constexpr int kEach = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&w, t] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(PostMessage(w.Handle(), WM_DS_MESSAGE, static_cast<WPARAM>(t),
                    Text(std::to_string(t) + ":" + std::to_string(i))));
        });
    for (std::thread& t : threads)
        t.join();
    // The quit is asked for before the loop starts. The 6 * 300 = 1800 messages posted earlier
    // must still be delivered before RunMessageLoop returns.
    QuitMessageLoop();
    RunMessageLoop();

    ASSERT_EQ(w.got.size(), static_cast<std::size_t>(kThreads * kEach));
    std::map<WPARAM, int> next;
    for (const Received& r : w.got) {
        EXPECT_EQ(r.msg, WM_DS_MESSAGE);
        // next holds one counter per thread, starting at 0, so messages of different threads may
        // mix freely while a lost, doubled or swapped one within a thread shows.
        EXPECT_EQ(r.text, std::to_string(r.wParam) + ":" + std::to_string(next[r.wParam]++));
    }
}

TEST(EventLoop, PostToAnUnknownWindowFailsAndFreesTheText)
{
    InitEventLoop();
    // The counter runs for the whole process, so the tests compare differences and not its
    // absolute value.
    const std::uint64_t freed = FreedMessageTexts();
    EXPECT_FALSE(PostMessage(0, WM_LOG_MESSAGE, 0, Text("lost")));
    EXPECT_FALSE(PostMessage(987654, WM_KS_MESSAGE, 0, Text("lost")));
    EXPECT_FALSE(PostMessage(987654, WM_CURVE_REFRESH, 1, 0)) << "a null text is fine";
    // The leak check of the sanitizer build proves it too.
    EXPECT_EQ(FreedMessageTexts() - freed, 2u);
}

TEST(EventLoop, DestroyingAWindowFreesTheTextsStillQueuedForIt)
{
    RecordingWindow keep;
    HWND gone;
    int goneCalls = 0;
    const std::uint64_t freed = FreedMessageTexts();
    {
        InitEventLoop();
        // This handler frees no text, which is right only because it must not be called: the
        // window is gone before the queue is pumped.
        gone = CreateMessageWindow([&](UINT, WPARAM, LPARAM) { ++goneCalls; });
        for (UINT msg : {WM_LOG_MESSAGE, WM_DS_MESSAGE, WM_DS_PROGRESS, WM_KS_MESSAGE, WM_STATUS_TEXT, WM_CURVE_REFRESH,
                 WM_BLOCKS_ASSIGNED})
            ASSERT_TRUE(PostMessage(gone, msg, 0, Text("pending")));
        ASSERT_TRUE(PostMessage(keep.Handle(), WM_KS_MESSAGE, 7, Text("kept")));
        DestroyMessageWindow(gone);
    }
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_FALSE(PostMessage(gone, WM_LOG_MESSAGE, 0, Text("late")));
    // Counted before ProcessMessages, so the queued texts must have been freed by the destruction
    // itself and not by a later turn of the loop.
    EXPECT_EQ(FreedMessageTexts() - freed, 8u) << "seven queued, one refused";
    ProcessMessages();
    EXPECT_EQ(goneCalls, 0);
    ASSERT_EQ(keep.got.size(), 1u);
    EXPECT_EQ(keep.got[0].text, "kept");
}

TEST(EventLoop, PostingNeverWaitsForTheReceiver)
{
    RecordingWindow w;
    TEvent posted(true, false);
    bool postedWhileHandlerRan = false;
    std::thread worker;
    w.onMessage = [&](const Received& r) {
        // Only the first message starts a worker. The second comes through this same hook, and
        // assigning to a thread that is still joinable would terminate the program.
        if (r.wParam != 1)
            return;
        // The handler is busy on the main thread; the worker must still get through.
        worker = std::thread([&] {
            PostMessage(w.Handle(), WM_DS_PROGRESS, 2, Text("second"));
            posted.Set();
        });
        // The wait has a limit, so a post that did wait for the receiver would make the test fail
        // after 30 seconds instead of locking both threads for good.
        postedWhileHandlerRan = posted.Wait(30000);
    };
    PostMessage(w.Handle(), WM_DS_PROGRESS, 1, Text("first"));
    ProcessMessages();
    worker.join();
    EXPECT_TRUE(postedWhileHandlerRan);
    // After the join the second message is surely queued, so this call delivers it if the pump
    // above has not done so already.
    ProcessMessages();
    ASSERT_EQ(w.got.size(), 2u);
    EXPECT_EQ(w.got[1].text, "second");
}

TEST(EventLoop, HandlerMayPumpTheQueueFromInside)
{
    RecordingWindow w;
    std::vector<std::string> order;
    w.onMessage = [&](const Received& r) {
        order.push_back("begin " + r.text);
        // The nested call takes b from the queue while a is still being handled, which is why b
        // begins and ends inside a.
        if (r.text == "a")
            ProcessMessages();
        order.push_back("end " + r.text);
    };
    PostMessage(w.Handle(), WM_STATUS_TEXT, 0, Text("a"));
    PostMessage(w.Handle(), WM_STATUS_TEXT, 0, Text("b"));
    ProcessMessages();
    EXPECT_EQ(order, (std::vector<std::string>{"begin a", "begin b", "end b", "end a"}));
}

TEST(EventLoop, ABoundedPumpAnswersWhatItsConditionSawWhenItHeld)
{
    // The chart drawn, and right after it a new build that loads it again:
    // each a turn of the loop.
    std::string chart = "loading";
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* state = static_cast<std::string*>(data);
            *state = "drawn";
            g_idle_add(
                [](gpointer again) -> gboolean {
                    *static_cast<std::string*>(again) = "loading";
                    return G_SOURCE_REMOVE;
                },
                state);
            return G_SOURCE_REMOVE;
        },
        &chart);
    // A condition that reads a page runs the loop while it asks.
    int asked = 0;
    // The first iteration inside the condition runs the outer idle callback, so chart reads drawn
    // and the answer is true. Asking once more would run the inner callback, set chart back to
    // loading and turn the answer false.
    EXPECT_TRUE(PumpUntil([&] {
        ++asked;
        g_main_context_iteration(nullptr, FALSE);
        return chart == "drawn";
    }));
    EXPECT_EQ(asked, 1) << "not asked again once it held";
    // The inner callback still holds a pointer to the local chart, so it has to run before the
    // test returns.
    PumpUntil([&] { return chart == "loading"; });
}

TEST(EventLoop, SynchronizeRunsOnTheMainThreadAndWaits)
{
    RecordingWindow w;
    std::atomic<bool> ranOnMain{false};
    // A plain int is enough: the worker reads it only after Synchronize has returned.
    int value = 0;
    bool rethrown = false;
    std::thread worker([&] {
        Synchronize([&] {
            ranOnMain = IsMainThread();
            value = 42;
        });
        // Synchronize returned, so the work is done and its writes are visible.
        EXPECT_EQ(value, 42);
        try {
            // The exception is thrown on the main thread but has to surface here, in the worker
            // that asked for the call.
            Synchronize([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            rethrown = std::string(e.what()) == "boom";
        }
        QuitMessageLoop();
    });
    RunMessageLoop();
    worker.join();
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_TRUE(rethrown);

    bool ranAtOnce = false;
    // The loop no longer runs at this point, so a call that queued its work and waited would hang
    // here.
    Synchronize([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce) << "the main thread runs it without waiting";
}

TEST(EventLoop, SynchronizeKeepsOrderWithPostedMessages)
{
    RecordingWindow w;
    // Needs no lock, since both the hook and the synchronized function append to it on the main
    // thread.
    std::vector<std::string> order;
    w.onMessage = [&](const Received& r) { order.push_back(r.text); };
    std::thread worker([&] {
        PostMessage(w.Handle(), WM_KS_MESSAGE, 0, Text("posted first"));
        Synchronize([&] { order.push_back("synchronized"); });
        PostMessage(w.Handle(), WM_KS_MESSAGE, 0, Text("posted after"));
        // Asked for after the last post, so that message is still delivered before the loop ends.
        QuitMessageLoop();
    });
    RunMessageLoop();
    worker.join();
    EXPECT_EQ(order, (std::vector<std::string>{"posted first", "synchronized", "posted after"}));
}

TEST(EventLoop, TimerTicksUntilKilled)
{
    RecordingWindow w;
    int ticks = 0;
    // Starts as true, so the check below fails unless the second KillTimer really ran and returned
    // false.
    bool killedTwice = true;
    w.onMessage = [&](const Received& r) {
        if (r.msg != WM_TIMER || r.wParam != 77)
            return;
        if (++ticks == 3) {
            EXPECT_TRUE(KillTimer(w.Handle(), 77));
            killedTwice = KillTimer(w.Handle(), 77);
            QuitMessageLoop();
        }
    };
    ASSERT_TRUE(SetTimer(w.Handle(), 77, 1));
    // If this made a second timer under the same id, the second KillTimer in the hook would find
    // it and return true.
    ASSERT_TRUE(SetTimer(w.Handle(), 77, 1)) << "setting the same id again restarts the one timer";
    RunMessageLoop();
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(killedTwice);
    EXPECT_FALSE(SetTimer(123456, 1, 10)) << "no such window";
    EXPECT_FALSE(KillTimer(w.Handle(), 78));
}

// A handler slower than its timer's interval (a repaint on a slow display)
// leaves the timer due again after every tick; ProcessMessages handles what
// was pending and returns instead of ticking on, while a nested call and the
// next call still get their ticks.
TEST(EventLoop, ProcessMessagesReturnsWhenATimerIsDueAgainAfterEachTick)
{
    RecordingWindow w;
    TTestClock clock(TSystemTime{2024, 1, 0, 2, 0, 0, 0, 0});
    SetClock(&clock);
    int ticks = 0, nestedTicks = 0;
    bool nest = false;
    w.onMessage = [&](const Received& r) {
        if (r.msg == WM_TIMER) {
            ++ticks;
            // With an interval of 50 ms, moving the clock by 80 in each tick makes the timer due
            // again before the handler returns.
            clock.Advance(80);
        } else if (r.msg == WM_STATUS_TEXT && nest) {
            const int before = ticks;
            ProcessMessages();
            // Counts just the ticks that came during the nested call, leaving out those the outer
            // call had already delivered.
            nestedTicks = ticks - before;
        }
    };
    ASSERT_TRUE(SetTimer(w.Handle(), 5, 50));
    // The clock stands still unless moved, so this step is what makes the first tick due.
    clock.Advance(50);
    ProcessMessages();
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, 2) << "the call ticked on while the timer kept coming due";
    ticks = 0;
    ProcessMessages();
    EXPECT_GE(ticks, 1) << "the next call ticks again";
    EXPECT_LE(ticks, 2);
    nest = true;
    ticks = 0;
    PostMessage(w.Handle(), WM_STATUS_TEXT, 0, Text("pump"));
    ProcessMessages();
    EXPECT_GE(nestedTicks, 1) << "a nested call has ticks of its own";
    // At most two for the outer call and two for the nested one.
    EXPECT_LE(ticks, 4);
    KillTimer(w.Handle(), 5);
    // The clock is a local of this test and must be out of force before it is destroyed.
    SetClock(nullptr);
}

TEST(EventLoop, DestroyingAWindowStopsItsTimers)
{
    RecordingWindow keep;
    InitEventLoop();
    int ticks = 0;
    HWND gone = CreateMessageWindow([&](UINT, WPARAM, LPARAM) { ++ticks; });
    ASSERT_TRUE(SetTimer(gone, 1, 1));
    DestroyMessageWindow(gone);
    // Destroying the window has already removed the timer, so there is nothing left to kill.
    EXPECT_FALSE(KillTimer(gone, 1));
    // A timer of the surviving window ends the loop after a few rounds.
    int keepTicks = 0;
    keep.onMessage = [&](const Received& r) {
        if (r.msg == WM_TIMER && ++keepTicks == 3) {
            KillTimer(keep.Handle(), 1);
            QuitMessageLoop();
        }
    };
    // Three ticks at the same 1 ms interval give the destroyed window's timer time to fire if it
    // were still alive.
    SetTimer(keep.Handle(), 1, 1);
    RunMessageLoop();
    EXPECT_EQ(ticks, 0);
}

TEST(EventLoop, ExceptionInAHandlerIsReportedAndTheLoopGoesOn)
{
    RecordingWindow w;
    std::string reported;
    // The handler gets an exception_ptr, whose type and text can be reached only by throwing it
    // again. It refers to a local, so it is taken off again once the loop has ended.
    SetMessageExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reported = ex.what();
        }
    });
    w.onMessage = [&](const Received& r) {
        if (r.text == "throw")
            throw std::runtime_error("handler failed");
    };
    PostMessage(w.Handle(), WM_DS_MESSAGE, 0, Text("throw"));
    PostMessage(w.Handle(), WM_DS_MESSAGE, 0, Text("next"));
    QuitMessageLoop();
    RunMessageLoop();
    SetMessageExceptionHandler(nullptr);
    EXPECT_EQ(reported, "handler failed");
    // Two, because the message whose hook threw was recorded before the hook ran; the second shows
    // that the loop went on.
    ASSERT_EQ(w.got.size(), 2u);
    EXPECT_EQ(w.got[1].text, "next");
}

namespace {
// A global, since ThrowingIdle is passed as a template argument and so is a plain function that
// cannot capture a local counter.
int g_idleRuns = 0;

// A toolkit callback of the usual shape: its result tells the toolkit
// whether to keep the source.
int ThrowingIdle(void*)
{
    ++g_idleRuns;
    throw std::runtime_error("idle failed");
}
}  // namespace

TEST(EventLoop, ExceptionsStopAtEveryCallbackEdgeAreLoggedAndTheLoopGoesOn)
{
    RecordingWindow w;
    std::vector<std::string> reported;
    SetMessageExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reported.push_back(ex.what());
        }
    });
    int ticks = 0;
    w.onMessage = [&](const Received& r) {
        // The first tick throws. The timer has to survive that for the second tick to come, which
        // kills it and ends the loop.
        if (r.msg == WM_TIMER && ++ticks == 1)
            throw std::runtime_error("timer failed");
        if (r.msg == WM_TIMER && ticks == 2) {
            KillTimer(w.Handle(), 9);
            QuitMessageLoop();
        }
    };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(SetTimer(w.Handle(), 9, 1));
    RunMessageLoop();
    // A callback connected through the edge, called as the toolkit's C
    // dispatch calls it: nothing comes out of it but its fallback result.
    g_idleRuns = 0;
    constexpr int kRemove = 0;
    // The edge wraps the function at compile time and carries the value to return when it throws,
    // here 0, which tells GLib to drop the source.
    const auto edge = EdgeOf<&ThrowingIdle, kRemove>;
    const int kept = edge(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    SetMessageExceptionHandler(nullptr);
    EXPECT_EQ(ticks, 2) << "the timer ticked on after its handler threw";
    EXPECT_EQ(g_idleRuns, 1);
    EXPECT_EQ(kept, kRemove);
    // One report from the timer and one from the idle callback: both kinds of edge reach the same
    // handler, besides writing to the standard error output.
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_NE(err.find("exception in timer: timer failed"), std::string::npos) << err;
    EXPECT_NE(err.find("ThrowingIdle"), std::string::npos) << err;
    EXPECT_NE(err.find("idle failed"), std::string::npos) << err;
}

TEST(EventLoop, MainWindowHandleIsSharedWithEveryThread)
{
    RecordingWindow w;
    SetMainWindowHandle(w.Handle());
    HWND seen = 0;
    std::thread([&] { seen = GetMainWindowHandle(); }).join();
    EXPECT_EQ(seen, w.Handle());
    // Cleared before w is destroyed, so no later test is handed the handle of a dead window.
    SetMainWindowHandle(0);
    EXPECT_EQ(GetMainWindowHandle(), 0u);
}

TEST(EventLoop, OnlyTheMainThreadPumpsAndOwnsWindows)
{
    InitEventLoop();
    EXPECT_TRUE(IsMainThread());
    // Both results start at the value that would fail the checks, so a worker that did not set
    // them cannot pass.
    bool workerIsMain = true;
    HWND made = 1;
    std::thread([&] {
        workerIsMain = IsMainThread();
        // Off the main thread no window is made, and the handle comes back as 0.
        made = CreateMessageWindow([](UINT, WPARAM, LPARAM) {});
    }).join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_EQ(made, 0u);
}
