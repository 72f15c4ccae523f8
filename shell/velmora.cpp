// The main program. It honours no command-line argument.

#include <memory>

#include "platform/Console.h"
#include "shell/Apphelper.h"
#include "shell/Loginpageform.h"
#include "shell/Mainform.h"
#include "shell/Startup.h"

int main()
{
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
        return std::make_unique<TfrmMain>(std::move(setup));
    };
    return VelmoraMain(std::move(hooks));
}
