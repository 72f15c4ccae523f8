#include "shell/PagesPlumbing.h"

#include <array>

#include "shell/Apphelper.h"
#include "shell/Mainform.h"
#include "shell/PageHelpers.h"

TPagesHooks PagesHooks;

namespace {

// The page id of each row of the skin change's page order.
constexpr std::array<int32_t, kSkinPageCount> kSkinPageIds = {
    kPageJrsd, kPageDjbg, kPageLsch, kPageHydt, kPageTzwd, kPageLcjl, kPageXxrs, kPageHdjlb, kPageCzcl, kPageStock,
    kPageAsset};

}  // namespace

AnsiString ServiceChatAddress()
{
    return ReadConf(ConfDat::ServiceChatHost) + "/page/portalpage/wpa.php?uin=" + ReadConf(ConfDat::ServiceChatAccount) +
        "&f=1&ty=1&aty=0&a=&from=6";
}

TPlaceholderPageForm::TPlaceholderPageForm(const TPageRow& row)
    : TWebPageForm(*FindWebForm(row.formName)), m_row(row)
{
    SetCaption(row.caption);
}

void TPlaceholderPageForm::LoadPage(const AnsiString&, int) { TWebPageForm::LoadPage(); }

void TPlaceholderPageForm::PageLoaded()
{
    TWebPageForm::RunScript(ScriptCall("ShowPlaceholder", {JsText(m_row.caption), JsText("")}));
}

std::unique_ptr<IPageForm> MakePlaceholderPage(const TPageRow& row)
{
    if (FindWebForm(row.formName) == nullptr)
        return nullptr;
    return std::make_unique<TPlaceholderPageForm>(row);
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
    PageSwitcher.ReleaseAll();
    PageSwitcher.SetHost({});
}

void ShowFirstPageAfterLogin(TfrmMain& mainWindow)
{
    MAIN_THREAD_ONLY();
    PageSwitcher.ShowCzclPage(false);
    mainWindow.History.Reset("0");
}
