#pragma once
// The settings keys read below the shell: by the skinned frames and the page
// helpers (the skin, the agreement page), by the page forms' helper (the
// installed version) and by the survey program (its page). The shell's other
// keys are in shell/Config.h, which includes these; foundation/ConfKey.h
// reads and writes them. Any thread.

#include "foundation/ConfKey.h"

namespace ConfDat {
// [SYSTEM]
// Id of the current skin, the name of a folder under skin/.
inline constexpr CConfTextKey DefaultSkin{"conf.dat", "SYSTEM", "DefaultSkin", "black"};
// The satisfaction-survey page; "": the survey program ends.
inline constexpr CConfTextKey PageSatisfactionSurvey{
    "conf.dat", "SYSTEM", "PageSatisfactionSurvey", "http://127.0.0.1/survey"};
// The agreement-and-risk page the main window's "协议与风险" link opens.
inline constexpr CConfTextKey PageAgreementRisk{
    "conf.dat", "SYSTEM", "PageAgreementRisk", "http://127.0.0.1/agreement?type=lslh"};
}  // namespace ConfDat

namespace UpdateDat {
// [SYSTEM]: the installed version passed to the updater.
inline constexpr CConfTextKey version{"update.dat", "SYSTEM", "version", "0"};
}  // namespace UpdateDat
