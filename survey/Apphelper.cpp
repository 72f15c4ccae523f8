#include "survey/Apphelper.h"

#include "shell/Config.h"

namespace qxsurvey {

CAppHelper AppHelper;

AnsiString CAppHelper::ApplySkin(const AnsiString& skin, const AnsiString&, bool reskin)
{
    const AnsiString chosen = ReadConf(ConfDat::DefaultSkin);
    if (reskin && Reskin)
        Reskin(skin);
    return chosen;
}

AnsiString SkinLibraryOf(const AnsiString& skinId)
{
    const AnsiString id = skinId.LowerCase();
    if (id == "yellow")
        return "skinresy.dll";
    if (id == "lightgold")
        return "skinreslg.dll";
    return "skinresb.dll";
}

}  // namespace qxsurvey
