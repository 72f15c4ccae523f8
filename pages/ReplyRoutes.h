#pragma once
// Where a stored data-centre reply goes among the pages: the one table of
// which page shows which reply. The data centre's replies name no page; the
// page that shows one is the page of its kind now on show.
//
// News titles (3101) and articles (3102) of a class go to the first page of
// this order whose panel is visible, and only when the class is its own:
//   今日视点 100, 操作策略 101, 独家报道 102, 岚枢晨会 107, 行业动态 103,
//   投资闻道 104, 理财锦囊 105, 休闲人生 106, 互动俱乐部 603 and 604,
//   个股信息 102 (company news).
// The portfolio statistics (3103) and the day recommendations (3105) go to
// the strategy page, a stock's recommendation (3108) to the stock page, each
// while it is visible. Every other reply goes to no page.
//
// Main thread only. The store holds the reply's records before it is
// delivered.

#include <cstdint>

#include "pages/PageSwitcher.h"

// The page id of no page.
constexpr int32_t kNoReplyPage = INT32_MIN;

// The id of the page that shows reply message (a WM_KS_MESSAGE number) of
// newsClass (0 for replies of no class); kNoReplyPage when no page shows it
// now.
int32_t ReplyPageId(const CPageSwitcher& switcher, uint32_t message, int32_t newsClass);

// Hands the reply to the page ReplyPageId names, as that page's reaction:
// 3101 UpdateNewsListData (the stock page: UpdateCompanyNews(1)), 3102
// UpdateNewsContentData, 3103 UpdatePortfolioStats(1), 3105 and 3108
// UpdateRecommendedData. Returns that page's id, kNoReplyPage when no page
// took it. The page's reaction may handle pending messages.
int32_t DeliverReply(CPageSwitcher& switcher, uint32_t message, int32_t newsClass);
