// The main window's pages (TfrmMain): the controller of the page buttons
// and the page services, made together in the window's constructor; the
// page buttons' clicks, which go to that controller; and the attach and
// detach of the page switcher, with every page's step in a skin change.
//
// Thread: main thread only.
// Owner: the window holds the page parts (m_pageParts) to its end; its
// pages are released before them (DetachPages, in FormDestroy and in the
// destructor), while the window's controls are whole.
// Failure: nothing here fails; a page id whose own page has not registered
// shows the placeholder form.

#include <array>
#include <cstdlib>
#include <string>

#include "links/CTMSocket.h"
#include "links/Ksvar.h"
#include "pages/AssetManageDialog.h"
#include "pages/ContentPages.h"
#include "pages/StockPage.h"
#include "platform/desktop/Processes.h"
#include "pages/Apphelper.h"
#include "shell/ChartController.h"
#include "shell/DataCentreController.h"
#include "shell/FirstPages.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/PageController.h"
#include "shell/PagesPlumbing.h"
#include "shell/ProgramPageServices.h"
#include "shell/ServerInfoForm.h"

// ---- the content pages and the main window ----

namespace {

// The page id of each row of the skin change's page order.
constexpr std::array<int32_t, kSkinPageCount> kSkinPageIds = {
    kPageJrsd, kPageDjbg, kPageLsch, kPageHydt, kPageTzwd, kPageLcjl, kPageXxrs, kPageHdjlb, kPageCzcl, kPageStock,
    kPageAsset};

}  // namespace

// The window's page parts, made together: the controller and the services
// each hold the parts of the window they use, which outlive them.
struct TfrmMain::TPageParts {
    explicit TPageParts(TfrmMain& main)
        : Pages(main, main.KSSocket, main.History),
          Services({main.KSSocket, main.Login(), main.Charts(), Pages, *main.btnHome})
    {
    }
    TPageController Pages;
    TProgramPageServices Services;
};

void TfrmMain::TPagePartsDeleter::operator()(TPageParts* parts) const { delete parts; }

void TfrmMain::MakePageParts() { m_pageParts.reset(new TPageParts(*this)); }

TPageController& TfrmMain::Pages() { return m_pageParts->Pages; }
IPageServices& TfrmMain::PageServices() { return m_pageParts->Services; }

void TfrmMain::DoPrevClick(TObject*) { Pages().PrevClick(); }
void TfrmMain::DoNextClick(TObject*) { Pages().NextClick(); }
void TfrmMain::DoHomeClick(TObject*) { Pages().HomeClick(); }
void TfrmMain::DoFunButtonClick(TObject* sender) { Pages().FunButtonClick(sender); }
void TfrmMain::DoStatusClick(TObject* sender) { Pages().StatusClick(sender); }
void TfrmMain::DoQQServiceClick(TObject*) { Pages().QQServiceClick(); }
void TfrmMain::DoStatusMouseEnter(TObject* sender) { Pages().StatusMouseEnter(sender); }
void TfrmMain::DoStatusMouseLeave(TObject*) { Pages().StatusMouseLeave(); }

void TfrmMain::AttachPages()
{
    MAIN_THREAD_ONLY();
    TfrmMain* main = this;
    PageSwitcher.SetHost({main, main->ParentPanel.get(),
        [main](int32_t pageId) {
            if (pageId >= 0 && pageId < static_cast<int32_t>(main->FunBtn.size()))
                main->FunBtn[static_cast<std::size_t>(pageId)]->SetDown(true);
        },
        [main](int32_t pageId) { main->CurrentPageId = pageId; }});
    PageSwitcher.SetFallbackFactory([](const TPageRow& row, TForm*) { return MakePlaceholderPage(row); });
    IPageServices* services = &PageServices();
    RegisterContentPages(PageSwitcher, *services);
    PageSwitcher.Register(kPageStock, [services](const TPageRow&, TForm*) { return MakeStockPage(*services); });
    CStockListGate* stockList = m_stockListGate.get();
    PageSwitcher.Register(kPageAsset,
        [services, stockList](const TPageRow&, TForm*) { return MakeAssetManagePage(*services, *stockList); });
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

void TfrmMain::DetachPages()
{
    MAIN_THREAD_ONLY();
    for (std::size_t i = 0; i < kSkinPageIds.size(); ++i)
        AppHelper.SetSkinStep(static_cast<TSkinPage>(i), {});
    UnregisterContentPages(PageSwitcher);
    PageSwitcher.ReleaseAll();
    PageSwitcher.Register(kPageStock, nullptr);
    PageSwitcher.Register(kPageAsset, nullptr);
    PageSwitcher.SetHost({});
}
