#include "survey/Apphelper.h"

#include "shell/Config.h"
#include "survey/Mainform.h"

namespace qxsurvey {

CAppHelper AppHelper;

AnsiString CAppHelper::ApplySkin(const AnsiString& skin, const AnsiString&, bool reskin)
{
    const AnsiString chosen = ReadConf(ConfDat::DefaultSkin);
    if (reskin && frmMain != nullptr) {
        frmMain->LoadSkin(skin);
        frmMain->FormResize(frmMain);
    }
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
