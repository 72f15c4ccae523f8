/*
 * Shows a remote page in a modal dialog by posting login data to its address. The constructor only
 * stores the three texts; LoadPage encrypts the user name and password, builds the body and starts
 * the post, and ExecuteCommand closes the dialog on the page's command.
 */
#include "shell/AgreementForm.h"

#include <cstdio>

#include "foundation/CCryptoEx.h"
#include "foundation/HeaderTexts.h"
#include "links/Ksvar.h"

TfrmAcceptTheAgreementDialog::TfrmAcceptTheAgreementDialog(
    const AnsiString& address, const AnsiString& userName, const AnsiString& password)
    : TWebPageForm(*FindWebForm("TfrmAcceptTheAgreementDialog")),
      m_address(address),
      m_userName(userName),
      m_password(password)
{
    MAIN_THREAD_ONLY();
    TForm::SetCaption("协议信息");
    SetBorderStyle(bsSingle);
    KeyPreview = true;
    Font.Name = "Tahoma";
    Font.Height = -11;
    SetBounds(Left(), Top(), 992, 636);
    CenterOnScreen();
    OnPaint = [this](TObject* sender) { FormPaint(sender); };
}

// The five zeros are literal text after the product number, so edition 7, outside the table, gives
// "pid=000000&type=7": the product falls back to 0 while the type is sent unchanged.
AnsiString AgreementPostBody(int edition, const std::string& encryptedUser, const std::string& encryptedPassword)
{
    const int product =
        edition >= 0 && edition < static_cast<int>(g_ProductNumbers.size()) ? g_ProductNumbers[edition] : 0;
    return AnsiString("pid=") + std::to_string(product) + "00000&type=" + std::to_string(edition) +
        "&user=" + encryptedUser + "&pwd=" + encryptedPassword;
}

void TfrmAcceptTheAgreementDialog::LoadPage()
{
    MAIN_THREAD_ONLY();
    ShowBrowser(webBrowser.get(), this, false, true, 0, 0, 0, 0);
    PageControl.Loading = true;
    const std::string user = GetCryptoEx().Encrypt(m_userName.str());
    const std::string password = GetCryptoEx().Encrypt(m_password.str());
    // The body is kept in the member rather than a local so that PostedBody can still return it
    // afterwards.
    m_body = AgreementPostBody(KSVar.m_nEdition.load(), user, password);
    NavigatePost(webBrowser.get(), m_address, m_body);
}

void TfrmAcceptTheAgreementDialog::FormPaint(TObject*) { PaintMessagePanel(this, "正在加载......", ""); }

void TfrmAcceptTheAgreementDialog::ExecuteCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    if (CommandIs(command, "$BTN_OK") || CommandIs(command, "$BTN_CLOSE"))
        Close();
}

void ShowAgreementDialog(const AnsiString& address, const AnsiString& userName, const AnsiString& password)
{
    MAIN_THREAD_ONLY();
    TfrmAcceptTheAgreementDialog dialog(address, userName, password);
    // Loading must start before ShowModal, which returns only once the dialog is closed.
    dialog.LoadPage();
    dialog.ShowModal();
}
