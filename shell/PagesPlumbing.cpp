/*
 * Builds the chat link from two settings, and makes placeholder forms that show their table row's
 * caption by script once loaded.
 */
#include "shell/PagesPlumbing.h"

#include "webforms/PageHelpers.h"

AnsiString ServiceChatAddress()
{
    return ReadConf(ConfDat::ServiceChatHost) + "/page/portalpage/wpa.php?uin=" + ReadConf(ConfDat::ServiceChatAccount) +
        "&f=1&ty=1&aty=0&a=&from=6";
}

// The row is kept by reference, so it must outlive the form.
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
    // The constructor dereferences this same lookup, so unknown names must stop here.
    if (FindWebForm(row.formName) == nullptr)
        return nullptr;
    return std::make_unique<TPlaceholderPageForm>(row);
}

