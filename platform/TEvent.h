#pragma once
// Events in the manner the program's threads use them: set by one thread,
// waited for by others, either auto-reset (one waiter takes the signal and
// the event is clear again) or manual-reset (stays set until Reset).

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A wait without a time limit.
constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

class TEvent {
public:
    // manualReset false: a successful wait clears the event again.
    TEvent(bool manualReset, bool initiallySet);
    ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    // Any thread.
    void Set();
    void Reset();
    // Waits until the event is set or ms milliseconds have passed (INFINITE:
    // no limit; 0: only test). Returns true when the event was set; an
    // auto-reset event is then clear again. Any thread.
    bool Wait(std::uint32_t ms = INFINITE);
    // Whether the event is set now, without consuming it. Any thread.
    bool IsSet();

private:
    const bool m_manualReset;
    std::mutex m_mutex;
    bool m_set;                                        // guarded by m_mutex
    std::condition_variable m_changed;                 // waits on this event alone
    int m_waiters = 0;                                 // sleeping in Wait; guarded by m_mutex
};
