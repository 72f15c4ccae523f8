#include "pages/Apphelper.h"

#include <utility>

#include "platform/EventLoop.h"

CAppHelper AppHelper;

IAppHelperProgram* CAppHelper::AttachProgram(IAppHelperProgram* program)
{
    MAIN_THREAD_ONLY();
    AttachCurve(program);
    return std::exchange(m_program, program);
}

void StopHelperPrograms()
{
    AppHelper.StopUpdater();
    AppHelper.StopSurvey();
}
