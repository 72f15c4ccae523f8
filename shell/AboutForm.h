#pragma once
// TfrmAbout: the borderless About box "关于...". It shows aboutvl.html and
// hands the page the product title with its edition and version, and the
// build line; "$BTN_OK", "$BTN_CLOSE" and "$SYSBTN_CLOSE" (any case) close
// it. A press in its top 30 pixels moves it.
//
// Main thread only.

#include <string>

#include "platform/AnsiString.h"
#include "webforms/WebPageForm.h"

class TfrmAbout : public TWebPageForm {
public:
    // Hidden, 336 x 261, in the middle of the screen.
    TfrmAbout();
    const char* ClassName() const override { return "TfrmAbout"; }

protected:
    void PageLoaded() override;
    void ExecuteCommand(const AnsiString& command) override;
};

// The version the About box shows.
inline constexpr const char* kAboutVersion = "v1.2.3.0";

// The build line: the date the program was built and its commit.
AnsiString BuildLine();
// "SetInfors('澜川擎舟手 岚枢<edition suffix> v1.2.3.0','<build line>');", both
// texts through the forms' escaper; an edition outside 0..4 has no suffix.
// Any thread.
AnsiString AboutInfoScript(int edition, const AnsiString& buildLine);

// Shows the About box modally (the menu's "关于岚枢..."); false when its page
// is missing and it was not shown.
bool ShowAboutBox();
