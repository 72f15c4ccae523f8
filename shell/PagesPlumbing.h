#pragma once
// The main window's side of the content pages: the plain placeholder form
// each page id gets until its own page registers, and the address of the
// customer-service chat.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/ConfKey.h"
#include "pages/PageSwitcher.h"
#include "platform/AnsiString.h"
#include "webforms/WebPageForm.h"

namespace ConfDat {
// The customer-service chat: the chat service's address (scheme and host)
// and the service account on it.
inline constexpr CConfTextKey ServiceChatHost{"conf.dat", "SYSTEM", "ServiceChatHost", "http://127.0.0.1"};
inline constexpr CConfTextKey ServiceChatAccount{"conf.dat", "SYSTEM", "ServiceChatAccount", "10000"};
}  // namespace ConfDat

// The customer-service link of the settings: host + "/page/portalpage/wpa.php?uin=" + account +
// "&f=1&ty=1&aty=0&a=&from=6".
AnsiString ServiceChatAddress();

// The plain form of a page id whose own page has not registered: a web
// form of the page's row that shows the page kit's placeholder page with
// the page's caption.
class TPlaceholderPageForm : public TWebPageForm, public IPageForm {
public:
    explicit TPlaceholderPageForm(const TPageRow& row);
    std::string PageFile() const override { return "VelPlaceholder.html"; }

    TForm& Form() override { return *this; }
    TPanel& FormPanel() override { return *pnFormPanel; }
    void LoadPage(const AnsiString& code, int listKind) override;
    int RunScript(const AnsiString& script) override { return TWebPageForm::RunScript(script); }

    const TPageRow& Row() const { return m_row; }

protected:
    void PageLoaded() override;

private:
    const TPageRow& m_row;
};

// The placeholder form of row; nullptr for a form the web-form table does
// not know.
std::unique_ptr<IPageForm> MakePlaceholderPage(const TPageRow& row);
