#include "platform/TEvent.h"

#include <algorithm>
#include <condition_variable>  // steady_clock; the full <chrono> does not build with GBK literals

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(std::uint32_t ms)
{
    return Clock::now() + std::chrono::milliseconds(ms);
}

} // namespace

// Holds the mutexes of two events as one lock, so that a joint waiter sees
// both states at one moment and a Set of either one cannot slip between its
// test and its sleep.
class TEventPair {
public:
    TEventPair(TEvent& a, TEvent& b) : m_a(a), m_b(b) {}
    void lock() { std::lock(m_a.m_mutex, m_b.m_mutex); }
    void unlock()
    {
        m_a.m_mutex.unlock();
        m_b.m_mutex.unlock();
    }

private:
    TEvent& m_a;
    TEvent& m_b;
};

TEvent::TEvent(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

TEvent::~TEvent() = default;

void TEvent::WakeAllLocked()
{
    // Every waiter tests again; only as many take the signal as it allows.
    if (m_waiters > 0)
        m_changed.notify_all();
    for (std::condition_variable_any* cv : m_joint)
        cv->notify_all();
}

void TEvent::Set()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    WakeAllLocked();
}

void TEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool TEvent::IsSet()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

bool TEvent::Wait(std::uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto isSet = [this] { return m_set; };
    if (!m_set) {
        if (ms == 0)
            return false;
        ++m_waiters;
        bool got = true;
        if (ms == INFINITE)
            m_changed.wait(lock, isSet);
        else
            got = m_changed.wait_until(lock, DeadlineAfter(ms), isSet);
        --m_waiters;
        if (!got)
            return false;
    }
    if (!m_manualReset)
        m_set = false;
    return true;
}

bool WaitForBoth(TEvent& first, TEvent& second, std::uint32_t ms)
{
    if (&first == &second)
        return first.Wait(ms);
    TEventPair pair(first, second);
    std::unique_lock<TEventPair> lock(pair);
    auto both = [&] { return first.m_set && second.m_set; };
    if (!both()) {
        std::condition_variable_any cv;
        first.m_joint.push_back(&cv);
        second.m_joint.push_back(&cv);
        bool ok = true;
        if (ms == INFINITE)
            cv.wait(lock, both);
        else
            ok = cv.wait_until(lock, DeadlineAfter(ms), both);
        auto drop = [&cv](std::vector<std::condition_variable_any*>& v) {
            v.erase(std::find(v.begin(), v.end(), &cv));
        };
        drop(first.m_joint);
        drop(second.m_joint);
        if (!ok)
            return false;
    }
    if (!first.m_manualReset)
        first.m_set = false;
    if (!second.m_manualReset)
        second.m_set = false;
    return true;
}
