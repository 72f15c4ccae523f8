/*
 * Works on times and dates held as decimal digits in integers, taking them apart with / and %, and
 * turns integer amounts into text. IsSameKLinePeriod builds on the rest: day keys go to
 * IsSamePeriod, except half years, and intraday keys are compared by trading minute.
 */
#include "marketdata/MarketDate.h"

#include <cinttypes>

#include "marketdata/GoodsId.h"

int GetByteSum(const void* p, uint32_t length)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i)
        sum += b[i];
    return static_cast<int>(sum & 0xFF);
}

// 2350 + 20 gives 70 minutes, which carry an hour: 24 wraps to 0 and the result is 10, that is
// 00:10.
uint16_t TimeAddMinutes(uint16_t t, uint16_t n)
{
    uint16_t hours = t / 100;
    uint16_t minutes = static_cast<uint16_t>(t % 100 + n);
    if (minutes >= 60) {
        hours = static_cast<uint16_t>(hours + minutes / 60);
        minutes %= 60;
        if (hours >= 24)
            hours %= 24;
    }
    return static_cast<uint16_t>(hours * 100 + minutes);
}

uint32_t TimeAddSeconds(uint32_t t, uint32_t n)
{
    // Goes through seconds since midnight, so carries need no cases: 93059 + 2 is 34259 + 2 =
    // 34261, which splits back into 93101.
    uint32_t s = t / 10000 * 3600 + t % 10000 / 100 * 60 + t % 100 + n;
    return s / 3600 * 10000 + s % 3600 / 60 * 100 + s % 60;
}

int IsValidDate(uint32_t d)
{
    if (d < 19800101u)
        return 0;
    uint32_t day = d % 100;
    uint32_t month = d % 10000 / 100;
    return (day >= 1 && day <= 31 && month >= 1 && month <= 12) ? 1 : 0;
}

int GetDayOfWeek(int y, int m, int d)
{
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year; the month term below relies on it.
    if (m < 3) {
        y -= 1;
        m += 12;
    }
    int r = (y + y / 4 - y / 100 + y / 400 + (26 * m + 16) / 10 + d) % 7;
    return r < 0 ? r + 7 : r;
}

namespace {

int64_t DateDays(int d) { return DaysFromCivil(d / 10000, d / 100 % 100, d % 100); }
int DateDayOfWeek(int d) { return GetDayOfWeek(d / 10000, d / 100 % 100, d % 100); }

}  // namespace

int IsSamePeriod(int a, int b, int kind, int /*market*/)
{
    // The week test below needs b to be the later date.
    if (a > b) {
        int t = a;
        a = b;
        b = t;
    }
    switch (kind) {
    case 1: {
        if (a < 0 || !IsValidDate(static_cast<uint32_t>(a)) || !IsValidDate(static_cast<uint32_t>(b)))
            return 0;
        // Within one week the weekday cannot fall as the date rises: Friday 20240105 to Monday
        // 20240108 is only 3 days, but weekday 1 < 5 puts them in two weeks.
        int64_t days = DateDays(b) - DateDays(a);
        // Equal weekdays only when the dates are equal (or a week apart).
        return (DateDayOfWeek(b) >= DateDayOfWeek(a) && days < 7) ? 1 : 0;
    }
    case 2:
        return a / 100 == b / 100 ? 1 : 0;
    case 3:
        return (a / 10000 == b / 10000 && (a / 100 % 100 - 1) / 3 == (b / 100 % 100 - 1) / 3) ? 1 : 0;
    case 4:
        return a / 10000 == b / 10000 ? 1 : 0;
    default:
        return a == b ? 1 : 0;
    }
}

int IsSameKLinePeriod(uint32_t a, uint32_t b, int16_t type, int16_t period, uint8_t market)
{
    if (a == b)
        return 1;
    if (type == 4) {
        int ia = static_cast<int>(a), ib = static_cast<int>(b);
        switch (period) {
        case 2:
            return IsSamePeriod(ia, ib, 1, market);
        case 3:
            return IsSamePeriod(ia, ib, 2, market);
        case 4:
            return IsSamePeriod(ia, ib, 3, market);
        case 5: {
            // Signed month arithmetic, as for quarters: a month field of 0
            // must not wrap to a huge half-year number.
            int ma = static_cast<int>(a / 100 % 100), mb = static_cast<int>(b / 100 % 100);
            return (a / 10000 == b / 10000 && (ma - 1) / 6 == (mb - 1) / 6) ? 1 : 0;
        }
        case 6:
            return IsSamePeriod(ia, ib, 4, market);
        default:
            return 0;
        }
    }
    if (type == 3) {
        // Period 0 would divide by zero below; a bar of period 1 holds one minute, so only equal
        // keys match, and those have already returned.
        if (period == 0 || period == 1)
            return 0;
        if (a / 10000 != b / 10000)
            return 0;
        // The index comes from HHMM alone, so the days had to be compared first. With period 5,
        // indices 0 to 4 share a bar and 5 starts the next.
        int ia = MinuteIndexOfTime(static_cast<int>(a % 10000), market);
        int ib = MinuteIndexOfTime(static_cast<int>(b % 10000), market);
        return ia / period == ib / period ? 1 : 0;
    }
    return 0;
}

void FormatAmount(int64_t value, AnsiString& text, AnsiString& unit)
{
    // Below each limit the amount is shown in the row's unit, rounded half
    // up to the row's number of decimals: about four significant digits.
    struct Row {
        uint64_t limit;
        uint64_t divisor;
        int decimals;
        const char* unit;
    };
    static constexpr Row kRows[] = {
        {100000ull, 1, 0, ""},
        {1000000ull, 100, 2, "万"},
        {10000000ull, 1000, 1, "万"},
        {100000000ull, 10000, 0, "万"},
        {1000000000ull, 100000, 3, "亿"},
        {10000000000ull, 1000000, 2, "亿"},
        {100000000000ull, 10000000, 1, "亿"},
        {UINT64_MAX, 100000000, 0, "亿"},
    };
    static constexpr uint64_t kPowers[] = {1, 10, 100, 1000};

    text = value < 0 ? "-" : "";
    // The magnitude as unsigned, so the most negative amount has one too.
    const uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const Row* row = kRows;
    while (v >= row->limit && row->limit != UINT64_MAX)
        ++row;
    const uint64_t q = row->divisor == 1 ? v : (v + row->divisor / 2) / row->divisor;
    if (row->decimals == 0) {
        text.cat_sprintf("%" PRIu64, q);
    } else {
        const uint64_t p = kPowers[row->decimals];
        // 123456 falls in the second row: (123456 + 50) / 100 = 1235, shown as 12.35. Zero padding
        // keeps 1205 as 12.05.
        text.cat_sprintf("%" PRIu64 ".%0*" PRIu64, q / p, row->decimals, q % p);
    }
    unit = row->unit;
}

void FormatFixedPoint(AnsiString& out, int64_t value, uint32_t scale)
{
    if (scale == 0) {
        out = "";
        return;
    }
    if (value == 0) {
        out = "0";
        return;
    }
    AnsiString text = value < 0 ? "-" : "";
    uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (v % scale == 0) {
        text.cat_sprintf("%" PRIu64, v / scale);
        out = text;
        return;
    }
    int count = 1;
    uint64_t f = scale / 10;
    // Looks for the largest decimal unit that divides v, which drops trailing zeros. For 1250 at
    // scale 1000, f = 100 leaves 50 and f = 10 leaves 0 with count 2; 125 % 100 = 25 then gives
    // 1.25.
    while (f > 0) {
        if (v % f == 0)
            break;
        f /= 10;
        ++count;
    }
    if (f > 0)
        text.cat_sprintf("%" PRIu64 ".%0*" PRIu64, v / scale, count, (v / f) % (scale / f));
    out = text;
}
