/*
 * Defines the shared helper and stops its updater, then its survey.
 */
#include "pages/Apphelper.h"

CAppHelper AppHelper;

void StopHelperPrograms()
{
    AppHelper.StopUpdater();
    AppHelper.StopSurvey();
}
