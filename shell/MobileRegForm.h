#pragma once
// TfrmMobileReg: the borderless dialog "手机注册". It only shows sjzc.html,
// which does its work by itself, and closes on "$BTN_OK", "$BTN_CLOSE" and
// "$SYSBTN_CLOSE" (any case). A press in its top 30 pixels moves it.
//
// Main thread only.

#include "platform/AnsiString.h"
#include "webforms/WebPageForm.h"

class TfrmMobileReg : public TWebPageForm {
public:
    // Hidden, 297 x 373, in the middle of the screen.
    TfrmMobileReg();
    const char* ClassName() const override { return "TfrmMobileReg"; }

protected:
    void ExecuteCommand(const AnsiString& command) override;
};

// Shows the dialog modally (the login page's "$BTN_MOBILEREG"); false when
// its page is missing and it was not shown.
bool ShowMobileReg();
