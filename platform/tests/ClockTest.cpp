/*
 * Checks a clock that is moved by hand, through the same functions a program calls for the date
 * and the tick count. Each test puts a TTestClock in force with a ClockInForce guard, and reads
 * back what those functions answer. The clock has to be declared before its guard, so that the
 * guard takes it out of force before it is destroyed.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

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
    // The weekday comes from a trip through epoch milliseconds, so the callers need not work it
    // out and an expected time is as complete as one the clock reports.
    t.wDayOfWeek = SystemTimeFromEpochMs(EpochMsFromSystemTime(t)).wDayOfWeek;
    return t;
}

// Puts a test clock in force for the scope.
struct ClockInForce {
    explicit ClockInForce(IClock* c) { SetClock(c); }
    ~ClockInForce() { SetClock(nullptr); }
};

}  // namespace

TEST(Clock, TestClockAdvancesAcrossCalendarEnds)
{
    // The advance is in milliseconds: 86400000 is 24 * 60 * 60 * 1000, one day. From 28 February
    // that leads to the 29th in 2024 and to 1 March in 2023; the last row does not move at all.
    struct Case {
        TSystemTime start;
        std::uint64_t advance;
        TSystemTime expected;
        int dayOfWeek;
    } cases[] = {
        {At(2023, 12, 31, 23, 59, 59, 999), 1, At(2024, 1, 1, 0, 0, 0, 0), 1},
        {At(2024, 2, 28, 15, 10, 0, 0), 86400000, At(2024, 2, 29, 15, 10, 0, 0), 4},
        {At(2023, 2, 28, 15, 10, 0, 0), 86400000, At(2023, 3, 1, 15, 10, 0, 0), 3},
        {At(2024, 3, 8, 9, 14, 59, 500), 500, At(2024, 3, 8, 9, 15, 0, 0), 5},
        {At(1999, 12, 31, 12, 0, 0, 0), 0, At(1999, 12, 31, 12, 0, 0, 0), 5},
    };
    for (const Case& c : cases) {
        TTestClock clock(c.start);
        ClockInForce inForce(&clock);
        clock.Advance(c.advance);
        const TSystemTime now = GetLocalTime();
        EXPECT_EQ(now, c.expected) << c.expected.wYear << "-" << c.expected.wMonth << "-" << c.expected.wDay;
        // Compared with a number written by hand (1 January 2024 was a Monday, 1), because At
        // takes its weekday from the platform's own conversion.
        EXPECT_EQ(now.wDayOfWeek, c.dayOfWeek);
        // The clock is new in each round, so its ticks have counted this row's advance alone.
        EXPECT_EQ(GetTickCount64(), c.advance);
    }
}

TEST(Clock, SetMovesTheDateButNotTheTicks)
{
    TTestClock clock(At(2024, 5, 6, 9, 30, 0, 0));
    ClockInForce inForce(&clock);
    clock.Advance(1500);
    // The date jumps by more than a day, yet the ticks stay at the 1500 advanced before it.
    clock.Set(At(2024, 5, 7, 15, 10, 0, 0));
    EXPECT_EQ(GetLocalTime(), At(2024, 5, 7, 15, 10, 0, 0));
    EXPECT_EQ(GetTickCount(), 1500u);
}

TEST(Clock, ShortTickCountWrapsAfterThirtyTwoBits)
{
    TTestClock clock(At(2024, 1, 1, 0, 0, 0, 0));
    ClockInForce inForce(&clock);
    // This is 2^32 + 5 milliseconds; the low 32 bits of it are 5.
    clock.Advance(0x100000000ull + 5);
    EXPECT_EQ(GetTickCount(), 5u);
    EXPECT_EQ(GetTickCount64(), 0x100000005ull);
}

TEST(Clock, SystemClockIsBackAfterTheTestClock)
{
    {
        TTestClock clock(At(1990, 1, 1, 0, 0, 0, 0));
        ClockInForce inForce(&clock);
        EXPECT_EQ(GetLocalTime().wYear, 1990);
    }
    const TSystemTime now = GetLocalTime();
    EXPECT_GE(now.wYear, 2024);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
    EXPECT_LT(now.wMilliseconds, 1000);
}
