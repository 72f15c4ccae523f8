#pragma once
// TMenuController: the main window's "more" menu, its commands and its skin
// items.
//
// Thread: main thread only, every member.
// Owner: the main window (TfrmMain::Menu), made in its constructor; the
// application's help event is the menu's while the menu lasts.
// Failure: the outside programs and openers the commands start are not
// reported when they fail, as a desktop "open" would not be; a post window
// that cannot open shows "Error creating the IWebBrowser2".

#include <cstdint>
#include <memory>

#include "platform/AnsiString.h"
#include "platform/desktop/Menus.h"
#include "shell/LoginController.h"

class CKSSocket;
class IDataCentreRequests;
class TMenuController;
class TfrmServerInfo;

// The application's help event of menu: for HELP_CONTEXT (1) and
// HELP_CONTEXTPOPUP (8) it opens the help file through the menu's "帮助主题"
// command (nothing when menu is null) and sets callHelp false; for any other
// command callHelp true. Returns true. Main thread only.
bool OnAppHelp(TMenuController* menu, uint16_t command, int data, bool& callHelp);

// What the menu's commands reach of the main window.
class IMenuWindow {
public:
    virtual ~IMenuWindow() = default;
    // The frame takes the skin skinId.
    virtual void TakeSkin(const AnsiString& skinId) = 0;
    // The server-status window; null while there is none (before the
    // window's FormCreate and after its FormDestroy).
    virtual TfrmServerInfo* ServerInfoWindow() const = 0;
};

class TMenuController {
public:
    // Every argument outlives the controller. Builds the menu; the skin
    // items come with BuildSkinMenu.
    TMenuController(IMenuWindow& window, CKSSocket& dataCentreLink, TLoginController& login,
        IDataCentreRequests& dataCentre);
    ~TMenuController();
    TMenuController(const TMenuController&) = delete;
    TMenuController& operator=(const TMenuController&) = delete;

    // PopupMenu1, top to bottom: 满意度调查, 帮助主题, -, 切换显示风格 (N_Skins),
    // -, 澜川主页, 服务信箱, 用户中心, -, 设置代理, 重新设置交易工具路径, 升级, -,
    // 关于岚枢..., -, 意见反馈; then the hidden items, which nothing shows.
    TPopupMenu PopupMenu1;
    TMenuItem* N_SatisfactionSurvey = nullptr;
    TMenuItem* N_Help = nullptr;
    TMenuItem* N_Skins = nullptr;
    TMenuItem* N_QXHOME = nullptr;
    TMenuItem* N_ServiceMail = nullptr;
    TMenuItem* N_UserCenter = nullptr;
    TMenuItem* N_Proxy = nullptr;
    TMenuItem* N_ReSetTradeToolPath = nullptr;
    TMenuItem* N_Update = nullptr;
    TMenuItem* N_About = nullptr;
    TMenuItem* N_YJFK = nullptr;
    TMenuItem* N_DownHistory = nullptr;
    TMenuItem* N_Search = nullptr;
    TMenuItem* N_doBlock = nullptr;
    TMenuItem* N4 = nullptr;  // 除权方式, with N5 上除权, N6 下除权 (checked), N7 不除权
    TMenuItem* N5 = nullptr;
    TMenuItem* N6 = nullptr;
    TMenuItem* N7 = nullptr;
    TMenuItem* N_TZZH_HisDate = nullptr;
    TMenuItem* N_TZZH_His = nullptr;

    // One item per folder of skin/ whose skin.ini id is the folder's name
    // (ignoring case), in the listing's order, the current skin checked.
    void BuildSkinMenu();
    // A skin item: the skin becomes the default; the frame, the server-status
    // window, the login's return curve (rebuilt) and the shown page take it,
    // in that order, and js/JVelConfig.js names it; the item is checked.
    // Nothing for another sender.
    void SkinMenuClick(TObject* sender);

    void N_SatisfactionSurveyClick(TObject* sender);  // the survey program
    void N_HelpClick(TObject* sender);                // help.chm beside the program
    void N_QXHOMEClick(TObject* sender);              // conf.dat PageHome; "" does nothing
    // A new mail to the service mailbox (ServiceMailLink).
    void N_ServiceMailClick(TObject* sender);
    // Posts the product number and the encrypted user and password to
    // conf.dat PageUserCenter; "" does nothing.
    void N_UserCenterClick(TObject* sender);
    void N_ProxyClick(TObject* sender);               // the proxy dialog, modal
    void N_ReSetTradeToolPathClick(TObject* sender);  // qCall in its configuration mode
    void N_UpdateClick(TObject* sender);              // the updater, manual
    void N_AboutClick(TObject* sender);               // the About box, modal
    // Posts the form-encoded user name to conf.dat PageFeedback; "" does
    // nothing.
    void N_YJFKClick(TObject* sender);
    void N_DownHistoryClick(TObject* sender);   // nothing
    void N_SearchClick(TObject* sender);        // 3109 "002024" class 102 when logged in
    void N_TZZH_HisDateClick(TObject* sender);  // 3110 when logged in
    void N_TZZH_HisClick(TObject* sender);      // 3111 for date 0 when logged in
    // Starts the block reader; refused while a run is under way.
    void N_doBlockClick(TObject* sender);
    // N5, N6, N7: ExRightsMode 1, 2, 0, and the item is checked.
    void ExRightsClick(TObject* sender);
    // A new browser window of the work area's size posting body (form
    // encoded) to url; "Error creating the IWebBrowser2" when none opens.
    void PostBrowserForm(const AnsiString& url, const AnsiString& body);

private:
    IMenuWindow& m_window;
    CKSSocket& m_dataCentreLink;
    TLoginController& m_login;
    IDataCentreRequests& m_dataCentre;
    // Lives as long as the menu: the help event it installed holds it weakly
    // and opens nothing once the menu has gone.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
