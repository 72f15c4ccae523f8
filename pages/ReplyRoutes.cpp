/*
 * Picks the page that takes a data reply and calls the matching update on it. DeliverReply first
 * asks ReplyPageId, which goes by message number, news class and page visibility. The update is
 * not told the message or class.
 */
#include "pages/ReplyRoutes.h"

#include "platform/EventLoop.h"

namespace {

struct TNewsRoute {
    int32_t pageId;
    int32_t classes[2];
};
constexpr TNewsRoute kNewsRoutes[] = {
    {kPageJrsd, {100, 0}},
    {kPageCzcl, {101, 0}},
    {kPageDjbg, {102, 0}},
    {kPageLsch, {107, 0}},
    {kPageHydt, {103, 0}},
    {kPageTzwd, {104, 0}},
    {kPageLcjl, {105, 0}},
    {kPageXxrs, {106, 0}},
    {kPageHdjlb, {603, 604}},
    {kPageStock, {102, 0}},
};

int32_t NewsPageId(const CPageSwitcher& switcher, int32_t newsClass)
{
    // Class 0 must stop here, or it would match the 0 filling an unused second slot.
    if (newsClass == 0)
        return kNoReplyPage;
    // The first visible row decides alone: with kPageCzcl and kPageDjbg both visible, class 102
    // gives kNoReplyPage.
    for (const TNewsRoute& r : kNewsRoutes)
        if (switcher.IsVisible(r.pageId))
            return r.classes[0] == newsClass || r.classes[1] == newsClass ? r.pageId : kNoReplyPage;
    return kNoReplyPage;
}

int32_t VisibleOrNone(const CPageSwitcher& switcher, int32_t pageId)
{
    return switcher.IsVisible(pageId) ? pageId : kNoReplyPage;
}

}  // namespace

int32_t ReplyPageId(const CPageSwitcher& switcher, uint32_t message, int32_t newsClass)
{
    switch (message) {
    case 3101:
    case 3102:
        return NewsPageId(switcher, newsClass);
    case 3103:
    case 3105:
        return VisibleOrNone(switcher, kPageCzcl);
    case 3108:
        return VisibleOrNone(switcher, kPageStock);
    default:
        return kNoReplyPage;
    }
}

int32_t DeliverReply(CPageSwitcher& switcher, uint32_t message, int32_t newsClass)
{
    MAIN_THREAD_ONLY();
    const int32_t id = ReplyPageId(switcher, message, newsClass);
    IPageForm* page = id == kNoReplyPage ? nullptr : switcher.Page(id);
    if (page == nullptr)
        return kNoReplyPage;
    switch (message) {
    case 3101:
        if (id == kPageStock)
            page->UpdateCompanyNews(1);
        else
            page->UpdateNewsListData();
        break;
    case 3102:
        page->UpdateNewsContentData();
        break;
    case 3103:
        page->UpdatePortfolioStats(1);
        break;
    // Only 3105 and 3108 get here; a message newly routed in ReplyPageId would also land here
    // unless given its own case.
    default:
        page->UpdateRecommendedData();
        break;
    }
    return id;
}
