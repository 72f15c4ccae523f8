// The main window's "more" menu on the headless back end: the visible items
// in order from the more button, the hidden ones with their handlers, the
// exact post bodies (the encrypted fields decrypted with the test key, the
// feedback name encoded so no byte of it forges a field), the launcher's
// arguments and the opener's targets (stand-ins that write down what they
// got into a FIFO this test reads), and empty page settings doing nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CCryptoEx.h"
#include "foundation/HeaderTexts.h"
#include "foundation/tests/TestKeys.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/desktop/Processes.h"
#include "platform/tests/TestFolder.h"
#include "pages/Apphelper.h"
#include "pages/PageServices.h"
#include "shell/Config.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/MenuCommands.h"
#include "shell/tests/PagesWindowFixture.h"
#include "shell/tests/PostedCredentials.h"
#include "tools/webserver/WebServer.h"

namespace {

using Lines = std::vector<std::string>;

// An argument as the program meant it: UTF-8 on the way to the child.
std::string AsGbk(const std::string& received)
{
    try {
        return Utf8ToGbk(received);
    } catch (const TextConversionError&) {
        return received;
    }
}

TEST(MenuTexts, TheFormEncodingLeavesNoByteThatEndsAValue)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"demo_01.a-b*", "demo_01.a-b*"},
        {"张三", "%D5%C5%C8%FD"},
        {"a&pwd=x", "a%26pwd%3Dx"},
        {"a b+c%", "a+b%2Bc%25"},
        {std::string("\x00\xff", 2), "%00%FF"},
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(FormEncode(text), encoded) << text;
        EXPECT_EQ(CLoopbackWebServer::FormField("user=" + encoded + "&x=1", "user"), text) << "the server reads it back";
    }
    EXPECT_EQ(FeedbackBody("张三&user=李四"), "user=%D5%C5%C8%FD%26user%3D%C0%EE%CB%C4");
    EXPECT_EQ(UserCenterBody(1133, "U%3d", "P%2b"), "pid=1133&user=U%3d&pwd=P%2b");
    EXPECT_EQ(ServiceMailLink(3), "mailto:service@lanchuan.example?subject=岚枢丙款&body=");
    EXPECT_EQ(ServiceMailLink(9), "mailto:service@lanchuan.example?subject=岚枢&body=");
    EXPECT_EQ(TradeToolConfigArgs(), (Lines{g_TradeToolToken, "config"}));
}

struct Record {
    std::string program;
    Lines args;
};

struct MenuTest : PagesWindowFixture {
    void SetUp() override
    {
        PagesWindowFixture::SetUp();
        ASSERT_EQ(std::system(("mkfifo '" + folder.Path() + "record'").c_str()), 0);
        WriteStandIn("opener");
        WriteStandIn("qCall");
        WriteStandIn("qxsurvey");
        SetShellOpener(folder.Path() + "opener");
        std::filesystem::copy_file(testkeys::KeyPath("public.pem"), folder.Path() + "public.pem");
        GetCryptoEx().CheckPublicKeyAtStartup(folder.Path());
    }
    void TearDown() override
    {
        StopHelperPrograms();
        SetShellOpener("");
        ExRightsMode = 2;
        PagesWindowFixture::TearDown();
    }
    // A stand-in that writes its name and arguments, one a line, into the
    // FIFO "record" and ends.
    void WriteStandIn(const std::string& name)
    {
        const std::string path = folder.Path() + name;
        std::ofstream(path) << "#!/bin/sh\n{ printf '%s\\n' \"$0\"; for a; do printf '%s\\n' \"$a\"; done; } > '"
                            << folder.Path() << "record'\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    // The record of the next stand-in; blocks until one has written it.
    Record ReadRecord()
    {
        std::ifstream in(folder.Path() + "record");
        Record r;
        std::getline(in, r.program);
        for (std::string line; std::getline(in, line);)
            r.args.push_back(AsGbk(line));
        return r;
    }
};

TEST_F(MenuTest, TheMoreButtonOpensTheVisibleItemsInOrderAndTheHiddenOnesStayHidden)
{
    headless->QueueMenuChoice(0);  // no such command: nothing chosen
    main->CaptionButtonClick(main->btnMore.get());
    ASSERT_EQ(headless->Menus().size(), 1u);
    EXPECT_EQ(headless->Menus()[0],
        "满意度调查|帮助主题|-|切换显示风格|-|澜川主页|服务信箱|用户中心|-|设置代理|重新设置交易工具路径|升级|-|关于岚枢...|-|"
        "意见反馈");
    for (TMenuItem* hidden :
        {main->Menu().N_DownHistory, main->Menu().N_Search, main->Menu().N_doBlock, main->Menu().N4, main->Menu().N_TZZH_HisDate, main->Menu().N_TZZH_His})
        EXPECT_FALSE(hidden->Visible) << hidden->Caption;
    EXPECT_TRUE(main->Menu().N6->Checked());
}

TEST_F(MenuTest, TheHiddenItemsKeepTheirHandlers)
{
    const std::pair<TMenuItem*, uint8_t> modes[] = {{main->Menu().N5, 1}, {main->Menu().N7, 0}, {main->Menu().N6, 2}};
    for (const auto& [item, mode] : modes) {
        item->Click();
        EXPECT_EQ(ExRightsMode, mode) << item->Caption;
        EXPECT_TRUE(item->Checked());
        for (TMenuItem* other : {main->Menu().N5, main->Menu().N6, main->Menu().N7})
            EXPECT_EQ(other->Checked(), other == item);
    }
    // Not logged in: the hidden requests queue nothing.
    for (TMenuItem* item : {main->Menu().N_Search, main->Menu().N_TZZH_HisDate, main->Menu().N_TZZH_His, main->Menu().N_DownHistory})
        item->Click();
    ProcessMessages();
    EXPECT_EQ(main->KSSocket.PendingCount(), 0);

    main->Menu().N_doBlock->Click();
    EXPECT_EQ(main->Login().BlockReader(), nullptr) << "no model, no reader";
    CGlobalVarSetup setup;
    setup.programFolder = folder.Path();
    setup.workingFolder = folder.Path();
    setup.edition = 3;
    {
        CGlobalVar model(setup);
        main->Menu().N_doBlock->Click();
        ASSERT_NE(main->Login().BlockReader(), nullptr);
        main->Login().BlockReader()->StopAndWait();
    }
}

TEST_F(MenuTest, TheUserCentreAndFeedbackPostTheirExactBodiesToTheirPages)
{
    WriteConf(ConfDat::PageUserCenter, "http://127.0.0.1:8/usercenter?from=menu");
    WriteConf(ConfDat::PageFeedback, "http://127.0.0.1:8/feedback");
    TLoginAddress login;
    login.UserName = "张三&pwd=1";
    login.Password = "p@ss=w&rd";
    main->Login().SetAddress(login);

    main->Menu().N_UserCenter->Click();
    ASSERT_EQ(headless->PostWindows().size(), 1u);
    const THeadlessWebView::TPost centre = headless->PostWindows()[0];
    EXPECT_EQ(centre.url, "http://127.0.0.1:8/usercenter?from=menu");
    ASSERT_EQ(centre.body.rfind("pid=1133&user=", 0), 0u) << centre.body;
    const std::size_t pwdAt = centre.body.find("&pwd=");
    ASSERT_NE(pwdAt, std::string::npos);
    const std::string user = centre.body.substr(14, pwdAt - 14), pwd = centre.body.substr(pwdAt + 5);
    EXPECT_EQ(user.find_first_of("&=+/"), std::string::npos) << "escaped for the form";
    EXPECT_EQ(Decrypt(user), "张三&pwd=1");
    EXPECT_EQ(Decrypt(pwd), "p@ss=w&rd");

    main->Menu().N_YJFK->Click();
    ASSERT_EQ(headless->PostWindows().size(), 2u);
    const THeadlessWebView::TPost feedback = headless->PostWindows()[1];
    EXPECT_EQ(feedback.url, "http://127.0.0.1:8/feedback");
    EXPECT_EQ(feedback.body, "user=%D5%C5%C8%FD%26pwd%3D1") << "one field, whatever the name holds";
    EXPECT_EQ(CLoopbackWebServer::FormField(feedback.body, "user"), "张三&pwd=1");
    EXPECT_EQ(CLoopbackWebServer::FormField(feedback.body, "pwd"), "");
    EXPECT_TRUE(headless->Boxes().empty());

    // A page no browser window can post to.
    WriteConf(ConfDat::PageFeedback, "ftp://127.0.0.1/feedback");
    main->Menu().N_YJFK->Click();
    EXPECT_EQ(headless->PostWindows().size(), 2u);
    ASSERT_EQ(headless->Boxes().size(), 1u);
    EXPECT_EQ(headless->Boxes()[0].text, "Error creating the IWebBrowser2");
}

TEST_F(MenuTest, TheOpenerGetsTheHelpFileTheHomePageAndTheMailLinkAndEmptySettingsDoNothing)
{
    std::ofstream(folder.Path() + "help.chm") << "help";
    WriteConf(ConfDat::PageHome, "http://127.0.0.1/首页?a=1");
    WriteConf(ConfDat::PageUserCenter, "");
    WriteConf(ConfDat::PageFeedback, "");

    main->Menu().N_Help->Click();
    Record r = ReadRecord();
    EXPECT_EQ(r.program, folder.Path() + "opener");
    EXPECT_EQ(r.args, Lines{folder.Path() + "help.chm"});

    main->Menu().N_QXHOME->Click();
    EXPECT_EQ(ReadRecord().args, Lines{"http://127.0.0.1/%E9%A6%96%E9%A1%B5?a=1"});

    // None of these starts anything: the next record is the mail link's.
    WriteConf(ConfDat::PageHome, "");
    main->Menu().N_QXHOME->Click();
    main->Menu().N_UserCenter->Click();
    main->Menu().N_YJFK->Click();
    main->Menu().N_ServiceMailClick(nullptr);
    EXPECT_EQ(ReadRecord().args,
        Lines{"mailto:service@lanchuan.example?subject=%E5%B2%9A%E6%9E%A2%E4%B8%99%E6%AC%BE&body="});
    // The club page's "$btn_MAIL" opens the same link through the page
    // services.
    main->PageServices().N_ServiceMailClick();
    EXPECT_EQ(ReadRecord().args,
        Lines{"mailto:service@lanchuan.example?subject=%E5%B2%9A%E6%9E%A2%E4%B8%99%E6%AC%BE&body="});
    EXPECT_TRUE(headless->PostWindows().empty());
    EXPECT_TRUE(headless->Boxes().empty());

    // The help event opens the same file for the context commands only.
    for (const auto& [command, callHelp] : {std::pair<uint16_t, bool>{1, false}, {8, false}, {3, true}}) {
        bool call = !callHelp;
        EXPECT_TRUE(OnAppHelp(&main->Menu(), command, 0, call));
        EXPECT_EQ(call, callHelp) << command;
        if (!callHelp) {
            EXPECT_EQ(ReadRecord().args, Lines{folder.Path() + "help.chm"}) << command;
        }
    }
}

TEST_F(MenuTest, F1OnAnyWindowOpensTheHelpFileOnce)
{
    std::ofstream(folder.Path() + "help.chm") << "help";
    // The main window's creation installs the help event; a key handler of
    // the window leaves F1 alone.
    main->HandleKeyDown(VK_F1, 0);
    EXPECT_EQ(ReadRecord().args, Lines{folder.Path() + "help.chm"});
    TForm other;
    other.HandleKeyDown(VK_F1, 0);
    EXPECT_EQ(ReadRecord().args, Lines{folder.Path() + "help.chm"});
    // Had the file been opened twice for one key, this record would be the
    // second help file's.
    main->Menu().N_QXHOME->Click();
    EXPECT_EQ(ReadRecord().args, Lines{"http://127.0.0.1/"});
}

TEST_F(MenuTest, TheAgreementLinkOpensItsSettingOrSaysThatNoBrowserCanStart)
{
    WriteConf(ConfDat::PageAgreementRisk, "http://127.0.0.1:8123/agreement?type=lslh");
    main->AgreementAndRiskLabel->Click();
    EXPECT_EQ(ReadRecord().args, Lines{"http://127.0.0.1:8123/agreement?type=lslh"});
    EXPECT_TRUE(headless->Boxes().empty());

    SetShellOpener(folder.Path() + "no opener here");
    main->AgreementAndRiskLabel->Click();
    ASSERT_EQ(headless->Boxes().size(), 1u);
    EXPECT_NE(headless->Boxes()[0].text.find("http://127.0.0.1:8123/agreement?type=lslh"), std::string::npos);
    EXPECT_EQ(headless->Boxes()[0].caption, "协议与风险");
}

TEST_F(MenuTest, TheLauncherStartsInItsConfigurationModeAndTheSurveyForTheUser)
{
    main->Menu().N_ReSetTradeToolPath->Click();
    Record r = ReadRecord();
    EXPECT_EQ(r.program, folder.Path() + "qCall");
    EXPECT_EQ(r.args, (Lines{g_TradeToolToken, "config"}));

    TLoginAddress login;
    login.UserName = "张三";
    main->Login().SetAddress(login);
    main->Menu().N_SatisfactionSurvey->Click();
    AppHelper.RunLoopUntilStarted();
    r = ReadRecord();
    EXPECT_EQ(r.program, folder.Path() + "vel3ss");
    EXPECT_EQ(r.args, (Lines{"1133", "张三", "black", "丙款"}));
    EXPECT_TRUE(headless->Boxes().empty());
}

}  // namespace
