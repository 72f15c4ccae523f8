#include "platform/TEvent.h"

#include "platform/Clock.h"
#include "platform/WaitSeam.h"

#include <algorithm>
#include <thread>

namespace {

// When a wait of ms milliseconds that starts now ends, on the clock in force.
std::uint64_t DeadlineAfter(std::uint32_t ms) { return CurrentClock().TickCount() + ms; }

// Sleeps on wake until notified or, for a timed wait, the deadline. Returns
// false once the deadline has come. WaitMutex() held through lock.
bool SleepOnce(
    std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::uint32_t ms, std::uint64_t deadline)
{
    if (ms == INFINITE) {
        wake.wait(lock);
        return true;
    }
    return CurrentClock().SleepUntil(wake, lock, deadline);
}

}  // namespace

TEvent::TEvent(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) { }

TEvent::~TEvent() = default;

void TEvent::Set()
{
    std::lock_guard<std::mutex> lock(WaitMutex());
    m_set = true;
    // Every waiter tests again; only as many take the signal as it allows.
    if (m_waiters > 0)
        m_changed.notify_all();
    for (std::condition_variable* watcher : m_watchers)
        watcher->notify_all();
}

void TEvent::Reset()
{
    std::lock_guard<std::mutex> lock(WaitMutex());
    m_set = false;
}

bool TEvent::IsSet()
{
    std::lock_guard<std::mutex> lock(WaitMutex());
    return m_set;
}

bool TEvent::Wait(std::uint32_t ms)
{
    std::unique_lock<std::mutex> lock(WaitMutex());
    if (!m_set) {
        if (ms == 0)
            return false;
        const std::uint64_t deadline = ms == INFINITE ? 0 : DeadlineAfter(ms);
        ++m_waiters;
        bool inTime = true;
        while (!m_set && inTime)
            inTime = SleepOnce(m_changed, lock, ms, deadline);
        --m_waiters;
        if (!m_set)
            return false;
    }
    if (!m_manualReset)
        m_set = false;
    return true;
}

int WaitForEvents(TEvent* const* events, std::size_t count, bool waitAll, std::uint32_t ms)
{
    std::unique_lock<std::mutex> lock(WaitMutex());
    // Index of the event that ends the wait (0 for waitAll), or -1.
    auto ready = [&]() -> int {
        if (waitAll)
            return std::all_of(events, events + count, [](TEvent* e) { return e->m_set; }) ? 0 : -1;
        for (std::size_t i = 0; i < count; ++i)
            if (events[i]->m_set)
                return static_cast<int>(i);
        return -1;
    };
    auto take = [&](int index) {
        for (std::size_t i = 0; i < count; ++i)
            if ((waitAll || static_cast<int>(i) == index) && !events[i]->m_manualReset)
                events[i]->m_set = false;
        return index;
    };
    int index = ready();
    if (index >= 0 || ms == 0)
        return index >= 0 ? take(index) : -1;

    // One condition for this wait, which every event of it notifies.
    std::condition_variable wake;
    for (std::size_t i = 0; i < count; ++i)
        events[i]->m_watchers.push_back(&wake);
    const std::uint64_t deadline = ms == INFINITE ? 0 : DeadlineAfter(ms);
    bool inTime = true;
    while ((index = ready()) < 0 && inTime)
        inTime = SleepOnce(wake, lock, ms, deadline);
    for (std::size_t i = 0; i < count; ++i) {
        auto& watchers = events[i]->m_watchers;
        watchers.erase(std::find(watchers.begin(), watchers.end(), &wake));
    }
    return index >= 0 ? take(index) : -1;
}

bool WaitForBoth(TEvent& a, TEvent& b, std::uint32_t ms)
{
    TEvent* const events[] = {&a, &b};
    return WaitForEvents(events, 2, true, ms) == 0;
}

int WaitForEither(TEvent& a, TEvent& b, std::uint32_t ms)
{
    TEvent* const events[] = {&a, &b};
    return WaitForEvents(events, 2, false, ms);
}

void Sleep(std::uint32_t ms)
{
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::unique_lock<std::mutex> lock(WaitMutex());
    std::condition_variable never;  // nobody notifies it: only the clock ends the sleep
    const std::uint64_t deadline = DeadlineAfter(ms);
    while (SleepOnce(never, lock, ms, deadline)) {
    }
}
