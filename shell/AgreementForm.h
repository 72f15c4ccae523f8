#pragma once
// TfrmAcceptTheAgreementDialog: the dialog "协议信息" that shows the remote
// agreement page a quote-login reply named. It posts the edition's product
// number, the edition and the encrypted user name and password to that
// address (form-urlencoded) and closes when the page navigates to an address
// ending in "$BTN_OK" or "$BTN_CLOSE". Until the page shows, the dialog
// paints the waiting panel "正在加载......".
//
// Main thread only.

#include <string>

#include "platform/AnsiString.h"
#include "webforms/WebPageForm.h"

class TfrmAcceptTheAgreementDialog : public TWebPageForm {
public:
    // Hidden, client 992 x 636, in the middle of the screen, with a border
    // and a close box; nothing is loaded yet.
    TfrmAcceptTheAgreementDialog(const AnsiString& address, const AnsiString& userName, const AnsiString& password);
    const char* ClassName() const override { return "TfrmAcceptTheAgreementDialog"; }

    // Hides the browser, sets Loading and posts the agreement body to the
    // address (the user name and password encrypted with public.pem). Never
    // waits for the page.
    void LoadPage();
    // The body LoadPage posted ("" before).
    const AnsiString& PostedBody() const { return m_body; }

protected:
    void ExecuteCommand(const AnsiString& command) override;

private:
    void FormPaint(TObject* sender);

    AnsiString m_address;
    AnsiString m_userName;
    AnsiString m_password;
    AnsiString m_body;
};

// "pid=<product number>00000&type=<edition>&user=<user>&pwd=<password>": the
// product number of the edition (0 outside 0..4) and the texts as given
// (already encrypted and escaped). Any thread.
AnsiString AgreementPostBody(int edition, const std::string& encryptedUser, const std::string& encryptedPassword);

// Shows the agreement dialog modally on address for the login's user name
// and password (the login controller's AgreementAddress and Address);
// returns when the page or the user closed it.
void ShowAgreementDialog(const AnsiString& address, const AnsiString& userName, const AnsiString& password);
