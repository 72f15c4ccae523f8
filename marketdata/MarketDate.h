#pragma once
// Byte sums, clock arithmetic on HHMM / HHMMSS numbers, yyyymmdd dates,
// K-line period tests and the two number formatters of the goods field texts.
//
// All functions may be called from any thread and keep no state.

#include <cstddef>
#include <cstdint>

#include "platform/AnsiString.h"
#include "platform/Clock.h"

// Sum of the bytes modulo 256 (0 for length 0). p may be null when length is 0.
int GetByteSum(const void* p, uint32_t length);

// HHMM + n minutes; hours wrap at 24 only when the minutes carry.
uint16_t TimeAddMinutes(uint16_t hhmm, uint16_t minutes);
// HHMMSS + n seconds; no wrap at 24 hours (235959 + 2 gives 240001).
uint32_t TimeAddSeconds(uint32_t hhmmss, uint32_t seconds);

// 1 when d >= 19800101 with a month 1..12 and a day 1..31, else 0. The days
// of each month are not checked (20200231 is valid).
int IsValidDate(uint32_t yyyymmdd);
// 0 Sunday .. 6 Saturday.
int GetDayOfWeek(int year, int month, int day);
// DaysFromCivil and CivilFromDays come from the platform's clock.

// 1 when two yyyymmdd dates fall into the same period, by the calendar alone:
// kind 1 week (Sunday to Saturday; invalid dates are never one week),
// 2 month, 3 quarter, 4 year; any other kind compares the dates. market is
// not used.
int IsSamePeriod(int a, int b, int kind, int market);

// 1 when two K-line keys belong to one bar of the period: type 4 day-based
// keys (yyyymmdd) with period 2 week, 3 month, 4 quarter, 5 half year,
// 6 year; type 3 intraday keys (yymmddHHMM) grouped by period minutes of the
// market's trading day. Equal keys are always one bar.
int IsSameKLinePeriod(uint32_t a, uint32_t b, int16_t type, int16_t period, uint8_t market);

// Amount as a short text: text gets the number (with "-" when negative),
// unit gets "", "万" or "亿".
void FormatAmount(int64_t v, AnsiString& text, AnsiString& unit);
// v / scale without trailing zero decimals ("1.5", "-2", "0"); "" for scale 0.
void FormatFixedPoint(AnsiString& out, int64_t v, uint32_t scale);
