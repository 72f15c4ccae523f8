#pragma once
// Date shifting for the trade-record store's profit lookup. The valuation
// members of the data-centre store itself are declared in links/Ksvar.h.

#include <cstdint>

// The yyyymmdd date moved by days (negative moves back), by the proleptic
// Gregorian calendar. A date whose decimal text is not exactly 8 digits, a
// date that does not exist (20120230, month 13, day 0) and a move that would
// leave the years 1 to 9999 give date back unchanged. No process-wide state;
// any thread.
uint32_t AddDaysToDate(uint32_t date, int days);
