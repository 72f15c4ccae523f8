#pragma once
// CWorkerMailbox: the frame of a service that works on a thread of its own
// and hands what it finished back to the main thread: the worker, the wake
// event it sleeps on, the flag that ends it, and a message window whose
// handler runs on the main thread for each post of the worker's. The
// service keeps its work and its results in queues of its own, under its
// own lock; the mailbox carries no data, so that each service decides
// what a stop drops and how requests coalesce.
//
// Thread: the worker runs the service's loop, which sleeps in Sleep until
// Wake and returns once Stopping answers true; Sleep and Post are the
// worker's, Stopping any thread's, every other member main thread only.
// Owner: the service, as its last member, so that the worker is stopped
// and joined (the destructor) before anything the loop or the handler uses
// goes; a service that stops itself earlier calls Stop.
// Posts: each Post runs arrived once on the main thread in a later turn of
// the loop; none once Stop has begun. One post may find several results
// ready and a later one none: the handler takes what its queue holds.
// Failure: none; a loop's exception ends the program as a thread's does.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/CMyThread.h"
#include "platform/EventLoop.h"
#include "platform/TEvent.h"

class CWorkerMailbox {
public:
    // Makes the message window; the worker starts at Start or the first
    // Wake. name names the worker's thread. Main thread.
    CWorkerMailbox(std::string name, std::function<int()> loop, std::function<void()> arrived);
    // Stop, when it has not run.
    ~CWorkerMailbox();
    CWorkerMailbox(const CWorkerMailbox&) = delete;
    CWorkerMailbox& operator=(const CWorkerMailbox&) = delete;

    // Starts the worker when it has not started; nothing once stopped.
    void Start();
    // Start, then wakes the worker from Sleep (or keeps its next Sleep from
    // sleeping).
    void Wake();
    // Ends the worker (Stopping answers true from here on and Sleep
    // returns), joins it and destroys the message window: no arrived runs
    // afterwards. Safe to call twice.
    void Stop();
    // Whether Stop has begun. Main thread.
    bool Stopped() const { return m_Stopped; }

    // The worker sleeps until woken, the stop, or ms of the clock in force
    // (INFINITE: no limit).
    void Sleep(std::uint32_t ms = INFINITE) { m_Wake.Wait(ms); }
    // The worker hands something to the main thread: arrived runs there.
    void Post();
    // Whether the worker is to end. Any thread.
    bool Stopping() const { return m_Stopping.load(); }

private:
    std::string m_Name;
    std::function<int()> m_Loop;
    std::function<void()> m_Arrived;
    // Written on the main thread before the worker starts and after it has
    // been joined; the worker only posts to it.
    HWND m_hWnd = 0;
    TEvent m_Wake{false, false};
    std::atomic<bool> m_Stopping{false};
    bool m_Stopped = false;  // main thread only
    // Declared last: joined before anything above goes.
    std::unique_ptr<StopFirst<CLoopThread>> m_pWorker;
};
