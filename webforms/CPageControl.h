#pragma once
// The page state every web form holds. Only Loading is used by every form;
// the news pages, the strategy page and the stock page use SelectPending,
// DateFilter, NewsClass, NewsId and CurrentPage; ChartKind, ChartPeriod and
// StockCode belong to the stock page alone. Main thread only, as its form.

#include <cstdint>

#include "platform/AnsiString.h"

struct CPageControl {
    // Set just before the form navigates to its page; cleared when the page's
    // top-level document has completed. A completion while it is clear does
    // nothing.
    bool Loading = false;
    // Stock page: 2 minute chart, 4 day chart.
    int32_t ChartKind = 2;
    // Stock page: the period of its chart requests.
    int32_t ChartPeriod = 2;
    // News pages: the next list refresh selects an item again and asks for
    // its article. Stock page: the next chart is the first of this showing.
    bool SelectPending = true;
    // Stock page: the code text of the stock shown.
    AnsiString StockCode;
    // yyyymmdd; 0 for all dates.
    int32_t DateFilter = 0;
    int32_t NewsClass = 0;
    // The selected item; pages set -1 (none) when they are created.
    int32_t NewsId = 0;
    // 1-based page of the news list.
    int32_t CurrentPage = 1;
};
