// The survey program: one skinned window showing the satisfaction survey
// for one logged-in user of the main program, one window per edition.
//   qxsurvey <product number> <user name> <skin id> <edition suffix>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/CCryptoEx.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Process.h"
#include "platform/TNamedMutex.h"
#include "platform/desktop/GtkBackend.h"
#include "platform/desktop/SingleInstance.h"
#include "survey/Mainform.h"
#include "survey/SurveyEntry.h"

namespace {

// How long a second start waits for the first to answer its raise request.
constexpr unsigned kRaiseAnswerMs = 5000;

}  // namespace

int main(int argc, char** argv)
{
    using namespace qxsurvey;
    std::vector<std::string> args;
    // An argument that is not readable text counts as none: the plan ends
    // the program as for a wrong count.
    if (GetProgramArguments(argc, argv, &args) && !args.empty())
        args.erase(args.begin());
    ConsoleWrite(SurveyTraceLine(args));
    const TSurveyPlan plan = PlanSurvey(args);
    if (!plan.run)
        return plan.exitCode;

    // Without the key no survey can be posted; it ends the program with a
    // line on the standard error stream.
    GetCryptoEx().CheckPublicKeyAtStartup();

    // Create and take in one step: two surveys started together cannot both
    // pass. A later start asks the window of the first to come forward.
    const std::unique_ptr<TNamedMutex> mutex = TNamedMutex::Create(plan.mutexName);
    if (mutex && !mutex->Wait(0)) {
        RequestRaiseWindow(plan.mutexName, kRaiseAnswerMs);
        return 1;
    }

    InitEventLoop();
    if (!InitGtkBackend()) {
        ConsoleWriteError("qxsurvey: no display\n");
        return 1;
    }
    SetDesktopBackend(std::make_unique<TGtkBackend>());
    Application->Initialize();
    Application->Title = plan.title.str();

    int code = 0;
    std::unique_ptr<TfrmMain> form;
    std::unique_ptr<TInstanceListener> listener;
    try {
        TfrmMain::TSetup setup;
        setup.productNumber = plan.productNumber;
        setup.userName = plan.userName;
        setup.title = plan.title;
        setup.Encrypt = [](const std::string& text) { return GetCryptoEx().Encrypt(text); };
        form = std::make_unique<TfrmMain>(std::move(setup));
        Application->SetMainForm(form.get());
        if (mutex)
            listener = TInstanceListener::Listen(plan.mutexName, [&form] {
                if (!form || !form->Visible())
                    return false;
                form->BringToFront();
                return true;
            });
        form->FormCreate();
        Application->Run();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    } catch (...) {
        Application->ShowException(std::runtime_error(""));
    }
    listener.reset();
    form.reset();
    if (mutex)
        mutex->Release();
    return code;
}
