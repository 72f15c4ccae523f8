/*
 * Supplies the time and the timed sleeps behind one replaceable clock pointer, with a system clock
 * as the default and a test clock that moves only on request. Callers of the sleep methods hold
 * the wait mutex, which also guards the test clock's list of sleepers; its own mutex guards just
 * the date and ticks. Where both are needed, the wait mutex is taken first. A test waits until its
 * threads are listed as sleepers, then calls Advance, which wakes those whose deadline has come.
 * The date functions convert between calendar fields and day or millisecond counts.
 */
#include "platform/Clock.h"

#include "platform/WaitSeam.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

class SystemClock : public IClock {
public:
    TSystemTime LocalTime() override
    {
        // Seconds and milliseconds come from one reading, so they cannot straddle a second
        // boundary.
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm{};
        const time_t secs = ts.tv_sec;
        localtime_r(&secs, &tm);
        TSystemTime t;
        t.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
        t.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
        t.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
        t.wDay = static_cast<std::uint16_t>(tm.tm_mday);
        t.wHour = static_cast<std::uint16_t>(tm.tm_hour);
        t.wMinute = static_cast<std::uint16_t>(tm.tm_min);
        // tm_sec can be 60 in a leap second; it is held at 59 so that the field stays within
        // 0..59.
        t.wSecond = static_cast<std::uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
        t.wMilliseconds = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
        return t;
    }

    std::uint64_t TickCount() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
    }

    bool SleepUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::uint64_t deadline) override
    {
        const std::uint64_t now = TickCount();
        // This test also keeps the unsigned deadline - now below from wrapping to a huge wait.
        if (now >= deadline)
            return false;
        // steady_clock is the same monotonic clock as TickCount.
        wake.wait_for(lock, std::chrono::milliseconds(deadline - now));
        return TickCount() < deadline;
    }

    bool SleepUntilOrFor(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::uint64_t deadline,
        std::uint32_t realMs) override
    {
        const std::uint64_t now = TickCount();
        if (now >= deadline)
            return false;
        // With 5000 ms left and realMs 50 this sleeps at most 50 ms and returns true, so the
        // caller can try again.
        wake.wait_for(lock, std::chrono::milliseconds(std::min<std::uint64_t>(deadline - now, realMs)));
        return TickCount() < deadline;
    }

    int PollTimeout(std::uint64_t remainingMs) override
    {
        return remainingMs > INT_MAX ? INT_MAX : static_cast<int>(remainingMs);
    }
};

// The calling thread as a failure message names it: its name and its id.
std::string CurrentThreadLabel()
{
    char name[64] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0)
        name[0] = 0;
    return std::string(*name ? name : "?") + " (" + std::to_string(static_cast<long>(::syscall(SYS_gettid))) + ")";
}

SystemClock g_systemClock;
// Read on every call from any thread; replaced only by tests.
std::atomic<IClock*> g_clock{&g_systemClock};

}  // namespace

std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to get the floor; yoe
    // then stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    // (153 * mp + 2) / 5 is the number of days before month mp counted from March: 0 for March, 31
    // for April, 61 for May.
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 2000-03-01, era is 5 and doe 0, giving 730485 - 719468 = 11017.
    return era * 146097 + doe - 719468;
}

// Undoes DaysFromCivil step by step: day 11017 gives era 5 and doe 0, hence year 2000, mp 0 and
// day 1, returned as 20000301.
std::uint32_t CivilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The leap days are taken out before dividing by 365. The last term matters on the final day
    // of an era: doe 146096 gives 145999 / 365 = 399, where 146000 would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(y * 10000 + m * 100 + d));
}

std::mutex& WaitMutex()
{
    // Never destroyed: threads may still wait while static objects go at exit.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

IClock& CurrentClock() { return *g_clock.load(); }

TSystemTime GetLocalTime() { return g_clock.load()->LocalTime(); }
std::uint64_t GetTickCount64() { return g_clock.load()->TickCount(); }
std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

void SetClock(IClock* clock) { g_clock.store(clock ? clock : &g_systemClock); }

TSystemTime SystemTimeFromEpochMs(long long ms)
{
    long long days = ms / 86400000;
    long long rest = ms % 86400000;
    // Brings the remainder into 0..86399999 for times before 1970: ms = -1 becomes day -1 with
    // rest 86399999, that is 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    const std::uint32_t date = CivilFromDays(days);
    TSystemTime t;
    t.wYear = static_cast<std::uint16_t>(date / 10000);
    t.wMonth = static_cast<std::uint16_t>(date / 100 % 100);
    t.wDay = static_cast<std::uint16_t>(date % 100);
    // 1970-01-01 was a Thursday.
    t.wDayOfWeek = static_cast<std::uint16_t>(((days % 7) + 11) % 7);
    t.wHour = static_cast<std::uint16_t>(rest / 3600000);
    t.wMinute = static_cast<std::uint16_t>(rest / 60000 % 60);
    t.wSecond = static_cast<std::uint16_t>(rest / 1000 % 60);
    t.wMilliseconds = static_cast<std::uint16_t>(rest % 1000);
    return t;
}

long long EpochMsFromSystemTime(const TSystemTime& t)
{
    // wDayOfWeek is not read; converting back derives it from the date.
    const long long days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
    return days * 86400000 + t.wHour * 3600000LL + t.wMinute * 60000LL + t.wSecond * 1000LL + t.wMilliseconds;
}

TTestClock::TTestClock(const TSystemTime& start) : m_epochMs(EpochMsFromSystemTime(start)) { }

TTestClock::~TTestClock()
{
    if (Sleepers() == 0)
        return;
    // A sleeper would erase itself from a map that is gone when it wakes;
    // better a named end now than a corrupted heap later.
    std::fprintf(stderr, "TTestClock destroyed while timed waits sleep on it: %s\n", DescribeSleepers().c_str());
    std::abort();
}

TSystemTime TTestClock::LocalTime()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return SystemTimeFromEpochMs(m_epochMs);
}

std::uint64_t TTestClock::TickCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ticks;
}

void TTestClock::Set(const TSystemTime& t)
{
    // The ticks stay as they are, so no deadline comes nearer and no sleeper needs waking.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_epochMs = EpochMsFromSystemTime(t);
}

void TTestClock::Advance(std::uint64_t ms)
{
    {
        // Held through the notifications: a woken sleeper needs this mutex before it can erase its
        // entry, so the iterator stays valid. Entries are in deadline order, so the loop stops at
        // the first one still to come.
        std::lock_guard<std::mutex> waits(WaitMutex());
        std::uint64_t now;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_epochMs += static_cast<long long>(ms);
            m_ticks += ms;
            now = m_ticks;
        }
        // A sleeper tested the time and went to sleep under the wait mutex,
        // so it is asleep now and takes this notification.
        for (auto it = m_sleepers.begin(); it != m_sleepers.end() && it->first <= now; ++it)
            it->second.wake->notify_all();
    }
    // PollTimeout lets the event loop sleep until woken, so without this call it would not notice
    // timers that have just come due.
    WakeEventLoop();
}

bool TTestClock::SleepUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::uint64_t deadline)
{
    if (TickCount() >= deadline)
        return false;
    // The wait mutex is held from the time test until wait releases it, so Advance cannot slip in
    // between and have its notification missed. Equal deadlines get separate entries, and the
    // iterator survives changes made by other sleepers.
    const auto it = m_sleepers.emplace(deadline, Sleeper{&wake, CurrentThreadLabel()});
    ++m_sleeperChanges;
    m_sleepersChanged.notify_all();
    wake.wait(lock);
    m_sleepers.erase(it);
    ++m_sleeperChanges;
    m_sleepersChanged.notify_all();
    // A notification before the deadline gives true. With a deadline of 10000, Advance(4000)
    // leaves the wait asleep; a further Advance(6000) wakes it and gives false.
    return TickCount() < deadline;
}

bool TTestClock::SleepUntilOrFor(
    std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::uint64_t deadline, std::uint32_t realMs)
{
    if (TickCount() >= deadline)
        return false;
    const auto it = m_sleepers.emplace(deadline, Sleeper{&wake, CurrentThreadLabel()});
    ++m_sleeperChanges;
    m_sleepersChanged.notify_all();
    // Real time ends this sleep even while the clock stands still. Every such sleep raises
    // m_sleeperChanges twice, so a retrying wait also wakes AwaitSleepers.
    wake.wait_for(lock, std::chrono::milliseconds(realMs));
    m_sleepers.erase(it);
    ++m_sleeperChanges;
    m_sleepersChanged.notify_all();
    return TickCount() < deadline;
}

int TTestClock::PollTimeout(std::uint64_t) { return -1; }

int TTestClock::Sleepers()
{
    // The mutex is not recursive: a thread that already holds it must not call this,
    // DescribeSleepers or the two methods that wait for sleepers.
    std::lock_guard<std::mutex> waits(WaitMutex());
    return static_cast<int>(m_sleepers.size());
}

std::string TTestClock::DescribeSleepers()
{
    std::lock_guard<std::mutex> waits(WaitMutex());
    if (m_sleepers.empty())
        return "no timed wait sleeps";
    std::string out;
    for (const auto& [deadline, sleeper] : m_sleepers) {
        if (!out.empty())
            out += ", ";
        out += sleeper.thread + " until " + std::to_string(deadline);
    }
    return out;
}

bool TTestClock::WaitForSleepers(
    int count, const std::function<bool()>& ready, const std::function<void()>& round, std::uint64_t maxRounds)
{
    for (std::uint64_t i = 0;; ++i) {
        // ready before the count: a thread marks its pass before it falls
        // asleep, and only an Advance wakes it again.
        if ((!ready || ready()) && Sleepers() == count)
            return true;
        // Tested after the condition, so maxRounds = 0 still makes one check but runs no round.
        if (i >= maxRounds)
            return false;
        if (round)
            round();
        std::this_thread::yield();
    }
}

bool TTestClock::AwaitSleepers(int count, const std::function<bool()>& ready)
{
    // The limit is in real time, since the test clock stands still while this thread waits.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kAwaitLimitSeconds);
    std::unique_lock<std::mutex> waits(WaitMutex());
    for (;;) {
        const std::uint64_t seen = m_sleeperChanges;
        const bool counted = static_cast<int>(m_sleepers.size()) == count;
        // ready may take locks that a thread holds while it waits here, so it
        // is asked with the wait mutex let go; a change meanwhile is seen
        // below and asks again.
        waits.unlock();
        const bool isReady = !ready || ready();
        waits.lock();
        // An unchanged counter shows that the count taken before unlocking still held while ready
        // ran. Comparing sizes would not do: one wait may leave and another arrive, with the size
        // the same.
        if (counted && isReady && m_sleeperChanges == seen)
            return true;
        if (m_sleeperChanges != seen)
            continue;
        // The predicate compares with seen, so a spurious wake-up goes back to sleep and a real
        // change starts a new pass.
        if (!m_sleepersChanged.wait_until(waits, limit, [&] { return m_sleeperChanges != seen; }))
            return false;
    }
}
