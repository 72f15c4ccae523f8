#pragma once
// The first page's bookkeeping: the replies the strategy page waits for
// before its one completion refresh after a login, and the day arithmetic
// of the return-curve reply. Main thread only, except the pure functions
// marked "any thread".

#include <cstdint>
#include <vector>

// One expected reply.
struct FirstPageRecvOver {
    uint32_t Key = 0;
    bool Received = false;
};

// The expected replies in the order of registration (empty at start).
const std::vector<FirstPageRecvOver>& FirstPageList();
// Empties the list.
void ClearFirstPages();
// Appends {key, not received}.
void AddFirstPageKey(uint32_t key);
// Marks the first record with key received; nothing when there is none.
void MarkFirstPageKey(uint32_t key);
// Whether every record is received (true for an empty list); writes one
// console line per record on the way: the key, ":" and "ok" or "watting...".
bool AllFirstPagesReceived();

// Whole calendar days from dateB to dateA (both yyyymmdd), negative when
// dateA lies earlier. Counted on the civil calendar, so no change of the
// clocks between the dates can make it a day off. Any thread.
int DaysBetween(int dateA, int dateB);

// The start of the index's day-bar request for a first curve date and the
// trading date (both yyyymmdd, neither 0): d = DaysBetween(first,
// tradeDate), less two days of every twelve for the weekends, moved toward
// 0. A first date on or after the trading date gives -1: a start of 0 reads
// as "not set" and a positive start asks for nothing before the day. Any
// thread.
int32_t IndexDayCountFor(uint32_t firstCurveDate, uint32_t tradeDate);
