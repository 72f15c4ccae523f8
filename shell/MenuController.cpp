/*
 * Builds the main window's popup menu, answers its clicks and takes over the application's help
 * event. The constructor creates the fixed items and binds their handlers; BuildSkinMenu later
 * fills the skin submenu, whose items carry the id and name that SkinMenuClick passes on. Commands
 * look up what they need of the login, the edition and conf.dat when clicked, then hand the work
 * to the desktop, the data-centre link or the login controller. Handlers that do any work begin
 * with the main-thread check.
 */
#include "shell/MenuController.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/CCryptoEx.h"
#include "foundation/HeaderTexts.h"
#include "libs/qcommon/CCommonHelper.h"
#include "links/CKSSocket.h"
#include "links/Ksvar.h"
#include "pages/Apphelper.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/Processes.h"
#include "shell/AboutForm.h"
#include "shell/Config.h"
#include "shell/DataCentreController.h"
#include "shell/MainWindowFlags.h"
#include "shell/MenuCommands.h"
#include "shell/ProxyForm.h"
#include "shell/ServerInfoForm.h"

namespace {

// Loaded at each click, so a command uses the edition in force at that moment.
int Edition() { return KSVar.m_nEdition.load(); }

// Guards the indexing of g_ProductNumbers: a negative edition or one past the table's end is
// refused.
bool InEditionRange(int edition) { return edition >= 0 && edition < static_cast<int>(g_ProductNumbers.size()); }

}  // namespace

// A null menu still claims both help commands, so once the menu has gone they open nothing and the
// application's own help is not asked for either. The context number in data is ignored: the same
// file opens whatever it is.
bool OnAppHelp(TMenuController* menu, uint16_t command, int data, bool& callHelp)
{
    MAIN_THREAD_ONLY();
    (void)data;
    if (command == 1 || command == 8) {
        if (menu != nullptr)
            menu->N_HelpClick(nullptr);
        callHelp = false;
    } else {
        callHelp = true;
    }
    return true;
}

// m_alive is the last member declared and so the first destroyed, which expires the help event's
// weak pointer before the rest of the menu goes.
TMenuController::~TMenuController() = default;

// ---- the menu ----

TMenuController::TMenuController(IMenuWindow& window, CKSSocket& dataCentreLink, TLoginController& login,
    IDataCentreRequests& dataCentre)
    : m_window(window), m_dataCentreLink(dataCentreLink), m_login(login), m_dataCentre(dataCentre)
{
    MAIN_THREAD_ONLY();
    // F1 anywhere in the program opens the help file as the menu's
    // "帮助主题" does: the application's help event is this menu's, while
    // the menu lasts.
    Application->HelpFile = ProgramPath("help.chm");
    // The lambda holds this as a bare pointer, so the weak pointer is tested on each event; once
    // m_alive is gone, null is passed and this is not touched. A shared copy here would keep the
    // flag alive as long as the event stays installed and defeat the test.
    Application->OnHelp = [this, alive = std::weak_ptr<const bool>(m_alive)](
                              std::uint16_t command, int data, bool& callHelp) {
        return OnAppHelp(alive.expired() ? nullptr : this, command, data, callHelp);
    };
    using Handler = void (TMenuController::*)(TObject*);
    // Makes one item and returns it for the field that keeps it. A null handler leaves OnClick
    // unset, as for the separators and the parents of submenus.
    auto add = [this](TMenuItem& parent, const char* caption, int tag, Handler handler) {
        TMenuItem* item = parent.Add(caption, tag);
        if (handler != nullptr)
            item->OnClick = [this, handler](TObject* sender) { (this->*handler)(sender); };
        return item;
    };
    TMenuItem& top = PopupMenu1.Items;
    N_SatisfactionSurvey = add(top, "满意度调查", mtSatisfactionSurvey, &TMenuController::N_SatisfactionSurveyClick);
    N_Help = add(top, "帮助主题", mtHelp, &TMenuController::N_HelpClick);
    add(top, "-", 0, nullptr);
    // Stays empty until BuildSkinMenu adds the skins.
    N_Skins = add(top, "切换显示风格", 0, nullptr);
    add(top, "-", 0, nullptr);
    N_QXHOME = add(top, "澜川主页", mtQXHome, &TMenuController::N_QXHOMEClick);
    N_ServiceMail = add(top, "服务信箱", mtServiceMail, &TMenuController::N_ServiceMailClick);
    N_UserCenter = add(top, "用户中心", mtUserCenter, &TMenuController::N_UserCenterClick);
    add(top, "-", 0, nullptr);
    N_Proxy = add(top, "设置代理", mtProxy, &TMenuController::N_ProxyClick);
    N_ReSetTradeToolPath = add(top, "重新设置交易工具路径", mtReSetTradeToolPath, &TMenuController::N_ReSetTradeToolPathClick);
    N_Update = add(top, "升级", mtUpdate, &TMenuController::N_UpdateClick);
    add(top, "-", 0, nullptr);
    N_About = add(top, "关于岚枢...", mtAbout, &TMenuController::N_AboutClick);
    add(top, "-", 0, nullptr);
    N_YJFK = add(top, "意见反馈", mtYJFK, &TMenuController::N_YJFKClick);

    // Items no one can reach: hidden from the start, with their handlers.
    N_DownHistory = add(top, "下载历史数据", mtDownHistory, &TMenuController::N_DownHistoryClick);
    N_Search = add(top, "搜索新闻", mtSearch, &TMenuController::N_SearchClick);
    N_doBlock = add(top, "板块信息读取", mtDoBlock, &TMenuController::N_doBlockClick);
    N4 = add(top, "除权方式", mtExRights, nullptr);
    N5 = add(*N4, "上除权", mtExRightsUp, &TMenuController::ExRightsClick);
    N6 = add(*N4, "下除权", mtExRightsDown, &TMenuController::ExRightsClick);
    N7 = add(*N4, "不除权", mtExRightsNone, &TMenuController::ExRightsClick);
    // Group 2 keeps these radio items apart from the skin items, which use group 1.
    for (TMenuItem* radio : {N5, N6, N7}) {
        radio->RadioItem = true;
        radio->GroupIndex = 2;
    }
    N6->SetChecked(true);
    N_TZZH_HisDate = add(top, "投资组合历史日期", mtTZZHHisDate, &TMenuController::N_TZZH_HisDateClick);
    N_TZZH_His = add(top, "投资组合历史数据", mtTZZHHis, &TMenuController::N_TZZH_HisClick);
    // N5, N6 and N7 sit under N4, so hiding it puts them out of reach too.
    for (TMenuItem* hidden : {N_DownHistory, N_Search, N_doBlock, N4})
        hidden->Visible = false;
}

void TMenuController::N_SatisfactionSurveyClick(TObject*)
{
    MAIN_THREAD_ONLY();
    AppHelper.RunSurvey(m_login.Address().UserName);
}

void TMenuController::N_HelpClick(TObject*)
{
    MAIN_THREAD_ONLY();
    ShellOpen(ProgramPath("help.chm"), "");
}

void TMenuController::N_QXHOMEClick(TObject*)
{
    MAIN_THREAD_ONLY();
    const AnsiString url = ReadConf(ConfDat::PageHome);
    if (!url.IsEmpty())
        ShellOpen(url.str(), "");
}

void TMenuController::N_ServiceMailClick(TObject*)
{
    MAIN_THREAD_ONLY();
    ShellOpen(ServiceMailLink(Edition()), "");
}

void TMenuController::N_UserCenterClick(TObject*)
{
    MAIN_THREAD_ONLY();
    const AnsiString url = ReadConf(ConfDat::PageUserCenter);
    if (url.IsEmpty())
        return;
    const int edition = Edition();
    // An edition outside the table sends product number 0: edition -1 gives "pid=0" instead of
    // reading before the array.
    const int pid = InEditionRange(edition) ? g_ProductNumbers[static_cast<std::size_t>(edition)] : 0;
    // Each Encrypt also writes its result to the console: password first.
    const TLoginAddress login = m_login.Address();
    const std::string pwd = GetCryptoEx().Encrypt(login.Password.str());
    const std::string user = GetCryptoEx().Encrypt(login.UserName.str());
    PostBrowserForm(url, UserCenterBody(pid, user, pwd));
}

void TMenuController::N_ProxyClick(TObject*)
{
    MAIN_THREAD_ONLY();
    ShowProxyDialog();
}

void TMenuController::N_ReSetTradeToolPathClick(TObject*)
{
    MAIN_THREAD_ONLY();
    // Passed for Start to fill; the command shows nothing on failure, and a result that tests
    // false just skips Detach.
    std::string error;
    // Nobody waits for the launcher; the loop reaps it when it ends.
    if (auto launcher = TChildProcess::Start(ProgramPath("qCall"), TradeToolConfigArgs(), "", &error))
        launcher->Detach();
}

void TMenuController::N_UpdateClick(TObject*)
{
    MAIN_THREAD_ONLY();
    AppHelper.RunUpdater(true);
}

void TMenuController::N_AboutClick(TObject*)
{
    MAIN_THREAD_ONLY();
    ShowAboutBox();
}

void TMenuController::N_YJFKClick(TObject*)
{
    MAIN_THREAD_ONLY();
    const AnsiString url = ReadConf(ConfDat::PageFeedback);
    if (!url.IsEmpty())
        PostBrowserForm(url, FeedbackBody(m_login.Address().UserName));
}

void TMenuController::N_DownHistoryClick(TObject*) { }

void TMenuController::N_SearchClick(TObject*)
{
    MAIN_THREAD_ONLY();
    // Asked at the click, because the menu exists before any login; without one nothing is sent
    // and nothing is shown.
    if (m_dataCentre.IsLoggedIn())
        m_dataCentreLink.SendSearchData("002024", 102);
}

void TMenuController::N_TZZH_HisDateClick(TObject*)
{
    MAIN_THREAD_ONLY();
    if (m_dataCentre.IsLoggedIn())
        m_dataCentreLink.SendTzzhHisDateInfoData();
}

void TMenuController::N_TZZH_HisClick(TObject*)
{
    MAIN_THREAD_ONLY();
    if (m_dataCentre.IsLoggedIn())
        m_dataCentreLink.SendTzzhHisInfoData(0);
}

void TMenuController::N_doBlockClick(TObject*)
{
    MAIN_THREAD_ONLY();
    // Refused while a run is under way: that run assigns the same blocks.
    m_login.StartBlockReader();
}

void TMenuController::ExRightsClick(TObject* sender)
{
    MAIN_THREAD_ONLY();
    // A null sender, or one that is no menu item, gives null here and is ignored.
    auto* item = dynamic_cast<TMenuItem*>(sender);
    if (item == nullptr)
        return;
    // Matched by item pointer, not by tag, so another menu item as sender changes neither the mode
    // nor the check. Clicking N7, for example, stores 0 and checks N7.
    if (item == N5)
        ExRightsMode = 1;
    else if (item == N6)
        ExRightsMode = 2;
    else if (item == N7)
        ExRightsMode = 0;
    else
        return;
    item->SetChecked(true);
}

// Shared by the user-centre and feedback commands. The body is passed on unchanged, so the caller
// has to encode it first.
void TMenuController::PostBrowserForm(const AnsiString& url, const AnsiString& body)
{
    MAIN_THREAD_ONLY();
    // The window takes the work area's size and lives until the user closes
    // it; the headers are the form post's own.
    if (!DesktopBackend().OpenPostWindow(url.str(), body.str()))
        ShowMessage("Error creating the IWebBrowser2");
}

// ---- the skin items ----

void TMenuController::BuildSkinMenu()
{
    MAIN_THREAD_ONLY();
    // The items are appended to N_Skins without clearing it, so a second call would list the skins
    // twice.
    const std::vector<AnsiString> folders = CCommonHelper::FindFile(ProgramPath("skin"));
    const AnsiString current = GetDefaultSkin();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const CSkinIni ini = ReadSkinIni(folders[i].str());
        if (ini.id.LowerCase() != folders[i].LowerCase())
            continue;
        auto item = std::make_unique<TMenuItem>();
        item->Hint = ini.id.str();
        item->Caption = ini.name.str();
        // The position in the folder listing, refused folders counted: when the second of three
        // folders is refused, the tags are 0 and 2.
        item->Tag = static_cast<int>(i);
        item->OnClick = [this](TObject* sender) { SkinMenuClick(sender); };
        item->GroupIndex = 1;
        item->RadioItem = true;
        TMenuItem* added = N_Skins->Add(std::move(item));
        // item is empty after the move, so the check goes through the pointer Add returned. When
        // no id equals the stored default, no skin is checked.
        added->SetChecked(ini.id.LowerCase() == current.LowerCase());
    }
}

void TMenuController::SkinMenuClick(TObject* sender)
{
    MAIN_THREAD_ONLY();
    auto* item = dynamic_cast<TMenuItem*>(sender);
    if (item == nullptr)
        return;
    // Stored before anything is redrawn: TakeStoredSkin below is given no id, so the new default
    // must already be set when it runs.
    SetDefaultSkin(item->Hint);
    m_window.TakeSkin(item->Hint);
    // The windows first; the curve is drawn anew in the new colours while
    // the shown page takes its style.
    if (TfrmServerInfo* status = m_window.ServerInfoWindow())
        status->TakeStoredSkin();
    m_login.RebuildCurve();
    AppHelper.ApplySkinToPages(item->Hint, item->Caption, true);
    item->SetChecked(true);
}
