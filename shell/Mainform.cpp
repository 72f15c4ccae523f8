// The main window's making and ending (constructor, FormCreate,
// FormDestroy, destructor) and its message entry point, which hands each
// worker's message to the controller that owns it; the window's pages are in
// MainPages.cpp. Main thread only.

#include "shell/Mainform.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "foundation/CSmartLog.h"
#include "links/CTMSocket.h"
#include "marketdata/Globalvar.h"
#include "pages/AssetBook.h"
#include "pages/PageSwitcher.h"
#include "pages/Zxginfo.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "shell/AppException.h"
#include "pages/Apphelper.h"
#include "shell/Config.h"
#include "shell/MainWindowFlags.h"
#include "shell/PagesPlumbing.h"
#include "shell/ServerInfoForm.h"

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(TMainWindowSetup setup)
    : TQX_VLSkinForm(TSkinFormOptions{KSVar.m_nEdition.load(), [] { return AppHelper.ApplySkinToPages("", "", false); }}),
      m_setup(std::move(setup)),
      m_logConsole(m_setup.Log),
      m_charts(std::make_unique<TChartController>(*this, m_setup.CurveService))
{
    MAIN_THREAD_ONLY();
    ILoginSteps* steps = m_setup.LoginSteps;
    if (steps == nullptr) {
        m_programLoginSteps = ProgramLoginSteps(History, *m_charts);
        steps = m_programLoginSteps.get();
    }
    m_login =
        std::make_unique<TLoginController>(*this, m_setup.DSSocket, KSSocket, *m_charts, *steps, *m_stockListGate);
    m_login->SetLoginPage(m_setup.LoginPage);
    m_dataCentreLogin = m_setup.DataCentreLogin;
    if (m_dataCentreLogin == nullptr) {
        m_programDataCentreLogin = ProgramDataCentreLogin(*m_login, m_setup.DSSocket);
        m_dataCentreLogin = m_programDataCentreLogin.get();
    }
    TForm::SetCaption("岚枢");
    KeyPreview = true;
    SetBounds(Left(), Top(), ::MinWidth, ::MinHeight);
    SetMinSize(::MinWidth, ::MinHeight);
    CenterOnScreen();

    // The data-centre messages, then the "more" menu with every item, then
    // the two timers, which ask it of the links and the news.
    m_dataCentre = std::make_unique<TDataCentreController>(*this, KSSocket, DataCentreLogin(), *m_charts);
    m_menu = std::make_unique<TMenuController>(*this, KSSocket, *m_login, *m_dataCentre);
    m_periodic = std::make_unique<TPeriodicController>(*this, *m_dataCentre);
    // The page buttons and the page services.
    MakePageParts();

    SetCaption("");
    SetMarqueeText(GetCaption());
    ShowTitleBar(true);
    SetPopupMenu(&m_menu->PopupMenu1);
    SetRoundFlag(false);
    CurrentPageId = -1;
    ConsoleWin = ReadConf(ConfDat::ConsoleWin) != 0;
    SaveLog = ReadConf(ConfDat::SaveLog) != 0;
    m_logConsole.ConsoleWin = ConsoleWin;
    m_logConsole.SaveLog = SaveLog;
    // The model's start-up loaded both tables already: load them afresh
    // rather than on top of what they hold.
    if (CGlobalVar* model = GetGlobalVar()) {
        model->GetFHSPAll().Reload(model->GetWorkingFolder());
        model->GetJBMAll().Clear();
        model->GetJBMAll().Load(model->GetWorkingFolder());
    }
    const TMenuController& menu = *m_menu;
    for (TMenuItem* hidden : {menu.N_DownHistory, menu.N_Search, menu.N_doBlock, menu.N_TZZH_HisDate, menu.N_TZZH_His})
        hidden->Visible = false;

    frmMain = this;
    SetMainWindowHandle(Handle());
    WireControllers();
    // The content pages (MainPages.cpp).
    AttachPages();
    FormCreate(this);
}

TfrmMain::~TfrmMain()
{
    if (m_created && !m_destroyed)
        FormDestroy(this);
    // The content pages go before the controls they sit in.
    DetachPages();
    if (GetMainWindowHandle() == Handle())
        SetMainWindowHandle(0);
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::WireControllers()
{
    MAIN_THREAD_ONLY();
    TChartController& charts = *m_charts;
    if (zxginfo* store = GetZxginfo())
        store->SetStockDayListProvider([&charts] { return charts.StockDayPoints(); });
    charts.CurveService();
}

void TfrmMain::Step(const char* name)
{
    if (m_setup.StepHook)
        m_setup.StepHook(name);
}


void TfrmMain::FormCreate(TObject*)
{
    MAIN_THREAD_ONLY();
    Step("priority");
    SetProcessPriority(ABOVE_NORMAL_PRIORITY_CLASS);
    Step("exception hook");
    Application->OnException = [](TObject*, const std::exception& e) { OnAppException(e); };
    Step("skin menu");
    m_menu->BuildSkinMenu();
    Step("resize");
    FormResize(this);
    if (ConsoleWin) {
        Step("console");
        AllocConsole("ZU1VUV");
    }
    Step("threads");
    m_periodic->StartThreads();
    Step("started");
    PostLogMessage("应用启动", 12, 0, 0, 6, 0);
    Step("held codes");
    // A command of the asset manager that a killed copy left half done is
    // finished before the held codes and the store's clean-up read the book.
    if (zxginfo* store = GetZxginfo()) {
        try {
            RecoverAssetBook(CAssetBook::DefaultPath(), *store);
        } catch (const std::exception& e) {
            ConsoleWriteError(std::string("资产管理: 未完成操作补记失败: ") + e.what() + "\n");
        }
    }
    m_login->LoadAssetCodeList(true);
    Step("server status");
    m_serverInfo = std::make_unique<TfrmServerInfo>();
    // Shown as the pointer reaches the status icon, then pinned by the
    // click on it, which a window manager answers by raising this window.
    m_serverInfo->SetPopupParent(this);
    m_created = true;
}

void TfrmMain::FormDestroy(TObject*)
{
    MAIN_THREAD_ONLY();
    m_destroyed = true;
    Step("links");
    if (m_setup.DSSocket != nullptr)
        m_setup.DSSocket->Stop();
    KSSocket.Stop();
    // The content pages go while the window they sit in is whole.
    DetachPages();
    Step("threads");
    m_periodic->StopThreads();
    m_login->Stop();
    m_charts->Stop();
    Step("login page");
    if (ILoginPage* page = m_login->LoginPage())
        page->CloseLoginPage();
    if (ConsoleWin) {
        Step("console");
        FreeConsole();
    }
    m_serverInfo.reset();
    // The model stops its block reader and saves once as it goes.
    Step("model");
    StopGlobalVar();
    Step("position");
    WriteConf(ConfDat::XPOS, Left());
    WriteConf(ConfDat::YPOS, Top());
    Step("exit");
    if (m_setup.ExitProcess)
        m_setup.ExitProcess(0);
    else
        std::exit(0);
}

void TfrmMain::WndProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    MAIN_THREAD_ONLY();
    switch (msg) {
    case WM_LOG_MESSAGE:
        MyLogMessage(wParam, lParam);
        break;
    case WM_DS_MESSAGE:
        m_login->OnDSMessage(wParam, lParam);
        break;
    case WM_DS_PROGRESS:
        m_login->OnDSProgress(wParam, lParam);
        break;
    case WM_KS_MESSAGE:
        m_dataCentre->OnKSMessage(wParam, lParam);
        break;
    case WM_STATUS_TEXT:
        OnStatusText(wParam, lParam);
        break;
    case WM_CURVE_REFRESH:
        OnCurveRefresh(wParam, lParam);
        break;
    case WM_BLOCKS_ASSIGNED:
        OnBlocksAssigned(wParam, lParam);
        break;
    default:
        TQX_VLSkinForm::WndProc(msg, wParam, lParam);
        break;
    }
}

void TfrmMain::MyLogMessage(WPARAM, LPARAM lParam)
{
    const std::unique_ptr<char[]> record = TakeStrCopy(lParam);
    m_logConsole.Handle(record.get());
}

void TfrmMain::OnStatusText(WPARAM wParam, LPARAM lParam)
{
    const std::unique_ptr<char[]> text = TakeStrCopy(lParam);
    if (wParam != 0 && wParam != 1)
        return;
    const AnsiString line = text ? text.get() : "";
    ServerStatusLine(line, 2);
    m_login->ShowOnLoginPage(line, true);
}

void TfrmMain::OnBlocksAssigned(WPARAM wParam, LPARAM lParam)
{
    const std::unique_ptr<char[]> text = TakeStrCopy(lParam);
    // The goods have their industries now: the strategy page's pies, drawn
    // before, name them. Another page on show draws its own when it loads.
    if (wParam != 123 || !PageSwitcher.IsVisible(kPageCzcl))
        return;
    if (IPageForm* page = PageSwitcher.Page(kPageCzcl))
        page->UpdatePies(1);
}

void TfrmMain::OnCurveRefresh(WPARAM wParam, LPARAM lParam)
{
    const std::unique_ptr<char[]> text = TakeStrCopy(lParam);
    if (m_curveRefresh != nullptr)
        m_curveRefresh->CurveRefresh(wParam);
    else
        m_charts->CurveRefresh(wParam);
}

IStatusIconWindow* TfrmMain::StatusIconWindow() { return m_serverInfo.get(); }

void TfrmMain::ServerStatusLine(const AnsiString& text, int picture)
{
    ServerStatus.Add(text, picture);
    if (m_serverInfo)
        m_serverInfo->AddText(text, picture);
}
