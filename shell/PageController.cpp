#include "shell/PageController.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "links/CKSSocket.h"
#include "links/Ksvar.h"
#include "pages/PageSwitcher.h"
#include "platform/desktop/Processes.h"
#include "pages/Apphelper.h"
#include "shell/PagesPlumbing.h"
#include "webforms/Exbutton.h"

namespace {

// A news list a page asks for when its class has no count yet.
struct TPageClass {
    int32_t newsClass;
    int32_t CAppHelper::*offset;
    int32_t count;
    bool strategyFilter;
};

// The classes of the page ids 0 .. 8, in request order.
const std::vector<TPageClass>& PageClasses(int32_t pageId)
{
    static const std::vector<TPageClass> table[9] = {
        {{101, &CAppHelper::ListOffset101, 1, true}},
        {{107, &CAppHelper::ListOffset107, 12, false}},
        {{100, &CAppHelper::ListOffset100, 12, false}},
        {{603, &CAppHelper::ListOffset603, 6, false}, {604, &CAppHelper::ListOffset604, 3, false}},
        {{102, &CAppHelper::ListOffset102, 12, false}},
        {{103, &CAppHelper::ListOffset103, 12, false}},
        {{104, &CAppHelper::ListOffset104, 12, false}},
        {{105, &CAppHelper::ListOffset105, 12, false}},
        {{106, &CAppHelper::ListOffset106, 12, false}},
    };
    return table[pageId];
}

// The pages whose scrolling title a switch clears, in the order asked.
constexpr int32_t kTitlePages[] = {
    kPageJrsd, kPageDjbg, kPageLsch, kPageHydt, kPageTzwd, kPageLcjl, kPageXxrs, kPageHdjlb, kPageCzcl};

}  // namespace

void TPageController::ShowPage(int32_t pageId, bool record)
{
    MAIN_THREAD_ONLY();
    if (PageSwitcher.Switching()) {
        PageSwitcher.RunAfterSwitch([this, pageId, record] { ShowPage(pageId, record); });
        return;
    }
    {
        // Switches asked for while this one loads run after its history
        // entry, so the history's top stays the page on show.
        CPageSwitcher::THold hold(PageSwitcher);
        SwitchTo(pageId, record);
    }
    PageSwitcher.RunPendingSwitches();
}

void TPageController::SwitchTo(int32_t pageId, bool record)
{
    if (pageId != m_window.ShownPageId())
        ClearPageTitle();
    if (pageId >= 0 && pageId <= 8) {
        for (const TPageClass& c : PageClasses(pageId))
            if (KSVar.GetNewsVersion(static_cast<uint32_t>(c.newsClass)) == 0)
                m_link.SendNewsTitleData(
                    c.newsClass, AppHelper.*c.offset, c.count, c.strategyFilter ? AppHelper.StrategyDateFilter : 0);
        PageSwitcher.ShowPage(pageId);
    } else if (pageId == kPageAsset) {
        PageSwitcher.ShowAssetManager(false);
    } else if (pageId == kPageStock) {
        // Before the stock page exists there is no code to read.
        const IPageForm* stock = PageSwitcher.Page(kPageStock);
        const auto* form = dynamic_cast<const TWebPageForm*>(stock);
        PageSwitcher.ShowStockPage(form != nullptr ? form->PageControl.StockCode : AnsiString(), 0, false);
    } else {
        return;
    }
    // The switcher has set the window's CurrentPageId; a switch it queued
    // sets it when it runs.
    TrimWorkingSet();
    if (record)
        PushHistory(pageId);
}

void TPageController::ClearPageTitle()
{
    MAIN_THREAD_ONLY();
    for (int32_t id : kTitlePages)
        if (PageSwitcher.IsVisible(id)) {
            PageSwitcher.Page(id)->RunScript("ClearScrollTitle();");
            return;
        }
}

void TPageController::PushHistory(int32_t pageId)
{
    std::string page = std::to_string(pageId);
    m_history.Go(0, page);
}

void TPageController::FunButtonClick(TObject* sender)
{
    auto* button = dynamic_cast<TExButton*>(sender);
    if (button == nullptr)
        return;
    const int32_t page = button->Tag;
    // While a switch loads its page, the window's CurrentPageId and the
    // pressed button still name the page being left, so a click on that page's button
    // would be taken for a click on the page on show and lost, and one on
    // the page being loaded would load it twice. Such a click is decided
    // once the switch is done, against the page then on show.
    if (PageSwitcher.Switching()) {
        PageSwitcher.RunAfterSwitch([this, page] {
            if (m_window.ShownPageId() != page)
                ShowPage(page, true);
        });
        return;
    }
    if (!button->Down() || m_window.ShownPageId() != page)
        ShowPage(page, true);
}

void TPageController::PrevClick()
{
    std::string page;
    if (m_history.Go(1, page) == 0)
        ShowPage(std::atoi(page.c_str()), false);
}

void TPageController::NextClick()
{
    std::string page;
    if (m_history.Go(2, page) == 0)
        ShowPage(std::atoi(page.c_str()), false);
}

void TPageController::HomeClick()
{
    if (m_window.ShownPageId() >= 0)
        ClearPageTitle();
    PageSwitcher.ShowCzclPage(false);
}

void TPageController::StatusClick(TObject* sender)
{
    auto* icon = dynamic_cast<TControl*>(sender);
    IStatusIconWindow* window = m_window.StatusIconWindow();
    if (icon == nullptr || window == nullptr)
        return;
    const TPoint corner = icon->ClientToScreen({0, 0});
    window->IconClick(corner.y + icon->Height() + 1, m_window.WindowRightEdge());
}

void TPageController::QQServiceClick() { ShellOpen(ServiceChatAddress().str(), ""); }

void TPageController::StatusMouseEnter(TObject* sender)
{
    auto* icon = dynamic_cast<TControl*>(sender);
    IStatusIconWindow* window = m_window.StatusIconWindow();
    if (icon == nullptr || window == nullptr)
        return;
    const TPoint corner = icon->ClientToScreen({0, 0});
    window->IconHover(true, corner.y + icon->Height() + 1, m_window.WindowRightEdge());
}

void TPageController::StatusMouseLeave()
{
    if (IStatusIconWindow* window = m_window.StatusIconWindow())
        window->IconHover(false, 0, 0);
}
