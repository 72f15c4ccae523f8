#pragma once
// What the program gives the main window (TfrmMain). Main thread only.

#include <functional>
#include <string>

class CCurveService;
class CSmartLog;
class CTMSocket;
class IDataCentreLogin;
class ILoginPage;
class ILoginSteps;

// What the program gives the main window. Tests give it an exit that
// returns and a recorder of the start and end steps.
struct TMainWindowSetup {
    // The quote link (not owned; may be null).
    CTMSocket* DSSocket = nullptr;
    // The log file's writer (not owned; may be null: nothing is saved).
    CSmartLog* Log = nullptr;
    // The return curve's and the price saves' service (not owned; it must
    // outlive the window, which stops it at its end). Null: the window makes
    // one of its own on first use (tests).
    CCurveService* CurveService = nullptr;
    // The login page when it was made first (not owned; may be null): a
    // login page made later hands itself to the window.
    ILoginPage* LoginPage = nullptr;
    // What a login shows and closes (not owned); null: the program's own
    // pages and dialogs. Tests give a recorder, so that no modal dialog runs.
    ILoginSteps* LoginSteps = nullptr;
    // What the data centre's messages ask of the login (not owned; it must
    // outlive the window); null: the program's own over the window's login
    // controller and DSSocket. Tests give a fake that tells them each
    // handled message and says whether the quote link is up.
    IDataCentreLogin* DataCentreLogin = nullptr;
    // Ends the process; std::exit unless set.
    std::function<void(int code)> ExitProcess;
    // Told the name of each step of FormCreate and FormDestroy as it runs.
    std::function<void(const std::string& step)> StepHook;
};
