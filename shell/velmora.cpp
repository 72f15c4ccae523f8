// The main program. It honours no command-line argument.

#include <memory>

#include "platform/Files.h"
#include "shell/Apphelper.h"
#include "shell/StandInMainWindow.h"
#include "shell/Startup.h"

int main()
{
    CShellHooks hooks;
    hooks.StopHelpers = StopHelperPrograms;
    hooks.CreateMainWindow = [](CStartUp&) -> std::unique_ptr<TForm> {
        return std::make_unique<TfrmStandInMain>(ProgramPath(TfrmStandInMain::kPage));
    };
    return VelmoraMain(std::move(hooks));
}
