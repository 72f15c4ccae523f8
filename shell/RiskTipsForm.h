#pragma once
// TfrmWarnTipsDialog: the borderless dialog "风险提示" shown after a login.
// It shows the risk statement of fxts.html with the two stored checkbox
// states; "$BTN_OK" with cboReaded ticked stores the choice (TipsOncePop
// from cboOnceTips, then TipsAccept 1) and closes. Without it a box offers
// to end the program: Yes ends it, No keeps the dialog; neither writes
// anything. Every other command is ignored. A press in its top 30 pixels
// moves it.
//
// Main thread only.

#include <vector>

#include "platform/AnsiString.h"
#include "platform/desktop/WebView.h"
#include "webforms/WebPageForm.h"

class TfrmWarnTipsDialog : public TWebPageForm {
public:
    // Hidden, 680 x 400, in the middle of the screen.
    TfrmWarnTipsDialog();
    const char* ClassName() const override { return "TfrmWarnTipsDialog"; }

    // Runs SetCheckBoxStatus with the stored TipsAccept and TipsOncePop.
    void InitPage();
    // The login it was shown for has ended: the box asking whether to end
    // the program is closed (answered No) when it is open, then the dialog
    // (its ShowModal ends with mrCancel). Nothing is written.
    void CloseForEndedLogin();

protected:
    void PageLoaded() override { InitPage(); }
    void ExecuteCommand(const AnsiString& command) override;

private:
    void Accept();

    bool m_asking = false;  // the box of a declined OK is open
    bool m_ended = false;   // CloseForEndedLogin ran
};

// "SetCheckBoxStatus(a,b);": a and b "1" for a non-zero value, else "0".
// Any thread.
AnsiString CheckBoxStatusScript(int tipsAccept, int tipsOncePop);
// What the page's checkboxes say: cboReaded and cboOnceTips, their ids
// compared trimmed and ignoring case, a later box of the same id counting
// over an earlier one; inputs that are no checkboxes are skipped. Any
// thread.
struct TRiskTipsChoice {
    bool readed = false;
    bool once = false;
};
TRiskTipsChoice ReadRiskTipsChoice(const std::vector<TInputElement>& inputs);
// The text of the box that follows an OK without cboReaded.
AnsiString RiskTipsDeclineText();

// After a login: when conf.dat's TipsOncePop is 0, shows the dialog
// modally. One dialog at a time: while one shows, another call shows none
// and returns true. Returns false when the user chose to end the program
// there (Application->Terminate has run), true otherwise (also when the page
// is missing: the dialog is then not shown and conf.dat stays as it was).
bool ShowRiskTips();
// The login the shown dialog belongs to has ended (a return to the login
// page): closes the dialog and its box (CloseForEndedLogin), so that
// ShowRiskTips returns. Nothing when none shows.
void CloseRiskTips();
