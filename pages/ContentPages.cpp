/*
 * Binds each content page id to a factory lambda in the page switcher, and unbinds the same ids
 * with null factories.
 */
#include "pages/ContentPages.h"

#include "pages/CzclPage.h"
#include "pages/HdjlbPage.h"
#include "pages/NewsPage.h"
#include "platform/EventLoop.h"

void RegisterContentPages(CPageSwitcher& switcher, IPageServices& services)
{
    MAIN_THREAD_ONLY();
    // The factories stay registered after this call returns, so they copy this pointer.
    IPageServices* s = &services;
    switcher.Register(kPageCzcl, [s](const TPageRow&, TForm*) { return MakeCzclPage(*s); });
    switcher.Register(kPageHdjlb, [s](const TPageRow&, TForm*) { return MakeHdjlbPage(*s); });
    // The id comes from the row passed in, so no lambda refers to the loop variable.
    for (const TNewsPageRow& row : kNewsPages)
        switcher.Register(row.pageId, [s](const TPageRow& page, TForm*) { return MakeNewsPage(page.pageId, *s); });
}

void UnregisterContentPages(CPageSwitcher& switcher)
{
    MAIN_THREAD_ONLY();
    // Ids registered above need a matching null here.
    switcher.Register(kPageCzcl, nullptr);
    switcher.Register(kPageHdjlb, nullptr);
    for (const TNewsPageRow& row : kNewsPages)
        switcher.Register(row.pageId, nullptr);
}
