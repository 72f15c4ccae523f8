#pragma once
// Events in the manner the program's threads use them: set by one thread,
// waited for by others, either auto-reset (one waiter takes the signal and
// the event is clear again) or manual-reset (stays set until Reset).
//
// Every timed wait (and Sleep) measures time on the clock in force
// (platform/Clock.h): under a test clock a wait ends when the test advances
// the clock past its deadline, not when real time passes.

#include "platform/PlatformExport.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <vector>

// A wait without a time limit.
constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

class PLATFORM_EXPORT TEvent {
public:
    // manualReset false: a successful wait clears the event again.
    TEvent(bool manualReset, bool initiallySet);
    // No thread may be waiting on the event any more.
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
    friend int WaitForEvents(TEvent* const* events, std::size_t count, bool waitAll, std::uint32_t ms);

    const bool m_manualReset;
    bool m_set;                                        // guarded by WaitMutex()
    std::condition_variable m_changed;                 // waits on this event alone
    int m_waiters = 0;                                 // sleeping in Wait; guarded by WaitMutex()
    std::vector<std::condition_variable*> m_watchers;  // multi-event waits on it; guarded by WaitMutex()
};

// Waits for count events (at least 1, none null, none twice) at once.
// waitAll false: until any one is set; returns the index of the first set
// one, which an auto-reset event gives up. waitAll true: until all are set at
// the same instant; they are then taken together (the auto-reset ones are
// cleared) and 0 is returned, and none is taken before. Returns -1 when ms
// passed first (INFINITE: no limit; 0: only test). Any thread.
PLATFORM_EXPORT int WaitForEvents(TEvent* const* events, std::size_t count, bool waitAll, std::uint32_t ms);
// WaitForEvents for two events, all of them: true when both were taken.
PLATFORM_EXPORT bool WaitForBoth(TEvent& a, TEvent& b, std::uint32_t ms = INFINITE);
// WaitForEvents for two events, either: 0 for a, 1 for b, -1 on time-out.
PLATFORM_EXPORT int WaitForEither(TEvent& a, TEvent& b, std::uint32_t ms = INFINITE);

// Sleeps the calling thread for ms milliseconds of the clock in force; 0
// only gives up the processor once. Any thread.
PLATFORM_EXPORT void Sleep(std::uint32_t ms);
