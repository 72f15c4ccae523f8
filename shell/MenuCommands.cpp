#include "shell/MenuCommands.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/CCryptoEx.h"
#include "foundation/HeaderTexts.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/Processes.h"
#include "shell/AboutForm.h"
#include "pages/Apphelper.h"
#include "shell/Config.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/ProxyForm.h"

namespace {

int Edition() { return KSVar.m_nEdition.load(); }

bool InEditionRange(int edition) { return edition >= 0 && edition < static_cast<int>(g_ProductNumbers.size()); }

}  // namespace

std::string FormEncode(const std::string& gbk)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(gbk.size() * 3);
    for (const char ch : gbk) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string UserCenterBody(int pid, const std::string& encryptedUser, const std::string& encryptedPassword)
{
    return "pid=" + std::to_string(pid) + "&user=" + encryptedUser + "&pwd=" + encryptedPassword;
}

std::string FeedbackBody(const AnsiString& userName) { return "user=" + FormEncode(userName.str()); }

std::string ServiceMailLink(int edition)
{
    const char* suffix = InEditionRange(edition) ? g_EditionSuffixes[static_cast<std::size_t>(edition)] : "";
    return std::string("mailto:") + kServiceMailbox + "?subject=岚枢" + suffix + "&body=";
}

std::vector<std::string> TradeToolConfigArgs() { return {g_TradeToolToken, "config"}; }

bool OnAppHelp(uint16_t command, int data, bool& callHelp)
{
    MAIN_THREAD_ONLY();
    (void)data;
    if (command == 1 || command == 8) {
        if (frmMain != nullptr)
            frmMain->N_HelpClick(nullptr);
        callHelp = false;
    } else {
        callHelp = true;
    }
    return true;
}

// ---- the main window's menu ----

void TfrmMain::CreateMenuAndTimers()
{
    MAIN_THREAD_ONLY();
    // F1 anywhere in the program opens the help file as the menu's
    // "帮助主题" does: the application's help event is this menu's.
    Application->HelpFile = ProgramPath("help.chm");
    Application->OnHelp = [](std::uint16_t command, int data, bool& callHelp) {
        return OnAppHelp(command, data, callHelp);
    };
    using Handler = void (TfrmMain::*)(TObject*);
    auto add = [this](TMenuItem& parent, const char* caption, int tag, Handler handler) {
        TMenuItem* item = parent.Add(caption, tag);
        if (handler != nullptr)
            item->OnClick = [this, handler](TObject* sender) { (this->*handler)(sender); };
        return item;
    };
    TMenuItem& top = PopupMenu1.Items;
    N_SatisfactionSurvey = add(top, "满意度调查", mtSatisfactionSurvey, &TfrmMain::N_SatisfactionSurveyClick);
    N_Help = add(top, "帮助主题", mtHelp, &TfrmMain::N_HelpClick);
    add(top, "-", 0, nullptr);
    N_Skins = add(top, "切换显示风格", 0, nullptr);
    add(top, "-", 0, nullptr);
    N_QXHOME = add(top, "澜川主页", mtQXHome, &TfrmMain::N_QXHOMEClick);
    N_ServiceMail = add(top, "服务信箱", mtServiceMail, &TfrmMain::N_ServiceMailClick);
    N_UserCenter = add(top, "用户中心", mtUserCenter, &TfrmMain::N_UserCenterClick);
    add(top, "-", 0, nullptr);
    N_Proxy = add(top, "设置代理", mtProxy, &TfrmMain::N_ProxyClick);
    N_ReSetTradeToolPath = add(top, "重新设置交易工具路径", mtReSetTradeToolPath, &TfrmMain::N_ReSetTradeToolPathClick);
    N_Update = add(top, "升级", mtUpdate, &TfrmMain::N_UpdateClick);
    add(top, "-", 0, nullptr);
    N_About = add(top, "关于岚枢...", mtAbout, &TfrmMain::N_AboutClick);
    add(top, "-", 0, nullptr);
    N_YJFK = add(top, "意见反馈", mtYJFK, &TfrmMain::N_YJFKClick);

    // Items no one can reach: hidden from the start, with their handlers.
    N_DownHistory = add(top, "下载历史数据", mtDownHistory, &TfrmMain::N_DownHistoryClick);
    N_Search = add(top, "搜索新闻", mtSearch, &TfrmMain::N_SearchClick);
    N_doBlock = add(top, "板块信息读取", mtDoBlock, &TfrmMain::N_doBlockClick);
    N4 = add(top, "除权方式", mtExRights, nullptr);
    N5 = add(*N4, "上除权", mtExRightsUp, &TfrmMain::ExRightsClick);
    N6 = add(*N4, "下除权", mtExRightsDown, &TfrmMain::ExRightsClick);
    N7 = add(*N4, "不除权", mtExRightsNone, &TfrmMain::ExRightsClick);
    for (TMenuItem* radio : {N5, N6, N7}) {
        radio->RadioItem = true;
        radio->GroupIndex = 2;
    }
    N6->SetChecked(true);
    N_TZZH_HisDate = add(top, "投资组合历史日期", mtTZZHHisDate, &TfrmMain::N_TZZH_HisDateClick);
    N_TZZH_His = add(top, "投资组合历史数据", mtTZZHHis, &TfrmMain::N_TZZH_HisClick);
    for (TMenuItem* hidden : {N_DownHistory, N_Search, N_doBlock, N4})
        hidden->Visible = false;

    FreeTimer = std::make_unique<TTimer>();
    FreeTimer->OnTimer = [this](TObject* sender) { FreeTimerTimer(sender); };
    FreeTimer->SetInterval(20000);
    StatusTimer = std::make_unique<TTimer>();
    StatusTimer->OnTimer = [this](TObject* sender) { StatusTimerTimer(sender); };
    StatusTimer->SetInterval(500);
}

void TfrmMain::N_SatisfactionSurveyClick(TObject*)
{
    MAIN_THREAD_ONLY();
    AppHelper.RunSurvey();
}

void TfrmMain::N_HelpClick(TObject*)
{
    MAIN_THREAD_ONLY();
    ShellOpen(ProgramPath("help.chm"), "");
}

void TfrmMain::N_QXHOMEClick(TObject*)
{
    MAIN_THREAD_ONLY();
    const AnsiString url = ReadConf(ConfDat::PageHome);
    if (!url.IsEmpty())
        ShellOpen(url.str(), "");
}

void TfrmMain::N_ServiceMailClick(TObject*)
{
    MAIN_THREAD_ONLY();
    ShellOpen(ServiceMailLink(Edition()), "");
}

void TfrmMain::N_UserCenterClick(TObject*)
{
    MAIN_THREAD_ONLY();
    const AnsiString url = ReadConf(ConfDat::PageUserCenter);
    if (url.IsEmpty())
        return;
    const int edition = Edition();
    const int pid = InEditionRange(edition) ? g_ProductNumbers[static_cast<std::size_t>(edition)] : 0;
    // Each Encrypt also writes its result to the console: password first.
    const std::string pwd = GetCryptoEx().Encrypt(Password.str());
    const std::string user = GetCryptoEx().Encrypt(UserName.str());
    PostBrowserForm(url, UserCenterBody(pid, user, pwd));
}

void TfrmMain::N_ProxyClick(TObject*)
{
    MAIN_THREAD_ONLY();
    ShowProxyDialog();
}

void TfrmMain::N_ReSetTradeToolPathClick(TObject*)
{
    MAIN_THREAD_ONLY();
    std::string error;
    // Nobody waits for the launcher; the loop reaps it when it ends.
    if (auto launcher = TChildProcess::Start(ProgramPath("qCall"), TradeToolConfigArgs(), "", &error))
        launcher->Detach();
}

void TfrmMain::N_UpdateClick(TObject*)
{
    MAIN_THREAD_ONLY();
    AppHelper.RunUpdater(true);
}

void TfrmMain::N_AboutClick(TObject*)
{
    MAIN_THREAD_ONLY();
    ShowAboutBox();
}

void TfrmMain::N_YJFKClick(TObject*)
{
    MAIN_THREAD_ONLY();
    const AnsiString url = ReadConf(ConfDat::PageFeedback);
    if (!url.IsEmpty())
        PostBrowserForm(url, FeedbackBody(UserName));
}

void TfrmMain::N_DownHistoryClick(TObject*) { }

void TfrmMain::N_SearchClick(TObject*)
{
    MAIN_THREAD_ONLY();
    if (IsLoggedIn())
        KSSocket.SendSearchData("002024", 102);
}

void TfrmMain::N_TZZH_HisDateClick(TObject*)
{
    MAIN_THREAD_ONLY();
    if (IsLoggedIn())
        KSSocket.SendTzzhHisDateInfoData();
}

void TfrmMain::N_TZZH_HisClick(TObject*)
{
    MAIN_THREAD_ONLY();
    if (IsLoggedIn())
        KSSocket.SendTzzhHisInfoData(0);
}

void TfrmMain::N_doBlockClick(TObject*)
{
    MAIN_THREAD_ONLY();
    // Refused while a run is under way: that run assigns the same blocks.
    Login().StartBlockReader();
}

void TfrmMain::ExRightsClick(TObject* sender)
{
    MAIN_THREAD_ONLY();
    auto* item = dynamic_cast<TMenuItem*>(sender);
    if (item == nullptr)
        return;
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

void TfrmMain::PostBrowserForm(const AnsiString& url, const AnsiString& body)
{
    MAIN_THREAD_ONLY();
    // The window takes the work area's size and lives until the user closes
    // it; the headers are the form post's own.
    if (!DesktopBackend().OpenPostWindow(url.str(), body.str()))
        ShowMessage("Error creating the IWebBrowser2");
}

// ---- the timers ----

void TfrmMain::FreeTimerTimer(TObject*)
{
    MAIN_THREAD_ONLY();
    TrimWorkingSet();
}

void TfrmMain::StatusTimerTimer(TObject*)
{
    MAIN_THREAD_ONLY();
    if (!IsConnected()) {
        SetStatusImage(2);
        return;
    }
    SetStatusImage(0);
    // The rest runs on every fifth tick with both links connected.
    if (++m_statusTicks <= 4)
        return;
    m_statusTicks = 0;
    if (m_dayBarsRequested || !IsLoggedIn())
        return;
    CGlobalVar* model = GetGlobalVar();
    if (model == nullptr)
        return;
    // Set by the first return-curve reply; the bars start where the
    // index's do.
    const int32_t start = model->IndexDayCount.load();
    if (start == 0)
        return;
    for (const AnsiString& code : KSVar.GetCodes()) {
        const auto id = static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 10));
        model->AddMulitDayData(id, 4, 1);
        ChartRequests().RequestDayKLine(id, 4, start, 1);
    }
    m_dayBarsRequested = true;
}
