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
// window's OnKSMessage, IsLoggedIn, IsConnected, RequestFirstPages,
// RequestAllNews and RequestQuickNews forward here.
// Posts: to the main window WM_STATUS_TEXT (1, the link's status text) and
// WM_CURVE_REFRESH (4 a curve build now, 1 one more curve input), each with
// a NewStrCopy text; the log line of every message (PostLogMessage). The
// requests are queued to the data-centre link's worker.

#include <cstdint>
#include <functional>

#include "platform/AnsiString.h"
#include "platform/EventLoop.h"

class TfrmMain;

// Where the first return-curve reply asks for the index's day bars: the
// window's chart controller, or a test's fake.
class IIndexDayBarsRequests {
public:
    virtual ~IIndexDayBarsRequests() = default;
    // As TChartController::RequestKLine.
    virtual void RequestKLine(uint32_t goodsId, uint16_t type, int start, int16_t period) = 0;
};

class TDataCentreController {
public:
    // main must outlive the controller.
    explicit TDataCentreController(TfrmMain& main) : m_main(main) { }
    TDataCentreController(const TDataCentreController&) = delete;
    TDataCentreController& operator=(const TDataCentreController&) = delete;

    // The other parts of the window this controller starts, set by the
    // program's wiring (and by tests). An unset one does nothing; the
    // readiness ones then read the window's quote link.
    // Back to the login page after a data-centre connection failure (8).
    std::function<void()> ReturnToLogin;
    // The quote subscription with the held and portfolio codes.
    std::function<void(const AnsiString& code)> SubscribeQuotes;
    // The quote link's readiness (logged in; connected).
    std::function<bool()> QuoteLoggedIn;
    std::function<bool()> QuoteConnected;
    // Told after each data-centre message was handled (its wParam).
    std::function<void(uintptr_t wParam)> MessageHandled;

    // Handles one WM_KS_MESSAGE; frees its text.
    void OnKSMessage(WPARAM wParam, LPARAM lParam);

    // Both links logged in (the quote link's flag and the data centre's).
    bool IsLoggedIn() const;
    // Both links connected (the quote link has its socket).
    bool IsConnected() const;
    // The first page's requests after the data-centre login, the keys 3107,
    // 3106, 101, 606 and 605 expected; nothing unless both links are logged in.
    void RequestFirstPages();
    // Every news list (and, withPortfolio, the portfolio and the curve),
    // the keys armed again; nothing unless both links are logged in.
    void RequestAllNews(bool withPortfolio);
    // One strategy item and one marquee title.
    void RequestQuickNews();
    // A first-page reply arrived: marked while the strategy page is
    // visible; the strategy page's one completion refresh once all are in.
    void MarkFirstPageData(uint32_t key);

    // The index's day bars go to requests (a test's fake, which must outlive
    // the controller or be taken back); null: to the window's chart
    // controller.
    void SetIndexDayBarsRequests(IIndexDayBarsRequests* requests) { m_indexDayBars = requests; }

private:
    TfrmMain& m_main;
    IIndexDayBarsRequests* m_indexDayBars = nullptr;
};
