#pragma once
// The survey program's application helper: which skin the window wears.
// Main thread only.

#include <functional>

#include "platform/AnsiString.h"

namespace qxsurvey {

class CAppHelper {
public:
    // Reads conf.dat [SYSTEM] DefaultSkin ("black" when missing) and answers
    // it. With reskin, also hands skin to Reskin (when set). skin and title
    // are otherwise not looked at.
    AnsiString ApplySkin(const AnsiString& skin, const AnsiString& title, bool reskin);

    // Loads a skin into the main form and lays it out again; the main form
    // sets it for its life.
    std::function<void(const AnsiString& skin)> Reskin;
};

// The program's one helper.
extern CAppHelper AppHelper;

}  // namespace qxsurvey
