#include "platform/TEvent.h"

#include <condition_variable>  // steady_clock; the full <chrono> does not build with GBK literals

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(std::uint32_t ms)
{
    return Clock::now() + std::chrono::milliseconds(ms);
}

} // namespace

TEvent::TEvent(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

TEvent::~TEvent() = default;

void TEvent::Set()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    // Every waiter tests again; only as many take the signal as it allows.
    if (m_waiters > 0)
        m_changed.notify_all();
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
