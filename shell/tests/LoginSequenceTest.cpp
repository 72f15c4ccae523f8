// The login sequence and the held codes on the headless back end: what the
// asset book holds and what start-up may delete from the trade records, the
// codes of a subscription, the code-table sequence once per login under
// re-entrant handling, the subscription of a login that downloads nothing;
// and a whole login from the login page over the loopback quote server and
// data centre: code table, stock list, main window, data-centre link, quote
// pushes into test.db, a kick-out and a new login, a restarted quote server.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CSmartLog.h"
#include "links/CDS_Downloads.h"
#include "links/CTMSocket.h"
#include "links/Ksvar.h"
#include "marketdata/CGoods.h"
#include "marketdata/Globalvar.h"
#include "pages/Apphelper.h"
#include "pages/CurveService.h"
#include "pages/StockListGate.h"
#include "pages/Zxginfo.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TEvent.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TestFiles.h"
#include "platform/tests/TestFolder.h"
#include "shell/Config.h"
#include "pages/HeldCodes.h"
#include "shell/Loginpageform.h"
#include "shell/MainWindowFlags.h"
#include "shell/tests/LoginStandIns.h"
#include "shell/Mainform.h"
#include "webforms/PageFolder.h"
#include "shell/RiskTipsForm.h"
#include "shell/StockListScript.h"
#include "shell/tests/PagesWindowFixture.h"
#include "tools/dcserver/DataCentreServer.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

// A chart document with one set per row text (the value after the key).
std::string Book(const std::vector<std::pair<std::string, std::string>>& rows)
{
    std::string xml = "<chart caption='x' m_dblInitMoney='100000' m_dbZSY='0' m_zzc='100000'>"
                      "<dataset INUM='0' IMINDATE='20240102'>";
    for (const auto& [key, value] : rows)
        xml += "<set date='" + key + "' value='" + value + "'/>";
    return xml + "</dataset></chart>";
}

gplist Trade(const std::string& code, int kind)
{
    gplist t;
    t.zqdm = code;
    t.mmlb = kind;
    return t;
}

TEST(HeldCodes, TheBooksRowsOfSixFieldsAreTheHeldCodes)
{
    TestFolder folder;
    const std::string path = folder.Path() + "grzcglq.xml";
    const struct {
        const char* name;
        bool write;
        std::string bytes;
        bool parsed;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"missing", false, "", false, {}},
        {"empty file", true, "", false, {}},
        {"not well-formed", true, "<chart><dataset><set date=',600000'", false, {}},
        {"another document", true, "<book/>", false, {}},
        {"no rows", true, Book({}), true, {}},
        {"rows", true,
            Book({{",600000", "浦发银行,100,10.5,20240102"}, {",1000001", " 平安银行 ,200,9.1,20240102"},
                {",600036", "招商银行,100,30"}, {",600519", "茅台,1,1,1,20240102"}, {", 600016 ", "民生,1,2,20240102"},
                {",600000", "浦发银行,300,10.5,20240103"}}),
            true, {600000, 1000001, 600016, 600000}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path);
        if (c.write)
            std::ofstream(path, std::ios::binary) << c.bytes;
        const CHeldBook book = ReadHeldBook(path);
        EXPECT_EQ(book.parsed, c.parsed) << c.name;
        EXPECT_EQ(book.ids, c.ids) << c.name;
    }
}

TEST(HeldCodes, OnlyAParsedBookPrunesAndASoldStockKeepsItsTrades)
{
    const std::vector<uint32_t> stored = {600000, 1000001, 600036, 600519};
    const std::vector<gplist> trades = {Trade("600000", 0), Trade("1000001", 0), Trade("600036", 0),
        Trade("600036", 1), Trade("600519", 0)};
    CHeldBook unread;
    EXPECT_TRUE(CodesToPrune(unread, stored, trades).empty()) << "an unread book says nothing";
    CHeldBook empty;
    empty.parsed = true;
    EXPECT_EQ(CodesToPrune(empty, stored, trades), (std::vector<uint32_t>{600000, 1000001, 600519}));
    CHeldBook held;
    held.parsed = true;
    held.ids = {600519, 600519};
    EXPECT_EQ(CodesToPrune(held, stored, trades), (std::vector<uint32_t>{600000, 1000001}));
}

TEST(HeldCodes, ASubscriptionIsTheSortedUnionWithTheExtraCodeOnce)
{
    const struct {
        std::vector<AnsiString> portfolio, recommended, held;
        const char* extra;
        std::vector<AnsiString> codes;
    } cases[] = {
        {{}, {}, {}, "", {}},
        {{"600036", "600000"}, {"600000", "1000001"}, {"600519", "600036"}, "",
            {"1000001", "600000", "600036", "600519"}},
        {{"600000"}, {}, {}, "600016", {"600000", "600016"}},
        {{"bk0001"}, {}, {}, "BK0001", {"bk0001"}},
        {{}, {}, {"600000"}, "600000", {"600000"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubscriptionCodes(c.portfolio, c.recommended, c.held, c.extra), c.codes) << c.extra;
}

// The main window headless, with a stand-in login page and the login's
// steps recorded.
struct SequenceTest : HeadlessProgramFixture {
    void SetUp() override
    {
        HeadlessProgramFixture::SetUp();
        std::filesystem::create_directories(folder.Path() + "data");
        CodeTableDone = false;
        SubscribePending = false;
        CodeTableReady = 0;
        loginPage.Show();
    }
    void TearDown() override
    {
        main.reset();
        link.reset();
        model.reset();
        KSVar.ClearCodes();
        CodeTableDone = false;
        CodeTableReady = 0;
        AllocConsole("");
        Application->OnException = nullptr;
        HeadlessProgramFixture::TearDown();
    }
    void Make(bool withLink)
    {
        TMainWindowSetup setup;
        setup.ExitProcess = [](int) {};
        if (withLink) {
            CGlobalVarSetup modelSetup;
            modelSetup.programFolder = folder.Path();
            modelSetup.workingFolder = folder.Path();
            modelSetup.edition = 92;
            model = std::make_unique<CGlobalVar>(modelSetup);
            link = std::make_unique<CTMSocket>(*model);
            link->SetPostHook([](UINT, WPARAM, const AnsiString&) {});
            setup.DSSocket = link.get();
        }
        setup.LoginSteps = &steps;
        main = std::make_unique<TfrmMain>(std::move(setup));
        main->Login().SetLoginPage(&page);
        steps.calls.clear();
    }
    void Post(UINT msg, WPARAM wParam, const char* text)
    {
        ASSERT_TRUE(PostMessage(main->Handle(), msg, wParam, reinterpret_cast<LPARAM>(NewStrCopy(text))));
    }
    std::vector<uint32_t> Subscribed() const
    {
        CDS_ValueData* q = link->GetQuoteRequest();
        return q != nullptr ? q->GetIds() : std::vector<uint32_t>{};
    }

    TLoginStepsRecorder steps;
    TLoginPageStandIn page;
    TForm& loginPage = page.form;
    std::vector<std::string>& shown = page.shown;
    int& logins = page.logins;
    std::unique_ptr<CGlobalVar> model;
    std::unique_ptr<CTMSocket> link;
    std::unique_ptr<TfrmMain> main;
};

TEST_F(SequenceTest, TheCodeTableSequenceRunsOncePerLoginEvenWhenReachedAgainFromInside)
{
    Make(false);
    int pages = 0;
    // Showing the strategy page handles messages, among them a second
    // completion of the code table.
    steps.onStrategyPage = [&] {
        ++pages;
        Post(WM_DS_PROGRESS, 21301, "100%");
        Post(WM_DS_PROGRESS, 1, "100%");
        ProcessMessages();
    };
    WriteConf(ConfDat::TipsOncePop, 1);
    Post(WM_DS_PROGRESS, 21301, "100%");
    ProcessMessages();
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(CodeTableDone);
    EXPECT_EQ(steps.calls, std::vector<std::string>{"History.Reset(0)"}) << "no risk tips with TipsOncePop 1";

    // Kicked out: back to the login page, and the next login runs it again.
    loginPage.Hide();
    CodeTableReady = 1;
    steps.calls.clear();
    Post(WM_DS_MESSAGE, 20101, "您已在其它电脑登录(所有连接已关闭)......");
    ProcessMessages();
    EXPECT_TRUE(loginPage.Visible());
    EXPECT_EQ(CodeTableReady.load(), 0) << "the next login asks for the code table again";
    EXPECT_FALSE(CodeTableDone);
    EXPECT_EQ(shown.back(), "请重新登录...+");
    EXPECT_EQ(main->ServerStatus.Lines().front(), "2连接失败,请重新登录/启动应用.");
    WriteConf(ConfDat::TipsOncePop, 0);
    Post(WM_DS_PROGRESS, 21301, "100%");
    ProcessMessages();
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"History.Reset(0)", "TfrmWarnTipsDialog"}));
}

// What follows the strategy page runs in turns of the loop of its own: the
// code table's handler returns with the page shown and nothing more, and a
// kick-out that comes before the later turns ends the login there, with no
// main window shown, no tips, no block reader.
TEST_F(SequenceTest, TheLoginsLaterStepsRunInTurnsOfTheirOwnAndAKickOutBetweenDropsThem)
{
    Make(false);
    WriteConf(ConfDat::TipsOncePop, 0);
    bool pageShown = false;
    int loginsWhenPageShown = -1;
    steps.onStrategyPage = [&] { pageShown = true; };
    // A window of the test's own, posted to after the code table's message:
    // it runs in the turn after that message's handler.
    int loginsAfterTheHandler = -1;
    const HWND after = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        loginsWhenPageShown = pageShown ? logins : -1;
        loginsAfterTheHandler = logins;
    });
    Post(WM_DS_PROGRESS, 21301, "100%");
    ASSERT_TRUE(PostMessage(after, WM_USER, 0, 0));
    Post(WM_DS_MESSAGE, 20101, "您已在其它电脑登录(所有连接已关闭)......");
    ProcessMessages();
    DestroyMessageWindow(after);
    EXPECT_TRUE(pageShown);
    EXPECT_EQ(loginsAfterTheHandler, 0) << "the main window was shown in the code table's turn";
    EXPECT_EQ(loginsWhenPageShown, 0);
    EXPECT_EQ(logins, 0) << "the main window of an ended login was shown";
    EXPECT_TRUE(loginPage.Visible());
    EXPECT_EQ(steps.calls, std::vector<std::string>{"History.Reset(0)"}) << "the tips of an ended login";

    // The next login runs every step, in order, each in a later turn.
    loginPage.Hide();
    steps.calls.clear();
    Post(WM_DS_PROGRESS, 21301, "100%");
    ProcessMessages();
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"History.Reset(0)", "TfrmWarnTipsDialog"}));
    EXPECT_FALSE(loginPage.Visible());
}

// The window's end stops the login: a step posted before it (the main
// window shown, the tips, the block reader) finds the login stopped and
// opens nothing on a window that is going.
TEST_F(SequenceTest, TheWindowsEndDropsTheStepsOfALoginPostedBeforeIt)
{
    Make(false);
    WriteConf(ConfDat::TipsOncePop, 0);
    // Runs in the turn after the code table's message, before the first
    // later step.
    const HWND end = CreateMessageWindow([&](UINT, WPARAM, LPARAM) { main->Login().Stop(); });
    Post(WM_DS_PROGRESS, 21301, "100%");
    ASSERT_TRUE(PostMessage(end, WM_USER, 0, 0));
    ProcessMessages();
    DestroyMessageWindow(end);
    EXPECT_EQ(logins, 0) << "the main window of a stopped login was shown";
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"ShowCzclPage(false)", "History.Reset(0)"}))
        << "the tips of a stopped login";
    EXPECT_EQ(main->Login().BlockReader(), nullptr);
}

// The stock list of a login: a model of the program's with a few goods of
// plain names (their initials are their letters), the window headless.
struct StockListLogin : SequenceTest {
    void SetUp() override
    {
        SequenceTest::SetUp();
        std::filesystem::create_directories(folder.Path() + "L2Data/html/js");
        CGlobalVarSetup setup;
        setup.programFolder = folder.Path();
        setup.workingFolder = folder.Path();
        program = StartGlobalVar(std::move(setup));
        ASSERT_NE(program, nullptr);
        Name(600000, "PFYH");
        Name(600036, "ZSYH");
        Name(1000002, "WKAA");
        WriteConf(ConfDat::TipsOncePop, 1);
        Make(false);
    }
    void TearDown() override
    {
        main.reset();
        StopGlobalVar();
        SetReplaceHookForTests(nullptr);
        SequenceTest::TearDown();
    }
    CGoods& Name(uint32_t id, const char* name)
    {
        CGoods* g = program->GetOrAddGoods(id);
        TCriticalSectionHolder hold(g->m_Lock);
        g->m_ShortName.fill(0);
        std::memcpy(g->m_ShortName.data(), name, std::min(std::strlen(name), g->m_ShortName.size()));
        return *g;
    }
    static std::string Script(const std::string& gbk) { return "\xFF\xFE" + Utf16ToLeBytes(GbkToUtf16(gbk)); }
    std::string FileNow() const
    {
        std::string bytes;
        return ReadWholeFile(StockListScriptPath(), bytes) ? bytes : "";
    }
    // Runs the loop until the window's stock list gate has told a step of
    // its end; the file as that step found it.
    std::string FileWhenWhole()
    {
        std::optional<std::string> seen;
        main->StockListGate().WhenWhole([&] { seen = FileNow(); });
        EXPECT_TRUE(PumpUntil([&] { return seen.has_value(); })) << "the stock list's end was never told";
        return seen.value_or("");
    }

    CGlobalVar* program = nullptr;
};

// The stock list's writes off the main thread, held before their rename
// while a test keeps the gate shut (the platform's hook takes a plain
// function).
struct ListWriteGate {
    std::atomic<int> offMainThread{0};
    TEvent open{true, true};
    TEvent reached{true, false};
};
ListWriteGate* g_listGate = nullptr;

void HeldListWrite()
{
    if (IsMainThread())
        return;
    g_listGate->offMainThread.fetch_add(1);
    g_listGate->reached.Set();
    // The limit only ends a run whose test never opens the gate.
    g_listGate->open.Wait(10000);
}

TEST_F(StockListLogin, TheLoginGoesOnWhileTheListIsWrittenAndAPageIsToldOnlyOnceTheFileIsWhole)
{
    ListWriteGate gate;
    g_listGate = &gate;
    gate.open.Reset();
    SetReplaceHookForTests(&HeldListWrite);
    struct Unhook {
        ListWriteGate& gate;
        ~Unhook() { gate.open.Set(); }
    } unhook{gate};

    Post(WM_DS_PROGRESS, 21301, "100%");
    ProcessMessages();
    // The sequence went on to the main window; the file is still being
    // written, and a page that loads it waits.
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"ShowCzclPage(false)", "History.Reset(0)"}));
    ASSERT_TRUE(gate.reached.Wait(10000)) << "the list was not written off the main thread";
    EXPECT_TRUE(main->StockListGate().Rewriting());
    bool told = false;
    main->StockListGate().WhenWhole([&] { told = true; });
    ProcessMessages();
    EXPECT_FALSE(told) << "told before the file was renamed into place";
    EXPECT_EQ(FileNow(), "");

    gate.open.Set();
    EXPECT_EQ(FileWhenWhole(),
        Script("var EALists =[{_C:\"600000\",_S:\"PFYH\",_N:\"PFYH\"},{_C:\"600036\",_S:\"ZSYH\",_N:\"ZSYH\"},"
               "{_C:\"000002\",_S:\"WKAA\",_N:\"WKAA\"}];"));
    EXPECT_TRUE(told);
    EXPECT_EQ(gate.offMainThread.load(), 1);
    TCriticalSectionHolder hold(program->FindGoods(600036)->m_Lock);
    EXPECT_EQ(program->FindGoods(600036)->m_strPinyin.str(), "ZSYH");
}

TEST_F(StockListLogin, AKickOutWhileTheListIsBuiltWritesNothingForTheEndedLoginAndTheWindowsEndJoinsTheWorker)
{
    ListWriteGate gate;
    g_listGate = &gate;
    SetReplaceHookForTests(&HeldListWrite);
    CGoods& second = *program->FindGoods(600036);
    {
        // The worker cannot get past the second goods while its lock is
        // held here: the kick-out comes in the middle of the build.
        TCriticalSectionHolder hold(second.m_Lock);
        Post(WM_DS_PROGRESS, 21301, "100%");
        ProcessMessages();
        EXPECT_TRUE(main->StockListGate().Rewriting());
        Post(WM_DS_MESSAGE, 20101, "您已在其它电脑登录(所有连接已关闭)......");
        ProcessMessages();
        EXPECT_FALSE(CodeTableDone);
        EXPECT_FALSE(main->StockListGate().Rewriting()) << "a page waits for a list that will not come";
    }
    // The next login's list, from names changed meanwhile, is the only one
    // written: a build of the ended login would have written first.
    Name(600000, "XYZW");
    Post(WM_DS_PROGRESS, 21301, "100%");
    ProcessMessages();
    EXPECT_EQ(FileWhenWhole(),
        Script("var EALists =[{_C:\"600000\",_S:\"XYZW\",_N:\"XYZW\"},{_C:\"600036\",_S:\"ZSYH\",_N:\"ZSYH\"},"
               "{_C:\"000002\",_S:\"WKAA\",_N:\"WKAA\"}];"));
    EXPECT_EQ(gate.offMainThread.load(), 1);

    // Kicked out and logged in again, and the window ends while that build
    // may still run: the worker is joined before the model goes (the
    // sanitizers see the rest), and the gate keeps no step of a page.
    Post(WM_DS_MESSAGE, 20101, "您已在其它电脑登录(所有连接已关闭)......");
    ProcessMessages();
    {
        TCriticalSectionHolder hold(second.m_Lock);
        Post(WM_DS_PROGRESS, 21301, "100%");
        ProcessMessages();
        EXPECT_TRUE(main->StockListGate().Rewriting());
    }
    bool told = false;
    // The step holds a token: once the gate has dropped the step, only the
    // test holds it.
    const auto token = std::make_shared<int>(0);
    main->StockListGate().WhenWhole([&told, token] { told = true; });
    EXPECT_EQ(token.use_count(), 2);
    main.reset();
    StopGlobalVar();
    ProcessMessages();
    EXPECT_EQ(token.use_count(), 1) << "the gate kept a step of a page past the window's end";
    EXPECT_FALSE(told) << "a page was told to load at the program's end";
}

// The updater's copy, held before its rename (its temporary beside the
// shipped updater) while a test keeps the gate shut; the stock list's writes
// pass.
struct UpdaterCopyGate {
    std::string folder;  // the program's update folder
    TEvent reached{true, false};
    TEvent open{true, false};
};
UpdaterCopyGate* g_copyGate = nullptr;

void HeldUpdaterCopy()
{
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(g_copyGate->folder))
        ++entries;
    if (entries < 2)
        return;
    // Held on the main thread, the copy would keep the test from ever
    // opening the gate: it shows as the loop's own.
    if (IsMainThread())
        return;
    g_copyGate->reached.Set();
    // The limit only ends a run whose test never opens the gate.
    g_copyGate->open.Wait(10000);
}

TEST_F(StockListLogin, TheDividendsAndTheBlockReaderFollowTheUpdaterWhoseCopyIsMadeWhileTheLoopTurns)
{
    std::filesystem::create_directories(folder.Path() + "update");
    WriteScript(folder.Path() + "update/update", "exit 0\n");
    UpdaterCopyGate gate;
    gate.folder = folder.Path() + "update";
    g_copyGate = &gate;
    SetReplaceHookForTests(&HeldUpdaterCopy);
    struct Unhook {
        UpdaterCopyGate& gate;
        ~Unhook()
        {
            // No write after the test reaches the gate, and the copy is out
            // of it before it goes.
            SetReplaceHookForTests(nullptr);
            gate.open.Set();
            AppHelper.RunLoopUntilStarted();
            StopHelperPrograms();
        }
    } unhook{gate};

    Post(WM_DS_PROGRESS, 21301, "100%");
    ProcessMessages();
    ASSERT_TRUE(gate.reached.Wait(10000)) << "the updater was not copied off the main thread";
    ProcessMessages();
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(AppHelper.UpdaterSlot.Running, 0) << "started before its copy was whole";
    EXPECT_EQ(main->Login().BlockReader(), nullptr) << "the block reader went ahead of the updater";

    gate.open.Set();
    ASSERT_TRUE(PumpUntil([&] { return main->Login().BlockReader() != nullptr; }));
    EXPECT_EQ(AppHelper.UpdaterSlot.Running, 1) << "the updater starts before the block reader";
    EXPECT_TRUE(headless->Boxes().empty());
    main->Login().BlockReader()->StopAndWait();
}

// The risk tips shown now, with their pages loaded; the latest last.
std::vector<TWebPageForm*> ShownRiskTips()
{
    std::vector<TWebPageForm*> shown;
    for (TForm* f : Application->Forms()) {
        auto* form = dynamic_cast<TWebPageForm*>(f);
        if (form == nullptr || !form->ClassNameIs("TfrmWarnTipsDialog"))
            continue;
        auto& view = dynamic_cast<THeadlessWebView&>(form->webBrowser->View());
        if (view.Busy())
            view.CompleteNavigation();
        if (form->Visible() && !form->PageControl.Loading)
            shown.push_back(form);
    }
    return shown;
}

TEST_F(SequenceTest, AKickOutClosesTheRiskTipsOfTheEndedLoginAndTheNextLoginShowsItsOwn)
{
    std::filesystem::create_directories(PageFolder());
    std::ofstream(PageFolder() + "fxts.html") << "<html></html>";
    Make(false);
    steps.realRiskTips = true;
    // Played inside the dialogs' loops: the first login's tips are up when
    // the quote server kicks the session out; once the login page is back
    // the user logs in again, and accepts whatever tips show.
    std::size_t mostShown = 0;
    bool closedWithTheLogin = false;
    int stage = 0;
    int accepted = 0;
    HWND driver = 0;
    driver = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        const std::vector<TWebPageForm*> shown = ShownRiskTips();
        mostShown = std::max(mostShown, shown.size());
        if (stage == 0 && !shown.empty()) {
            stage = 1;
            Post(WM_DS_MESSAGE, 20101, "您已在其它电脑登录(所有连接已关闭)......");
        } else if (stage == 1 && loginPage.Visible()) {
            closedWithTheLogin = shown.empty();
            stage = 2;
            Post(WM_DS_PROGRESS, 21301, "100%");
        } else if (stage == 2 && !shown.empty()) {
            auto& view = dynamic_cast<THeadlessWebView&>(shown.back()->webBrowser->View());
            view.SetInputElements({{"checkbox", "cboReaded", true, ""}, {"checkbox", "cboOnceTips", false, ""}});
            view.RaiseNavigation(PageFolder() + "$BTN_OK");
            ++accepted;
        } else if (stage == 2 && accepted > 0 && logins == 2) {
            stage = 3;
            return;
        }
        PostMessage(driver, WM_USER, 0, 0);
    });
    PostMessage(driver, WM_USER, 0, 0);
    Post(WM_DS_PROGRESS, 21301, "100%");
    while (stage != 3)
        g_main_context_iteration(nullptr, TRUE);
    DestroyMessageWindow(driver);
    EXPECT_TRUE(closedWithTheLogin) << "the ended login's tips stay under the login page";
    EXPECT_EQ(mostShown, 1u) << "the tips of two logins at once";
    EXPECT_EQ(accepted, 1) << "one dialog to confirm";
    EXPECT_EQ(logins, 2);
    EXPECT_TRUE(ShownRiskTips().empty());
    EXPECT_FALSE(loginPage.Visible());
    EXPECT_TRUE(CodeTableDone);
    EXPECT_EQ(ReadConf(ConfDat::TipsAccept), 1);
}

TEST_F(SequenceTest, ALoginThatDownloadsNothingSubscribesWhenItIsAccepted)
{
    std::ofstream(folder.Path() + "data/grzcglq.xml", std::ios::binary)
        << Book({{",600000", "浦发银行,100,10.5,20240102"}});
    Make(true);
    const std::vector<uint32_t> expected = {1, 300, 600000, 1399001};
    // The first login: the subscription waits for the code table's progress.
    Post(WM_DS_MESSAGE, 21015, " 登录并检查用户信息成功...");
    ProcessMessages();
    EXPECT_TRUE(Subscribed().empty());
    EXPECT_EQ(main->ServerStatus.Lines().front(), "0登录行情服务器成功");
    Post(WM_DS_PROGRESS, 21301, "100%");
    ProcessMessages();
    EXPECT_EQ(Subscribed(), expected);
    EXPECT_FALSE(SubscribePending);

    // The link reconnects: the new connection holds no subscription, and its
    // login downloads nothing, so no progress will come.
    link->DeleteAll();
    Post(WM_DS_MESSAGE, 1, "地址:127.0.0.1已经断开");
    ProcessMessages();
    EXPECT_TRUE(SubscribePending);
    Post(WM_DS_MESSAGE, 21015, " 登录并检查用户信息成功...");
    ProcessMessages();
    EXPECT_EQ(Subscribed(), expected);
    EXPECT_FALSE(SubscribePending);

    // A refusal with an address opens the agreement dialog instead.
    main->Login().BlockReader()->StopAndWait();
    ProcessMessages();
    steps.calls.clear();
    Post(WM_DS_MESSAGE, 121015, "3, 请先阅读协议 http://example/agree ");
    Post(WM_DS_MESSAGE, 121015, "3,密码错误");
    Post(WM_DS_MESSAGE, 121015, "3,a,b");
    ProcessMessages();
    EXPECT_EQ(main->Login().AgreementAddress(), "请先阅读协议 http://example/agree");
    EXPECT_EQ(steps.calls, std::vector<std::string>{"TfrmAcceptTheAgreementDialog"});
    EXPECT_EQ(main->ServerStatus.Lines().front(), "2密码错误");
}

// The data centre's messages reach the window's own login: the portfolio's
// reply with its flag subscribes the quotes, and a connection failure
// returns to the login page.
TEST_F(SequenceTest, TheDataCentresMessagesReachTheWindowsOwnLogin)
{
    std::ofstream(folder.Path() + "data/grzcglq.xml", std::ios::binary)
        << Book({{",600000", "浦发银行,100,10.5,20240102"}});
    Make(true);
    loginPage.Hide();
    Post(WM_KS_MESSAGE, 3107, "1组合");
    ProcessMessages();
    EXPECT_EQ(Subscribed(), (std::vector<uint32_t>{1, 300, 600000, 1399001}));
    EXPECT_FALSE(loginPage.Visible());

    Post(WM_KS_MESSAGE, 8, "系统出错");
    ProcessMessages();
    EXPECT_TRUE(loginPage.Visible());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "请重新登录...+");
    EXPECT_EQ(main->ServerStatus.Lines().front(), "2连接失败,请重新登录/启动应用.");
}

TEST_F(SequenceTest, StartUpPrunesTheTradeRecordsOnlyAfterReadingTheBook)
{
    const struct {
        const char* name;
        bool write;
        std::string book;
        std::vector<uint32_t> left;
    } cases[] = {
        {"missing book", false, "", {600000, 1000001, 600036}},
        {"malformed book", true, "<chart><dataset>", {600000, 1000001, 600036}},
        {"book holding 600000", true, Book({{",600000", "浦发银行,100,10.5,20240102"}}), {600000, 600036}},
    };
    for (const auto& c : cases) {
        StartZxginfo();
        zxginfo& store = *GetZxginfo();
        store.AddTrade("600000", 10.5, 100, "20240102", "", 0);
        store.AddTrade("1000001", 9.1, 200, "20240102", "", 0);
        store.AddTrade("600036", 30, 100, "20240102", "", 0);
        store.AddTrade("600036", 31, 100, "20240103", "S", 1);
        store.UpsertClosePrice(600036, 20240103, 31);
        const std::string path = folder.Path() + "data/grzcglq.xml";
        std::filesystem::remove(path);
        if (c.write)
            std::ofstream(path, std::ios::binary) << c.book;
        Make(false);
        std::vector<uint32_t> left = store.GetStockCodes();
        std::sort(left.begin(), left.end());
        std::vector<uint32_t> expected = c.left;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected) << c.name;
        AnsiString maxDate, minDate;
        store.GetDateRange("600036", maxDate, minDate);
        EXPECT_EQ(maxDate, "20240103") << c.name << ": a sold stock keeps its prices";
        main.reset();
        StopZxginfo();
        std::filesystem::remove(folder.Path() + "data/test.db");
    }
}

TEST_F(SequenceTest, AStoreThatCouldNotBeOpenedLetsTheProgramStartAndRun)
{
    // A folder where the file should be: the store reports once and stays
    // unusable; the start used to end the program on its first operation.
    std::filesystem::create_directories(folder.Path() + "data/test.db");
    std::ofstream(folder.Path() + "data/grzcglq.xml", std::ios::binary)
        << Book({{",600000", "浦发银行,100,10.5,20240102"}});
    testing::internal::CaptureStderr();
    StartZxginfo();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(headless->Boxes().size(), 1u);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Make(false);
    EXPECT_EQ(KSVar.GetCodes(), std::vector<AnsiString>{"600000"}) << "the book's codes are held all the same";
    Post(WM_DS_MESSAGE, 21223, "");
    ProcessMessages();
    // The prices are saved on the curve service's worker, which stores what
    // it was handed before its stop lets it end.
    main->Charts().CurveService().Stop();
    EXPECT_EQ(main->Charts().CurveService().SavesDone(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err.find("exception in"), std::string::npos) << "a quote push saves no prices and raises nothing: "
                                                          << err;
    EXPECT_NE(out.find(GbkToUtf8("交易记录库不可用,不清理交易记录: ")), std::string::npos) << out;
    EXPECT_NE(out.find(GbkToUtf8("收盘价未保存: ")), std::string::npos) << out;
    EXPECT_EQ(headless->Boxes().size(), 1u);
    main.reset();
    StopZxginfo();
}

// ---- over the loopback servers ----

// Handles events until done() holds; a quote link that says it waits before
// it connects again (after a lost connection or a refused one) gets the test
// clock moved past the wait.
void PumpUntil(TTestClock& clock, const TfrmMain& main, const std::function<bool()>& done)
{
    std::size_t seen = main.ServerStatus.Lines().size();
    while (!done()) {
        g_main_context_iteration(nullptr, TRUE);
        const std::deque<std::string>& lines = main.ServerStatus.Lines();
        if (lines.size() != seen) {
            seen = lines.size();
            // A refused connection waits as long as a lost one, in other words.
            if (!lines.empty() && (lines.front().find("10秒后") != std::string::npos ||
                                      lines.front().find("connect() error") != std::string::npos))
                clock.Advance(CClientSocket::kReconnectMs);
        }
    }
}

struct LoopbackLogin : ::testing::Test {
    void SetUp() override
    {
        SetClock(&clock);
        InitEventLoop();
        auto backend = std::make_unique<THeadlessBackend>();
        SetDesktopBackend(std::move(backend));
        SetProgramFolderForTests(folder.Path());
        std::filesystem::create_directories(folder.Path() + "data");
        std::filesystem::create_directories(folder.Path() + "L2Data/html/js");
        std::ofstream(PageFolder() + "VelLogin.html") << "<html></html>";
        savedEdition = KSVar.m_nEdition.load();
        CodeTableReady = 0;
        CodeTableDone = false;
        SubscribePending = false;

        QuoteServerOptions q;
        q.codeTableGoods = 40;
        q.accounts = {{"demo", "secret"}};
        quotes = std::make_unique<CQuoteServer>(q);
        ASSERT_TRUE(quotes->Start());
        DataCentreServerOptions d;
        d.accounts = {{"demo", "secret"}};
        centre = std::make_unique<CDataCentreServer>(d);
        ASSERT_TRUE(centre->Start());
        std::ofstream(folder.Path() + "host.dat")
            << "[SYSTEM]\nCount=1\nName1=本地\nDSServer1=127.0.0.1\nDSPort1=" << quotes->Port()
            << "\nKSServer1=127.0.0.1\nKSPort1=" << centre->Port() << "\n";
        std::ofstream(folder.Path() + "conf.dat") << "[SYSTEM]\nTipsOncePop=1\n";

        StartZxginfo();
        CGlobalVarSetup setup;
        setup.programFolder = folder.Path();
        setup.workingFolder = folder.Path();
        setup.edition = KSVar.m_nEdition.load();
        modelPtr = StartGlobalVar(std::move(setup));
        KSVar.SetModel(modelPtr);
        link = std::make_unique<CTMSocket>(*modelPtr);
        SetDataLink(link.get());
        KSVar.m_nEdition = 3;

        page = std::make_unique<TfrmLoginPage>();
        View().SetAutoComplete(true);
        page->FormCreate();
        TMainWindowSetup main;
        main.DSSocket = link.get();
        main.ExitProcess = [](int) {};
        main.LoginSteps = &steps;
        main.LoginPage = page.get();
        window = std::make_unique<TfrmMain>(std::move(main));
        page->Show();
    }
    void TearDown() override
    {
        window.reset();
        page.reset();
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
        KSVar.ClearCodes();
        KSVar.m_nEdition = savedEdition;
        KSVar.m_nDemo = 0;
        CodeTableReady = 0;
        CodeTableDone = false;
        AllocConsole("");
        Application->OnException = nullptr;
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
        SetClock(nullptr);
    }
    THeadlessWebView& View() { return dynamic_cast<THeadlessWebView&>(page->webBrowser->View()); }
    void LogIn()
    {
        View().SetElement("hidDlValue", "1");
        View().SetElement("txtUserName", "demo");
        View().SetElement("txtPassWord", "secret");
        View().SetInputElements({{"text", "txtUserName", false, "demo"},
            {"password", "txtPassWord", false, "secret"}, {"checkbox", "cboIsRememberUserName", true, "1"}});
        ASSERT_TRUE(View().RaiseNavigation(PageFolder() + "$BTN_LOGIN"));
        PumpUntil(clock, *window, [this] {
            return !page->Visible() && window->Visible() && window->KSSocket.IsLoggedIn() && CodeTableDone;
        });
    }

    TTestClock clock{TSystemTime{2024, 1, 2, 2, 10, 0, 0, 0}};
    TestFolder folder;
    int savedEdition = -1;
    std::unique_ptr<CQuoteServer> quotes;
    std::unique_ptr<CDataCentreServer> centre;
    CGlobalVar* modelPtr = nullptr;
    std::unique_ptr<CTMSocket> link;
    std::unique_ptr<TfrmLoginPage> page;
    TLoginStepsRecorder steps;
    std::unique_ptr<TfrmMain> window;
    int& refreshes = steps.refreshes;
};

TEST_F(LoopbackLogin, FromTheLoginPageToTheMainWindowAndBackAfterAKickOut)
{
    LogIn();
    EXPECT_TRUE(link->IsLoggedIn());
    EXPECT_TRUE(window->KSSocket.IsConnected());
    EXPECT_EQ(ReadConf(ConfDat::LoginUser), "demo");
    // The stock list of the code table, once its worker has written it.
    PumpUntil(clock, *window, [this] { return !window->StockListGate().Rewriting(); });
    std::string script;
    ASSERT_TRUE(ReadWholeFile(StockListScriptPath(), script));
    ASSERT_GE(script.size(), 2u);
    EXPECT_EQ(script.substr(0, 2), "\xFF\xFE");
    EXPECT_GT(modelPtr->GetGoodsCount(), 3);
    // Started in a turn after the main window showed.
    PumpUntil(clock, *window, [&] { return window->Login().BlockReader() != nullptr; });
    EXPECT_NE(window->Login().BlockReader(), nullptr);

    // A holding in the asset book: the next subscription carries it, and the
    // pushes store its closing price.
    uint32_t held = 0;
    modelPtr->ForEachGoods([&](CGoods& g) {
        if (held == 0 && !g.IsIndex())
            held = g.GetGoodsID();
    });
    ASSERT_NE(held, 0u);
    std::ofstream(folder.Path() + "data/grzcglq.xml", std::ios::binary)
        << Book({{"," + std::to_string(held), "股票,100,10.5,20240102"}});
    window->Login().SubscribeQuotes("");
    ASSERT_TRUE(quotes->WaitFor([&](const QuoteServerStats& s) {
        return std::find(s.lastSubscribedIds.begin(), s.lastSubscribedIds.end(), held) != s.lastSubscribedIds.end();
    }));
    const int before = refreshes;
    quotes->PushQuotes(1);
    AnsiString maxDate, minDate;
    PumpUntil(clock, *window, [&] {
        GetZxginfo()->GetDateRange(std::to_string(held), maxDate, minDate);
        return refreshes > before && !maxDate.IsEmpty();
    });
    EXPECT_EQ(maxDate, "20240102") << held;

    // Kicked out: the login page again, and a new login runs the sequence.
    quotes->KickAll(1);
    PumpUntil(clock, *window, [&] { return page->Visible(); });
    const std::vector<std::string>& scripts = View().Scripts();
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), "ShowMsg('请重新登录...' , '1');"), scripts.end());
    EXPECT_FALSE(CodeTableDone);
    const QuoteServerStats first = quotes->Stats();
    std::filesystem::remove(GbkToUtf8(StockListScriptPath()));
    LogIn();
    const QuoteServerStats second = quotes->Stats();
    EXPECT_GT(second.codeTables + second.codeTablesUnchanged, first.codeTables + first.codeTablesUnchanged)
        << "the code table is asked for again";
    PumpUntil(clock, *window, [this] { return !window->StockListGate().Rewriting(); });
    EXPECT_TRUE(FileExists(StockListScriptPath())) << "and the stock list written again";
}

TEST_F(LoopbackLogin, ASilentQuoteServerIsReportedOnTheLoginPageInTheOrderOfItsTexts)
{
    const uint16_t port = quotes->Port();
    quotes->Stop();
    QuoteServerOptions q;
    q.port = port;
    q.silent = true;
    quotes = std::make_unique<CQuoteServer>(q);
    ASSERT_TRUE(quotes->Start());
    View().SetElement("hidDlValue", "1");
    View().SetElement("txtUserName", "demo");
    View().SetElement("txtPassWord", "secret");
    View().SetInputElements({{"text", "txtUserName", false, "demo"}, {"password", "txtPassWord", false, "secret"},
        {"checkbox", "cboIsRememberUserName", false, "1"}});
    ASSERT_TRUE(View().RaiseNavigation(PageFolder() + "$BTN_LOGIN"));
    const auto shown = [this](const std::string& script) {
        const std::vector<std::string>& scripts = View().Scripts();
        return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
    };
    PumpUntil(clock, *window, [&] { return shown("ShowMsg('行情:开始连接...' , '0');"); });
    ASSERT_TRUE(quotes->WaitFor([](const QuoteServerStats& s) { return s.requests >= 1; }));
    View().ClearScripts();
    // Forty seconds without a word: the link gives the server up, says so
    // and waits ten seconds before it connects again.
    clock.Advance(CTMSocket::kLivenessLimitMs);
    PumpUntil(clock, *window, [&] { return shown("ShowMsg('行情:开始连接...' , '0');"); });
    const std::vector<std::string> expected = {"ShowMsg('行情:超时.未收到服务器应答.......' , '0');",
        "ShowMsg('行情: (失败2)10秒后再次连接..地址:127.0.0.1' , '0');", "SetLoginButtonEnable();",
        "ShowMsg(' (失败2)10秒后再次连接..地址:127.0.0.1' , '1');", "ShowMsg('行情:开始连接...' , '0');"};
    EXPECT_EQ(View().Scripts(), expected);
    EXPECT_TRUE(page->Visible());
}

TEST_F(LoopbackLogin, AQuoteServerRestartedMidSessionBringsTheQuotesBack)
{
    LogIn();
    ASSERT_TRUE(quotes->WaitFor([](const QuoteServerStats& s) { return s.subscriptions >= 1; }));
    const uint16_t port = quotes->Port();
    quotes->Stop();
    QuoteServerOptions q;
    q.port = port;
    q.codeTableGoods = 40;
    q.accounts = {{"demo", "secret"}};
    quotes = std::make_unique<CQuoteServer>(q);
    ASSERT_TRUE(quotes->Start());
    // The link finds the new server on its own; its login downloads no code
    // table, yet the quotes come back.
    PumpUntil(clock, *window, [&] { return quotes->Stats().subscriptions >= 1; });
    const int before = refreshes;
    quotes->PushQuotes(1);
    PumpUntil(clock, *window, [&] { return refreshes > before; });
    EXPECT_TRUE(window->Visible());
    EXPECT_FALSE(page->Visible());
}

}  // namespace
