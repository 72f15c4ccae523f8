#pragma once
// TfrmMain: the main window. A skinned frame, hidden from start-up until the
// first login succeeds, that owns the data-centre link, the controllers (the
// login controller keeps the login the login page hands over), the gate of
// js/stockdata.js and the message entry point through which every worker
// thread reports to the main thread.
//
// Messages: WM_LOG_MESSAGE, WM_DS_MESSAGE, WM_DS_PROGRESS, WM_KS_MESSAGE,
// WM_STATUS_TEXT, WM_CURVE_REFRESH and WM_BLOCKS_ASSIGNED carry a NewStrCopy
// text in lParam, which the handler frees as its last step whatever the
// wParam; WM_SYSCOMMAND and the rest get the form's standard handling.
// Nothing is posted to the window before its handle is the main window's
// (SetMainWindowHandle, at the end of the constructor).
//
// Shut-down (the destructor runs FormDestroy): both links stop, every
// thread is stopped and joined, the login page closes, the console closes,
// the server-status window goes, the model saves once and goes
// (StopGlobalVar), the window's position is written and the process ends
// with 0. Nothing runs after a thread could still touch what is gone.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "links/CKSSocket.h"
#include "links/Ksvar.h"
#include "marketdata/TReadFileThread.h"
#include "pages/Apphelper.h"
#include "pages/StockListGate.h"
#include "platform/AnsiString.h"
#include "shell/ChartController.h"
#include "shell/DataCentreController.h"
#include "shell/LogConsole.h"
#include "shell/LoginController.h"
#include "shell/MainWindowSetup.h"
#include "shell/MenuController.h"
#include "shell/PageController.h"
#include "shell/PageHistory.h"
#include "shell/PeriodicController.h"
#include "shell/ServerInfoForm.h"
#include "webforms/Qx_vl_skinwin.h"

class CTMSocket;
class IDataCentreLogin;
class IPageServices;

class TfrmMain : public TQX_VLSkinForm,
                 public ILoginWindow,
                 public IMenuWindow,
                 public IPeriodicWindow,
                 public IDataCentreWindow,
                 public IPageWindow {
public:
    // Builds the window hidden at 1108 x 678, reads ConsoleWin and SaveLog
    // from conf.dat, takes the main window's handle and runs FormCreate.
    explicit TfrmMain(TMainWindowSetup setup);
    // FormDestroy; when the injected exit returns, the rest of the window
    // goes normally.
    ~TfrmMain() override;
    const char* ClassName() const override { return "TfrmMain"; }

    // ---- members the later parts of the shell use ----
    // The data centre's link, on the program's one store.
    CKSSocket KSSocket{KSVar};
    bool SaveLog = false;
    bool ConsoleWin = false;
    int32_t CurrentPageId = -1;

    // The quote link the program made (may be null in tests).
    CTMSocket* DSSocket() const { return m_setup.DSSocket; }

    // The server-status lines of the run, kept while the server-status
    // window does not exist too.
    CServerStatusLines ServerStatus;
    // Adds a line to the server-status window's list (the login's and the
    // data-centre messages' call).
    void ServerStatusLine(const AnsiString& text, int picture) override;
    // The server-status window FormCreate made, until FormDestroy frees it;
    // null outside those.
    TfrmServerInfo* ServerInfoWindow() const override { return m_serverInfo.get(); }

    // ---- pages: the data-centre messages and first pages
    // (DataCentreController.h; made before the menu, which asks it of the
    // links and the news), the page buttons and history (PageController.h)
    // and what the pages ask of the program (ProgramPageServices.h); the
    // window makes each in its constructor with the parts of it that each
    // uses, and keeps it to its end, after its pages. ----
    TDataCentreController& DataCentre() { return *m_dataCentre; }
    // What the data-centre controller asks of the login: the setup's
    // (TMainWindowSetup::DataCentreLogin), else the program's over Login()
    // and DSSocket(). Valid for the window's life.
    IDataCentreLogin& DataCentreLogin() { return *m_dataCentreLogin; }
    TPageController& Pages();
    IPageServices& PageServices();
    // The page history the page buttons step through.
    MyHistory<std::string> History;

protected:
    void DoPrevClick(TObject* sender) override;
    void DoNextClick(TObject* sender) override;
    void DoHomeClick(TObject* sender) override;
    void DoFunButtonClick(TObject* sender) override;
    void DoStatusClick(TObject* sender) override;
    void DoQQServiceClick(TObject* sender) override;
    void DoStatusMouseEnter(TObject* sender) override;
    void DoStatusMouseLeave(TObject* sender) override;

public:
    // ---- the login sequence and the quote link's messages
    // (LoginController.h); the window makes it in its constructor ----
    TLoginController& Login() { return *m_login; }
    // The gate of js/stockdata.js: the login closes it while the file is
    // rewritten, the asset manager's page waits on it. Valid for the
    // window's life.
    CStockListGate& StockListGate() { return *m_stockListGate; }

    // ---- charts (ChartController.h): the chart requests and replies, the
    // chart builders and the return curve ----
    TChartController& Charts() { return *m_charts; }
    // WM_CURVE_REFRESH goes to target (a test's recorder); null: to Charts().
    void SetCurveRefreshTarget(ICurveRefreshTarget* target) { m_curveRefresh = target; }
    // What the status timer and the refresh threads ask of the charts goes to
    // requests (a test's fake); null: to Charts().
    void SetChartRequests(IChartRequests* requests) { m_chartRequests = requests; }
    // ---- the "more" menu, its commands and skin items (MenuController.h);
    // made in the constructor ----
    TMenuController& Menu() { return *m_menu; }
    // ---- the timers and the refresh threads (PeriodicController.h); made
    // in the constructor, the threads started in FormCreate ----
    TPeriodicController& Periodic() { return *m_periodic; }

protected:
    void WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    // Connects the controllers to each other and to the program's parts
    // that reach them (the quote pages, the chart requests of the data
    // centre's replies, the trade store's day list).
    void WireControllers();
    // ---- pages (MainPages.cpp) ----
    // Attaches the page switcher to the window (content area, page buttons,
    // current page id), registers the content pages, the stock page and the
    // asset manager with the window's page services, makes the placeholder
    // form the fallback of every other page id and gives every page its
    // step in a skin change. Run once the window has its controls.
    void AttachPages();
    // Releases every page form and detaches the switcher; run while the
    // window's controls are whole.
    static void DetachPages();
    void FormCreate(TObject* sender);
    void FormDestroy(TObject* sender);
    void Step(const char* name);

    void MyLogMessage(WPARAM wParam, LPARAM lParam);
    void OnStatusText(WPARAM wParam, LPARAM lParam);
    void OnBlocksAssigned(WPARAM wParam, LPARAM lParam);
    void OnCurveRefresh(WPARAM wParam, LPARAM lParam);

    // What the login controller does of the window. Showing asks for
    // whatever of the window's picture is behind the form; asking for all of
    // it again painted the whole window in the turn that shows it.
    void ShowMainWindow() override { Show(); }

    // The page buttons and the page services, made together in the
    // constructor once the login, the charts and the menu are; they go with
    // the window, after its pages (the destructor releases those first).
    struct TPageParts;
    struct TPagePartsDeleter {
        void operator()(TPageParts* parts) const;
    };
    std::unique_ptr<TPageParts, TPagePartsDeleter> m_pageParts;
    void MakePageParts();

    TMainWindowSetup m_setup;
    CLogConsole m_logConsole;
    std::unique_ptr<TChartController> m_charts;
    std::unique_ptr<ILoginSteps> m_programLoginSteps;
    // Goes after the login controller, which opens and closes it.
    std::unique_ptr<CStockListGate> m_stockListGate = std::make_unique<CStockListGate>();
    std::unique_ptr<TLoginController> m_login;
    std::unique_ptr<IDataCentreLogin> m_programDataCentreLogin;
    IDataCentreLogin* m_dataCentreLogin = nullptr;
    // Goes after the menu and the periodic work, whose threads ask it until
    // they are joined.
    std::unique_ptr<TDataCentreController> m_dataCentre;
    std::unique_ptr<TMenuController> m_menu;
    std::unique_ptr<TPeriodicController> m_periodic;
    ICurveRefreshTarget* m_curveRefresh = nullptr;
    IChartRequests* m_chartRequests = nullptr;
    // What the menu controller does of the window.
    void TakeSkin(const AnsiString& skinId) override { LoadSkin(skinId); }
    // What the timers and the refresh threads read and do of the window.
    IChartRequests& ChartRequests() override { return m_chartRequests != nullptr ? *m_chartRequests : *m_charts; }
    void ShowLinkState(int picture) override { SetStatusImage(picture); }
    // What the controllers ask of the window alike.
    HWND WindowHandle() override { return Handle(); }
    bool WindowEnding() override { return m_destroyed; }
    // What the data-centre controller writes of the window.
    void ShowMarqueeText(const AnsiString& text) override { SetMarqueeText(text); }
    // What the page buttons read of the window.
    int32_t ShownPageId() override { return CurrentPageId; }
    int WindowRightEdge() override { return Left() + Width(); }
    IStatusIconWindow* StatusIconWindow() override;
    // Made hidden at the end of FormCreate, with its step in the skin menu's
    // change; freed in FormDestroy before the model stops.
    std::unique_ptr<TfrmServerInfo> m_serverInfo;
    bool m_created = false;
    bool m_destroyed = false;
};

// The main window while it exists; nullptr otherwise. Main thread only.
extern TfrmMain* frmMain;
