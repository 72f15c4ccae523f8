#pragma once
// A re-entrant lock held by one thread at a time: the thread that holds it may
// enter it again, and must leave it as often as it entered.

#include <mutex>

class TCriticalSection {
public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    // Blocks until the calling thread holds the section. Any thread.
    void Enter() { m_mutex.lock(); }
    // Takes the section only when that needs no waiting; true when taken.
    bool TryEnter() { return m_mutex.try_lock(); }
    // The calling thread must hold the section.
    void Leave() { m_mutex.unlock(); }

    // The same under the names std::lock_guard and std::unique_lock expect.
    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a critical section from construction to the end of the scope.
class TCriticalSectionHolder {
public:
    explicit TCriticalSectionHolder(TCriticalSection& section) : m_section(section) { m_section.Enter(); }
    ~TCriticalSectionHolder() { m_section.Leave(); }
    TCriticalSectionHolder(const TCriticalSectionHolder&) = delete;
    TCriticalSectionHolder& operator=(const TCriticalSectionHolder&) = delete;

private:
    TCriticalSection& m_section;
};
