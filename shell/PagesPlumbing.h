#pragma once
// The main window's side of the content pages: the page switcher attached
// to the main window, the plain placeholder form each page id gets until
// its own page registers, the skin steps of the registered pages, and the
// hooks through which the data-centre handlers and the page buttons reach
// units that are built elsewhere (the login sequence, the chart requests,
// the quote subscription, the server-status window).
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

// What the page plumbing calls in units that are not part of it. Unset
// members do nothing (the readiness ones read the main window's links).
struct TPagesHooks {
    // Back to the login page after a data-centre connection failure.
    std::function<void()> ReturnToLogin;
    // A chart request: goods id, type, start, period.
    std::function<void(uint32_t goodsId, int type, int start, int period)> RequestKLine;
    // The quote subscription with the held and portfolio codes.
    std::function<void(const AnsiString& code)> SubscribeQuotes;
    // The server-status window: shown with its top at top and its right
    // edge 20 pixels inside rightEdge (screen coordinates), or hidden.
    std::function<void(bool show, int top, int rightEdge)> ServerStatusWindow;
    // The quote link's readiness (logged in; connected); unset: the main
    // window's quote link.
    std::function<bool()> QuoteLoggedIn;
    std::function<bool()> QuoteConnected;
    // Told after each data-centre message was handled (its wParam).
    std::function<void(uintptr_t wParam)> KSMessageHandled;
};
extern TPagesHooks PagesHooks;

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
