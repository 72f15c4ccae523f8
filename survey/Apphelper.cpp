/*
 * Answers the skin conf.dat names, even when it has just handed a different one to Reskin.
 */
#include "survey/Apphelper.h"

#include "webforms/ProgramConf.h"

namespace qxsurvey {

CAppHelper AppHelper;

AnsiString CAppHelper::ApplySkin(const AnsiString& skin, const AnsiString&, bool reskin)
{
    const AnsiString chosen = ReadConf(ConfDat::DefaultSkin);
    if (reskin && Reskin)
        Reskin(skin);
    return chosen;
}

}  // namespace qxsurvey
