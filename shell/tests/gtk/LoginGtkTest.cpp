// The login page and the main window in a real browser view and real
// windows: a remembered login fills the page, the page's buttons and keys
// reach the program as real navigations, and a login over the loopback
// quote server and data centre shows the main window, photographed in each
// of the three skins for the developer to look at.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "shell/tests/LoginStandIns.h"
#include "shell/tests/gtk/LoginOverLoopback.h"
#include "shell/tests/gtk/ScreenSupport.h"

namespace {

// The login's pages and dialogs recorded, not shown: the content area keeps
// the skin's own colour.
struct LoginWindows : LoginOverLoopback {
    LoginWindows() { loginSteps = &recorded; }
    TLoginStepsRecorder recorded;
};

TEST_F(LoginWindows, ARememberedLoginFillsThePageAndTheButtonsReachTheProgram)
{
    // The title reaches the view by a notice of its own, which may come
    // after the load's end: the page's script has run, its title not yet.
    ASSERT_TRUE(PumpUntil([&] { return login->webBrowser->View().Title() == "VelLogin.html"; }))
        << login->webBrowser->View().Title();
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
    WaitForPageFrame(*login);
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
    EXPECT_EQ(main->Login().ConnectDSCalls(), 1);
    EXPECT_TRUE(link->IsLoggedIn());
    EXPECT_GT(model->GetGoodsCount(), 3);
    const TLoginAddress& address = main->Login().Address();
    EXPECT_EQ(address.DSHost, "127.0.0.1");
    EXPECT_EQ(address.DSPort, quotes->Port());
    EXPECT_EQ(address.KSPort, centre->Port());
    EXPECT_EQ(address.UserName, "trader");
    EXPECT_EQ(address.Password, "4567");
    EXPECT_FALSE(login->Visible());
    EXPECT_EQ(ReadConf(ConfDat::LoginUser), "trader");
    EXPECT_EQ(ReadLoginPass(), " 4567 ");
    EXPECT_EQ(ReadConf(HostDat::Default), 1);
}

TEST_F(LoginWindows, TheMainWindowShowsEachSkinWithItsPageButtonsAndMarquee)
{
    LogIn();
    EXPECT_FALSE(login->Visible());
    ASSERT_EQ(main->Menu().N_Skins->Count(), 3);
    main->SetBounds(40, 40, 1108, 678);
    for (int i = 0; i < main->Menu().N_Skins->Count(); ++i) {
        TMenuItem* item = main->Menu().N_Skins->Items(i);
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

TEST_F(LoginWindows, TheStatusTextsStayReadableInTheOrderTheyCame)
{
    // What a silent quote server makes the login page show within one turn
    // of the loop (the headless loopback test follows the texts there): the
    // time-out must not vanish under the texts that follow it at once.
    const std::vector<std::pair<const char*, bool>> texts = {{"行情:开始连接...", false},
        {"行情:超时.未收到服务器应答.......", false}, {"行情: (失败2)10秒后再次连接..地址:127.0.0.1", false},
        {" (失败2)10秒后再次连接..地址:127.0.0.1", true}};
    for (const auto& [text, ended] : texts)
        login->ShowMsg(text, ended);
    const auto lines = [&] {
        return login->ElementValue("loginMsg", true).str();
    };
    EXPECT_EQ(lines(), "行情:超时.未收到服务器应答.......\n行情: (失败2)10秒后再次连接..地址:127.0.0.1\n"
                       " (失败2)10秒后再次连接..地址:127.0.0.1");
    WaitForPageFrame(*login);
    ASSERT_TRUE(SaveScreenRect(login->BoundsRect(), ArtefactPath("velmora-login-texts.png")));
    // The next text pushes the oldest out; a new attempt starts afresh.
    login->ShowMsg("行情:开始连接...", false);
    EXPECT_EQ(lines(), "行情: (失败2)10秒后再次连接..地址:127.0.0.1\n (失败2)10秒后再次连接..地址:127.0.0.1\n"
                       "行情:开始连接...");
    Do("document.getElementById('txtUserName').value = '';document.getElementById('btnLogin').click();",
        [&] { return !boxes.empty(); });
    login->ShowMsg("正在连接服务器...", false);
    EXPECT_EQ(lines(), "正在连接服务器...");
}

TEST_F(LoginWindows, TheCloseCommandEndsTheApplication)
{
    Application->SetMainForm(login.get());
    Do("document.getElementById('btnClose').click();", [&] { return Application->Terminated(); });
    EXPECT_FALSE(login->Visible());
}

}  // namespace
