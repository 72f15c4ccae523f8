// The main window's news requests, first-page tracking, page buttons and
// page history (TfrmMain members declared in Mainform.h). Main thread only.

#include <array>
#include <cstdlib>
#include <string>

#include "links/CTMSocket.h"
#include "links/Ksvar.h"
#include "pages/AssetManageDialog.h"
#include "pages/ContentPageHooks.h"
#include "pages/ContentPages.h"
#include "pages/StockPage.h"
#include "platform/desktop/Processes.h"
#include "pages/Apphelper.h"
#include "shell/FirstPages.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/PagesPlumbing.h"
#include "shell/ServerInfoForm.h"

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

// ---- link state ----

bool TfrmMain::IsLoggedIn() const
{
    const bool quote = PagesHooks.QuoteLoggedIn ? PagesHooks.QuoteLoggedIn()
                                                : (DSSocket() != nullptr && DSSocket()->IsLoggedIn());
    return KSSocket.IsLoggedIn() && quote;
}

bool TfrmMain::IsConnected() const
{
    const bool quote = PagesHooks.QuoteConnected ? PagesHooks.QuoteConnected()
                                                 : (DSSocket() != nullptr && DSSocket()->HasSocket());
    return KSSocket.IsConnected() && quote;
}

// ---- news requests ----

void TfrmMain::RequestFirstPages()
{
    MAIN_THREAD_ONLY();
    if (!IsLoggedIn())
        return;
    ClearFirstPages();
    KSSocket.SendTzzhInfoData();
    KSSocket.SendChartLSSYData();
    KSSocket.SendNewsTitleData(101, AppHelper.ListOffset101, 1, AppHelper.StrategyDateFilter);
    KSSocket.SendNewsTitleData(605, AppHelper.ListOffset605, 1, 0);
    for (uint32_t key : {3107u, 3106u, 101u, 606u, 605u})
        AddFirstPageKey(key);
}

void TfrmMain::RequestAllNews(bool withPortfolio)
{
    MAIN_THREAD_ONLY();
    if (!IsLoggedIn())
        return;
    ClearFirstPages();
    if (withPortfolio) {
        KSSocket.SendTzzhInfoData();
        KSSocket.SendChartLSSYData();
        AddFirstPageKey(3107);
        AddFirstPageKey(3106);
    }
    const CAppHelper& h = AppHelper;
    const struct {
        int32_t newsClass, offset, count, filter;
    } lists[] = {
        {100, h.ListOffset100, 12, 0},
        {101, h.ListOffset101, 1, h.StrategyDateFilter},
        {102, h.ListOffset102, 12, 0},
        {107, h.ListOffset107, 12, 0},
        {103, h.ListOffset103, 12, 0},
        {104, h.ListOffset104, 12, 0},
        {105, h.ListOffset105, 12, 0},
        {106, h.ListOffset106, 12, 0},
        {603, h.ListOffset603, 6, 0},
        {604, h.ListOffset604, 3, 0},
        {605, h.ListOffset605, 1, 0},
    };
    for (const auto& l : lists)
        KSSocket.SendNewsTitleData(l.newsClass, l.offset, l.count, l.filter);
    for (uint32_t key : {101u, 606u, 605u})
        AddFirstPageKey(key);
}

void TfrmMain::RequestQuickNews()
{
    MAIN_THREAD_ONLY();
    KSSocket.SendNewsTitleData(101, AppHelper.ListOffset101, 1, AppHelper.StrategyDateFilter);
    KSSocket.SendNewsTitleData(605, AppHelper.ListOffset605, 1, 0);
}

void TfrmMain::MarkFirstPageData(uint32_t key)
{
    MAIN_THREAD_ONLY();
    if (!PageSwitcher.IsVisible(kPageCzcl))
        return;
    MarkFirstPageKey(key);
    if (!AllFirstPagesReceived() || !FirstPagePending)
        return;
    // Cleared first: nothing of the refresh may start it again, should a
    // step of it ever hand a reply to this handler.
    FirstPagePending = false;
    if (IPageForm* page = PageSwitcher.Page(kPageCzcl)) {
        page->LoadLatestStrategy();
        page->UpdatePies(1);
        page->DrawBreakLine(1);
    }
}

// ---- page buttons and history ----

void TfrmMain::ShowPage(int32_t pageId, bool record)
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

void TfrmMain::SwitchTo(int32_t pageId, bool record)
{
    if (pageId != CurrentPageId)
        ClearPageTitle();
    if (pageId >= 0 && pageId <= 8) {
        for (const TPageClass& c : PageClasses(pageId))
            if (KSVar.GetNewsVersion(static_cast<uint32_t>(c.newsClass)) == 0)
                KSSocket.SendNewsTitleData(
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
    // The switcher has set CurrentPageId; a switch it queued sets it when it
    // runs.
    TrimWorkingSet();
    if (record)
        PushHistory(pageId);
}

void TfrmMain::ClearPageTitle()
{
    MAIN_THREAD_ONLY();
    for (int32_t id : kTitlePages)
        if (PageSwitcher.IsVisible(id)) {
            PageSwitcher.Page(id)->RunScript("ClearScrollTitle();");
            return;
        }
}

void TfrmMain::PushHistory(int32_t pageId)
{
    std::string page = std::to_string(pageId);
    History.Go(0, page);
}

void TfrmMain::DoFunButtonClick(TObject* sender)
{
    auto* button = dynamic_cast<TExButton*>(sender);
    if (button == nullptr)
        return;
    const int32_t page = button->Tag;
    // While a switch loads its page, CurrentPageId and the pressed button
    // still name the page being left, so a click on that page's button
    // would be taken for a click on the page on show and lost, and one on
    // the page being loaded would load it twice. Such a click is decided
    // once the switch is done, against the page then on show.
    if (PageSwitcher.Switching()) {
        PageSwitcher.RunAfterSwitch([this, page] {
            if (CurrentPageId != page)
                ShowPage(page, true);
        });
        return;
    }
    if (!button->Down() || CurrentPageId != page)
        ShowPage(page, true);
}

void TfrmMain::DoPrevClick(TObject*)
{
    std::string page;
    if (History.Go(1, page) == 0)
        ShowPage(std::atoi(page.c_str()), false);
}

void TfrmMain::DoNextClick(TObject*)
{
    std::string page;
    if (History.Go(2, page) == 0)
        ShowPage(std::atoi(page.c_str()), false);
}

void TfrmMain::DoHomeClick(TObject*)
{
    if (CurrentPageId >= 0)
        ClearPageTitle();
    PageSwitcher.ShowCzclPage(false);
}

void TfrmMain::DoStatusClick(TObject* sender)
{
    auto* icon = dynamic_cast<TControl*>(sender);
    if (icon == nullptr || frmServerInfo == nullptr)
        return;
    const TPoint corner = icon->ClientToScreen({0, 0});
    frmServerInfo->IconClick(corner.y + icon->Height() + 1, Left() + Width());
}

void TfrmMain::DoQQServiceClick(TObject*) { ShellOpen(ServiceChatAddress().str(), ""); }

void TfrmMain::DoStatusMouseEnter(TObject* sender)
{
    auto* icon = dynamic_cast<TControl*>(sender);
    if (icon == nullptr || !PagesHooks.ServerStatusWindow)
        return;
    const TPoint corner = icon->ClientToScreen({0, 0});
    PagesHooks.ServerStatusWindow(true, corner.y + icon->Height() + 1, Left() + Width());
}

void TfrmMain::DoStatusMouseLeave(TObject*)
{
    if (PagesHooks.ServerStatusWindow)
        PagesHooks.ServerStatusWindow(false, 0, 0);
}

// ---- the content pages and the main window ----

namespace {

// The page id of each row of the skin change's page order.
constexpr std::array<int32_t, kSkinPageCount> kSkinPageIds = {
    kPageJrsd, kPageDjbg, kPageLsch, kPageHydt, kPageTzwd, kPageLcjl, kPageXxrs, kPageHdjlb, kPageCzcl, kPageStock,
    kPageAsset};

}  // namespace

void AttachContentPageHooks(TfrmMain& mainWindow)
{
    MAIN_THREAD_ONLY();
    TfrmMain* main = &mainWindow;
    TContentPageHooks& h = ContentPageHooks;
    h.SendNewsTitleData = [main](int newsClass, int offset, int count, int dateFilter) {
        return main->KSSocket.SendNewsTitleData(newsClass, offset, count, dateFilter);
    };
    h.SendNewsData = [main](int newsClass, int newsId) { return main->KSSocket.SendNewsData(newsClass, newsId); };
    h.SendRecommendedData = [main](const AnsiString& day) { return main->KSSocket.SendRecommendedData(day); };
    h.OpenStockPage = [main](const AnsiString& code, int listKind) { main->OpenStockPage(code, listKind); };
    h.GetPreviousIndexDate = [main] { return main->GetPreviousIndexDate(); };
    h.ShowAssetManager = [] { PageSwitcher.ShowAssetManager(false); };
    h.PushHistory = [main](int32_t pageId) { main->PushHistory(pageId); };
    h.SetHomeVisible = [main](bool visible) {
        if (main->btnHome)
            main->btnHome->SetVisible(visible);
    };
    h.N_ServiceMailClick = [main] { main->N_ServiceMailClick(nullptr); };
}

void AttachPages(TfrmMain& mainWindow)
{
    MAIN_THREAD_ONLY();
    TfrmMain* main = &mainWindow;
    PageSwitcher.SetHost({main, main->ParentPanel.get(),
        [main](int32_t pageId) {
            if (pageId >= 0 && pageId < static_cast<int32_t>(main->FunBtn.size()))
                main->FunBtn[static_cast<std::size_t>(pageId)]->SetDown(true);
        },
        [main](int32_t pageId) { main->CurrentPageId = pageId; }});
    PageSwitcher.SetFallbackFactory([](const TPageRow& row, TForm*) { return MakePlaceholderPage(row); });
    RegisterContentPages(PageSwitcher);
    AttachContentPageHooks(mainWindow);
    // The stock page, and what it asks of this window and its links.
    PageSwitcher.Register(kPageStock, [](const TPageRow&, TForm*) { return MakeStockPage(); });
    StockPageHooks.SubscribeQuotes = [main](const AnsiString& code) { main->SubscribeQuotes(code); };
    StockPageHooks.RequestKLine = [](uint32_t id, uint16_t type, int start, int16_t period) {
        if (PagesHooks.RequestKLine)
            PagesHooks.RequestKLine(id, type, start, period);
    };
    StockPageHooks.RequestDayKLine = [main](uint32_t id, uint16_t type, int start, uint16_t period) {
        main->RequestDayKLine(id, type, start, period);
    };
    StockPageHooks.UpdateFlashChart = [main](IPageForm* page, CPageControl& state, const AnsiString& chart) {
        return main->UpdateFlashChart(page, state, chart);
    };
    StockPageHooks.SendStockRecommendedData = [main](const AnsiString& code) {
        return main->KSSocket.SendStockRecommendedData(code);
    };
    StockPageHooks.SendNewsData = [main](int newsClass, int newsId) {
        return main->KSSocket.SendNewsData(newsClass, newsId);
    };
    StockPageHooks.SendStockNewsData = [main](int newsId, const AnsiString& code) {
        return main->KSSocket.SendStockNewsData(newsId, code);
    };
    PageSwitcher.Register(kPageAsset, MakeAssetManagePage);
    for (std::size_t i = 0; i < kSkinPageIds.size(); ++i) {
        const int32_t id = kSkinPageIds[i];
        AppHelper.SetSkinStep(static_cast<TSkinPage>(i),
            {[id] { return PageSwitcher.IsVisible(id); },
                [id](const AnsiString& script) {
                    if (IPageForm* page = PageSwitcher.Page(id))
                        page->ApplySkin(script);
                }});
    }
}

void DetachPages()
{
    MAIN_THREAD_ONLY();
    for (std::size_t i = 0; i < kSkinPageIds.size(); ++i)
        AppHelper.SetSkinStep(static_cast<TSkinPage>(i), {});
    ContentPageHooks = {};
    UnregisterContentPages(PageSwitcher);
    PageSwitcher.ReleaseAll();
    PageSwitcher.Register(kPageStock, nullptr);
    PageSwitcher.Register(kPageAsset, nullptr);
    StockPageHooks = {};
    PageSwitcher.SetHost({});
}
