#pragma once
// TLoginController: a login from the links' start to the shown main window
// and back. ConnectDS starts the quote link with what the login page handed
// over; the link's login reply (WM_DS_MESSAGE 21015) and the code table's
// completion (WM_DS_PROGRESS 21301 or 1) run OnCodeTableReady once per
// login, which has js/stockdata.js written on the stock list's worker (the
// loop runs meanwhile), shows the strategy page, starts the
// data-centre link and shows the main window (AfterLogin). What follows the
// strategy page runs in turns of the loop of its own, each short: the main
// window shown; the risk tips and the updater; the dividends and the block
// reader. A return to the login page in between drops what is left. A kick-out
// (20101) or a lost data centre returns to the login page (ReturnToLogin),
// and the next login runs the sequence again. It also keeps the held codes
// and the quote subscription, and the block reader a login starts.
//
// Thread: main thread only, every member. The quote link's worker stored a
// message's records before it posted the message. The stock list's worker
// (CStockListWriter, owned here) reads the goods table and writes the file,
// and posts back to its own window.
// Owner: the main window (TfrmMain::Login), from its construction to its
// end; the window's message handler and its ConnectDS, ReturnToLogin,
// SubscribeQuotes, LoadAssetCodeList and BlockReader forward here.
// Posts: WM_STATUS_TEXT (0, a NewStrCopy text) to the main window; the log
// lines of the quote link's messages (PostLogMessage); the login's next
// step (WM_USER + the step, the returns to the login page at the post) to
// its own message window, made and destroyed with it. The links post their
// own messages to the window's handle.
// Failure: a link that cannot start shows its box and returns 0; a
// trade-record store that cannot be read skips the start-up's pruning with
// one console line.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "marketdata/TReadFileThread.h"
#include "pages/Apphelper.h"
#include "platform/AnsiString.h"
#include "platform/EventLoop.h"
#include "shell/MainWindowFlags.h"
#include "shell/PageHistory.h"

class CKSSocket;
class CStockListGate;
class CStockListWriter;
class CTMSocket;
class TChartController;
class TLoginController;

// The login page as a login sees it. The main window's login controller is
// handed the page (TLoginController::SetLoginPage, from the window's setup)
// and tells the page itself in return; whichever of the two goes first
// undoes the pair.
class ILoginPage {
public:
    virtual ~ILoginPage() = default;
    // The login this page hands its logins to; null once the pair is undone.
    virtual void SetLoginController(TLoginController* login) = 0;
    virtual bool LoginPageVisible() = 0;
    virtual void ShowLoginPage() = 0;
    virtual void CloseLoginPage() = 0;
    // Shows text on the page; with enableLogin the login button comes back.
    virtual void ShowMsg(const AnsiString& text, bool enableLogin) = 0;
    // The login went through: the page stores it, hides and shows the main
    // window (TLoginController::ShowMainWindow).
    virtual void LoginSucceeded() = 0;
};

// What a login opens and closes beyond the login page and the main window.
// The program's own (ProgramLoginSteps) shows the real pages and dialogs;
// a test gives its recorder instead, so that no modal dialog runs.
class ILoginSteps {
public:
    virtual ~ILoginSteps() = default;
    // The strategy page shown in the window.
    virtual void ShowStrategyPage() = 0;
    // The page history reset to page "0".
    virtual void ResetHistory() = 0;
    // A quote push arrived: the pages of quotes redraw.
    virtual void RefreshQuotePages(int kind) = 0;
    // The risk-tips dialog, modal.
    virtual void ShowRiskTips() = 0;
    // The risk-tips dialog of a login that ended, closed with its box.
    virtual void CloseRiskTips() = 0;
    // The agreement dialog, modal, for address with the login's user name
    // and password.
    virtual void ShowAgreementDialog(const AnsiString& address, const AnsiString& userName,
        const AnsiString& password) = 0;
};

// The login the login page handed over, as the links take it: the chosen
// site's quote server and data centre, the trimmed user name and password.
struct TLoginAddress {
    AnsiString DSHost;
    int32_t DSPort = 0;
    AnsiString KSHost;
    int32_t KSPort = 0;
    AnsiString UserName;
    AnsiString Password;
};

// What a login reads and writes of the main window.
class ILoginWindow : public virtual IControllerWindow {
public:
    // Shows the window and draws it at once: a login went through.
    virtual void ShowMainWindow() = 0;
};

// What the main window's data-centre controller (DataCentreController.h)
// asks of the login beside it. The program's (ProgramDataCentreLogin)
// answers from the quote link and the window's login controller; a test
// gives its fake.
// Thread: main thread only. Owner: whoever made the main window (its setup,
// TMainWindowSetup::DataCentreLogin) or the window itself for the program's;
// it outlives the controller.
class IDataCentreLogin {
public:
    virtual ~IDataCentreLogin() = default;
    // The quote link is logged in; has its socket. With the data centre's
    // own flags they make IsLoggedIn and IsConnected.
    virtual bool QuoteLoggedIn() = 0;
    virtual bool QuoteConnected() = 0;
    // Back to the login page after a data-centre connection failure (8).
    virtual void ReturnToLogin() = 0;
    // The quote subscription with the held and portfolio codes, and extra
    // when not empty (the portfolio's reply with its flag asks for it).
    virtual void SubscribeQuotes(const AnsiString& extra) = 0;
    // Told after each data-centre message was handled, with its wParam,
    // whatever it was; the program's does nothing.
    virtual void MessageHandled(uintptr_t wParam) = 0;
};

// The program's: the quote link's own flags (none without a link: neither
// logged in nor connected) and the login controller's ReturnToLogin and
// SubscribeQuotes. login and quoteLink outlive the result.
std::unique_ptr<IDataCentreLogin> ProgramDataCentreLogin(TLoginController& login, CTMSocket* quoteLink);

// The program's steps: the strategy page of the page switcher, the window's
// page history, the chart controller's quote pages, the risk-tips and the
// agreement dialogs. history and charts outlive the result.
std::unique_ptr<ILoginSteps> ProgramLoginSteps(MyHistory<std::string>& history, TChartController& charts);

class TLoginController {
public:
    // Every argument outlives the controller; quoteLink may be null (no
    // quote link: nothing is started or subscribed). stockListGate is the
    // gate of js/stockdata.js that WriteStockList closes.
    TLoginController(ILoginWindow& window, CTMSocket* quoteLink, CKSSocket& dataCentreLink, TChartController& charts,
        ILoginSteps& steps, CStockListGate& stockListGate);
    ~TLoginController();
    TLoginController(const TLoginController&) = delete;
    TLoginController& operator=(const TLoginController&) = delete;

    // The chart controller's StartBreakLineThread; nothing once the window
    // ends.
    void RebuildCurve();

    // The login the login page handed over last (every field empty or 0
    // before the first): what ConnectDS and ConnectKS start the links with,
    // and the user the menu's pages and programs are for. The program's one
    // copy of it; the reference stays valid for the controller's life.
    const TLoginAddress& Address() const { return m_address; }
    void SetAddress(TLoginAddress address) { m_address = std::move(address); }
    // The address of the agreement the last refused login must accept; ""
    // before one.
    const AnsiString& AgreementAddress() const { return m_agreementAddress; }

    // The login page the sequence shows and tells; null: none (the calls to
    // it do nothing). The page that was set before is told it has no login
    // any more, the new one that it has this; so is the page at the
    // controller's end. A page that goes first sets null.
    void SetLoginPage(ILoginPage* page);
    ILoginPage* LoginPage() const { return m_loginPage; }
    // Stops the quote link, then the data-centre link: the login page's new
    // attempt or its cancel.
    void StopLinks();
    // Stops the data-centre link alone.
    void StopDataCentreLink();
    // The main window shown and drawn, for the login page whose login went
    // through.
    void ShowMainWindow();
    // Shows text on the login page while it is visible.
    void ShowOnLoginPage(const AnsiString& text, bool enableLogin);

    // WM_DS_MESSAGE and WM_DS_PROGRESS; each frees the text in lParam.
    void OnDSMessage(WPARAM wParam, LPARAM lParam);
    void OnDSProgress(WPARAM wParam, LPARAM lParam);

    // Starts the quote link with Address() and the store's edition. Returns 1; 0 after the box "不能连接到目标服务器<行情>,
    // 请检查服务器IP地址！" when there is no quote link, the port is not one
    // or the start throws.
    int ConnectDS();
    // The same for the data-centre link (KSHost, KSPort; the box names
    // <岚枢>).
    int ConnectKS();
    // Calls of ConnectDS since construction.
    int ConnectDSCalls() const { return m_connectDSCalls; }
    // Once per login (CodeTableDone), also when reached again from a handler
    // it pumps messages for.
    void OnCodeTableReady();
    // The login page's LoginSucceeded (the main window shown); in a later
    // turn the risk tips, then the updater; in a turn after the updater's
    // start (made once its copy is, see pages/HelperPrograms.h) the
    // dividends and the block reader. None of the later turns runs once a
    // return to the login page came (while the tips were shown or between
    // the turns), nor after Stop.
    void AfterLogin();
    // Stops both links, clears their readiness and the code table's, closes
    // the risk tips of the ended login, shows the login page with
    // "请重新登录...".
    void ReturnToLogin();
    // Stops the quote link, keeps address as AgreementAddress(), shows the
    // agreement dialog and asks for a new login.
    void ReloginByAgreement(const AnsiString& address);
    // Subscribes the portfolio's, the recommendations' and the held codes,
    // and extra when not empty. Nothing without a quote link.
    void SubscribeQuotes(const AnsiString& extra);
    // Refills the held-code list from the asset book; with cleanStore
    // (start-up) deletes from the trade-record store the stocks a parsed
    // book no longer holds and that have no recorded sale. Returns the rows
    // read (duplicates counted).
    int LoadAssetCodeList(bool cleanStore);
    // Has js/stockdata.js rewritten from the model's goods table on the
    // stock list's worker, and returns at once; nothing without a model. The
    // stock list gate (pages/StockListGate.h) is closed until the
    // file is whole, so a page that loads it waits for the new one. A return
    // to the login page gives the write up (nothing is written for the ended
    // login) and opens the gate on the old file.
    void WriteStockList();

    // Starts the block reader (made on first use); refused while a run is
    // under way, which assigns the same blocks. Nothing without a model.
    void StartBlockReader();
    // The block reader of the last start; null before the first.
    TReadFileThread* BlockReader() const;
    // Stops the block reader and the stock list's worker and waits for them.
    void StopBlockReader();
    // The window ends, before the model goes: no later step of a login runs
    // any more, not even one posted already, and the block reader and the
    // stock list's worker are stopped and joined (StopBlockReader).
    void Stop();

private:
    // Gives up a stock list write under way and opens the gate.
    void CancelStockList();
    // The login's steps after the main window shows, each posted as a turn
    // of its own.
    enum TLaterStep : UINT { kAfterLogin = 1, kRiskTips, kDividends };
    void PostStep(TLaterStep step);
    void OnStep(UINT msg, WPARAM returns);
    void ShowRiskTipsAndRunUpdater();
    void LoadDividendsAndStartBlockReader();

    ILoginWindow& m_window;
    CTMSocket* m_quoteLink;
    CKSSocket& m_dataCentreLink;
    TChartController& m_charts;
    ILoginSteps& m_steps;
    CStockListGate& m_stockListGate;
    ILoginPage* m_loginPage = nullptr;
    TLoginAddress m_address;
    AnsiString m_agreementAddress;
    std::unique_ptr<StopFirst<TReadFileThread>> m_blockReader;
    // Made on the first stock list; stopped and joined by StopBlockReader
    // (Stop) or with the controller, before the model goes.
    std::unique_ptr<CStockListWriter> m_stockList;
    int m_connectDSCalls = 0;
    // Returns to the login page so far: a login whose sequence sees it
    // change has ended, and nothing more of it runs.
    unsigned m_returnsToLogin = 0;
    // Where the later steps are posted: a window of the controller's own, so
    // that none reaches a controller gone. 0 when none could be made (the
    // steps then run at once).
    HWND m_stepWindow = 0;
    // Stop ran: the window ends, and no step starts anything.
    bool m_stopped = false;
};
