// The main program. It honours no command-line argument.

#include <functional>
#include <memory>
#include <utility>

#include "platform/Console.h"
#include "pages/Apphelper.h"
#include "shell/Loginpageform.h"
#include "shell/Mainform.h"
#include "shell/PagesPlumbing.h"
#include "shell/Startup.h"

#ifdef VELMORA_PROBE
// The test build (velmora_probed) answers an end-to-end test over the socket
// VELMORA_PROBE names; velmora itself carries none of it.
void StartVelmoraProbe();
#endif

int main()
{
#ifdef VELMORA_PROBE
    StartVelmoraProbe();
#endif
    // A desktop program has no console until its settings ask for one (the
    // main window opens it); errors still reach the standard error stream.
    FreeConsole();
    CShellHooks hooks;
    hooks.StopHelpers = StopHelperPrograms;
    hooks.CreateLoginPage = [](CStartUp&) -> std::unique_ptr<TForm> {
        auto page = std::make_unique<TfrmLoginPage>();
        page->FormCreate();
        return page;
    };
    hooks.CreateMainWindow = [](CStartUp& program) -> std::unique_ptr<TForm> {
        TMainWindowSetup setup;
        setup.DSSocket = &program.DSSocket();
        setup.Log = &program.Log();
        setup.CurveService = &program.CurveService();
        setup.LoginPage = dynamic_cast<TfrmLoginPage*>(program.LoginPage());
        return std::make_unique<TfrmMain>(std::move(setup));
    };
    return VelmoraMain(std::move(hooks));
}
