#pragma once
// A loopback server that counts what it serves, for its tests: the quote
// server and the data centre. TStats is a copyable struct of counters that
// the server thread changes under m_Guard. WaitFor tests its predicate
// under the lock each time the server thread announces a pass, which it
// does before each of its waits (BeforeWait), so no change is missed. The
// wait counts neither time nor rounds: a condition that never comes is
// ended by the test runner's limit.
//
// Threads: Stats and WaitFor from any thread; the counters change on the
// server thread (or whatever thread a server hands m_Guard to).

#include <condition_variable>
#include <functional>
#include <mutex>

#include "tools/webserver/LoopbackServer.h"

template <class TStats> class CCountingServer : public CLoopbackServer {
public:
    // A copy of the counters as they are now.
    TStats Stats() const
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        return m_Stats;
    }
    // Waits until pred holds for the counters; returns true then. pred runs
    // under the lock and must not call back into the server.
    bool WaitFor(const std::function<bool(const TStats&)>& pred) const
    {
        std::unique_lock<std::mutex> lock(m_Guard);
        m_StatsChanged.wait(lock, [&] { return pred(m_Stats); });
        return true;
    }

protected:
    // Whatever the pass counted is in place: every waiter looks again. A
    // server that overrides it calls this too.
    void BeforeWait() override { m_StatsChanged.notify_all(); }

    mutable std::mutex m_Guard;
    TStats m_Stats;  // guarded by m_Guard

private:
    mutable std::condition_variable m_StatsChanged;  // announced before each wait of the server thread
};
