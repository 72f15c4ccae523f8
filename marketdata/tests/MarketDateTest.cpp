/*
 * Pins down the calendar and number helpers with fixed inputs and expected results. Dates are
 * plain YYYYMMDD numbers and intraday keys are YYMMDDHHMM, so the cases sit on the edges where
 * such numbers stop behaving like a calendar: midnight, year ends, week limits and the lunch
 * break. The two period tests ask whether two keys belong to one chart bar, which is what grouping
 * bars relies on. The formatting tests cover rounding, unit choice and 64-bit extremes.
 */
#include "marketdata/MarketDate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(MarketDateTest, ByteSum)
{
    // The sum is kept in one byte: 300 ones give 300 - 256 = 44, and below 0xFF + 0x02 + 0x10 =
    // 0x111 leaves 0x11.
    std::vector<uint8_t> ones(300, 0x01);
    EXPECT_EQ(GetByteSum(ones.data(), 300), 44);
    EXPECT_EQ(GetByteSum(nullptr, 0), 0);
    const uint8_t bytes[] = {0xFF, 0x02, 0x10};
    EXPECT_EQ(GetByteSum(bytes, 3), 0x11);
}

TEST(MarketDateTest, ClockArithmetic)
{
    struct Case {
        uint16_t t, n, r;
    };
    // Times are HHMM numbers, so minutes carry at 60: 1130 plus 91 minutes is 11:30 plus 1:31,
    // which is 1301. Going past midnight starts again at 0, so 2359 plus 2 gives 1.
    const Case minutes[] = {{1159, 1, 1200}, {2359, 2, 1}, {2330, 0, 2330}, {0, 571, 931}, {1130, 91, 1301},
        {2500, 5, 2505}};  // no carry: the hours are not wrapped
    for (const Case& c : minutes)
        EXPECT_EQ(TimeAddMinutes(c.t, c.n), c.r) << c.t << "+" << c.n;
    EXPECT_EQ(TimeAddSeconds(93000, 90), 93130u);
    // Unlike the minute version, HHMMSS does not start again at midnight: two seconds after 235959
    // is 240001, which still sorts after the times of the same day.
    EXPECT_EQ(TimeAddSeconds(235959, 2), 240001u);
    EXPECT_EQ(TimeAddSeconds(0, 3661), 10101u);
}

TEST(MarketDateTest, ValidDatesHaveNoUpperYear)
{
    struct Case {
        uint32_t d;
        int valid;
    };
    // The year has a lower limit of 1980, and month and day are checked only against 1 to 12 and 1
    // to 31. The length of the month is not looked at, so 20200231 counts as valid.
    const Case cases[] = {
        {19800101, 1},
        {19791231, 0},
        {20201231, 1},
        {20200231, 1},
        {20210104, 1},
        {20251231, 1},
        {20990615, 1},
        {20211301, 0},
        {20210100, 0},
        {20210132, 0},
        {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidDate(c.d), c.valid) << c.d;
}

TEST(MarketDateTest, DayOfWeek)
{
    // Sunday is 0 and Saturday is 6.
    EXPECT_EQ(GetDayOfWeek(2012, 1, 1), 0);
    EXPECT_EQ(GetDayOfWeek(2020, 12, 31), 4);
    EXPECT_EQ(GetDayOfWeek(2012, 3, 12), 1);
    EXPECT_EQ(GetDayOfWeek(2021, 1, 2), 6);
    EXPECT_EQ(CivilFromDays(DaysFromCivil(2012, 2, 29)), 20120229u);
    EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
    // Two days apart because 2012 is a leap year and 29 February lies between them.
    EXPECT_EQ(DaysFromCivil(2012, 3, 1) - DaysFromCivil(2012, 2, 28), 2);
}

TEST(MarketDateTest, SamePeriodByCalendar)
{
    struct Case {
        int a, b, kind, same;
    };
    // Kinds 1 to 4 are week, month, quarter and year; kind 9 stands for an unknown kind, where
    // only equal dates match. Weeks run from Sunday to Saturday: 20120311 and 20120317 share one,
    // 20120310 and 20120311 do not. 19791231 and 19800101 are a Monday and a Tuesday of one week,
    // yet the answer is 0, as the first lies before 1980. 20110215 and 20120110 are both in a
    // first quarter, but of different years.
    const Case cases[] = {
        {20120312, 20120316, 1, 1},
        {20120316, 20120312, 1, 1},
        {20120316, 20120319, 1, 0},
        {20120311, 20120317, 1, 1},
        {20120310, 20120311, 1, 0},
        {20120312, 20120319, 1, 0},
        {20120312, 20120312, 1, 1},
        // Weeks after 2020, and dates far after any machine's today, are
        // decided by the calendar like any other.
        {20210104, 20210108, 1, 1},
        {20210108, 20210111, 1, 0},
        {20990105, 20990220, 2, 0},
        {20990105, 20990108, 1, 1},
        {20990102, 20990105, 1, 0},
        {20990105, 21000105, 4, 0},
        {19791231, 19800101, 1, 0},
        {20120105, 20120330, 3, 1},
        {20120330, 20120402, 3, 0},
        {20110215, 20120110, 3, 0},
        {20120301, 20120331, 2, 1},
        {20120331, 20120401, 2, 0},
        {20120101, 20121231, 4, 1},
        {20121231, 20130101, 4, 0},
        {20120101, 20120101, 9, 1},
        {20120101, 20120102, 9, 0},
    };
    for (int round = 0; round < 3; ++round)  // the date refresh counter must not change anything
        for (const Case& c : cases)
            EXPECT_EQ(IsSamePeriod(c.a, c.b, c.kind, 0), c.same) << c.a << " " << c.b << " kind " << c.kind;
}

TEST(MarketDateTest, SameKLinePeriod)
{
    struct Case {
        uint32_t a, b;
        int16_t type, period;
        uint8_t market;
        int same;
    };
    // For type 3 a bar holds the minutes after one multiple of the period up to and including the
    // next: with 5 minutes, 0931 to 0935 are one bar and 0936 opens another. The day must match
    // too, and 1130 and 1301 stay apart across lunch. A type other than 3 or 4 gives 0 here.
    const Case cases[] = {
        {20120105, 20120629, 4, 5, 0, 1},
        {20120629, 20120702, 4, 5, 0, 0},
        {20120005, 20120105, 4, 5, 0, 1},  // month field 0 counts as the first half, as for quarters
        {20120312, 20120313, 4, 1, 0, 0},
        {20120312, 20120312, 4, 1, 0, 1},
        {20120312, 20120316, 4, 2, 0, 1},
        {20120316, 20120319, 4, 2, 0, 0},
        {20210104, 20210108, 4, 2, 0, 1},
        {20251229, 20260102, 4, 2, 0, 1},
        {20260102, 20260105, 4, 2, 0, 0},
        {20120301, 20120331, 4, 3, 0, 1},
        {20120105, 20120330, 4, 4, 0, 1},
        {20120105, 20121230, 4, 6, 0, 1},
        {1203150935, 1203150931, 3, 5, 0, 1},
        {1203150936, 1203150935, 3, 5, 0, 0},
        {1203150931, 1203150932, 3, 1, 0, 0},
        {1203150931, 1203160931, 3, 5, 0, 0},
        {1203151130, 1203151301, 3, 30, 0, 0},
        {1203151101, 1203151130, 3, 30, 0, 1},
        {1203150931, 1203150932, 7, 5, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSameKLinePeriod(c.a, c.b, c.type, c.period, c.market), c.same) << c.a << " " << c.b;
}

TEST(MarketDateTest, FormatAmount)
{
    struct Case {
        int64_t v;
        const char* text;
        const char* unit;
    };
    // Values from 100000 on are shown in units of 10^4 or 10^8 with about four significant digits.
    // The number of decimals is chosen before rounding, so 999999 is 99.9999 with two decimals and
    // prints as 100.00, not 100.0. The smallest 64-bit value has no positive counterpart in 64
    // bits, yet must print its full quotient, rounded from 92233720368.5.
    const Case cases[] = {
        {-123456, "-12.35", "万"},
        {99999, "99999", ""},
        {123456789, "1.235", "亿"},
        {999999, "100.00", "万"},
        {1234567, "123.5", "万"},
        {12345678, "1235", "万"},
        {1234567890, "12.35", "亿"},
        {12345678901, "123.5", "亿"},
        {123456789012, "1235", "亿"},
        {0, "0", ""},
        // Far past 32 bits: the whole 64-bit quotient is printed.
        {300000000000000000, "3000000000", "亿"},
        {std::numeric_limits<int64_t>::min(), "-92233720369", "亿"},
    };
    for (const Case& c : cases) {
        // Both outputs start filled, so a case expecting an empty unit fails if the old text is
        // left in place.
        AnsiString text = "junk", unit = "junk";
        FormatAmount(c.v, text, unit);
        EXPECT_EQ(text, c.text) << c.v;
        EXPECT_EQ(unit, c.unit) << c.v;
    }
}

TEST(MarketDateTest, FormatFixedPoint)
{
    struct Case {
        int64_t v;
        uint32_t scale;
        const char* text;
    };
    // Trailing zeros are dropped, along with the point when nothing follows it. The sign survives
    // a zero whole part: -1 at scale 1000 is -0.001. A scale that is 0 or no power of ten yields
    // no digits.
    const Case cases[] = {
        {1500000, 1000000, "1.5"},
        {-2000000, 1000000, "-2"},
        {0, 1000000, "0"},
        {5, 0, ""},
        {12340000, 1000000, "12.34"},
        {12345678, 1000000, "12.345678"},
        {10500, 1000, "10.5"},
        {1005, 1000, "1.005"},
        {-1, 1000, "-0.001"},
        {7, 3, ""},
        {-7, 3, "-"},
        {300000000000000000, 1000, "300000000000000"},
    };
    for (const Case& c : cases) {
        AnsiString out = "junk";
        FormatFixedPoint(out, c.v, c.scale);
        EXPECT_EQ(out, c.text) << c.v << "/" << c.scale;
    }
}

}  // namespace
