/*
 * Runs the login window as a web page: page commands arrive in ExecuteCommand, and replies go back
 * as script calls. InitPage fills the page once it has loaded. A login command reads the fields
 * into members, checks their lengths, stops the links and lets ConnectServers pass the chosen site
 * to the login controller. The outcome comes later in LoginSucceeded, which works from the same
 * UserName, Password, RememberLogin and SiteIndex, so these must keep their values in between.
 * Sites are numbered from 1.
 */
#include "shell/Loginpageform.h"

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/CSmartLog.h"
#include "libs/qcwb/Htmlhelper.h"
#include "links/Ksvar.h"
#include "platform/Console.h"
#include "platform/JsLiteral.h"
#include "platform/TIniFile.h"
#include "platform/desktop/Dialogs.h"
#include "pages/Apphelper.h"
#include "shell/Config.h"
#include "shell/MobileRegForm.h"
#include "webforms/PageHelpers.h"
#include "shell/ProxyForm.h"

TfrmLoginPage* frmLoginPage = nullptr;

namespace {

// Compared with the lower-cased first five characters of the user name, so it must stay lower case
// and five characters long.
constexpr const char* kDemoPrefix = "tokqa";
constexpr const char* kRule = "=============================";
constexpr unsigned kEscapeKey = 27;
constexpr std::uint32_t kKeyDown = 256;
// The log colour of the program's warnings.
constexpr std::uint16_t kWarningColour = 12;

AnsiString Trimmed(const AnsiString& s) { return s.Trim(); }

}  // namespace

// V is the position counted from 1, the number ReadHostSite takes. Names A and B give
// {V:'1',N:'A'},{V:'2',N:'B'}; an empty list gives [].
AnsiString SiteListScript(const std::vector<AnsiString>& names)
{
    std::string entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            entries += ',';
        entries += "{V:'" + std::to_string(i + 1) + "',N:'" + EscapeJsString(names[i].str()) + "'}";
    }
    // The second escape covers the whole list, quotes of the entries included: the script engine
    // undoes this layer and leaves the one round each name for whoever parses the list.
    return AnsiString("SetMainSite(\"[") + EscapeJsString(entries) + "]\");";
}

TfrmLoginPage::TfrmLoginPage() : TWebPageForm(*FindWebForm("TfrmLoginPage"))
{
    MAIN_THREAD_ONLY();
    TForm::SetCaption("登录...");
    KeyPreview = true;
    SetBounds(Left(), Top(), 439, 259);
    CenterOnScreen();
    frmLoginPage = this;
    // Esc closes the window wherever the focus is, the page's fields
    // included; the close is posted, so the view's key handler returns first.
    webBrowser->View().OnTranslateAccelerator = [this](std::uint32_t message, unsigned key, bool) {
        if (message != kKeyDown || key != kEscapeKey)
            return false;
        PostMessage(Handle(), WM_CLOSE, 0, 0);
        return true;
    };
    // Reached for keys typed in any control of the form because KeyPreview is on.
    OnKeyPress = [this](TObject*, char& key) {
        if (static_cast<unsigned char>(key) == kEscapeKey) {
            PostMessage(Handle(), WM_CLOSE, 0, 0);
            // A zeroed key goes no further, so the focused control does not handle Esc as well.
            key = 0;
        }
    };
}

void TfrmLoginPage::FormCreate()
{
    MAIN_THREAD_ONLY();
    // Cleared before the load, since LoadPage handles messages and a page command may run before
    // it returns.
    UserName = "";
    Password = "";
    RememberLogin = false;
    SiteIndex = 0;
    LoadPage();
}

TfrmLoginPage::~TfrmLoginPage()
{
    // The handler captures this, so it is taken off while the view still exists and before the
    // form's members go.
    webBrowser->View().OnTranslateAccelerator = nullptr;
    // The registration is withdrawn only if it is still this page's; another page set since then
    // keeps its place.
    if (m_login != nullptr && m_login->LoginPage() == this)
        m_login->SetLoginPage(nullptr);
    if (frmLoginPage == this)
        frmLoginPage = nullptr;
}

void TfrmLoginPage::InitPage()
{
    MAIN_THREAD_ONLY();
    const AnsiString login = Trimmed(ReadConf(ConfDat::Login));
    if (login.LowerCase() == "1") {
        const AnsiString user = Trimmed(ReadConf(ConfDat::LoginUser));
        const AnsiString password = ReadLoginPass();
        // ScriptCall takes finished script literals, which is why the '1' carries its own quotes.
        RunScript(ScriptCall("SetUserInfor", {JsText(user.str()).str(), JsText(password.str()).str(), "'1'"}));
    } else {
        RunScript("SetUserInfor('','','0');");
    }
    const CHostSiteCount sites = ReadHostSiteCount();
    if (sites.skipped > 0) {
        const AnsiString line = HostSitesSkippedText(sites);
        ConsoleWrite(line.str() + "\n");
        PostLogText(line, kWarningColour, 1);
    }
    const int count = sites.count;
    const int def = ReadConf(HostDat::Default);
    std::vector<AnsiString> names;
    AnsiString defaultName;
    bool haveDefault = false;
    for (int i = 1; i <= count; ++i) {
        const CHostSite site = ReadHostSite(i);
        names.push_back(site.Name);
        if (i == def) {
            defaultName = site.Name;
            haveDefault = true;
        }
    }
    RunScript(SiteListScript(names));
    // haveDefault is what rules out 0: with three sites and a default of 0 both range tests pass,
    // but no loop step matched. A default of 2 sends '2' and the second site's name.
    if (def < 0 || def > count || !haveDefault)
        RunScript("SetDefaultSite('','');");
    else
        RunScript(ScriptCall("SetDefaultSite", {JsText(std::to_string(def)).str(), JsText(defaultName.str()).str()}));
}

void TfrmLoginPage::ExecuteCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    if (CommandIs(command, "$BTN_LOGIN")) {
        Login();
    } else if (CommandIs(command, "$BTN_CACNCEL")) {
        StopLinks();
        ShowMsg("您已取消连接!", false);
    } else if (CommandIs(command, "$BTN_CLOSE") || CommandIs(command, "$SYSBTN_CLOSE")) {
        // Stopped before Close, because closing the main form ends the program.
        AppHelper.StopPasswordRecovery();
        Close();
    } else if (CommandIs(command, "$SYSBTN_MIN")) {
        // As the main form it minimises the whole application; otherwise just its own window.
        if (Application->MainForm() == this)
            Application->Minimize();
        else
            SetWindowState(wsMinimized);
    } else if (CommandIs(command, "$BTN_MOBILEREG")) {
        DialogsShown.push_back("TfrmMobileReg");
        ShowMobileReg();
    } else if (CommandIs(command, "$BTN_PASSFIND")) {
        UserName = ElementValue("txtUserName");
        AppHelper.RunPasswordRecovery(UserName, m_login != nullptr ? m_login->Address().UserName : AnsiString());
    } else if (CommandIs(command, "$BTN_SETPROXY")) {
        DialogsShown.push_back("TfrmProxy");
        ShowProxyDialog();
    }
}

void TfrmLoginPage::RefuseInput(const char* message, const char* field)
{
    RunScript("SetLoginButtonEnable();");
    Application->MessageBox(message, "提示信息", MB_ICONQUESTION);
    // Focus is set after the box has closed, since the modal box holds it until then.
    CHtmlHelper::setFocusElementByIdEx(webBrowser.get(), field);
}

void TfrmLoginPage::Login()
{
    // Every value is read before anything else runs: a read runs the loop.
    SiteIndex = static_cast<int32_t>(std::atol(Trimmed(ElementValue("hidDlValue")).c_str()));
    UserName = ElementValue("txtUserName");
    Password = ElementValue("txtPassWord");
    RememberLogin = IsRememberChecked();
    // Lengths are in bytes of the trimmed text, so a multi-byte character counts more than once.
    // The members keep the text as typed: " abc " is checked as 3 bytes but stays 5 long.
    const std::size_t userBytes = Trimmed(UserName).Length();
    const std::size_t passwordBytes = Trimmed(Password).Length();
    if (userBytes == 0)
        return RefuseInput("请输入用户.", "txtUserName");
    if (userBytes > 16)
        return RefuseInput("用户帐号长度不能超过16位,请重新输入!.", "txtUserName");
    if (passwordBytes == 0)
        return RefuseInput("请输入登录密码.", "txtPassWord");
    if (passwordBytes > 6)
        return RefuseInput("登录密码长度不能超过6位,请重新输入!", "txtPassWord");
    ShowMsg("正在连接服务器...", false);
    StopLinks();
    ConnectServers(UserName, Password);
}

void TfrmLoginPage::StopLinks()
{
    if (m_login != nullptr)
        m_login->StopLinks();
}

// The id is matched without regard to case or outer spaces. A page without that checkbox counts as
// unchecked.
bool TfrmLoginPage::IsRememberChecked()
{
    for (const TInputElement& e : webBrowser->View().GetInputElements()) {
        if (e.type != "checkbox")
            continue;
        if (AnsiString(e.id).Trim().LowerCase() == AnsiString("cboIsRememberUserName").LowerCase())
            return e.checked;
    }
    return false;
}

bool TfrmLoginPage::ConnectServers(const AnsiString& user, const AnsiString& password)
{
    MAIN_THREAD_ONLY();
    // This runs before the site is checked, so a refused call also leaves the data-centre link
    // stopped.
    if (m_login != nullptr)
        m_login->StopDataCentreLink();
    // Counted afresh from the settings, so the index is checked against the sites as they stand
    // now, not as InitPage listed them.
    const int count = ReadHostSiteCount().count;
    if (SiteIndex < 1 || SiteIndex > count || m_login == nullptr) {
        ShowMsg("请选择登录站点.", true);
        return false;
    }
    const CHostSite site = ReadHostSite(SiteIndex);
    ConsoleWrite(std::string(kRule) + "\n" + site.DSServer.str() + ":" + site.DSPort.str() + "\n" +
        site.KSServer.str() + ":" + site.KSPort.str() + "\n" + user.str() + "\n" +
        std::string(password.Length(), '*') + "\n" + kRule + "\n");
    TLoginAddress address;
    address.DSHost = Trimmed(site.DSServer);
    // atol skips leading blanks, so the port needs no trimming; text without a number gives 0.
    address.DSPort = static_cast<int32_t>(std::atol(site.DSPort.c_str()));
    address.KSHost = Trimmed(site.KSServer);
    address.KSPort = static_cast<int32_t>(std::atol(site.KSPort.c_str()));
    address.UserName = Trimmed(user);
    address.Password = Trimmed(password);
    m_login->SetAddress(std::move(address));
    m_login->ConnectDS();
    // True means the attempt was started, not that the login went through; that is reported by
    // LoginSucceeded.
    return true;
}

// The remembered login is written as one replacement of one section.
static_assert(std::string_view(ConfDat::Login.file) == ConfDat::LoginUser.file &&
    std::string_view(ConfDat::Login.file) == ConfDat::LoginPass.file &&
    std::string_view(ConfDat::Login.section) == ConfDat::LoginUser.section &&
    std::string_view(ConfDat::Login.section) == ConfDat::LoginPass.section);

void TfrmLoginPage::LoginSucceeded()
{
    MAIN_THREAD_ONLY();
    // Every replacement of a settings file waits for the disk, in the turn
    // that shows the main window: the remembered login is one replacement of
    // conf.dat, and a file that keeps its bytes (the same login again) none.
    TIniFile(ConfFilePath(ConfDat::Login.file))
        .WriteStrings(ConfDat::Login.section,
            {{ConfDat::Login.key, RememberLogin ? "1" : "0"},
                {ConfDat::LoginUser.key, RememberLogin ? UserName : AnsiString()},
                {ConfDat::LoginPass.key, RememberLogin ? LoginPassText(Password) : AnsiString()}});
    // Stored whether or not the login is remembered; InitPage offers this site as the default next
    // time.
    TIniFile(ConfFilePath(HostDat::Default.file))
        .WriteStrings(HostDat::Default.section, {{HostDat::Default.key, AnsiString::FromInt(SiteIndex)}});
    // SubString counts from 1, so "TokQA01" yields "tokqa" and matches; a name shorter than five
    // characters cannot.
    if (UserName.SubString(1, 5).LowerCase() == kDemoPrefix) {
        KSVar.m_nDemo = 1;
        ConsoleWrite(std::string(kRule) + "\n内部演示版\n" + kRule + "\n");
    }
    Hide();
    if (m_login != nullptr)
        m_login->ShowMainWindow();
}

void TfrmLoginPage::ShowMsg(const AnsiString& text, bool enableLogin)
{
    MAIN_THREAD_ONLY();
    // Pos gives 0 when nothing is found and 1 for a match at the start, so the test is for more
    // than 0.
    if (text.LowerCase().Pos("http://") > 0 || !Visible())
        return;
    if (enableLogin) {
        RunScript("SetLoginButtonEnable();");
        // JsText supplies the quotes round the text, so none are added here.
        RunScript(AnsiString("ShowMsg(") + JsText(text.str()) + " , '1');");
    } else {
        RunScript(AnsiString("ShowMsg(") + JsText(text.str()) + " , '0');");
    }
}
