/*
 * Launches outside programs, reporting only whether the start succeeded, and hands out the shared
 * do-nothing services.
 */
#include "pages/PageServices.h"

#include <memory>

#include "platform/desktop/Processes.h"

bool StartDetachedProgram(const std::string& file, const std::vector<std::string>& args)
{
    std::unique_ptr<TChildProcess> child = TChildProcess::Start(file, args, "", nullptr);
    if (!child)
        return false;
    child->Detach();
    return true;
}

bool TIdlePageServices::StartProgram(const std::string& file, const std::vector<std::string>& args)
{
    return StartDetachedProgram(file, args);
}

IPageServices& IdlePageServices()
{
    // Constructed on the first call, so static initialisation order across files cannot matter.
    static TIdlePageServices idle;
    return idle;
}
