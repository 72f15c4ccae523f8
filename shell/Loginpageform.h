#pragma once
// TfrmLoginPage: the borderless login window, the application's main form
// (closing it ends the program). It shows VelLogin.html, fills in the
// remembered login and the sites of host.dat, checks what the page sends
// with "$BTN_LOGIN", hands the chosen site's addresses, the user name and
// the password to the main window's login and starts the connection. After the
// code table has arrived (LoginSucceeded) it stores the remembered login,
// hides itself and shows the main window. While visible it shows the links'
// status texts (ShowMsg).
//
// Every text pasted into a page script goes through the forms' escaper; the
// console trace of a connection never shows the password.
//
// Main thread only.

#include "platform/AnsiString.h"
#include "shell/LoginController.h"
#include "webforms/WebPageForm.h"

// The page reaches the program through the main window's login controller
// alone, which the window hands it when it is made on the page
// (TMainWindowSetup::LoginPage); until then, and once either has gone, the
// page's commands reach no link.
class TfrmLoginPage : public TWebPageForm, public ILoginPage {
public:
    // Made hidden at 439 x 259 in the middle of the screen; FormCreate loads
    // the page.
    TfrmLoginPage();
    ~TfrmLoginPage() override;
    // Loads VelLogin.html (a missing file leaves the window empty) and
    // handles messages until the view has it.
    void FormCreate();

    AnsiString UserName;
    AnsiString Password;
    // The site of host.dat chosen in the page; 0 none.
    int32_t SiteIndex = 0;
    bool RememberLogin = false;

    // Shows text on the page (with enableLogin the login button comes
    // back). Nothing while the form is hidden, nor for a text holding
    // "http://" in any case.
    void ShowMsg(const AnsiString& text, bool enableLogin) override;
    // Starts the connection of the site SiteIndex: the data-centre link is
    // stopped, the login gets the site's addresses and the trimmed user name
    // and password, and its ConnectDS runs. Without such a site, or without
    // a login, the page is told "请选择登录站点." and gets its login button
    // back.
    // Returns whether a site was found.
    bool ConnectServers(const AnsiString& user, const AnsiString& password);
    // The login went through: the remembered login is stored (or cleared),
    // the site becomes host.dat's default, a user name beginning with the
    // demo prefix turns the demo mode on, the login page hides and the main
    // window shows.
    void LoginSucceeded() override;
    void SetLoginController(TLoginController* login) override { m_login = login; }
    bool LoginPageVisible() override { return Visible(); }
    void ShowLoginPage() override { Show(); }
    void CloseLoginPage() override { Close(); }
    // The page's first calls: the remembered login, the sites, the default.
    void InitPage();
    // Whether the page's checkbox cboIsRememberUserName is checked.
    bool IsRememberChecked();

    // The dialogs the page opens, until they are built: their names, in order.
    std::vector<std::string> DialogsShown;

protected:
    void ExecuteCommand(const AnsiString& command) override;
    void PageLoaded() override { InitPage(); }

private:
    void Login();
    // The check of one field failed: the login button comes back, the box
    // tells why and the field takes the focus.
    void RefuseInput(const char* message, const char* field);
    void StopLinks();

    TLoginController* m_login = nullptr;
};

// The login page while it exists; nullptr otherwise. Main thread only.
extern TfrmLoginPage* frmLoginPage;

// The script that gives the page its sites: SetMainSite("[{V:'1',N:'...'},...]");
// with the names escaped for the page's own reader inside the escaped
// argument. Any thread.
AnsiString SiteListScript(const std::vector<AnsiString>& names);
