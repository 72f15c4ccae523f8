#pragma once
// The one source of "what time is it" for the program: the local date and
// time with milliseconds, a millisecond tick count, and the time of every
// timed wait (TEvent and multi-event waits, a thread's stop wait, Sleep,
// named mutexes, event-loop timers). Code that names files after the date,
// decides by the hour or waits for a while asks here, so that a test can put
// the program at any moment and run a 10 s reconnect or a 180 s sleep by
// advancing a test clock instead of waiting.

#include "platform/PlatformExport.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// Local date and time as the program's code expects it. wDayOfWeek: 0 Sunday.
struct TSystemTime {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;
    std::uint16_t wDayOfWeek = 0;
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;

    friend bool operator==(const TSystemTime&, const TSystemTime&) = default;
};

// What a clock offers. Implementations must be callable from any thread.
class PLATFORM_EXPORT IClock {
public:
    virtual ~IClock() = default;
    virtual TSystemTime LocalTime() = 0;
    // Milliseconds since an arbitrary fixed start; never goes backwards.
    virtual std::uint64_t TickCount() = 0;

    // One sleep of a timed wait of the platform. lock holds the platform's
    // wait mutex; sleeps on wake (releasing lock meanwhile) until wake is
    // notified or TickCount reaches deadline. Returns false once the
    // deadline has come, true otherwise (the caller tests its condition and
    // sleeps again).
    virtual bool SleepUntil(
        std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::uint64_t deadline) = 0;
    // The same, ended also after at most realMs of real time whatever this
    // clock says: for a wait that tries something the clock cannot see (a
    // lock another process holds) again and again, yet gives up by the
    // clock. Returns false once the deadline has come, true otherwise.
    virtual bool SleepUntilOrFor(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
        std::uint64_t deadline, std::uint32_t realMs) = 0;
    // How many real milliseconds an event loop may sleep when its next timer
    // is due remainingMs of this clock's time from now; -1: until woken.
    virtual int PollTimeout(std::uint64_t remainingMs) = 0;
};

// Local time and ticks of the clock in force (the system clock unless a test
// installed another). Any thread.
PLATFORM_EXPORT TSystemTime GetLocalTime();
// The tick count cut to 32 bits, as the program's code compares it (wraps
// after about 49.7 days; compare differences, never absolute values).
PLATFORM_EXPORT std::uint32_t GetTickCount();
PLATFORM_EXPORT std::uint64_t GetTickCount64();

// Installs clock as the source of GetLocalTime, the tick counts and the time
// of every timed wait; nullptr restores the system clock. The caller keeps
// ownership and must keep the clock alive until it is replaced. Meant for
// tests; call it while no other thread asks for the time or waits for a
// while.
PLATFORM_EXPORT void SetClock(IClock* clock);

// A clock that stands still until a test moves it: timed waits under it end
// only when Advance passes their deadline, and event-loop timers fire when
// the loop next runs after Advance passed them. Any thread.
class PLATFORM_EXPORT TTestClock : public IClock {
public:
    // Starts at the given local time with a tick count of 0.
    explicit TTestClock(const TSystemTime& start);
    // A timed wait still asleep here would wake into a clock that is gone:
    // every thread that may sleep on the clock must have been stopped first.
    // Ends the program, naming the sleepers (DescribeSleepers), when one
    // still sleeps.
    ~TTestClock() override;
    TTestClock(const TTestClock&) = delete;
    TTestClock& operator=(const TTestClock&) = delete;

    TSystemTime LocalTime() override;
    std::uint64_t TickCount() override;
    bool SleepUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::uint64_t deadline) override;
    // Counts among the sleepers (Sleepers, AwaitSleepers) while it sleeps.
    bool SleepUntilOrFor(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::uint64_t deadline,
        std::uint32_t realMs) override;
    int PollTimeout(std::uint64_t remainingMs) override;

    // Puts the local time at t; the tick count is unchanged.
    void Set(const TSystemTime& t);
    // Moves both the local time (across day, month and year ends) and the
    // tick count forward by ms, then wakes exactly the timed waits whose
    // deadline it reached and the event loop (for its timers).
    void Advance(std::uint64_t ms);
    // How many timed waits sleep on this clock now: a test advances once
    // the threads it drives have reached their wait.
    int Sleepers();
    // Who sleeps on this clock now, for a failure message: one
    // "name (thread id) until deadline" per timed wait, in deadline order,
    // the name being the one the sleeping thread carried when it fell
    // asleep; "no timed wait sleeps" when none does.
    std::string DescribeSleepers();

    // Rounds WaitForSleepers gives a wait before it calls it lost. A round
    // is a test of the condition, one call of round and a yield of the
    // processor (a few microseconds with a round of the event loop under a
    // sanitizer), so the limit stretches with the load of the machine, lies
    // far beyond any wait that comes true and still well within a test
    // program's time-out.
    static constexpr std::uint64_t kWaitRounds = 5000000;
    // Returns true once exactly count timed waits sleep on this clock and
    // ready (when given) holds, both tested together; between tests it runs
    // round (when given: the test's event loop, so that the threads' steps
    // on the main thread go on) and yields. Returns false after maxRounds
    // rounds without that: a thread that never comes to its wait, or one
    // that sleeps here and should not, such as a worker left by an earlier
    // test; DescribeSleepers then says who sleeps. The test's own thread.
    bool WaitForSleepers(int count, const std::function<bool()>& ready = {}, const std::function<void()>& round = {},
        std::uint64_t maxRounds = kWaitRounds);
    // Sleeps until exactly count timed waits sleep on this clock and ready
    // (when given) holds, waking only when a timed wait falls asleep on this
    // clock or leaves it; returns true then. ready is tested without any of
    // the clock's locks held, before the first sleep and after each such
    // change, so it must become true no later than the change of sleepers
    // that follows it (a thread marks its pass, then falls asleep here).
    // Returns false when nothing of the kind happened within
    // kAwaitLimitSeconds of real time, which only ends a broken run.
    // Nothing of the test's event loop runs meanwhile. The test's own thread.
    static constexpr int kAwaitLimitSeconds = 120;
    bool AwaitSleepers(int count, const std::function<bool()>& ready = {});

private:
    struct Sleeper {
        std::condition_variable* wake;
        std::string thread;  // name and id of the sleeping thread
    };

    std::mutex m_mutex;
    long long m_epochMs;        // local time as ms since 1970-01-01 of the same calendar; guarded by m_mutex
    std::uint64_t m_ticks = 0;  // guarded by m_mutex
    // Deadline -> each sleeping wait; guarded by the wait mutex.
    std::multimap<std::uint64_t, Sleeper> m_sleepers;
    // Raised, and m_sleepersChanged notified, whenever a wait falls asleep
    // on this clock or leaves it; guarded by the wait mutex.
    std::uint64_t m_sleeperChanges = 0;
    std::condition_variable m_sleepersChanged;
};

// Days since 1970-01-01 of a proleptic Gregorian date (negative before), and
// the date that many days after 1970-01-01 as yyyymmdd (kept to 32 bits): the
// program's one civil-date algorithm.
PLATFORM_EXPORT std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
PLATFORM_EXPORT std::uint32_t CivilFromDays(std::int64_t days);

// The calendar fields of ms since 1970-01-01 00:00:00 (no zone is applied)
// and back; TTestClock uses them, tests may too.
PLATFORM_EXPORT TSystemTime SystemTimeFromEpochMs(long long ms);
PLATFORM_EXPORT long long EpochMsFromSystemTime(const TSystemTime& t);
