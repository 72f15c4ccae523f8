// qCall: starts the user's trading program, chosen once and remembered in
// config.xml beside the launcher.

#include "launcher/CLauncherApp.h"
#include "platform/EventLoop.h"
#include "platform/desktop/Forms.h"

int main(int argc, char** argv)
{
    InitEventLoop();
    Application->Initialize();
    CLauncherSystem system(argc, argv);
    CLauncherApp app(system);
    return app.Run();
}
