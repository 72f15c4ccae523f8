#pragma once
// TDataCentreController: the data-centre link's messages (WM_KS_MESSAGE)
// and the first pages of a login: the login result starts the first page's
// requests, stored replies go to the page that shows them (the page
// switcher's reply table, pages/ReplyRoutes.h), the first pages' replies are
// counted until the strategy page's one completion refresh, the portfolio's
// reply asks for its news and quotes, and the first return-curve reply of
// the process asks for the index's day bars.
//
// Thread: main thread only, every member. The link's worker stored a reply's
// records before it posted the message.
// Owner: the main window (TfrmMain::DataCentre), for the window's life; the
// window's WM_KS_MESSAGE comes here, and the window hands the controller to
// the menu as its IDataCentreRequests. It is made with what it
// uses: the window's side (IDataCentreWindow), the data-centre link, the
// login (IDataCentreLogin, LoginController.h: the quote link's state, the
// return to the login page, the quote subscription) and where the index's
// day bars are asked for.
// Posts: to the main window WM_STATUS_TEXT (1, the link's status text) and
// WM_CURVE_REFRESH (4 a curve build now, 1 one more curve input), each with
// a NewStrCopy text; the log line of every message (PostLogMessage). The
// requests are queued to the data-centre link's worker.

#include <cstdint>

#include "platform/AnsiString.h"
#include "platform/EventLoop.h"
#include "shell/IndexDayBarsRequests.h"
#include "shell/MainWindowFlags.h"

class CKSSocket;
class IDataCentreLogin;

// What the data-centre messages read and write of the main window.
// Thread: main thread only. Owner: the main window, which implements it and
// outlives the controller.
class IDataCentreWindow : public virtual IControllerWindow {
public:
    // The title marquee shows text.
    virtual void ShowMarqueeText(const AnsiString& text) = 0;
};

// What the menu, its timers and the refresh threads ask of the data centre:
// the links' state and the news requests.
// Thread: main thread only. Owner: the data-centre controller implements it;
// the main window hands it to the menu, which it outlives.
class IDataCentreRequests {
public:
    virtual ~IDataCentreRequests() = default;
    // Both links logged in (the quote link's flag and the data centre's).
    virtual bool IsLoggedIn() const = 0;
    // Both links connected (the quote link has its socket).
    virtual bool IsConnected() const = 0;
    // Every news list (and, withPortfolio, the portfolio and the curve),
    // the keys armed again; nothing unless both links are logged in.
    virtual void RequestAllNews(bool withPortfolio) = 0;
    // One strategy item and one marquee title.
    virtual void RequestQuickNews() = 0;
};

class TDataCentreController : public IDataCentreRequests {
public:
    // Every argument outlives the controller.
    TDataCentreController(IDataCentreWindow& window, CKSSocket& dataCentreLink, IDataCentreLogin& login,
        IIndexDayBarsRequests& indexDayBars)
        : m_window(window), m_link(dataCentreLink), m_login(login), m_indexDayBars(indexDayBars)
    {
    }
    TDataCentreController(const TDataCentreController&) = delete;
    TDataCentreController& operator=(const TDataCentreController&) = delete;

    // Handles one WM_KS_MESSAGE; frees its text; then tells the login's
    // MessageHandled.
    void OnKSMessage(WPARAM wParam, LPARAM lParam);

    bool IsLoggedIn() const override;
    bool IsConnected() const override;
    // The first page's requests after the data-centre login, the keys 3107,
    // 3106, 101, 606 and 605 expected; nothing unless both links are logged in.
    void RequestFirstPages();
    void RequestAllNews(bool withPortfolio) override;
    void RequestQuickNews() override;
    // A first-page reply arrived: marked while the strategy page is
    // visible; the strategy page's one completion refresh once all are in.
    void MarkFirstPageData(uint32_t key);

    // The index's day bars go to requests (a test's fake, which must outlive
    // the controller or be taken back); null: back to those the controller
    // was made with.
    void SetIndexDayBarsRequests(IIndexDayBarsRequests* requests) { m_indexDayBarsOverride = requests; }

private:
    IDataCentreWindow& m_window;
    CKSSocket& m_link;
    IDataCentreLogin& m_login;
    IIndexDayBarsRequests& m_indexDayBars;
    IIndexDayBarsRequests* m_indexDayBarsOverride = nullptr;
};
