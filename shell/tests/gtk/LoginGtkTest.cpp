// The login page and the main window in a real browser view and real
// windows: a remembered login fills the page, the page's buttons and keys
// reach the program as real navigations, and a login over the loopback
// quote server and data centre shows the main window, photographed in each
// of the three skins for the developer to look at.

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
#include "pages/Zxginfo.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "shell/tests/gtk/ScreenSupport.h"
#include "shell/Config.h"
#include "shell/Loginpageform.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/PageFolder.h"
#include "tools/dcserver/DataCentreServer.h"
#include "tools/quoteserver/QuoteServer.h"

namespace fs = std::filesystem;

namespace {

// A program folder with the pages, the three skins and the settings of a
// remembered login on two sites, the first served by the loopback servers. Its path is plain ASCII: the settings files
// are opened by the path's bytes as they are, the pages by its UTF-8 form.
struct LoginWindows : GtkFixture {
    void SetUp() override
    {
        GtkFixture::SetUp();
        if (IsSkipped())
            return;
        root = program.Path();
        SetProgramFolderForTests(root);
        const fs::path target = root + "L2Data/html/";
        fs::create_directories(target);
        fs::copy(VELMORA_PAGE_KIT_DIR, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy(fs::path(VELMORA_PROGRAM_DIR) / "skin", fs::path(GbkToUtf8(root)) / "skin",
            fs::copy_options::recursive);
        savedEdition = KSVar.m_nEdition.load();
        KSVar.m_nEdition = 3;
        Application->Title = "岚枢丙款";
        WriteConf(ConfDat::Login, "1");
        WriteConf(ConfDat::LoginUser, "张三");
        WriteLoginPass("123");
        WriteConf(ConfDat::DefaultSkin, "black");
        QuoteServerOptions q;
        q.codeTableGoods = 40;
        q.accounts = {{"trader", "4567"}};
        quotes = std::make_unique<CQuoteServer>(q);
        ASSERT_TRUE(quotes->Start());
        DataCentreServerOptions d;
        d.accounts = {{"trader", "4567"}};
        centre = std::make_unique<CDataCentreServer>(d);
        ASSERT_TRUE(centre->Start());
        std::ofstream(root + "host.dat", std::ios::binary)
            << ("[SYSTEM]\nCount=2\nDefault=2\nName1=本地行情\nDSServer1=127.0.0.1\nDSPort1=" +
                   std::to_string(quotes->Port()) + "\nKSServer1=127.0.0.1\nKSPort1=" + std::to_string(centre->Port()) +
                   "\nName2=备用'站点\"二\nDSServer2=127.0.0.2\n"
                   "DSPort2=7710\nKSServer2=127.0.0.2\nKSPort2=7716\n");
        WriteConf(ConfDat::TipsOncePop, 1);
        fs::create_directories(root + "data");
        CodeTableReady = 0;
        CodeTableDone = false;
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
        CodeTableReady = 0;
        CodeTableDone = false;
        AllocConsole("");
        Application->OnException = nullptr;
        Application->ResetTerminatedForTests();
        KSVar.m_nEdition = savedEdition;
        KSVar.m_nDemo = 0;
        SetProgramFolderForTests("");
        GtkFixture::TearDown();
    }
    AnsiString Value(const char* id) { return login->ElementValue(id); }
    // Runs script in the page and waits until the program has handled what
    // it sent.
    template <class Done> void Do(const std::string& script, Done done)
    {
        ASSERT_EQ(login->RunScript(script), 1);
        ASSERT_TRUE(PumpUntil(done)) << script;
    }

    TestFolder program;
    std::string root;
    int savedEdition = -1;
    std::vector<std::string> boxes;
    std::vector<int> exits;
    std::unique_ptr<CQuoteServer> quotes;
    std::unique_ptr<CDataCentreServer> centre;
    CGlobalVar* model = nullptr;
    std::unique_ptr<CTMSocket> link;
    std::unique_ptr<TfrmLoginPage> login;
    std::unique_ptr<TfrmMain> main;
};

TEST_F(LoginWindows, ARememberedLoginFillsThePageAndTheButtonsReachTheProgram)
{
    ASSERT_EQ(login->webBrowser->View().Title(), "VelLogin.html");
    EXPECT_EQ(Value("txtUserName"), "张三");
    EXPECT_EQ(Value("txtPassWord"), "123");
    EXPECT_TRUE(login->IsRememberChecked());
    EXPECT_EQ(Value("hidDlValue"), "2") << "the default site";
    EXPECT_EQ(login->ElementValue("selSite"), "2");
    EXPECT_EQ(login->RunScript("document.getElementById('hidDlValue').value = "
                               "document.getElementById('selSite').options[2].textContent;"),
        1);
    EXPECT_EQ(Value("hidDlValue"), "备用'站点\"二") << "a name with quotes is read by the page, never run";
    login->RunScript("SetDefaultSite('2','');");
    WaitForPaint();
    ASSERT_TRUE(SaveScreenRect(login->BoundsRect(), ArtefactPath("velmora-login.png")));

    // An empty user name: the box, the button back and the field focused.
    Do("document.getElementById('txtUserName').value = '  ';"
       "document.getElementById('btnLogin').click();",
        [&] { return !boxes.empty(); });
    EXPECT_EQ(boxes.back(), "请输入用户.");
    Do("document.getElementById('hidDlValue').value = document.getElementById('btnLogin').disabled ? 'off' : 'on';"
       "document.getElementById('hidDlValue').value += document.activeElement.id;",
        [] { return true; });
    EXPECT_EQ(Value("hidDlValue"), "ontxtUserName");

    // Cancel and the dialogs' links.
    Do("document.getElementById('btnCancel').click();", [] { return true; });
    ASSERT_TRUE(PumpUntil([&] { return login->ElementValue("loginMsg", true) == "您已取消连接!"; }));
    // The proxy dialog opens modally over the page; its own page closes it.
    g_idle_add(
        +[](gpointer) -> gboolean {
            for (TForm* f : Application->Forms())
                if (f->ClassNameIs("TfrmProxy") && f->Visible()) {
                    f->Close();
                    return G_SOURCE_REMOVE;
                }
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    Do("document.getElementById('lnkSetProxy').click();", [&] { return login->DialogsShown.size() == 1; });
    EXPECT_EQ(login->DialogsShown.back(), "TfrmProxy");

    // Enter in the password field logs in on the chosen site, served by the
    // loopback servers: the code table arrives and the main window shows.
    Do("var s = document.getElementById('selSite'); s.value = '1'; s.dispatchEvent(new Event('change'));"
       "document.getElementById('txtUserName').value = 'trader';"
       "var p = document.getElementById('txtPassWord'); p.value = ' 4567 ';"
       "p.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', keyCode: 13, bubbles: true}));",
        [&] { return main->Visible() && main->KSSocket.IsLoggedIn(); });
    EXPECT_EQ(main->ConnectDSCalls, 1);
    EXPECT_TRUE(link->IsLoggedIn());
    EXPECT_GT(model->GetGoodsCount(), 3);
    EXPECT_EQ(main->DSHost, "127.0.0.1");
    EXPECT_EQ(main->DSPort, quotes->Port());
    EXPECT_EQ(main->KSPort, centre->Port());
    EXPECT_EQ(main->UserName, "trader");
    EXPECT_EQ(main->Password, "4567");
    EXPECT_FALSE(login->Visible());
    EXPECT_EQ(ReadConf(ConfDat::LoginUser), "trader");
    EXPECT_EQ(ReadLoginPass(), " 4567 ");
    EXPECT_EQ(ReadConf(HostDat::Default), 1);
}

TEST_F(LoginWindows, TheMainWindowShowsEachSkinWithItsPageButtonsAndMarquee)
{
    Do("var s = document.getElementById('selSite'); s.value = '1'; s.dispatchEvent(new Event('change'));"
       "document.getElementById('txtUserName').value = 'trader';"
       "document.getElementById('txtPassWord').value = '4567';"
       "document.getElementById('btnLogin').click();",
        [&] { return main->Visible() && main->KSSocket.IsLoggedIn(); });
    EXPECT_FALSE(login->Visible());
    ASSERT_EQ(main->N_Skins->Count(), 3);
    main->SetBounds(40, 40, 1108, 678);
    for (int i = 0; i < main->N_Skins->Count(); ++i) {
        TMenuItem* item = main->N_Skins->Items(i);
        item->Click();
        for (int tick = 0; tick < 40; ++tick)
            main->Timer1Timer(nullptr);
        WaitForPaint();
        const TRect r = main->BoundsRect();
        ASSERT_TRUE(SaveScreenRect(r, ArtefactPath("velmora-main-" + item->Hint + ".png")));
        // The content area shows the skin's colour.
        const TRect panel = main->ParentPanel->BoundsRect();
        EXPECT_EQ(ScreenPixel(r.Left + panel.Left + panel.Width() / 2, r.Top + panel.Top + panel.Height() / 2),
            TQX_VLSkinForm::SkinColor(item->Hint) == clBlack ? RGB(0, 0, 0) : RGB(0xDA, 0xCD, 0x94))
            << item->Hint;
        EXPECT_FALSE(main->FunBtn[0]->ImageNormal().Empty()) << item->Hint;
        EXPECT_FALSE(main->imgCaptionBar->Picture().Empty()) << item->Hint;
    }
}

TEST_F(LoginWindows, TheCloseCommandEndsTheApplication)
{
    Application->SetMainForm(login.get());
    Do("document.getElementById('btnClose').click();", [&] { return Application->Terminated(); });
    EXPECT_FALSE(login->Visible());
}

}  // namespace
