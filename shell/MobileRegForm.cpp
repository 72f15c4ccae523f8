/*
 * Builds a small web dialog on the stack, runs it modally and lets three page commands close it.
 */
#include "shell/MobileRegForm.h"

#include "shell/PageDialog.h"

TfrmMobileReg::TfrmMobileReg() : TWebPageForm(*FindWebForm("TfrmMobileReg"))
{
    MAIN_THREAD_ONLY();
    TForm::SetCaption("手机注册");
    KeyPreview = true;
    // Set the size before centring, since the centred position depends on it.
    SetBounds(Left(), Top(), 297, 373);
    CenterOnScreen();
}

void TfrmMobileReg::ExecuteCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    if (CommandIs(command, "$BTN_OK") || CommandIs(command, "$BTN_CLOSE") || CommandIs(command, "$SYSBTN_CLOSE"))
        Close();
}

bool ShowMobileReg()
{
    MAIN_THREAD_ONLY();
    TfrmMobileReg dialog;
    return ShowPageDialogModal(dialog);
}
