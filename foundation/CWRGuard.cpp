#include "foundation/CWRGuard.h"

CWRGuard::CWRGuard() = default;

CWRGuard::~CWRGuard() = default;

void CWRGuard::SleepWhile(std::uint32_t seen)
{
    m_waiting.fetch_add(1, std::memory_order_relaxed);
    m_waiting.notify_all();
    m_state.wait(seen, std::memory_order_relaxed);
    m_waiting.fetch_sub(1, std::memory_order_relaxed);
    m_waiting.notify_all();
}

void CWRGuard::AwaitWaitingThreads(int n) const
{
    for (int seen = m_waiting.load(); seen != n; seen = m_waiting.load())
        m_waiting.wait(seen);
}

void CWRGuard::BeginRead()
{
    // A waiting writer does not hold the word, so readers keep coming in
    // ahead of it: the lists' readers are the main thread and must not stall.
    std::uint32_t s = m_state.load(std::memory_order_relaxed);
    for (;;) {
        if (s & kWriter) {
            SleepWhile(s);
            s = m_state.load(std::memory_order_relaxed);
        } else if (m_state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            return;
        }
    }
}

void CWRGuard::EndRead()
{
    if (m_state.fetch_sub(1, std::memory_order_release) == 1)
        m_state.notify_all();  // a writer may be waiting for the last reader
}

void CWRGuard::BeginWrite()
{
    std::uint32_t s = 0;
    while (!m_state.compare_exchange_weak(s, kWriter, std::memory_order_acquire, std::memory_order_relaxed)) {
        if (s != 0)
            SleepWhile(s);
        s = 0;
    }
}

void CWRGuard::EndWrite()
{
    m_state.store(0, std::memory_order_release);
    m_state.notify_all();
}
