/*
 * Keeps the list of replies expected after a login and computes the start of the index's day-bar
 * request. A round clears the list, adds its keys, marks them as replies come in and asks whether
 * all are in.
 */
#include "shell/FirstPages.h"

#include <cstdlib>
#include <string>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"

namespace {

std::vector<FirstPageRecvOver> g_FirstPages;  // main thread only

// Days since 1970-01-01 of a yyyymmdd date, cut by character positions as
// the date's decimal text reads (year 1-4, month 5-6, day 7-8).
int64_t DayNumber(int date)
{
    const std::string text = std::to_string(date);
    // 20240131 gives 2024, 1 and 31. A position past the end of a short text reads as 0, where
    // substr could throw.
    auto field = [&text](std::size_t at, std::size_t n) {
        return at < text.size() ? std::atoi(text.substr(at, n).c_str()) : 0;
    };
    return DaysFromCivil(field(0, 4), field(4, 2), field(6, 2));
}

}  // namespace

const std::vector<FirstPageRecvOver>& FirstPageList() { return g_FirstPages; }

void ClearFirstPages()
{
    MAIN_THREAD_ONLY();
    g_FirstPages.clear();
}

void AddFirstPageKey(uint32_t key)
{
    MAIN_THREAD_ONLY();
    g_FirstPages.push_back({key, false});
}

void MarkFirstPageKey(uint32_t key)
{
    MAIN_THREAD_ONLY();
    for (FirstPageRecvOver& r : g_FirstPages)
        if (r.Key == key) {
            r.Received = true;
            return;
        }
}

bool AllFirstPagesReceived()
{
    MAIN_THREAD_ONLY();
    bool all = true;
    // Runs through the whole list even after a missing reply, so each record gets its console
    // line.
    for (const FirstPageRecvOver& r : g_FirstPages) {
        ConsoleWrite(std::to_string(r.Key) + ":" + (r.Received ? "ok" : "watting...") + "\n");
        all = all && r.Received;
    }
    return all;
}

int DaysBetween(int dateA, int dateB) { return static_cast<int>(DayNumber(dateA) - DayNumber(dateB)); }

int32_t IndexDayCountFor(uint32_t firstCurveDate, uint32_t tradeDate)
{
    const int d = DaysBetween(static_cast<int>(firstCurveDate), static_cast<int>(tradeDate));
    // Whole twelves only: 30 days give 4, so d = -30 becomes -26, while 11 days lose nothing.
    const int e = (d < 0 ? -d : d) / 12 * 2;
    const int count = d > 0 ? d - e : d + e;
    return count < 0 ? count : -1;
}
