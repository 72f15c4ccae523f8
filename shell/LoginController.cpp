/*
 * Carries a login from the quote link's start to the main window and back to the login page. Link
 * messages reach OnDSMessage and OnDSProgress; a finished code table runs OnCodeTableReady, and
 * the work after it goes through PostStep and OnStep, one loop turn at a time. The flags
 * CodeTableDone and SubscribePending decide whether that sequence runs and when quotes are
 * subscribed. ReturnToLogin resets both and raises m_returnsToLogin, the count posted with each
 * step, so steps of an ended login are dropped. Two adapters connect the login to its dialogs and
 * to the data-centre controller.
 */
#include "shell/LoginController.h"

#include <cstdlib>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CSmartLog.h"
#include "foundation/TextFunctions.h"
#include "links/CDS_Downloads.h"
#include "links/CKSClientSocket.h"
#include "links/CKSSocket.h"
#include "links/CTMSocket.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "pages/AssetBook.h"
#include "pages/Zxginfo.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/desktop/Dialogs.h"
#include "pages/Apphelper.h"
#include "shell/Config.h"
#include "pages/HeldCodes.h"
#include "shell/MainWindowFlags.h"
#include "shell/AgreementForm.h"
#include "shell/ChartController.h"
#include "shell/RiskTipsForm.h"
#include "pages/PageSwitcher.h"
#include "pages/StockListGate.h"
#include "shell/StockListScript.h"

namespace {

constexpr const char* kRelogin = "请重新登录...";
constexpr const char* kConnectFailed = "连接失败,请重新登录/启动应用.";

// A message posted without text reads as "", so the handlers need no null check of their own.
std::string Text(const std::unique_ptr<char[]>& text) { return text ? text.get() : ""; }

// The text is posted as a heap copy because the message is handled after this function has
// returned, when the caller's string may be gone.
void PostStatusText(const AnsiString& text)
{
    PostMessage(GetMainWindowHandle(), WM_STATUS_TEXT, 0, reinterpret_cast<LPARAM>(NewStrCopy(text)));
}

// A port the links can take: 1 to 65535.
bool UsablePort(int32_t port) { return port > 0 && port <= 65535; }

// Forwards each step to the real page, history, chart or dialog. The leading :: on the dialog
// calls matters: without it the member would call itself without end.
class TProgramLoginSteps : public ILoginSteps {
public:
    TProgramLoginSteps(MyHistory<std::string>& history, TChartController& charts) : m_history(history), m_charts(charts)
    {
    }
    void ShowStrategyPage() override { PageSwitcher.ShowCzclPage(false); }
    void ResetHistory() override { m_history.Reset("0"); }
    void RefreshQuotePages(int kind) override { m_charts.RefreshQuotePagesNow(kind); }
    void ShowRiskTips() override { ::ShowRiskTips(); }
    void CloseRiskTips() override { ::CloseRiskTips(); }
    void ShowAgreementDialog(const AnsiString& address, const AnsiString& userName, const AnsiString& password) override
    {
        ::ShowAgreementDialog(address, userName, password);
    }

private:
    MyHistory<std::string>& m_history;
    TChartController& m_charts;
};

// Answers from the quote link's current state at each call and stores no flag of its own, so a
// link stopped by ReturnToLogin is seen at once. A null link reads as neither logged in nor
// connected.
class TProgramDataCentreLogin : public IDataCentreLogin {
public:
    TProgramDataCentreLogin(TLoginController& login, CTMSocket* quoteLink) : m_login(login), m_quoteLink(quoteLink) { }
    bool QuoteLoggedIn() override { return m_quoteLink != nullptr && m_quoteLink->IsLoggedIn(); }
    bool QuoteConnected() override { return m_quoteLink != nullptr && m_quoteLink->HasSocket(); }
    void ReturnToLogin() override { m_login.ReturnToLogin(); }
    void SubscribeQuotes(const AnsiString& extra) override { m_login.SubscribeQuotes(extra); }
    void MessageHandled(uintptr_t) override { }

private:
    TLoginController& m_login;
    CTMSocket* m_quoteLink;
};

}  // namespace

std::unique_ptr<IDataCentreLogin> ProgramDataCentreLogin(TLoginController& login, CTMSocket* quoteLink)
{
    return std::make_unique<TProgramDataCentreLogin>(login, quoteLink);
}

std::unique_ptr<ILoginSteps> ProgramLoginSteps(MyHistory<std::string>& history, TChartController& charts)
{
    return std::make_unique<TProgramLoginSteps>(history, charts);
}

TLoginController::TLoginController(ILoginWindow& window, CTMSocket* quoteLink, CKSSocket& dataCentreLink,
    TChartController& charts, ILoginSteps& steps, CStockListGate& stockListGate)
    : m_window(window), m_quoteLink(quoteLink), m_dataCentreLink(dataCentreLink), m_charts(charts), m_steps(steps),
      m_stockListGate(stockListGate)
{
    // The callback captures this, so the window must not outlive the controller; the destructor
    // destroys it first. A zero handle is accepted, and PostStep then runs the steps directly.
    m_stepWindow = CreateMessageWindow([this](UINT msg, WPARAM wParam, LPARAM) { OnStep(msg, wParam); });
}

TLoginController::~TLoginController()
{
    if (m_stepWindow != 0)
        DestroyMessageWindow(m_stepWindow);
    // Pages may still be waiting for a list under way. The gate is given up here, while
    // m_stockList still exists to be asked whether it is busy.
    if (m_stockList && m_stockList->Busy())
        m_stockListGate.Abandon();
    if (m_loginPage != nullptr)
        m_loginPage->SetLoginController(nullptr);
}

void TLoginController::RebuildCurve()
{
    MAIN_THREAD_ONLY();
    if (!m_window.WindowEnding())
        m_charts.StartBreakLineThread();
}

void TLoginController::SetLoginPage(ILoginPage* page)
{
    MAIN_THREAD_ONLY();
    // Setting the same page again returns early, so the page is not told to drop its controller
    // and take it back.
    if (page == m_loginPage)
        return;
    if (m_loginPage != nullptr)
        m_loginPage->SetLoginController(nullptr);
    m_loginPage = page;
    if (m_loginPage != nullptr)
        m_loginPage->SetLoginController(this);
}

void TLoginController::StopLinks()
{
    MAIN_THREAD_ONLY();
    if (CTMSocket* ds = m_quoteLink)
        ds->Stop();
    m_dataCentreLink.Stop();
}

void TLoginController::StopDataCentreLink()
{
    MAIN_THREAD_ONLY();
    m_dataCentreLink.Stop();
}

void TLoginController::ShowMainWindow()
{
    MAIN_THREAD_ONLY();
    m_window.ShowMainWindow();
}

void TLoginController::ShowOnLoginPage(const AnsiString& text, bool enableLogin)
{
    if (m_loginPage != nullptr && m_loginPage->LoginPageVisible())
        m_loginPage->ShowMsg(text, enableLogin);
}

int TLoginController::ConnectDS()
{
    MAIN_THREAD_ONLY();
    // Counted before anything can fail, so an attempt that ends in the error box counts too.
    ++m_connectDSCalls;
    try {
        const TLoginAddress login = m_address;
        CTMSocket* link = m_quoteLink;
        // A missing link or unusable port is thrown so that it ends in the same box and return
        // value as a failing Start. The check must precede the cast to 16 bits below: 70000 would
        // otherwise become 4464 and the link would go to a wrong port. The default port 0 of an
        // address not yet set is refused here as well.
        if (link == nullptr || !UsablePort(login.DSPort))
            throw std::invalid_argument("quote server");
        CClientSocket::LoadProxySettings();
        link->SetUserInfo(login.UserName, login.Password, KSVar.m_nEdition.load());
        link->Start(login.DSHost, static_cast<uint16_t>(login.DSPort), m_window.WindowHandle(), WM_DS_MESSAGE,
            NonBlockingSockets ? 1 : 0);
        return 1;
    } catch (const std::exception&) {
        Application->MessageBox("不能连接到目标服务器<行情>,请检查服务器IP地址！", "", MB_ICONERROR);
        return 0;
    }
}

int TLoginController::ConnectKS()
{
    MAIN_THREAD_ONLY();
    try {
        const TLoginAddress login = m_address;
        // The link is a reference, so only the port needs checking here. OnCodeTableReady ignores
        // the result: a failed start shows its box and the login sequence still goes on.
        if (!UsablePort(login.KSPort))
            throw std::invalid_argument("data centre");
        CKSClientSocket::LoadKSProxySettings();
        m_dataCentreLink.SetUserInfo(login.UserName, login.Password);
        m_dataCentreLink.Start(login.KSHost, static_cast<uint16_t>(login.KSPort), m_window.WindowHandle(),
            WM_KS_MESSAGE, NonBlockingSockets ? 1 : 0);
        return 1;
    } catch (const std::exception&) {
        Application->MessageBox("不能连接到目标服务器<岚枢>,请检查服务器IP地址！", "", MB_ICONERROR);
        return 0;
    }
}

void TLoginController::OnDSMessage(WPARAM wParam, LPARAM lParam)
{
    MAIN_THREAD_ONLY();
    // Takes ownership of the posted text, so it is freed on each way out, including the early
    // breaks below.
    const std::unique_ptr<char[]> owned = TakeStrCopy(lParam);
    const AnsiString text = Text(owned);
    const AnsiString line = AnsiString("行情:") + text;
    if (wParam == 0)
        PostLogMessage(line, 7, 0, 0, 6, 0);
    ShowOnLoginPage(line, false);
    switch (wParam) {
    case 1:
        PostLogMessage(line, 14, 0, 0, 0, 1);
        PostStatusText(text);
        SubscribePending = true;
        break;
    case 121015: {
        const std::vector<std::string> pieces = SplitString(text.str(), ",");
        if (pieces.size() != 2)
            break;
        const long code = std::atol(AnsiString(pieces[0]).Trim().c_str());
        const AnsiString message = AnsiString(pieces[1]).Trim();
        ConsoleWrite(text.str() + "\n");
        ConsoleWrite("iRet=" + std::to_string(code) + ",strInfo=" + message.str() + "\n");
        // Pos counts from 1 and gives 0 when nothing is found, hence the test for more than 0.
        // Only the search uses the lower-case copy; the address is passed on with its case kept.
        if (code != 0 && !message.IsEmpty() && message.LowerCase().Pos("http://") > 0) {
            ConsoleWrite(message.str() + "\n");
            ReloginByAgreement(message);
            break;
        }
        PostStatusText(message);
        SubscribePending = true;
        break;
    }
    case 7:
        ConsoleWrite("DS提示:" + text.str() + "\n");
        break;
    case 20101:
        m_window.ServerStatusLine(kConnectFailed, 2);
        ReturnToLogin();
        break;
    case 21015:
        m_window.ServerStatusLine("登录行情服务器成功", 0);
        // A login after a reconnection downloads no code table (it is
        // applied already), so no progress message may follow to carry the
        // subscription: the new connection subscribes now.
        if (CodeTableDone) {
            SubscribePending = false;
            SubscribeQuotes("");
        } else {
            // On a first login the subscription waits for the next progress message of whatever
            // kind. If that is 21301, OnDSProgress runs OnCodeTableReady first and subscribes
            // after it.
            SubscribePending = true;
        }
        break;
    case kMsgQuotes:
        m_steps.RefreshQuotePages(1);
        // Saved on the curve service's worker; a store that could not be
        // opened or is held by another program costs a push its prices only.
        m_charts.SaveClosePrices();
        break;
    // Both replies share one handler, which gets wParam to tell them apart.
    case 22829:
    case 26801:
        m_charts.OnChartReply(wParam, text);
        break;
    default:
        break;
    }
}

void TLoginController::OnDSProgress(WPARAM wParam, LPARAM lParam)
{
    MAIN_THREAD_ONLY();
    const std::unique_ptr<char[]> owned = TakeStrCopy(lParam);
    PostLogMessage(AnsiString("进度条:") + Text(owned), 9, 0, 0, 6, 0);
    if (wParam == 1 || wParam == 21301)
        OnCodeTableReady();
    else if (wParam == 21401)
        ConsoleWrite(">>>>>>>>>>>>>fhsp\n");
    if (SubscribePending) {
        // Cleared before the call, so one request leads to one subscription; a later login reply
        // sets it again.
        SubscribePending = false;
        SubscribeQuotes("");
    }
}

void TLoginController::OnCodeTableReady()
{
    MAIN_THREAD_ONLY();
    if (CodeTableDone)
        return;
    // Set before the work below, because the error box of ConnectKS pumps messages and a second
    // completion message could arrive there. It would find the flag set and return.
    CodeTableDone = true;
    ConsoleWrite("码表收完了\n");
    // Runs before the strategy page is shown, so the stock list gate is already closed if that
    // page loads the file.
    WriteStockList();
    m_steps.ShowStrategyPage();
    m_steps.ResetHistory();
    const CTMSocket* ds = m_quoteLink;
    // The data centre counts as up only when it is both logged in and connected. With the login
    // flag still set but the connection lost, it is started again; nothing is started while the
    // quote link is not logged in.
    if (ds != nullptr && ds->IsLoggedIn() && !(m_dataCentreLink.IsLoggedIn() && m_dataCentreLink.IsConnected()))
        ConnectKS();
    // The strategy page, the main window's first draw and what follows each
    // hold the loop for a while: one turn each keeps every turn short.
    PostStep(kAfterLogin);
}

// The return count travels as wParam and is compared when the step runs. A step posted at count 2
// is dropped if ReturnToLogin has made it 3 by then. When there is no window or the post fails,
// the step runs at once inside the caller, through the same check.
void TLoginController::PostStep(TLaterStep step)
{
    MAIN_THREAD_ONLY();
    if (m_stepWindow == 0 || !PostMessage(m_stepWindow, WM_USER + step, m_returnsToLogin, 0))
        OnStep(WM_USER + step, m_returnsToLogin);
}

void TLoginController::OnStep(UINT msg, WPARAM returns)
{
    MAIN_THREAD_ONLY();
    // A step of a login that ended: the next login runs its own sequence.
    if (returns != m_returnsToLogin || m_stopped)
        return;
    switch (msg - WM_USER) {
    case kAfterLogin:
        AfterLogin();
        break;
    case kRiskTips:
        ShowRiskTipsAndRunUpdater();
        break;
    case kDividends:
        LoadDividendsAndStartBlockReader();
        break;
    default:
        break;
    }
}

void TLoginController::AfterLogin()
{
    MAIN_THREAD_ONLY();
    // The page comes before the next step is posted, so the main window is up before the risk tips
    // open over it.
    if (m_loginPage != nullptr)
        m_loginPage->LoginSucceeded();
    PostStep(kRiskTips);
}

void TLoginController::ShowRiskTipsAndRunUpdater()
{
    MAIN_THREAD_ONLY();
    // Kept from before the modal dialog; comparing with it afterwards shows whether a return to
    // the login page happened meanwhile.
    const unsigned returns = m_returnsToLogin;
    if (ReadConf(ConfDat::TipsOncePop) == 0)
        m_steps.ShowRiskTips();
    // The dialog runs the loop: a kick-out there ended this login, and the
    // next one runs its own sequence.
    if (m_returnsToLogin != returns || m_stopped)
        return;
    // The updater's copy may be made on the helper's worker first: the
    // dividends follow the updater's start (or its message), as they always
    // have, from the step window, which a controller gone takes with it.
    if (m_stepWindow == 0) {
        AppHelper.RunUpdater(false);
        PostStep(kDividends);
        return;
    }
    // The callback holds the window handle and the count by value and not this, so it may run
    // after the controller is gone. Using the count from the start of this step makes OnStep drop
    // the dividends if the login ended while the updater was being prepared.
    AppHelper.RunUpdater(false,
        [window = m_stepWindow, returns] { PostMessage(window, WM_USER + kDividends, returns, 0); });
}

void TLoginController::LoadDividendsAndStartBlockReader()
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (model == nullptr)
        return;
    model->GetFHSPAll().Reload(model->GetWorkingFolder());
    // A run of the last login still under way assigns the same blocks.
    StartBlockReader();
}

// Both links are stopped before their logged-in flags are cleared, and the flags of the code table
// and the subscription go back to their state before a login, so the next one runs the full
// sequence.
void TLoginController::ReturnToLogin()
{
    MAIN_THREAD_ONLY();
    if (CTMSocket* ds = m_quoteLink) {
        ds->Stop();
        ds->ClearLoggedIn();
    }
    m_dataCentreLink.Stop();
    CodeTableReady = 0;
    m_dataCentreLink.ClearLoggedIn();
    SubscribePending = true;
    CodeTableDone = false;
    CancelStockList();
    // Must come before CloseRiskTips: closing the dialog lets ShowRiskTipsAndRunUpdater continue,
    // and it has to find the count changed to stop there.
    ++m_returnsToLogin;
    // What the ended login opened goes with it; the next login opens its own.
    m_steps.CloseRiskTips();
    // The page is shown before the text is sent, since ShowOnLoginPage does nothing while the page
    // is hidden.
    if (m_loginPage != nullptr)
        m_loginPage->ShowLoginPage();
    ShowOnLoginPage(kRelogin, true);
}

// Only the quote link is stopped; unlike ReturnToLogin, this leaves the data-centre link, the code
// table flag and the return count as they are.
void TLoginController::ReloginByAgreement(const AnsiString& address)
{
    MAIN_THREAD_ONLY();
    if (CTMSocket* ds = m_quoteLink)
        ds->Stop();
    m_agreementAddress = address;
    // The dialog runs the loop: a copy, should a new login come meanwhile.
    const TLoginAddress login = m_address;
    m_steps.ShowAgreementDialog(address, login.UserName, login.Password);
    ShowOnLoginPage(kRelogin, true);
}

void TLoginController::SubscribeQuotes(const AnsiString& extra)
{
    MAIN_THREAD_ONLY();
    const std::vector<AnsiString> portfolio = KSVar.GetPortfolioCodes();
    const std::vector<AnsiString> recommended = KSVar.GetRecommendedCodes();
    // Refills the held codes from the asset book, so it must precede KSVar.GetCodes() below;
    // otherwise the subscription would use the list of the previous load. Passing false leaves the
    // trade-record store alone. The refill happens even without a quote link.
    LoadAssetCodeList(false);
    const std::vector<AnsiString> codes = SubscriptionCodes(portfolio, recommended, KSVar.GetCodes(), extra);
    if (CTMSocket* ds = m_quoteLink)
        ds->SubscribeQuotes(codes);
}

int TLoginController::LoadAssetCodeList(bool cleanStore)
{
    MAIN_THREAD_ONLY();
    const CHeldBook book = ReadHeldBook(CAssetBook::DefaultPath());
    if (cleanStore) {
        // Without a store the pruning is skipped and the held codes are still refilled below. The
        // same holds after a database error, which is caught inside this block.
        if (zxginfo* store = GetZxginfo()) {
            // The start goes on without the pruning when the store cannot
            // be read: its failure was shown when it was opened.
            try {
                const std::vector<uint32_t> removed = CodesToPrune(book, store->GetStockCodes(), store->GetTrades());
                std::string trace = "==================\n";
                for (uint32_t id : removed) {
                    trace += std::to_string(id) + " ";
                    store->DeleteStock(AnsiString(std::to_string(id)));
                }
                trace += "\n==================" + std::to_string(removed.size()) + "\n";
                if (!book.parsed)
                    trace += "资产文件未读到,不清理交易记录\n";
                ConsoleWrite(trace);
            } catch (const sqlite3x::database_error& e) {
                ConsoleWrite(std::string("交易记录库不可用,不清理交易记录: ") + e.what() + "\n");
            }
        }
    }
    KSVar.ClearCodes();
    for (uint32_t id : book.ids)
        KSVar.AddCode(id);
    // Counts rows of the book, not distinct codes: a book listing one id twice returns 2.
    return static_cast<int>(book.ids.size());
}

void TLoginController::WriteStockList()
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (model == nullptr)
        return;
    if (!m_stockList)
        m_stockList = std::make_unique<CStockListWriter>();
    // The pages that load the file wait until it is whole; the loop runs
    // while the worker goes through the goods table.
    if (m_stockList->Write(*model, StockListScriptPath(), [&gate = m_stockListGate](bool) { gate.End(); }))
        m_stockListGate.Begin();
}

void TLoginController::CancelStockList()
{
    MAIN_THREAD_ONLY();
    // Asking Busy first means the gate is opened here only for a write that closed it.
    if (!m_stockList || !m_stockList->Busy())
        return;
    // The ended login's list is not written; the old file stays whole, and
    // the pages waiting for it load it.
    m_stockList->Cancel();
    m_stockListGate.End();
}

void TLoginController::StartBlockReader()
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    if (model == nullptr)
        return;
    // Made once and kept, so later logins reuse the same reader, bound to the model and window
    // handle of the first start.
    if (!m_blockReader)
        m_blockReader = std::make_unique<StopFirst<TReadFileThread>>(*model, m_window.WindowHandle());
    m_blockReader->Start();
}

TReadFileThread* TLoginController::BlockReader() const { return m_blockReader.get(); }

void TLoginController::Stop()
{
    MAIN_THREAD_ONLY();
    // Set before the workers are joined, so a step that is dispatched from here on returns in
    // OnStep and cannot start the block reader again.
    m_stopped = true;
    StopBlockReader();
}

void TLoginController::StopBlockReader()
{
    if (m_blockReader)
        m_blockReader->StopAndWait();
    // The window's end: the model goes next, and no page loads any more.
    if (m_stockList && m_stockList->Busy())
        m_stockListGate.Abandon();
    if (m_stockList)
        m_stockList->Stop();
}
