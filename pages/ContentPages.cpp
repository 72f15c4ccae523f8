#include "pages/ContentPages.h"

#include "pages/CzclPage.h"
#include "pages/HdjlbPage.h"
#include "pages/NewsPage.h"
#include "platform/EventLoop.h"

void RegisterContentPages(CPageSwitcher& switcher)
{
    MAIN_THREAD_ONLY();
    switcher.Register(kPageCzcl, [](const TPageRow&, TForm*) { return MakeCzclPage(); });
    switcher.Register(kPageHdjlb, [](const TPageRow&, TForm*) { return MakeHdjlbPage(); });
    for (const TNewsPageRow& row : kNewsPages)
        switcher.Register(row.pageId, [](const TPageRow& page, TForm*) { return MakeNewsPage(page.pageId); });
}

void UnregisterContentPages(CPageSwitcher& switcher)
{
    MAIN_THREAD_ONLY();
    switcher.Register(kPageCzcl, nullptr);
    switcher.Register(kPageHdjlb, nullptr);
    for (const TNewsPageRow& row : kNewsPages)
        switcher.Register(row.pageId, nullptr);
}
