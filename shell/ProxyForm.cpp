/*
 * Runs the modal dialog that edits the stored proxy settings through a web page. Once the page has
 * loaded, InitPage reads the stored keys and hands them over as one SetProxy call. ExecuteCommand
 * then takes the page's button commands: OK goes to Save, which reads the fields back, checks them
 * and writes them through SaveProxySettings. The dialog keeps no copy of the settings, so the page
 * holds the edits until Save reads them.
 */
#include "shell/ProxyForm.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/Console.h"
#include "platform/desktop/Dialogs.h"
#include "shell/PageDialog.h"

TfrmProxy::TfrmProxy() : TWebPageForm(*FindWebForm("TfrmProxy"))
{
    MAIN_THREAD_ONLY();
    TForm::SetCaption("设置代理");
    KeyPreview = true;
    SetBounds(Left(), Top(), 443, 370);
    CenterOnScreen();
}

AnsiString SetProxyScript(const CProxyConf& conf, bool maskPassword)
{
    // Narrowing to 16 bits gives the page a number from 0 to 65535 whatever is stored: 65616 shows
    // as 80 and -1 as 65535.
    const std::string port = std::to_string(static_cast<std::uint16_t>(conf.proxyPort));
    const std::string password =
        maskPassword ? std::string(static_cast<std::size_t>(conf.proxyPass.Length()), '*') : conf.proxyPass.str();
    return ScriptCall("SetProxy",
        {JsText(std::to_string(conf.proxy)).str(), JsText(std::to_string(conf.proxyType)).str(),
            JsText(conf.proxyAddress.str()).str(), JsText(port).str(), JsText(conf.proxyUser.str()).str(),
            JsText(password).str()});
}

void TfrmProxy::InitPage()
{
    MAIN_THREAD_ONLY();
    const CProxyConf conf = ReadProxyConf();
    ConsoleWrite(SetProxyScript(conf, true).str() + "\n");
    RunScript(SetProxyScript(conf, false));
}

bool TfrmProxy::SaveProxySettings(
    int use, const AnsiString& address, int type, const AnsiString& password, const AnsiString& user, int port)
{
    bool written = WriteConf(ConfDat::proxy, use);
    if (use > 0) {
        // The call stands before "&& written", so one failed write does not keep the later keys
        // from being written, yet the result stays false.
        written = WriteConf(ConfDat::proxyType, type) && written;
        written = WriteConf(ConfDat::proxyAddress, address) && written;
        written = WriteConf(ConfDat::proxyPort, static_cast<int>(static_cast<std::uint16_t>(port))) && written;
        written = WriteConf(ConfDat::proxyUser, user) && written;
        written = WriteConf(ConfDat::proxyPass, password) && written;
    }
    return written;
}

void TfrmProxy::ExecuteCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    if (CommandIs(command, "$BTN_OK"))
        Save();
    else if (CommandIs(command, "$BTN_CLOSE"))
        Close();
}

void TfrmProxy::Save()
{
    // Every value is read before anything else runs: a read runs the loop.
    // A read that got no answer is not an empty field: saving its "" would
    // turn the proxy off or blank the address, so nothing is written then
    // and the dialog stays open for another try.
    // The other fields count only with the proxy on, when they are written.
    AnsiString useText, typeText, address, portText, user, password;
    const std::pair<const char*, AnsiString*> fields[] = {{"hidIsUseProxy", &useText}, {"hidDlValue", &typeText},
        {"txtFwqdz", &address}, {"txtFwqdk", &portText}, {"txtYhzh", &user}, {"txtYhmm", &password}};
    const char* unanswered = nullptr;
    for (const auto& [id, value] : fields)
        if (!ReadElementValue(id, value) && unanswered == nullptr)
            unanswered = id;
    // The pointers can be compared because unanswered was copied from this same table. The switch
    // is read first, so its failure is the one remembered; with a switch read as 0, a missing port
    // or address does not stop the save.
    if (unanswered != nullptr && (unanswered == fields[0].first || std::atol(useText.c_str()) > 0)) {
        ConsoleWriteError(std::string("代理设置未保存: 页面值 ") + unanswered + " 读取失败\n");
        return;
    }
    const int use = static_cast<int>(std::atol(useText.c_str()));
    const int type = static_cast<int>(std::atol(typeText.c_str()));
    const long port = std::atol(portText.c_str());
    // Text without a leading number converts to 0, so an empty port field is refused too while the
    // proxy is on.
    if (use > 0 && (port < 1 || port > 65535)) {
        Application->MessageBox(kProxyPortRefused, "提示信息", MB_ICONWARNING);
        return;
    }
    SaveProxySettings(use, address, type, password, user, static_cast<int>(port));
    Close();
}

bool ShowProxyDialog()
{
    MAIN_THREAD_ONLY();
    TfrmProxy dialog;
    return ShowPageDialogModal(dialog);
}
