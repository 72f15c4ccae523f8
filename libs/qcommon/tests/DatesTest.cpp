// Date texts on a clock the test sets, date arithmetic and file times.

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "libs/qcommon/CCommonHelper.h"
#include "platform/Clock.h"

namespace {

// The casts narrow each value to 16 bits without a check, so callers must pass real calendar and
// clock values. The weekday is not filled in here.
TSystemTime At(int y, int mo, int d, int h, int mi, int s, int ms)
{
    TSystemTime t;
    t.wYear = static_cast<std::uint16_t>(y);
    t.wMonth = static_cast<std::uint16_t>(mo);
    t.wDay = static_cast<std::uint16_t>(d);
    t.wHour = static_cast<std::uint16_t>(h);
    t.wMinute = static_cast<std::uint16_t>(mi);
    t.wSecond = static_cast<std::uint16_t>(s);
    t.wMilliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

// Days since 1899-12-30 plus the fraction of the day.
TDateTime DateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    // 25569 is the distance in days from 1899-12-30 to 1970-01-01, where DaysFromCivil starts
    // counting. 2013-03-01 01:30 gives 15765 + 25569 + 5400 / 86400 = 41334.0625. Before day 0 the
    // fraction still runs forward: 1899-12-29 18:00 is -1 + 0.75 = -0.25.
    return static_cast<double>(DaysFromCivil(y, mo, d) + 25569) + ((h * 60.0 + mi) * 60.0 + s + ms / 1000.0) / 86400.0;
}

// Installs its own clock for the length of one test, so that the helpers read a fixed time.
// SetClock receives a pointer, which is why the clock is a member and not a temporary.
class OnTestClock : public ::testing::Test {
protected:
    // 2013-03-01 was a Friday.
    OnTestClock() : m_clock(At(2013, 3, 1, 9, 30, 5, 42)) { SetClock(&m_clock); }
    // This body runs before m_clock is destroyed, so the installed pointer is withdrawn while it
    // still points at a live clock.
    ~OnTestClock() override { SetClock(nullptr); }
    TTestClock m_clock;
};

TEST_F(OnTestClock, SysDateTimeHasDateTimeAndFourDigitMilliseconds)
{
    // Milliseconds are padded to four digits, so 42 becomes 0042 and 999 becomes 0999.
    EXPECT_EQ(CCommonHelper::getSysDateTime(), "20130301-093005.0042");
    m_clock.Set(At(1999, 12, 31, 23, 59, 59, 999));
    EXPECT_EQ(CCommonHelper::getSysDateTime(), "19991231-235959.0999");
}

TEST_F(OnTestClock, DateTimeKinds)
{
    struct Case {
        unsigned long kind;
        const char* text;
    };
    const Case cases[] = {
        {0, ""},
        {1, "2013-03-01"},
        {2, "09:30:05"},
        {3, "星期五"},
        {4, "2013-03-01 09:30:05"},
        {5, "2013-03-01 09:30:05 星期五"},
        {6, ""},
        {0xFFFFFFFFul, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCommonHelper::GetDateTime(c.kind), c.text) << c.kind;

    // Two days after the Friday comes Sunday, whose name ends in 日 and not in a number, so it
    // checks the other end of the weekday names.
    m_clock.Set(At(2013, 3, 3, 0, 0, 0, 0));
    EXPECT_EQ(CCommonHelper::GetDateTime(3), "星期日");
}

TEST(CCommonHelperDates, DateDiffCountsInEachUnit)
{
    struct Case {
        TDatePart part;
        TDateTime from, to;
        int diff;
    };
    const TDateTime lateEvening = DateTime(2013, 3, 1, 23, 0);
    const TDateTime earlyMorning = DateTime(2013, 3, 2, 1, 0);
    // Days, months and years count calendar boundaries: two hours across midnight are one day, and
    // November 2012 to February 2013 is three months. Weeks are whole runs of seven days cut
    // toward zero, so 13 days give 1 and -13 give -1. The 4749 days from 2000 to 2013 are about
    // 410 billion milliseconds, which is held at the largest int. An unknown unit, NaN or a huge
    // date gives 0.
    const Case cases[] = {
        {dpDay, lateEvening, earlyMorning, 1},
        {dpHour, lateEvening, earlyMorning, 2},
        {dpDay, earlyMorning, lateEvening, -1},
        {dpHour, earlyMorning, lateEvening, -2},
        {dpMinute, lateEvening, earlyMorning, 120},
        {dpSecond, DateTime(2013, 3, 1, 0, 0, 59), DateTime(2013, 3, 1, 0, 1, 0), 1},
        {dpMillisecond, DateTime(2013, 3, 1, 0, 0, 0, 999), DateTime(2013, 3, 1, 0, 0, 1, 1), 2},
        {dpYear, DateTime(2012, 12, 31), DateTime(2013, 1, 1), 1},
        {dpYear, DateTime(2013, 1, 1), DateTime(2013, 12, 31), 0},
        {dpMonth, DateTime(2012, 11, 30), DateTime(2013, 2, 1), 3},
        {dpWeek, DateTime(2013, 3, 1), DateTime(2013, 3, 14), 1},
        {dpWeek, DateTime(2013, 3, 14), DateTime(2013, 3, 1), -1},
        {dpDay, DateTime(1899, 12, 29, 18), DateTime(1899, 12, 30, 6), 1},  // across day 0
        {dpMillisecond, DateTime(2000, 1, 1), DateTime(2013, 1, 1), 2147483647},
        {static_cast<TDatePart>(8), lateEvening, earlyMorning, 0},
        {dpDay, std::nan(""), earlyMorning, 0},
        {dpDay, 1e300, earlyMorning, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCommonHelper::DateDiff(c.part, c.from, c.to), c.diff) << int(c.part) << " " << c.from << " " << c.to;
}

// Sets TZ for one test and puts the old value back.
class InZone {
public:
    explicit InZone(const char* tz)
    {
        // The old value is copied before setenv runs, because changing the environment may
        // invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", tz, 1);
    }
    // An unset TZ and an empty one mean different things to the C library, so m_had decides
    // between restoring a value and removing the variable.
    ~InZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
    }

private:
    std::string m_old;
    bool m_had = false;
};

TEST(CCommonHelperDates, FileTimeBecomesLocalDateTime)
{
    // 2013-03-01 01:30:00 UTC: 13,006,575,000 s after 1601-01-01 (11,644,473,600 s
    // to 1970 plus 1,362,101,400 s), in 100 ns steps.
    const std::uint64_t ticks = 13006575000ull * 10000000ull;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<std::uint32_t>(ticks);
    // The tick count does not fit 32 bits, so the upper half travels separately.
    ft.dwHighDateTime = static_cast<std::uint32_t>(ticks >> 32);
    {
        InZone zone("UTC0");
        // The tolerance is in days: 1e-9 of a day is about 0.09 milliseconds, enough for rounding
        // but far below a second.
        EXPECT_NEAR(CCommonHelper::FileTimeToDateTimeStr(ft), DateTime(2013, 3, 1, 1, 30), 1e-9);
    }
    {
        // POSIX zone texts give what must be added to local time to reach UTC, so the minus sign
        // means east and 01:30 UTC reads 09:30.
        InZone zone("CST-8");  // eight hours east of Greenwich
        EXPECT_NEAR(CCommonHelper::FileTimeToDateTimeStr(ft), DateTime(2013, 3, 1, 9, 30), 1e-9);
    }
}

}  // namespace
