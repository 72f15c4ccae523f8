/*
 * Splits the milliseconds into whole seconds, which the C library turns into local fields, and a
 * remainder.
 */
#include "platform/TimeZone.h"

#include <ctime>

TSystemTime LocalTimeFromUtcMs(long long utcMs)
{
    long long seconds = utcMs / 1000;
    long long ms = utcMs % 1000;
    // Division truncates toward zero: -1 gives 0 s and -1 ms, borrowed here into -1 s and 999 ms.
    if (ms < 0) {
        ms += 1000;
        seconds -= 1;
    }
    // localtime_r, unlike localtime, need not reread TZ.
    tzset();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return SystemTimeFromEpochMs(utcMs);
    TSystemTime r;
    r.wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
    r.wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
    r.wDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    r.wDay = static_cast<std::uint16_t>(local.tm_mday);
    r.wHour = static_cast<std::uint16_t>(local.tm_hour);
    r.wMinute = static_cast<std::uint16_t>(local.tm_min);
    r.wSecond = static_cast<std::uint16_t>(local.tm_sec);
    r.wMilliseconds = static_cast<std::uint16_t>(ms);
    return r;
}
