#pragma once
// The program's start-up and shut-down, each one explicit call from main, so
// that no object of the program depends on the order of static constructors.
//
// StartUp builds, in this order: the trade-record store on data/test.db; the
// main window's log writer; (after removing, anywhere under the program
// folder, the temporaries of replaced files that a killed copy left) the
// market model (while the data-centre store's
// edition is still -1, so its mutex is "ls-1"), whose exit step ends the
// helper programs through the StopHelpers hook; the quote link on that model,
// installed as the model's data link; the curve service on the store (its
// worker builds the return curve and saves the close prices); the check for
// public.pem (exit code 1 and a line on standard error without it). Then the edition becomes 3, the
// single instance "QX-VL3" is taken, the application is initialised with the
// title "岚枢丙款", and the two hooks create the login page and then the
// hidden main window. Run runs the message loop. ShutDown undoes it all in
// reverse: the curve service stopped (no build or save runs once the window
// goes), forms, the curve service destroyed, single instance, quote link
// (stopped, removed as data link, destroyed), model (after every thread has
// stopped), log writer, store.
//
// The desktop (GTK on the display) is brought up before all of it
// (VelmoraMain), so that the boxes the start-up may show (a store that
// cannot open, another copy running) can appear.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/Forms.h"

class CCurveService;
class CGlobalVar;
class CInstanceGuard;
class CSmartLog;
class CStartUp;
class CTMSocket;

// What later parts of the shell put into the start-up.
struct CShellHooks {
    // Creates the login page; the application's main form (closing it ends
    // the loop). Empty, or null returned: no login page.
    std::function<std::unique_ptr<TForm>(CStartUp&)> CreateLoginPage;
    // Creates the main window, hidden. Without a login page it becomes the
    // main form and the loop shows it.
    std::function<std::unique_ptr<TForm>(CStartUp&)> CreateMainWindow;
    // Ends the helper programs the shell started (the updater, then the
    // survey program); run by the model's exit step. May be empty.
    std::function<void()> StopHelpers;
};

class CStartUp {
public:
    // The edition this program is.
    static constexpr int kEdition = 3;

    explicit CStartUp(CShellHooks hooks);
    // ShutDown, when it has not run.
    ~CStartUp();
    CStartUp(const CStartUp&) = delete;
    CStartUp& operator=(const CStartUp&) = delete;

    // The start-up above. Returns false when another copy of the edition
    // runs (its window was raised or the box shown); the caller then shuts
    // down and ends with 1. Throws what the model's construction and the
    // hooks throw (CModelStartupError "...目录创建失败."); ends the process
    // with 1 when public.pem is missing.
    bool StartUp();
    // Shows the main form and handles messages until the application ends;
    // then stops the curve service (as ShutDown would first) and, while
    // another copy of the program holds the goods files, hides
    // the login page and the main window and goes on handling messages until
    // the files come free or the wait runs out (ClaimGoodsFilesForExit), so
    // that the model's exit save waits no more and no window stands frozen.
    void Run();
    // The reverse of whatever StartUp built; safe after a partial StartUp and
    // when called twice.
    void ShutDown();

    // What later parts of the shell reach; valid from StartUp to ShutDown.
    CTMSocket& DSSocket() { return *m_pDSSocket; }
    CSmartLog& Log() { return *m_pLog; }
    CGlobalVar& Model() { return *m_pModel; }
    CCurveService& CurveService() { return *m_pCurveService; }
    TForm* LoginPage() const { return m_pLoginPage.get(); }
    TForm* MainWindow() const { return m_pMainWindow.get(); }

    // Brings the login page to the front while it is visible, else the main
    // window while that is; answers whether one was raised.
    static bool RaiseVisibleWindow(TForm* loginPage, TForm* mainWindow);

private:
    void StartQuoteLink();
    void StopQuoteLink();

    CShellHooks m_Hooks;
    bool m_bStoreStarted = false;
    std::unique_ptr<CSmartLog> m_pLog;
    CGlobalVar* m_pModel = nullptr;
    std::unique_ptr<CTMSocket> m_pDSSocket;
    std::unique_ptr<CCurveService> m_pCurveService;
    std::unique_ptr<CInstanceGuard> m_pInstance;
    std::unique_ptr<TForm> m_pLoginPage;
    std::unique_ptr<TForm> m_pMainWindow;
};

// How often (of the clock in force) ClaimGoodsFilesForExit tries the goods
// files again.
constexpr unsigned kGoodsFilesExitRetryMs = 20;
// Claims the model's goods files for its exit save (CGlobalVar::
// ClaimGoodsFilesForExit) while the loop runs: tries at once, then every
// kGoodsFilesExitRetryMs from a timer, handling messages in between, until
// they are held or CGlobalVar::kGoodsFilesWaitMs have passed, when it gives
// up. Returns only then; the main thread never sleeps on the mutex. Main
// thread.
void ClaimGoodsFilesForExit(CGlobalVar& model);

// Brings up the event loop and the desktop on the display. False, with a
// line on standard error, when there is no display.
bool BringUpDesktop();

// The program: BringUpDesktop, StartUp, Run, ShutDown. Returns the exit
// code: 0 after the loop ended, 1 when another copy runs, when there is no
// display, or when the start-up failed (the error is written to standard
// error and shown in a box).
int VelmoraMain(CShellHooks hooks);
