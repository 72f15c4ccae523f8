#pragma once
// The fixture of the window tests that log in for real: a program folder
// with the pages, the three skins and the settings of a remembered login on
// two sites, the first served by the loopback quote server and data centre;
// the market model and the quote link as the program starts them; the login
// page loaded in a real browser view and the main window built, hidden. The
// servers know a demo account ("tokqa1") beside the trader's.
// LogIn types an account into the page and presses its button, as a user
// would, and waits until the main window shows with the data centre logged
// in. Main thread.
//
// The folder's path is plain ASCII: the settings files are opened by the
// path's bytes as they are, the pages by its UTF-8 form.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "links/CDS_Downloads.h"
#include "links/CTMSocket.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "pages/Apphelper.h"
#include "pages/Zxginfo.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "shell/Config.h"
#include "shell/FirstPages.h"
#include "shell/Loginpageform.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "webforms/PageFolder.h"
#include "webforms/WebPageForm.h"
#include "shell/tests/gtk/ProgramFolderFixture.h"
#include "shell/tests/gtk/ScreenSupport.h"
#include "tools/dcserver/DataCentreServer.h"
#include "tools/quoteserver/QuoteServer.h"

// The window's once-a-process flags as a fresh program has them, so that a
// fixture's login in a process that logged in before goes through every
// first step again. The slices of the news lists and the strategy items the
// pages last paged to are the process's too: left at a second page, the next
// login would ask for that page first, and its pager's next page would show
// the titles it already shows.
inline void ResetLoginFlags()
{
    CodeTableReady = 0;
    CodeTableDone = false;
    FirstPagePending = true;
    FirstCurveReply = true;
    ClearFirstPages();
    static_cast<TNewsListOffsets&>(AppHelper) = TNewsListOffsets{};
}

struct LoginOverLoopback : ProgramFolderFixture {
    void SetUp() override
    {
        namespace fs = std::filesystem;
        ProgramFolderFixture::SetUp();
        if (IsSkipped())
            return;
        Application->Title = "岚枢丙款";
        WriteConf(ConfDat::Login, "1");
        WriteConf(ConfDat::LoginUser, "张三");
        WriteLoginPass("123");
        WriteConf(ConfDat::DefaultSkin, "black");
        QuoteServerOptions q;
        q.codeTableGoods = 40;
        q.accounts = {{"trader", "4567"}, {"tokqa1", "4567"}};
        quotes = std::make_unique<CQuoteServer>(q);
        ASSERT_TRUE(quotes->Start());
        DataCentreServerOptions d;
        d.accounts = {{"trader", "4567"}, {"tokqa1", "4567"}};
        centre = std::make_unique<CDataCentreServer>(d);
        ASSERT_TRUE(centre->Start());
        std::ofstream(root + "host.dat", std::ios::binary)
            << ("[SYSTEM]\nCount=2\nDefault=2\nName1=本地行情\nDSServer1=127.0.0.1\nDSPort1=" +
                   std::to_string(quotes->Port()) + "\nKSServer1=127.0.0.1\nKSPort1=" + std::to_string(centre->Port()) +
                   "\nName2=备用'站点\"二\nDSServer2=127.0.0.2\n"
                   "DSPort2=7710\nKSServer2=127.0.0.2\nKSPort2=7716\n");
        WriteConf(ConfDat::TipsOncePop, 1);
        fs::create_directories(root + "data");
        ResetLoginFlags();
        StartZxginfo();
        CGlobalVarSetup setup;
        setup.programFolder = root;
        setup.workingFolder = root;
        setup.edition = 93;
        model = StartGlobalVar(std::move(setup));
        KSVar.SetModel(model);
        link = std::make_unique<CTMSocket>(*model);
        SetDataLink(link.get());
        backend->BoxHookForTests = [this](const TMessageBoxRequest& r) {
            boxes.push_back(r.text);
            return IDOK;
        };
        TMainWindowSetup mainSetup;
        mainSetup.DSSocket = link.get();
        mainSetup.ExitProcess = [this](int code) { exits.push_back(code); };
        login = std::make_unique<TfrmLoginPage>();
        mainSetup.LoginPage = login.get();
        mainSetup.LoginSteps = loginSteps;
        main = std::make_unique<TfrmMain>(std::move(mainSetup));
        login->Show();
        login->FormCreate();
        ASSERT_TRUE(PumpUntil([this] { return !login->PageControl.Loading; }));
    }
    void TearDown() override
    {
        main.reset();
        login.reset();
        if (link) {
            link->Stop();
            SetDataLink(nullptr);
            link.reset();
        }
        KSVar.SetModel(nullptr);
        StopGlobalVar();
        StopZxginfo();
        if (quotes)
            quotes->Stop();
        if (centre)
            centre->Stop();
        // What one login leaves in the process-wide store and flags, the
        // next test's login must not find.
        for (uint32_t c : CKSVar::kNewsClasses) {
            KSVar.ReplaceNewsTitles(c, {});
            KSVar.SetNewsVersion(c, 0);
        }
        ResetLoginFlags();
        AllocConsole("");
        Application->OnException = nullptr;
        KSVar.m_nDemo = 0;
        ProgramFolderFixture::TearDown();
    }
    AnsiString Value(const char* id) { return login->ElementValue(id); }
    // Runs script in the page and waits until the program has handled what
    // it sent.
    template <class Done> void Do(const std::string& script, Done done)
    {
        ASSERT_EQ(login->RunScript(script), 1);
        ASSERT_TRUE(PumpUntil(done)) << script;
    }
    // Picks the loopback site and types the account into the page.
    void TypeAccount()
    {
        Do("var s = document.getElementById('selSite'); s.value = '1'; s.dispatchEvent(new Event('change'));"
           "document.getElementById('txtUserName').value = 'trader';"
           "document.getElementById('txtPassWord').value = '4567';",
            [] { return true; });
    }
    // Waits until form's page has drawn a frame since the call and the
    // windows have drawn themselves again, so a photograph shows the page as
    // it is.
    static void WaitForPageFrame(TWebPageForm& form)
    {
        ASSERT_EQ(form.RunScript("var m = document.getElementById('testFramed');"
                                 "if (!m) { m = document.createElement('input'); m.type = 'hidden';"
                                 "  m.id = 'testFramed'; document.body.appendChild(m); }"
                                 "m.value = '';"
                                 "requestAnimationFrame(function () { requestAnimationFrame(function () {"
                                 "  m.value = '1'; }); });"),
            1);
        ASSERT_TRUE(PumpUntil([&form] { return form.ElementValue("testFramed") == "1"; }));
        WaitForPaint();
    }
    // Presses the page's login button; returns once the main window shows
    // and the data centre has taken the login.
    void PressLogin()
    {
        Do("document.getElementById('btnLogin').click();",
            [&] { return main->Visible() && main->KSSocket.IsLoggedIn(); });
    }
    void LogIn()
    {
        TypeAccount();
        PressLogin();
    }

    std::vector<std::string> boxes;
    std::vector<int> exits;
    std::unique_ptr<CQuoteServer> quotes;
    std::unique_ptr<CDataCentreServer> centre;
    CGlobalVar* model = nullptr;
    std::unique_ptr<CTMSocket> link;
    std::unique_ptr<TfrmLoginPage> login;
    // What the login shows, when a fixture sets it before SetUp; null: the
    // program's own pages and dialogs.
    ILoginSteps* loginSteps = nullptr;
    std::unique_ptr<TfrmMain> main;
};
