// The login page on the headless back end: its first scripts for several
// settings files, the checks of "$BTN_LOGIN" on GBK byte lengths, the
// connection it hands to the main window, the files a login writes, the
// status texts it shows and the commands of its page.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "links/CTMSocket.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/JsLiteral.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/desktop/Processes.h"
#include "platform/tests/TestFolder.h"
#include "shell/Config.h"
#include "shell/Loginpageform.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/tests/LoginStandIns.h"
#include "webforms/PageFolder.h"

namespace {

// Builds a login page, and with Open also the main window, on a folder that holds the settings
// files and the page. Nothing is made in SetUp beyond the back end and the folder, so that a test
// can write host.dat and conf.dat before the page reads them in FormCreate.
struct LoginTest : ::testing::Test {
    void SetUp() override
    {
        InitEventLoop();
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        SetDesktopBackend(std::move(backend));
        SetProgramFolderForTests(folder.Path());
        std::filesystem::create_directories(PageFolder());
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before a page loads it. Host and Conf write their files in the same way.
        std::ofstream(PageFolder() + "VelLogin.html") << "<html></html>";
    }
    void TearDown() override
    {
        // Taken down from the user to the used: the page and the main window first, then the link
        // the window was given, last the model the link was built on. The globals after them are
        // shared with other tests and go back to their starting state.
        page.reset();
        main.reset();
        link.reset();
        model.reset();
        CodeTableDone = false;
        AllocConsole("");
        Application->OnException = nullptr;
        KSVar.m_nDemo = 0;
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
    }
    // Replaces the whole file, as Conf does: keys from an earlier call are gone, and line ends are
    // written as given.
    void Host(const std::string& text) { std::ofstream(folder.Path() + "host.dat") << text; }
    void Conf(const std::string& text) { std::ofstream(folder.Path() + "conf.dat") << text; }
    // The main window (its exit returns, its quote link on a model of its
    // own) and the login page on its page.
    void Open()
    {
        // The model and the link come first because the window's setup points to them, and the
        // page comes before the window because the setup carries it too. These are plain pointers:
        // the fixture stays the owner.
        CGlobalVarSetup modelSetup;
        modelSetup.programFolder = folder.Path();
        modelSetup.workingFolder = folder.Path();
        modelSetup.edition = 91;
        model = std::make_unique<CGlobalVar>(modelSetup);
        link = std::make_unique<CTMSocket>(*model);
        TMainWindowSetup setup;
        setup.DSSocket = link.get();
        // Replaces the real exit with one that returns, so that closing the window can't end the
        // test process.
        setup.ExitProcess = [](int) {};
        page = std::make_unique<TfrmLoginPage>();
        // Has to be set before FormCreate, so that the page's loading completes and its first
        // scripts are run.
        View().SetAutoComplete(true);
        page->FormCreate();
        setup.LoginPage = page.get();
        setup.LoginSteps = &steps;
        main = std::make_unique<TfrmMain>(std::move(setup));
        page->Show();
    }
    // The cast to a reference throws std::bad_cast if the view is not the headless one, so a wrong
    // back end can't go unnoticed.
    THeadlessWebView& View() { return dynamic_cast<THeadlessWebView&>(page->webBrowser->View()); }
    // Supplies the fields in both forms in which the page can be read, as single elements by name
    // and as a list of inputs; the two must agree.
    void Fill(const std::string& site, const std::string& user, const std::string& password, bool remember)
    {
        View().SetElement("hidDlValue", site);
        View().SetElement("txtUserName", user);
        View().SetElement("txtPassWord", password);
        // The checkbox's name has blanks around it, and the login still has to recognise it. Its
        // value stays "1" whether ticked or not; the third member holds the state.
        View().SetInputElements({{"text", "txtUserName", false, user}, {"password", "txtPassWord", false, password},
            {"checkbox", " CBOISREMEMBERUSERNAME ", remember, "1"}});
    }
    // Sends a command as the page would.
    bool Command(const std::string& command) { return View().RaiseNavigation(PageFolder() + command); }
    // Lets a login that went on succeed as the code table's arrival does,
    // which hides the page, and shows the page again for the next attempt:
    // the page shows no message while hidden. No server answers here: the
    // link is stopped and what it posted is handled first.
    void LoginAgain()
    {
        link->Stop();
        ProcessMessages();
        // Cleared after the queue is emptied, so that nothing handled there can leave it set when
        // the 100% message arrives.
        CodeTableDone = false;
        // The text travels as a heap copy, since the message is handled later, in ProcessMessages.
        PostMessage(main->Handle(), WM_DS_PROGRESS, 21301, reinterpret_cast<LPARAM>(NewStrCopy("100%")));
        ProcessMessages();
        page->Show();
    }

    TestFolder folder;
    THeadlessBackend* headless = nullptr;
    std::unique_ptr<CGlobalVar> model;
    std::unique_ptr<CTMSocket> link;
    // The login's pages and dialogs recorded, not shown.
    TLoginStepsRecorder steps;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<TfrmLoginPage> page;
};

// The page has three opening scripts: the remembered user, the list of sites and the default site.
// No main window exists here, so they depend on the two files alone.
TEST_F(LoginTest, TheFirstScriptsFollowConfDatAndHostDat)
{
    // With Login=0 the stored user is left out even though LoginUser is present. The default site
    // is sent only if its number lies among the sites: 0, and 3 with two sites, both give empty
    // arguments, while 2 gives the second site's name. Outer blanks in the values are dropped, and
    // a quote inside a password or a name is escaped.
    const struct {
        const char* conf;
        const char* host;
        std::vector<std::string> scripts;
    } cases[] = {
        {"", "", {"SetUserInfor('','','0');", "SetMainSite(\"[]\");", "SetDefaultSite('','');"}},
        {"[SYSTEM]\nLogin=1\n", "[SYSTEM]\nCount=1\nName1=本地\nDefault=0\n",
            {"SetUserInfor('','','1');", "SetMainSite(\"[" + EscapeJsString("{V:'1',N:'本地'}") + "]\");",
                "SetDefaultSite('','');"}},
        {"[SYSTEM]\nLogin= 1 \nLoginUser= 张三 \nLoginPass=YWInYw==\n",
            "[SYSTEM]\nCount=2\nName1=上海电信\nName2=O'Brien\nDefault=2\n",
            {"SetUserInfor('张三','ab\\'c','1');",
                "SetMainSite(\"[" + EscapeJsString("{V:'1',N:'上海电信'},{V:'2',N:'O\\'Brien'}") + "]\");",
                "SetDefaultSite('2','O\\'Brien');"}},
        {"[SYSTEM]\nLogin=0\nLoginUser=x\n", "[SYSTEM]\nCount=2\nName1=a\nName2=b\nDefault=3\n",
            {"SetUserInfor('','','0');", "SetMainSite(\"[{V:\\'1\\',N:\\'a\\'},{V:\\'2\\',N:\\'b\\'}]\");",
                "SetDefaultSite('','');"}},
    };
    for (const auto& c : cases) {
        Conf(c.conf);
        Host(c.host);
        // A new page for each case, so that its list of scripts holds nothing from the case
        // before.
        page = std::make_unique<TfrmLoginPage>();
        View().SetAutoComplete(true);
        page->FormCreate();
        EXPECT_EQ(View().Scripts(), c.scripts) << c.conf << c.host;
        EXPECT_TRUE(View().Visible()) << "shown after its first scripts";
        page.reset();
    }
    // The name is escaped twice: once as a string inside the list, where a"b\c becomes a\"b\\c,
    // and again because the whole list is itself passed as a string.
    EXPECT_EQ(SiteListScript({"a\"b\\c"}), "SetMainSite(\"[" + EscapeJsString("{V:'1',N:'a\\\"b\\\\c'}") + "]\");");
}

TEST_F(LoginTest, ADamagedSiteCountReadsAtMostTheLimitAndLogsTheRest)
{
    // A Count past the limit reads the limit's sites, however large it is;
    // the default site lies beyond the sites read in the last case.
    const struct {
        // Skipped is the count minus the limit: nothing at the limit, 3 at three above it. A huge
        // count must not make the page read or allocate that many sites.
        long long count;
        int skipped;
        int defaultSite;
        std::string defaultScript;
    } cases[] = {
        {kMaxHostSites, 0, 2, "SetDefaultSite('2','b');"},
        {kMaxHostSites + 3, 3, 1, "SetDefaultSite('1','a');"},
        {100000000, 100000000 - kMaxHostSites, kMaxHostSites + 1, "SetDefaultSite('','');"},
    };
    for (const auto& c : cases) {
        Host("[SYSTEM]\nCount=" + std::to_string(c.count) + "\nDefault=" + std::to_string(c.defaultSite) +
            "\nName1=a\nName2=b\n");
        // Capturing starts before the page is made, since the line about skipped sites is printed
        // while it starts up.
        testing::internal::CaptureStdout();
        page = std::make_unique<TfrmLoginPage>();
        View().SetAutoComplete(true);
        page->FormCreate();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::vector<std::string>& scripts = View().Scripts();
        ASSERT_EQ(scripts.size(), 3u) << c.count;
        // The file names only two sites, but the list still has one entry for each number up to
        // the limit, the others with empty names.
        std::vector<AnsiString> names(kMaxHostSites);
        names[0] = "a";
        names[1] = "b";
        EXPECT_EQ(scripts[1], SiteListScript(names).str()) << c.count;
        EXPECT_EQ(scripts[2], c.defaultScript) << c.count;
        const CHostSiteCount sites = ReadHostSiteCount();
        EXPECT_EQ(sites.count, kMaxHostSites);
        EXPECT_EQ(sites.skipped, c.skipped);
        // Passed through ConsoleText so that it is compared in the form in which the console
        // prints it.
        const std::string skippedLine = ConsoleText(HostSitesSkippedText(sites).str());
        if (c.skipped > 0)
            EXPECT_NE(out.find(skippedLine), std::string::npos) << out;
        else
            EXPECT_EQ(out.find(ConsoleText("已跳过")), std::string::npos) << out;
        page.reset();
    }
    // The Count shown is put together from the sites read and the sites skipped, here the limit
    // plus 5.
    EXPECT_EQ(HostSitesSkippedText({kMaxHostSites, 5}),
        "host.dat Count=" + std::to_string(kMaxHostSites + 5) + ", 只读取前 " + std::to_string(kMaxHostSites) +
            " 个站点, 其余 5 个已跳过");
    // A site past the limit is no site to connect to.
    Host("[SYSTEM]\nCount=100000000\nDSServer1001=10.0.0.2\nDSPort1001=7709\n");
    // With a limit of 1000, the file does hold an address for the chosen site 1001, so the refusal
    // comes from the limit and not from a missing server.
    Open();
    Fill(std::to_string(kMaxHostSites + 1), "trader", "123", false);
    View().ClearScripts();
    Command("$BTN_LOGIN");
    EXPECT_EQ(main->Login().ConnectDSCalls(), 0);
}

// Covers both sides of the two limits, 16 bytes for the user and 6 for the password. A Chinese
// character counts as two: the eight of 张三李四王五赵六 make exactly 16 and pass, and one more letter
// makes 17. " 密码码 " passes because its blanks go before the count, leaving 6 bytes where there
// would be 8.
TEST_F(LoginTest, TheChecksCountGbkBytesOfTheTrimmedFields)
{
    Host("[SYSTEM]\nCount=1\nName1=本地\nDSServer1=127.0.0.1\nDSPort1=7709\nKSServer1=127.0.0.1\nKSPort1=7715\n");
    Open();
    const struct {
        const char* user;
        const char* password;
        const char* box;  // "" when the login goes on
        const char* focus;
    } cases[] = {
        {"", "123456", "请输入用户.", "txtUserName"},
        {"   ", "123456", "请输入用户.", "txtUserName"},
        {"abcdefghijklmnop", "123456", "", ""},
        {" abcdefghijklmnop ", "123456", "", ""},
        {"abcdefghijklmnopq", "123456", "用户帐号长度不能超过16位,请重新输入!.", "txtUserName"},
        {"张三李四王五赵六", "123456", "", ""},
        {"张三李四王五赵六a", "123456", "用户帐号长度不能超过16位,请重新输入!.", "txtUserName"},
        {"user", "", "请输入登录密码.", "txtPassWord"},
        {"user", "  ", "请输入登录密码.", "txtPassWord"},
        {"user", " 密码码 ", "", ""},
        {"user", "1234567", "登录密码长度不能超过6位,请重新输入!", "txtPassWord"},
    };
    for (const auto& c : cases) {
        Fill("1", c.user, c.password, false);
        View().ClearScripts();
        // The cases share one page and one window, so boxes and connections are compared with
        // their numbers before the command.
        const std::size_t boxes = headless->Boxes().size();
        const int connects = main->Login().ConnectDSCalls();
        EXPECT_TRUE(Command("$BTN_LOGIN"));
        // A refused login shows one box, gives the page its button back, puts the focus on the
        // field at fault and starts no connection.
        if (*c.box != 0) {
            ASSERT_EQ(headless->Boxes().size(), boxes + 1) << c.user << "/" << c.password;
            EXPECT_EQ(headless->Boxes().back().text, c.box);
            EXPECT_EQ(headless->Boxes().back().caption, "提示信息");
            EXPECT_EQ(View().Scripts(), std::vector<std::string>{"SetLoginButtonEnable();"});
            EXPECT_EQ(View().FocusedElement(), c.focus);
            EXPECT_EQ(main->Login().ConnectDSCalls(), connects);
        } else {
            EXPECT_EQ(headless->Boxes().size(), boxes) << c.user << "/" << c.password;
            EXPECT_EQ(main->Login().ConnectDSCalls(), connects + 1);
            // Only the first script is checked, because what follows depends on how the connection
            // attempt goes.
            EXPECT_EQ(View().Scripts().at(0), "ShowMsg('正在连接服务器...' , '0');");
            LoginAgain();
        }
    }
}

TEST_F(LoginTest, ALoginHandsTheSiteToTheMainWindowAndNeverPrintsThePassword)
{
    // Site 1 has no servers, so the address can only come from site 2. The port "7709x" is handed
    // on as the number 7709, while the console shows it as it stands in the file.
    Host("[SYSTEM]\nCount=2\nName1=a\nName2=b\nDSServer2= 10.0.0.2 \nDSPort2=7709x\nKSServer2=10.0.0.3\nKSPort2=7715\n");
    Open();
    Fill(" 2 ", " trader ", " s3cr't ", true);
    testing::internal::CaptureStdout();
    Command("$BTN_LOGIN");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(page->SiteIndex, 2);
    EXPECT_TRUE(page->RememberLogin);
    // The page keeps the name with its blanks, and the console prints it so; the address given to
    // the main window has the trimmed name and password.
    EXPECT_EQ(page->UserName, " trader ") << "kept as read";
    const TLoginAddress& login = main->Login().Address();
    EXPECT_EQ(login.DSHost, "10.0.0.2");
    EXPECT_EQ(login.DSPort, 7709);
    EXPECT_EQ(login.KSHost, "10.0.0.3");
    EXPECT_EQ(login.KSPort, 7715);
    EXPECT_EQ(login.UserName, "trader");
    EXPECT_EQ(login.Password, "s3cr't");
    EXPECT_EQ(main->Login().ConnectDSCalls(), 1);
    // The password is looked for in everything the command printed; in the block checked next,
    // stars take its place.
    EXPECT_EQ(out.find("s3cr't"), std::string::npos) << out;
    EXPECT_NE(out.find("=============================\n10.0.0.2:7709x\n10.0.0.3:7715\n trader \n********\n"), std::string::npos) << out;

    // No site, or one past Count: the page is told and gets its button back.
    LoginAgain();
    // No number, zero, and 3 with a Count of 2. The page first says that it is connecting, so the
    // refusal has to give the button back and replace that text.
    for (const char* site : {"", "0", "3"}) {
        Fill(site, "trader", "123", false);
        View().ClearScripts();
        Command("$BTN_LOGIN");
        EXPECT_EQ(View().Scripts(), (std::vector<std::string>{"ShowMsg('正在连接服务器...' , '0');",
                                        "SetLoginButtonEnable();", "ShowMsg('请选择登录站点.' , '1');"}))
            << site;
    }
    EXPECT_EQ(main->Login().ConnectDSCalls(), 1);
}

// The main window goes before the login page, as at the program's end: the
// page's commands then reach no login and no link, and its own end touches
// nothing of the window.
TEST_F(LoginTest, ThePageReachesNothingOnceTheMainWindowHasGone)
{
    Host("[SYSTEM]\nCount=1\nName1=a\nDSServer1=10.0.0.2\nDSPort1=7709\nKSServer1=10.0.0.3\nKSPort1=7715\n");
    Open();
    // The window's end closes the page; shown again, it still takes commands.
    main.reset();
    page->Show();
    Fill("1", "trader", "123", false);
    View().ClearScripts();
    Command("$BTN_LOGIN");
    ASSERT_FALSE(View().Scripts().empty());
    // Site 1 is valid in host.dat, yet the page answers as if none were chosen: with no window
    // there is nobody to take the address.
    EXPECT_EQ(View().Scripts().back(), "ShowMsg('请选择登录站点.' , '1');");
    EXPECT_FALSE(link->HasSocket());
    // Still has to hide the page, though there is no main window left to show.
    page->LoginSucceeded();
    EXPECT_FALSE(page->Visible());
    page.reset();
}

// Sets the page's fields directly and calls LoginSucceeded, so what it stores is tested without a
// connection.
TEST_F(LoginTest, ASucceededLoginStoresOrClearsTheLoginAndShowsTheMainWindow)
{
    Host("[SYSTEM]\nCount=2\nName1=a\nName2=b\nDefault=1\n");
    Open();
    // The blank after the name is dropped on saving, while the one inside the password has to
    // survive being stored and read back.
    page->UserName = "TOKQA01 ";
    page->Password = "12 34";
    page->SiteIndex = 2;
    page->RememberLogin = true;
    page->LoginSucceeded();
    EXPECT_EQ(ReadConf(ConfDat::Login), "1");
    EXPECT_EQ(ReadConf(ConfDat::LoginUser), "TOKQA01") << "the settings file keeps no outer blanks";
    EXPECT_EQ(ReadLoginPass(), "12 34");
    EXPECT_EQ(ReadConf(HostDat::Default), 2);
    EXPECT_EQ(KSVar.m_nDemo.load(), 1u) << "the demo prefix in capitals";
    EXPECT_FALSE(page->Visible());
    EXPECT_TRUE(main->Visible());

    // Set back by hand so that the second login starts from 0. Its name begins with the same
    // letters in lower case and must leave the mark at 0.
    KSVar.m_nDemo = 0;
    page->UserName = "tokq";
    page->RememberLogin = false;
    page->SiteIndex = 1;
    page->LoginSucceeded();
    // Not remembering empties the name and the password in the file, but the chosen site is still
    // stored as the default.
    EXPECT_EQ(ReadConf(ConfDat::Login), "0");
    EXPECT_EQ(ReadConf(ConfDat::LoginUser), "");
    EXPECT_EQ(ReadConf(ConfDat::LoginPass), "");
    EXPECT_EQ(ReadConf(HostDat::Default), 1);
    EXPECT_EQ(KSVar.m_nDemo.load(), 0u);
}

// A global, because CountReplacement is passed as a plain function and has no object in which to
// keep the count.
int g_replacements = 0;
void CountReplacement() { ++g_replacements; }

// Unlike an empty string, "<missing>" tells a file that isn't there from one with no content.
std::string FileBytes(const std::string& path)
{
    std::string bytes;
    return ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

// The settings of a login that went through reach the disk in one
// replacement of conf.dat and one of host.dat, each file's bytes as the
// keys written one by one leave them, and a file that already holds them is
// not replaced: every replacement waits for the disk in the turn that shows
// the main window.
TEST_F(LoginTest, ASucceededLoginReplacesEachSettingsFileOnceAndOnlyWhenItsBytesChange)
{
    // The first case changes both files, hence 2. In the second, host.dat already holds the site,
    // and conf.dat keeps its LF ends, its comment and the spelling of "login"; the new keys go to
    // the end of their own section, ahead of [POSITION]. The third finds both files as they should
    // be, hence 0. The last empties the two keys without removing them and leaves TipsOncePop
    // alone.
    const struct {
        const char* name;
        bool remember;
        const char* conf;  // nullptr: no conf.dat
        const char* host;
        const char* confAfter;
        const char* hostAfter;
        int replacements;
    } cases[] = {
        {"no conf.dat yet", true, nullptr, "[SYSTEM]\r\nCount=2\r\nDefault=1\r\n",
            "[SYSTEM]\r\nLogin=1\r\nLoginUser=demo\r\nLoginPass=c2VjcmV0\r\n", "[SYSTEM]\r\nCount=2\r\nDefault=2\r\n",
            2},
        {"other keys, a comment, another section, LF ends", true,
            "[system]\nSaveLog=1\nlogin = 0\n; kept\n[POSITION]\nXPOS=3\n", "[SYSTEM]\nCount=2\nDefault=2\n",
            "[system]\nSaveLog=1\nlogin=1\n; kept\nLoginUser=demo\nLoginPass=c2VjcmV0\n[POSITION]\nXPOS=3\n",
            "[SYSTEM]\nCount=2\nDefault=2\n", 1},
        {"the same login again", true, "[SYSTEM]\r\nLogin=1\r\nLoginUser=demo\r\nLoginPass=c2VjcmV0\r\n",
            "[SYSTEM]\r\nCount=2\r\nDefault=2\r\n", "[SYSTEM]\r\nLogin=1\r\nLoginUser=demo\r\nLoginPass=c2VjcmV0\r\n",
            "[SYSTEM]\r\nCount=2\r\nDefault=2\r\n", 0},
        {"a login no longer remembered", false,
            "[SYSTEM]\r\nLogin=1\r\nLoginUser=demo\r\nLoginPass=c2VjcmV0\r\nTipsOncePop=1\r\n",
            "[SYSTEM]\r\nDefault=2\r\n", "[SYSTEM]\r\nLogin=0\r\nLoginUser=\r\nLoginPass=\r\nTipsOncePop=1\r\n",
            "[SYSTEM]\r\nDefault=2\r\n", 1},
    };
    // Opened once and before the hook is set, so nothing written while the window starts is
    // counted.
    Open();
    SetReplaceHookForTests(&CountReplacement);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a file that doesn't exist is no error, so this also serves the first case and
        // the one whose conf is null.
        std::filesystem::remove(folder.Path() + "conf.dat");
        if (c.conf != nullptr)
            Conf(c.conf);
        Host(c.host);
        page->UserName = "demo";
        page->Password = "secret";
        page->SiteIndex = 2;
        page->RememberLogin = c.remember;
        // Reset just before the call, so each case counts only its own replacements.
        g_replacements = 0;
        page->LoginSucceeded();
        EXPECT_EQ(FileBytes(folder.Path() + "conf.dat"), c.confAfter);
        EXPECT_EQ(FileBytes(folder.Path() + "host.dat"), c.hostAfter);
        EXPECT_EQ(g_replacements, c.replacements);
        EXPECT_EQ(ReadLoginPass(), c.remember ? "secret" : "");
    }
    // The hook is global and would otherwise go on counting in later tests.
    SetReplaceHookForTests(nullptr);
}

TEST_F(LoginTest, StatusTextsAreEscapedAndNeverShownWhileHiddenOrWithAnAddress)
{
    Open();
    View().ClearScripts();
    // A message with the flag set first gives the login button back, so this one call makes two
    // scripts and the next, without the flag, makes one. The quotes, the line break and the "</"
    // are escaped, so the text can't end the string or a script block.
    page->ShowMsg("it's \"x\"\n</script>", true);
    page->ShowMsg("连接中", false);
    // Dropped entirely because it holds an address, in capitals here: not even the button's script
    // is sent.
    page->ShowMsg("see HTTP://example", true);
    EXPECT_EQ(View().Scripts(), (std::vector<std::string>{"SetLoginButtonEnable();",
                                    "ShowMsg('it\\'s \\\"x\\\"\\n<\\/script>' , '1');", "ShowMsg('连接中' , '0');"}));
    page->Hide();
    page->ShowMsg("不显示", true);
    // Still the three scripts from before: while the page is hidden, neither the text nor the
    // button's script goes out.
    EXPECT_EQ(View().Scripts().size(), 3u);
}

TEST_F(LoginTest, ThePagesCommandsAndEscape)
{
    Open();
    View().ClearScripts();
    EXPECT_TRUE(Command("$btn_cacnCel"));
    EXPECT_EQ(View().Scripts(), std::vector<std::string>{"ShowMsg('您已取消连接!' , '0');"});
    Command("$BTN_MOBILEREG");
    Command("$BTN_SETPROXY");
    // An unknown command gives the same result as a known one but opens nothing, as the list of
    // dialogs below shows.
    EXPECT_TRUE(Command("$UNKNOWN"));
    EXPECT_EQ(page->DialogsShown, (std::vector<std::string>{"TfrmMobileReg", "TfrmProxy"}));

    // Makes the page the main form, so that closing it has to end the program as well. The flag is
    // shared by the process and is reset before the second half, which closes the page with Esc.
    Application->SetMainForm(page.get());
    EXPECT_TRUE(Command("$SYSBTN_CLOSE"));
    EXPECT_FALSE(page->Visible());
    EXPECT_TRUE(Application->Terminated()) << "closing the main form ends the program";
    Application->ResetTerminatedForTests();

    page->Show();
    EXPECT_FALSE(View().PressKey(256, 27, false)) << "Esc is kept from the page";
    EXPECT_TRUE(View().PressKey(256, 13, false)) << "Enter reaches the page";
    // The page is checked only after the queue has been handled, so the closing may be posted by
    // the key's handler and need not happen inside it.
    ProcessMessages();
    EXPECT_FALSE(page->Visible());
    Application->ResetTerminatedForTests();
}

TEST_F(LoginTest, PasswordRecoveryIsForTheTypedNameElseForTheLoggedInUser)
{
    // No recovery program here: its page goes to the desktop's opener, a
    // stand-in that writes the address into the FIFO "opened".
    const std::string opened = folder.Path() + "opened";
    // The FIFO must exist before the opener runs, since the script's redirection would otherwise
    // create an ordinary file, and the reader would have nothing to wait on.
    ASSERT_EQ(std::system(("mkfifo '" + opened + "'").c_str()), 0);
    std::ofstream(folder.Path() + "opener") << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << opened << "'\n";
    std::filesystem::permissions(folder.Path() + "opener", std::filesystem::perms::owner_all);
    SetShellOpener(folder.Path() + "opener");
    Open();
    // Sets the logged-in user without a login; the name typed into the page takes precedence over
    // it when there is one.
    TLoginAddress login;
    login.UserName = "张三";
    main->Login().SetAddress(login);

    // The name goes into the address as percent-encoded GBK, two bytes a character: 李四 is C0 EE CB
    // C4. In UTF-8 it would be six bytes.
    const struct {
        const char* typed;
        const char* uname;
    } cases[] = {{"李四", "%C0%EE%CB%C4"}, {"", "%D5%C5%C8%FD"}};
    for (const auto& c : cases) {
        View().SetElement("txtUserName", c.typed);
        EXPECT_TRUE(Command("$BTN_PASSFIND"));
        std::string address;
        // Opening the FIFO for reading blocks until the opener has it open for writing, so the
        // test needs no delay to wait for the other process. Each pass opens it anew.
        std::getline(std::ifstream(opened), address);
        EXPECT_EQ(address, std::string("https://passport.velmora.example/findpwd.aspx?uname=") + c.uname) << c.typed;
    }
    SetShellOpener("");
    // A box here would mean that the page had reported a failure, even if an address had reached
    // the opener.
    EXPECT_TRUE(headless->Boxes().empty());
}

}  // namespace
