#pragma once
// Base of the program's own worker threads: a thread with a stop event, a
// body (Run) and hooks before and after it. A subclass's Run loops until
// WaitForStop (or a wait on m_StopEvent) succeeds.
//
// Lifecycle: constructed (finished, no thread) -> Start -> running -> Stop or
// StopAndWait sets the stop event -> Run returns -> finished. Start marks the
// thread running before it returns, so a StopAndWait right after Start waits
// for the thread it started.
//
// Lifetime: Run and the hooks belong to the subclass, so the thread must have
// ended before any part of the object is destroyed. Hold a thread that is
// started as StopFirst<T> (below): its destructor stops and joins first, and
// T needs nothing in its own destructor. An object destroyed while its thread
// still runs ends the program in the checking builds (debug and sanitizer),
// naming the class; the owner may also StopAndWait first.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/TEvent.h"

class CMyThread {
public:
    CMyThread();
    // The thread must have ended (StopFirst, or StopAndWait by the owner);
    // see Lifetime above. Destroyed from its own thread (an object that frees
    // itself as its run ends), it lets the thread go.
    virtual ~CMyThread();
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;

    // Clears the stop event and starts a thread on OnBegin, Run, OnEnd.
    // Returns false, starting nothing, while a thread of this object runs.
    // Any thread but the object's own.
    virtual bool Start();
    // When the thread runs: sets the stop event and waits for the thread
    // without time limit. On the main thread the wait runs the Synchronize
    // calls the thread makes meanwhile (WaitWithSynchronize), so a worker
    // that synchronizes on its way out cannot deadlock the join. Called on
    // the object's own thread it only sets the event. Does nothing on a
    // thread never started or already finished.
    virtual void StopAndWait();
    // When the thread runs: sets the stop event only. Any thread.
    virtual void Stop();

    // Whether no thread of this object runs (true before the first Start).
    bool IsFinished() const { return m_Finished.load(); }
    // Run's result of the last finished run; 0 before.
    int ExitCode() const { return m_ExitCode.load(); }

protected:
    // The thread body; its result becomes the exit code.
    virtual int Run() = 0;
    // Called on the new thread before Run and after it.
    virtual void OnBegin() { }
    virtual void OnEnd() { }

    // Waits at most ms (of the clock in force) for the stop event; true when
    // it was set (it is auto-reset: one Stop ends one wait).
    bool WaitForStop(std::uint32_t ms) { return m_StopEvent.Wait(ms); }

    TEvent m_StopEvent{false, false};
    // Subclasses clear it when Run starts, test it on every pass and set it
    // when Run ends.
    std::atomic<int> m_Quit{0};

private:
    void ThreadMain();

    std::mutex m_Control;                       // serialises Start and StopAndWait; guards m_Thread
    std::thread m_Thread;                       // guarded by m_Control
    std::atomic<std::thread::id> m_ThreadId{};  // id of the last thread started
    std::atomic<bool> m_Finished{true};         // written by Start and the worker, read by any thread
    TEvent m_Done{true, true};                  // cleared by Start, set when the worker has finished
    std::atomic<int> m_ExitCode{0};
    std::atomic<const char*> m_TypeName{""};  // the started object's class, for the lifetime check
};

// An object whose worker is stopped and joined before any part of it is
// destroyed: this final wrapper's destructor is the first to run. Defined for
// CMyThread here and for the server links in links/CClientSocket.h.
template <typename T> class StopFirst;

// A thread T held so (StopFirst<CMyThreadBreakLine> m_BreakLine;) needs no
// StopAndWait in its own destructor.
template <std::derived_from<CMyThread> T>
class StopFirst<T> final : public T {
public:
    using T::T;
    ~StopFirst() override { this->StopAndWait(); }
};

// A service's worker: a thread under a name that runs its owner's loop (the
// loop watches its owner's own stop flag). The owner holds it as
// StopFirst<CLoopThread>, starts it once its own members are set and stops
// and joins it before any of them goes.
class CLoopThread : public CMyThread {
public:
    CLoopThread(std::string name, std::function<int()> loop) : m_Name(std::move(name)), m_Loop(std::move(loop)) {}

protected:
    void OnBegin() override;
    int Run() override { return m_Loop(); }

private:
    const std::string m_Name;
    const std::function<int()> m_Loop;
};
