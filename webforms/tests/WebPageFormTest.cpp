// The web-form base on the headless back end: the order in which a form
// loads its page, the first scripts before the browser shows, page commands
// by each extraction form, and behaviours that belong to each form alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/desktop/tests/AwaitLoad.h"
#include "platform/tests/TestFolder.h"
#include "webforms/PageFolder.h"
#include "webforms/WebFormTable.h"
#include "webforms/WebPageForm.h"

namespace {

// A form that writes down what happens to it, in order.
class RecordingForm : public TWebPageForm {
public:
    // FindWebForm answers null for a name without a row and its result is dereferenced here, so
    // formName must be one of the table's form names.
    explicit RecordingForm(const char* formName) : TWebPageForm(*FindWebForm(formName))
    {
        View().SetAutoComplete(true);
    }
    // The cast is to a reference, so it throws std::bad_cast on any other back end. A form must
    // therefore be built while the headless back end is installed.
    THeadlessWebView& View() { return dynamic_cast<THeadlessWebView&>(webBrowser->View()); }
    // Loads the page and runs the loop until its load has ended.
    bool Load()
    {
        // For a page of the main window LoadPage returns while the load is still under way, so the
        // loop has to run before a test can look at the outcome.
        LoadPage();
        return AwaitLoadEnd(View());
    }
    THeadlessWindowPeer& Window() { return dynamic_cast<THeadlessWindowPeer&>(Peer()); }
    // Whether a left press at (x, y) starts moving the window.
    bool DragsAt(int x, int y)
    {
        // Calls left from an earlier probe would count as a drag, so the record starts empty for
        // each one.
        Window().ClearCalls();
        HandleMouseDown(mbLeft, ssLeft, x, y);
        // The release ends the press, so one probe leaves no button held for the next.
        HandleMouseUp(mbLeft, 0, x, y);
        for (const std::string& call : Window().Calls())
            if (call == "BeginDrag 0")
                return true;
        return false;
    }

    // Holds one entry for each PageLoaded and one for each command. Tests of commands clear it
    // after loading, so that only commands are left to compare.
    std::vector<std::string> log;

protected:
    void PageLoaded() override
    {
        // Visibility and the loading flag are read at the moment of the call, because both change
        // once the first scripts are done.
        log.push_back(std::string("first scripts, browser ") + (View().Visible() ? "shown" : "hidden") +
            ", loading " + (PageControl.Loading ? "set" : "clear"));
        // JsText supplies the quotes, so the view receives InitPage('岚枢'); as its script.
        RunScript(ScriptCall("InitPage", {JsText("岚枢")}));
    }
    // An entry is the command, a # and the value of txtUser. Where the page has no such element
    // nothing follows the #, as in "$FUN_ZCGLQ#".
    void ExecuteCommand(const AnsiString& command) override
    {
        // A command reads the page it came from.
        log.push_back(command.str() + "#" + ElementValue("txtUser").str());
    }
};

// Gives each test its own folder with a small page for every row that names one, and a fresh
// headless back end. Tests that need a page to be missing delete it themselves.
struct WebForms : ::testing::Test {
    void SetUp() override
    {
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        SetDesktopBackend(std::move(backend));
        // Comes before the calls of PageFolder below, so that the pages are written into the
        // test's own folder.
        SetProgramFolderForTests(folder.Path());
        CreateFolders(PageFolder() + "zcglq");
        for (const TWebFormRow& row : kWebForms)
            if (*row.pageFile != 0)
                WriteFileAtomically(PageFolder() + row.pageFile, "<html></html>");
    }
    // Forms are locals of the test body and are gone by now, so no form of a test is left when the
    // back end is taken away.
    void TearDown() override
    {
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
    }
    TestFolder folder;
    THeadlessBackend* headless = nullptr;
};

TEST(WebFormTable, EveryFormHasOneRowAndTheBorderlessDialogsAreTheOnesThatPlaceTheirBrowser)
{
    for (const TWebFormRow& row : kWebForms) {
        // The addresses are compared, not the names: if two rows shared a name, the lookup could
        // return only one of them and the other would fail here.
        EXPECT_EQ(FindWebForm(row.formName), &row);
        if (row.borderlessDialog) {
            EXPECT_TRUE(row.placeBrowser) << row.formName;
        }
        // Holds in both directions: a row without a page file uses the dollar form, and a dollar
        // row names no page file.
        EXPECT_EQ(*row.pageFile == 0, row.commandForm == TCommandForm::Dollar) << row.formName;
    }
    EXPECT_EQ(FindWebForm("TfrmNone"), nullptr);
    EXPECT_EQ(FindWebForm("TfrmLoginPage")->dragStripInset, 30);
}

TEST_F(WebForms, APageLoadsHiddenRunsItsFirstScriptsAndThenShows)
{
    RecordingForm form("TfrmJrsdPage");
    form.SetBounds(0, 0, 800, 600);
    // Cleared first, so that finding it set afterwards proves that the load set it.
    form.PageControl.SelectPending = false;
    ASSERT_TRUE(form.Load());

    EXPECT_EQ(form.View().Navigations(), std::vector<std::string>{PageFolder() + "Jrsd.html"});
    EXPECT_EQ(form.log, std::vector<std::string>{"first scripts, browser hidden, loading set"});
    EXPECT_EQ(form.View().Scripts(), std::vector<std::string>{"InitPage('岚枢');"});
    EXPECT_TRUE(form.View().Visible());
    EXPECT_FALSE(form.PageControl.Loading);
    EXPECT_TRUE(form.PageControl.SelectPending) << "a news page selects its item again";
    EXPECT_NE(form.Document, nullptr);
    EXPECT_EQ(form.webBrowser->Parent(), form.pnFormPanel.get());
    EXPECT_EQ(form.webBrowser->Align(), alClient) << "a page inside the main window is never placed";
    EXPECT_FALSE(form.View().ContextMenuEnabled());

    // A later navigation of the same view (a link) runs no initialisation.
    EXPECT_FALSE(form.View().RaiseNavigation(PageFolder() + "Djbg.html"));
    // The second load has to end first; only then does an unchanged log show that PageLoaded was
    // not called again.
    form.View().WaitWhileBusy();
    EXPECT_EQ(form.log.size(), 1u);
}

// A page of the main window is loaded while the loop runs on: nothing of the
// loop runs inside LoadPage, and the page's first scripts come with its load's
// end. A dialog is shown only after LoadPage, so it still has its page then.
TEST_F(WebForms, APageOfTheMainWindowLoadsWhileTheLoopRunsOnAndADialogHasItsPageOnReturn)
{
    int handled = 0;
    const HWND window = CreateMessageWindow([&handled](UINT, WPARAM, LPARAM) { ++handled; });
    RecordingForm page("TfrmJrsdPage");
    // Posted before the load, so the message is already waiting: if LoadPage ran the loop, handled
    // would be 1 on return.
    PostMessage(window, WM_USER, 0, 0);
    page.LoadPage();
    EXPECT_EQ(handled, 0) << "a message of the loop ran inside the load";
    EXPECT_TRUE(page.View().Busy());
    EXPECT_TRUE(page.log.empty());
    EXPECT_TRUE(page.PageControl.Loading);
    ASSERT_TRUE(AwaitLoadEnd(page.View()));
    // The wait for the load's end ran the loop, which delivered the message posted earlier.
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(page.log, std::vector<std::string>{"first scripts, browser hidden, loading set"});
    EXPECT_FALSE(page.PageControl.Loading);

    RecordingForm dialog("TfrmWarnTipsDialog");
    dialog.LoadPage();
    EXPECT_FALSE(dialog.View().Busy());
    EXPECT_EQ(dialog.log.size(), 1u);
    DestroyMessageWindow(window);
}

TEST_F(WebForms, AMissingPageLoadsABlankPageWhoseScriptsGoNowhere)
{
    RecordingForm form("TfrmHydtPage");
    form.SetBounds(0, 0, 400, 300);
    // The form already exists when its page is removed, so this also shows that the file is looked
    // for at load time and not in the constructor.
    std::remove((PageFolder() + "Hydt.html").c_str());
    ASSERT_TRUE(form.Load());
    EXPECT_EQ(form.View().Navigations(), std::vector<std::string>{"about:blank"});
    EXPECT_EQ(form.log.size(), 1u);
    EXPECT_TRUE(form.View().Visible());
}

TEST_F(WebForms, WithoutADocumentTheBrowserStaysHiddenAndTheFormKeepsLoading)
{
    RecordingForm form("TfrmCzclPage");
    form.View().SetDocumentUnavailable(true);
    // The load itself still ends, so this is true; what is missing is the step after it, in which
    // the scripts run and the browser shows.
    ASSERT_TRUE(form.Load());
    EXPECT_TRUE(form.log.empty());
    EXPECT_FALSE(form.View().Visible());
    EXPECT_TRUE(form.PageControl.Loading);
    EXPECT_EQ(form.Document, nullptr);
}

TEST_F(WebForms, ABorderlessDialogPlacesItsBrowserOverTheFormAndShapesItsWindow)
{
    RecordingForm form("TfrmLoginPage");
    form.SetBounds(100, 100, 400, 300);
    EXPECT_EQ(form.BorderStyle(), bsNone);
    // The shape follows the size and not the position: for 400 by 300 the first rectangle runs one
    // past, to 401 and 301, and the second stops four short, at 396 and 296.
    EXPECT_EQ(form.WindowShape(), (TWindowShape{Rect(0, 0, 401, 301), 4, 4, Rect(0, 11, 396, 296)}));
    EXPECT_FALSE(form.DragsAt(10, 5)) << "no strip before the page loads";

    ASSERT_TRUE(form.Load());
    EXPECT_EQ(form.webBrowser->Parent(), &form);
    EXPECT_EQ(form.webBrowser->BoundsRect(), Rect(0, 0, 400, 300));
    EXPECT_EQ(form.pnFormPanel, nullptr);
    EXPECT_EQ(form.Color(), clBlack) << "no conf.dat: the skin is black";
    EXPECT_TRUE(form.DragsAt(10, 5));
    // The last point inside the strip: with a width of 400 and an inset of 30 it covers x up to
    // 369, and y up to 29.
    EXPECT_TRUE(form.DragsAt(369, 29));
    EXPECT_FALSE(form.DragsAt(375, 5)) << "the strip ends 30 pixels before the right edge";
    EXPECT_FALSE(form.DragsAt(10, 30));
}

TEST_F(WebForms, ABorderlessDialogWithoutItsPageLoadsNothingAndTakesNoStrip)
{
    std::remove((PageFolder() + "aboutvl.html").c_str());
    RecordingForm form("TfrmAbout");
    form.SetBounds(0, 0, 300, 200);
    // True although no navigation was started. A page of the main window would load a blank page
    // instead.
    ASSERT_TRUE(form.Load());
    EXPECT_TRUE(form.View().Navigations().empty());
    EXPECT_FALSE(form.View().Visible());
    EXPECT_FALSE(form.PageControl.Loading);
    EXPECT_FALSE(form.DragsAt(10, 5));
}

TEST_F(WebForms, CommandsArriveUpperCasedReadThePageAndAreCancelled)
{
    RecordingForm page("TfrmStockPageDialog");
    ASSERT_TRUE(page.Load());
    page.View().SetElement("txtUser", "张三");
    // Drops the entry of the first scripts, so that the list below holds commands alone.
    page.log.clear();

    EXPECT_TRUE(page.View().RaiseNavigation(PageFolder() + "$btnSubPage"));
    EXPECT_TRUE(page.View().RaiseNavigation(PageFolder() + "$FUN_UNKNOWN|中文"));
    EXPECT_FALSE(page.View().RaiseNavigation(PageFolder() + "zcglq/$FUN_ZCGLQ")) << "no command in the prefix form";
    // The navigation just above was let through, so its load is still to be waited for.
    page.View().WaitWhileBusy();
    EXPECT_EQ(page.log, (std::vector<std::string>{"$BTNSUBPAGE#张三", "$FUN_UNKNOWN|中文#张三"}));
    // The first 11 characters are the command without the # and the value. It matches the
    // mixed-case spelling although it arrived in capitals.
    EXPECT_TRUE(CommandIs(page.log[0].substr(0, 11), "$btnSubPage"));

    RecordingForm manager("TfrmAssetManageDialog");
    ASSERT_TRUE(manager.Load());
    manager.log.clear();
    // The same address that the stock page let through is a command here, taken from behind the
    // zcglq/ prefix.
    EXPECT_TRUE(manager.View().RaiseNavigation(PageFolder() + "zcglq/$FUN_ZCGLQ"));
    EXPECT_EQ(manager.log, std::vector<std::string>{"$FUN_ZCGLQ#"});
}

TEST(WebFormTable, AServerLinkCommandIsItsPrefixWithDigitsOnly)
{
    // With every kind allowed, a refusal can come only from the form of the command itself.
    const unsigned all = kLinkNews | kLinkStock | kLinkRecommended;
    // A news command needs exactly two runs of digits and a stock command one, with nothing after
    // them. A run may have nine digits but not ten: 123456789 passes and 1234567890 does not. A
    // well-formed command is still refused when its kind is not among the links given.
    const struct {
        const char* command;
        unsigned links;
        bool taken;
    } cases[] = {
        {"$NEWS_102_41", kLinkNews, true},
        {"$NEWS_102_41", kLinkStock | kLinkRecommended, false},
        {"$NEWS_102", all, false},
        {"$NEWS_102_", all, false},
        {"$NEWS__41", all, false},
        {"$NEWS_102_41_7", all, false},
        {"$NEWS_102_4X", all, false},
        {"$NEWS_1234567890_1", all, false},
        {"$NEWS_123456789_123456789", all, true},
        {"$NEWS_-1_2", all, false},
        {"$FUN_STOCKINFO600000", kLinkStock, true},
        {"$FUN_STOCKINFO600000", kLinkNews | kLinkRecommended, false},
        {"$FUN_STOCKINFO", all, false},
        {"$FUN_STOCKINFO 600000", all, false},
        {"$FUN_STOCKINFO600000|1", all, false},
        {"$FUN_RECOMMENDED_STOCKINFO600519", kLinkRecommended, true},
        {"$FUN_RECOMMENDED_STOCKINFO600519", kLinkStock, false},
        {"$FUN_TC", all, false},
        {"$FUN_ZCGLQ", all, false},
        {"$FUN_CALC", all, false},
        {"$BTNSUBPAGE", all, false},
        {"$SELECTNEWS_ALL", all, false},
        {"$BTN_MAIL", all, false},
        {"", all, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsServerLinkCommand(c.command, c.links), c.taken) << c.command << " " << c.links;
}

TEST_F(WebForms, AFollowedLinkOfALocalPageSendsOnlyWhatServerLinksAreFor)
{
    RecordingForm page("TfrmCzclPage");
    ASSERT_TRUE(page.Load());
    page.log.clear();
    // Each is cancelled; only the followed links of their kind are taken.
    EXPECT_TRUE(page.View().RaiseLinkNavigation(PageFolder() + "$FUN_TC"));
    // Cancelled like the others but missing from the log: a refused link neither runs a command
    // nor navigates.
    EXPECT_TRUE(page.View().RaiseLinkNavigation(PageFolder() + "$fun_zcglq"));
    EXPECT_TRUE(page.View().RaiseLinkNavigation(PageFolder() + "$FUN_STOCKINFO60a000"));
    // Written in small letters and still taken, so the check sees the command after it was put in
    // capitals.
    EXPECT_TRUE(page.View().RaiseLinkNavigation(PageFolder() + "$news_101_5"));
    EXPECT_TRUE(page.View().RaiseLinkNavigation(PageFolder() + "$FUN_RECOMMENDED_STOCKINFO600519"));
    EXPECT_TRUE(page.View().RaiseNavigation(PageFolder() + "$FUN_TC")) << "the page's own button, from script";
    EXPECT_EQ(page.log, (std::vector<std::string>{"$NEWS_101_5#", "$FUN_RECOMMENDED_STOCKINFO600519#", "$FUN_TC#"}));

    RecordingForm news("TfrmHdjlbPage");
    ASSERT_TRUE(news.Load());
    news.log.clear();
    EXPECT_TRUE(news.View().RaiseLinkNavigation(PageFolder() + "$btn_MAIL"));
    // A stock link is well formed, but this form takes only news links, so just the last of the
    // three is logged.
    EXPECT_TRUE(news.View().RaiseLinkNavigation(PageFolder() + "$FUN_STOCKINFO600000"));
    EXPECT_TRUE(news.View().RaiseLinkNavigation(PageFolder() + "$NEWS_603_7"));
    EXPECT_EQ(news.log, std::vector<std::string>{"$NEWS_603_7#"});

    // A remote page's links are its maker's own.
    RecordingForm agreement("TfrmAcceptTheAgreementDialog");
    ::testing::internal::CaptureStdout();
    // $BTN_OK is no server link command, yet it is taken, since the dollar form does not hold
    // followed links to that check. Output is captured because this form echoes to the console.
    EXPECT_TRUE(agreement.View().RaiseLinkNavigation("https://www.velmora.example/agree.aspx?pid=1133$BTN_OK"));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(agreement.log, std::vector<std::string>{"$BTN_OK#"});
}

TEST_F(WebForms, TheDollarFormFindsCommandsInRemoteAddressesAndEchoesWhatItCut)
{
    RecordingForm agreement("TfrmAcceptTheAgreementDialog");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(agreement.View().RaiseNavigation("https://www.velmora.example/agree.aspx?pid=1133$BTN_OK"));
    EXPECT_FALSE(agreement.View().RaiseNavigation("https://www.velmora.example/agree.aspx"));
    // One line for each navigation, in order: the command cut out from the $ on, then the whole
    // address where there was no $ to cut at.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
        ConsoleText("$BTN_OK\nhttps://www.velmora.example/agree.aspx\n"));
    EXPECT_EQ(agreement.log, std::vector<std::string>{"$BTN_OK#"});
}

TEST_F(WebForms, OneFormsBehavioursOutliveAnotherFormLoadingAndGoing)
{
    // The forms are held by pointer so that each can be destroyed at a chosen point while the
    // others live on.
    auto login = std::make_unique<RecordingForm>("TfrmLoginPage");
    login->SetBounds(0, 0, 400, 300);
    login->LoadPage();
    auto tips = std::make_unique<RecordingForm>("TfrmWarnTipsDialog");
    tips->SetBounds(0, 0, 500, 400);
    tips->LoadPage();
    auto news = std::make_unique<RecordingForm>("TfrmDjbgPage");
    news->LoadPage();

    // The page that loaded last does not take the login page's strip away,
    // and closing it leaves the others as they were.
    EXPECT_TRUE(login->DragsAt(10, 5));
    // In a window 500 wide an inset of 30 would end the strip at 470, so a drag at 480 shows that
    // this form kept its own setting beside the login page's.
    EXPECT_TRUE(tips->DragsAt(480, 5)) << "no inset for the risk tips";
    news.reset();
    tips.reset();
    EXPECT_TRUE(login->DragsAt(10, 5));

    auto strategy = std::make_unique<RecordingForm>("TfrmCzclPage");
    strategy->LoadPage();
    // The strategy page's context menu must stay off after the form that was loaded first has
    // gone.
    login.reset();
    EXPECT_FALSE(strategy->View().ContextMenuEnabled());
}

}  // namespace
