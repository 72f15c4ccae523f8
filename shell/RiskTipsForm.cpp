#include "shell/RiskTipsForm.h"

#include "platform/desktop/Dialogs.h"
#include "shell/Config.h"
#include "shell/PageDialog.h"

namespace {

// The dialog ShowRiskTips shows, while it does. Main thread only.
TfrmWarnTipsDialog* g_shownTips = nullptr;

}  // namespace

TfrmWarnTipsDialog::TfrmWarnTipsDialog() : TWebPageForm(*FindWebForm("TfrmWarnTipsDialog"))
{
    MAIN_THREAD_ONLY();
    TForm::SetCaption("风险提示");
    SetBorderStyle(bsNone);
    KeyPreview = true;
    SetBounds(Left(), Top(), 680, 400);
    CenterOnScreen();
}

AnsiString CheckBoxStatusScript(int tipsAccept, int tipsOncePop)
{
    return ScriptCall("SetCheckBoxStatus", {tipsAccept != 0 ? "1" : "0", tipsOncePop != 0 ? "1" : "0"});
}

TRiskTipsChoice ReadRiskTipsChoice(const std::vector<TInputElement>& inputs)
{
    TRiskTipsChoice choice;
    const AnsiString readed = AnsiString("cboReaded").LowerCase();
    const AnsiString once = AnsiString("cboOnceTips").LowerCase();
    for (const TInputElement& e : inputs) {
        if (e.type != "checkbox")
            continue;
        const AnsiString id = AnsiString(e.id).Trim().LowerCase();
        if (id == readed)
            choice.readed = e.checked;
        else if (id == once)
            choice.once = e.checked;
    }
    return choice;
}

AnsiString RiskTipsDeclineText()
{
    return AnsiString("您不同意风险提示内容....") + "\n\n" + "按 '是' 按钮退出系统! , 按 '否' 按钮重新选择...";
}

void TfrmWarnTipsDialog::InitPage()
{
    MAIN_THREAD_ONLY();
    RunScript(CheckBoxStatusScript(ReadConf(ConfDat::TipsAccept), ReadConf(ConfDat::TipsOncePop)));
}

void TfrmWarnTipsDialog::ExecuteCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    if (CommandIs(command, "$BTN_OK"))
        Accept();
}

void TfrmWarnTipsDialog::Accept()
{
    const TRiskTipsChoice choice = ReadRiskTipsChoice(webBrowser->View().GetInputElements());
    if (choice.readed) {
        WriteConf(ConfDat::TipsOncePop, choice.once ? 1 : 0);
        WriteConf(ConfDat::TipsAccept, 1);
        Close();
        return;
    }
    m_asking = true;
    const int answer = Application->MessageBox(RiskTipsDeclineText().str(), "关闭程序", MB_YESNO | MB_ICONQUESTION);
    m_asking = false;
    if (answer == IDYES && !m_ended)
        Application->Terminate();
}

void TfrmWarnTipsDialog::CloseForEndedLogin()
{
    MAIN_THREAD_ONLY();
    m_ended = true;
    // The box runs its loop inside Accept, inside this dialog's: it goes
    // first, so that both loops unwind.
    if (m_asking)
        CloseMessageBoxes();
    Close();
}

bool ShowRiskTips()
{
    MAIN_THREAD_ONLY();
    if (ReadConf(ConfDat::TipsOncePop) != 0)
        return true;
    // A second login's dialog never stacks on the first one's: a return to
    // the login page closes that one first (CloseRiskTips).
    if (g_shownTips != nullptr)
        return true;
    TfrmWarnTipsDialog dialog;
    struct Shown {
        explicit Shown(TfrmWarnTipsDialog* d) : m_dialog(d) { g_shownTips = d; }
        ~Shown()
        {
            if (g_shownTips == m_dialog)
                g_shownTips = nullptr;
        }
        Shown(const Shown&) = delete;
        Shown& operator=(const Shown&) = delete;
        TfrmWarnTipsDialog* m_dialog;
    } shown(&dialog);
    ShowPageDialogModal(dialog);
    return !Application->Terminated();
}

void CloseRiskTips()
{
    MAIN_THREAD_ONLY();
    // Closed, it no longer counts as shown, even before its loop has
    // unwound: the next login shows its own.
    TfrmWarnTipsDialog* ended = g_shownTips;
    g_shownTips = nullptr;
    if (ended != nullptr)
        ended->CloseForEndedLogin();
}
