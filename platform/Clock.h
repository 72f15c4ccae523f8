#pragma once
// The one source of "what time is it" for the program: the local date and
// time with milliseconds, and a millisecond tick count. Code that names files
// after the date or decides by the hour asks here, so that tests can put the
// program at any moment without waiting. Timers and waits of the event loop
// measure real time and do not go through this clock.

#include <cstdint>
#include <mutex>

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
class IClock {
public:
    virtual ~IClock() = default;
    virtual TSystemTime LocalTime() = 0;
    // Milliseconds since an arbitrary fixed start; never goes backwards.
    virtual std::uint64_t TickCount() = 0;
};

// Local time and ticks of the clock in force (the system clock unless a test
// installed another). Any thread.
TSystemTime GetLocalTime();
// The tick count cut to 32 bits, as the program's code compares it (wraps
// after about 49.7 days; compare differences, never absolute values).
std::uint32_t GetTickCount();
std::uint64_t GetTickCount64();

// Installs clock as the source of GetLocalTime and the tick counts; nullptr
// restores the system clock. The caller keeps ownership and must keep the
// clock alive until it is replaced. Meant for tests; call it while no other
// thread is asking for the time.
void SetClock(IClock* clock);

// A clock that stands still until a test moves it. Any thread.
class TTestClock : public IClock {
public:
    // Starts at the given local time with a tick count of 0.
    explicit TTestClock(const TSystemTime& start);

    TSystemTime LocalTime() override;
    std::uint64_t TickCount() override;

    // Puts the local time at t; the tick count is unchanged.
    void Set(const TSystemTime& t);
    // Moves both the local time (across day, month and year ends) and the
    // tick count forward by ms.
    void Advance(std::uint64_t ms);

private:
    std::mutex m_mutex;
    long long m_epochMs;        // local time as ms since 1970-01-01 of the same calendar; guarded by m_mutex
    std::uint64_t m_ticks = 0;  // guarded by m_mutex
};

// Days since 1970-01-01 of a proleptic Gregorian date (negative before), and
// the date that many days after 1970-01-01 as yyyymmdd (kept to 32 bits): the
// program's one civil-date algorithm.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
std::uint32_t CivilFromDays(std::int64_t days);

// The calendar fields of ms since 1970-01-01 00:00:00 (no zone is applied)
// and back; TTestClock uses them, tests may too.
TSystemTime SystemTimeFromEpochMs(long long ms);
long long EpochMsFromSystemTime(const TSystemTime& t);
