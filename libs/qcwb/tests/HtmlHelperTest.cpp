/*
 * Exercises CHtmlHelper through a real TCppWebBrowser whose view comes from the headless back end,
 * so a test can set what the page holds and read back what reached it. HelperFixture owns that
 * setup, including a message window in the role of the program's main window, which collects log
 * notices. A test that needs a document calls ShowPage first; one that checks the log goes through
 * Logs(), which handles the waiting messages. KeyRule runs a table of key presses over the same
 * fixture. LoadPage adds a folder on disk and a view that completes navigations by itself.
 */
#include "libs/qcwb/Htmlhelper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CSmartLog.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFolder.h"

namespace {

// No helper call looks this path up on disk: ShowPage hands it straight to the view, and the one
// LoadPageEx call that gets it has a null browser.
const std::string kPage = "/opt/程序 目录/L2Data/html/VelCzcl.html";

// A page form's browser on the headless back end, with the log notices the
// main window would receive.
struct HelperFixture : ::testing::Test {
    HelperFixture()
    {
        InitEventLoop();
        // The back end must be in place before the browser is made. The cast of browser->View()
        // below is unchecked and holds only for a view that came from this back end.
        SetDesktopBackend(std::make_unique<THeadlessBackend>());
        backend = static_cast<THeadlessBackend*>(&DesktopBackend());
        browser = std::make_unique<TCppWebBrowser>();
        view = static_cast<THeadlessWebView*>(&browser->View());
        // The callback writes to logs through this, so the window must not outlive the fixture;
        // the destructor destroys it.
        mainWindow = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM lParam) {
            if (msg == WM_LOG_MESSAGE)
                logs.push_back(ParseLogRecord(TakeStrCopy(lParam).get()).text.str());
        });
        SetMainWindowHandle(mainWindow);
    }
    ~HelperFixture() override
    {
        // Takes the setup down in reverse: the handle is withdrawn before its window is destroyed,
        // and the browser goes before the back end its view came from.
        SetMainWindowHandle(0);
        DestroyMessageWindow(mainWindow);
        browser.reset();
        SetDesktopBackend(nullptr);
    }
    // Navigates and then completes the load by hand, which is what gives the browser a document. A
    // failed ASSERT leaves only this method, so the calling test would carry on without a page.
    void ShowPage(const std::string& path = kPage)
    {
        ASSERT_TRUE(view->Navigate(path));
        ASSERT_TRUE(view->CompleteNavigation());
    }
    // Notices are posted, so they reach logs only once the messages are handled. The result holds
    // everything since logs was last cleared, not just what is new.
    std::vector<std::string> Logs()
    {
        ProcessMessages();
        return logs;
    }

    // Borrowed: ownership went to SetDesktopBackend, and the pointer is good until the destructor
    // replaces the back end.
    THeadlessBackend* backend = nullptr;
    std::unique_ptr<TCppWebBrowser> browser;
    THeadlessWebView* view = nullptr;
    HWND mainWindow = 0;
    std::vector<std::string> logs;
};

// --- Keys ---

struct KeyCase {
    const char* name;
    // 256 is a key going down, 257 the same key coming up.
    std::uint32_t message;
    unsigned key;
    bool ctrl;
    // What PressKey should return once the rule is installed. It is the opposite of
    // TranslateAccelerator's result: Ctrl+N gives true there and false here.
    bool reachesPage;
};

// The rule compares with 'N' 78, 'P' 80, 'A' 65 and 'F' 70. Lower-casing adds 32, giving 110, 112,
// 97 and 102, the four codes that must still get through; a comparison blind to case would swallow
// them.
const KeyCase kKeyCases[] = {
    {"CtrlN", 256, 'N', true, false},
    {"CtrlP", 256, 'P', true, false},
    {"CtrlA", 256, 'A', true, false},
    {"CtrlF", 256, 'F', true, false},
    // Codes that read as the lower-case letters are other keys: numeric-pad
    // point, F1, numeric-pad 1 and 6, which stay the page's with Ctrl held.
    {"CtrlNumpadPoint", 256, 110, true, true},
    {"CtrlF1", 256, 112, true, true},
    {"CtrlNumpad1", 256, 97, true, true},
    {"CtrlNumpad6", 256, 102, true, true},
    {"PlainN", 256, 'N', false, true},
    {"PlainF", 256, 'F', false, true},
    {"CtrlC", 256, 'C', true, true},
    {"CtrlV", 256, 'V', true, true},
    {"CtrlNGoingUp", 257, 'N', true, true},
    {"CtrlAGoingUp", 257, 'A', true, true},
};

struct KeyRule : HelperFixture, ::testing::WithParamInterface<KeyCase> { };

// Each key is pressed before the rule exists as well, so a later false can only come from
// DisableCtrlKeyEx and not from the view itself.
TEST_P(KeyRule, OnlyTheBrowsersOwnCommandsAreKeptFromThePage)
{
    const KeyCase& c = GetParam();
    ShowPage();
    EXPECT_TRUE(view->PressKey(c.message, c.key, c.ctrl)) << "no rule before DisableCtrlKeyEx";
    CHtmlHelper::DisableCtrlKeyEx(browser.get());
    EXPECT_EQ(view->PressKey(c.message, c.key, c.ctrl), c.reachesPage);
    // The rule stays with the view for the pages it shows next.
    ShowPage(kPage + "?next");
    EXPECT_EQ(view->PressKey(c.message, c.key, c.ctrl), c.reachesPage);
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, KeyRule, ::testing::ValuesIn(kKeyCases),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(HelperFixture, KeyRuleAlsoClosesTheContextMenuAndNeedsADocument)
{
    // Switched on explicitly, so the checks below do not rest on the view's default.
    view->SetContextMenuEnabled(true);
    CHtmlHelper::DisableCtrlKeyEx(browser.get());
    EXPECT_TRUE(view->PressKey(256, 'N', true)) << "no document: nothing installed";
    EXPECT_TRUE(view->ContextMenuEnabled());

    ShowPage();
    CHtmlHelper::DisableCtrlKeyEx(browser.get());
    // The second call puts an equal handler in place of the first; installing twice must end in
    // the same state as once.
    CHtmlHelper::DisableCtrlKeyEx(browser.get());
    EXPECT_FALSE(view->PressKey(256, 'N', true));
    EXPECT_FALSE(view->ContextMenuEnabled());
    CHtmlHelper::DisableCtrlKeyEx(nullptr);
}

// --- Without a document ---

TEST_F(HelperFixture, MissingDocumentGivesEmptyResultsLogsTheTitleAndShowsNoBox)
{
    // The element and the title are there to be found, so the empty results below come from the
    // missing document and not from missing data.
    view->SetElement("txtUser", "张三", "张三");
    view->SetTitle("登录");
    // Covers both ways to have no document: before any navigation, and after one that completed
    // with the document made unavailable.
    for (bool navigated : {false, true}) {
        SCOPED_TRACE(navigated ? "completed without a document" : "never navigated");
        if (navigated) {
            view->SetDocumentUnavailable(true);
            ShowPage();
        }
        // Keeps the count of notices below to one pass of the loop.
        logs.clear();
        EXPECT_EQ(CHtmlHelper::RunJavaScriptEx(browser->Document(), "InitSubPage();", "JScript"), 0);
        EXPECT_EQ(CHtmlHelper::getElementByIdValueEx(browser.get(), "txtUser", false), "");
        EXPECT_EQ(CHtmlHelper::getElementByIdValueEx(browser.get(), "txtUser", true), "");
        EXPECT_FALSE(CHtmlHelper::setElementByIdValueEx(browser.get(), "txtUser", "李四", false));
        EXPECT_FALSE(CHtmlHelper::setFocusElementByIdEx(browser.get(), "txtUser"));
        CHtmlHelper::SetBrowserStyleEx(browser.get());
        CHtmlHelper::DisableDebug(browser->Document());
        EXPECT_EQ(Logs(), std::vector<std::string>{}) << "the element calls stay silent";

        EXPECT_EQ(CHtmlHelper::getDocumentTitleEx(browser.get()), "");
        // A missing document reads as the title "", so comparing with "" gives true; a true result
        // does not prove that a page is shown.
        EXPECT_TRUE(CHtmlHelper::IsDocumentTitleEx(browser.get(), ""));
        EXPECT_FALSE(CHtmlHelper::IsDocumentTitleEx(browser.get(), "登录"));
        const std::vector<std::string> logged = Logs();
        // One notice from the direct call and one from each IsDocumentTitleEx call, which reads
        // the title through getDocumentTitleEx.
        ASSERT_EQ(logged.size(), 3u);
        for (const std::string& text : logged)
            EXPECT_NE(text.find("getDocumentTitleEx"), std::string::npos) << text;

        EXPECT_TRUE(backend->Boxes().empty()) << "nothing is asked of the user";
        EXPECT_TRUE(view->Scripts().empty());
        EXPECT_EQ(view->FocusedElement(), "");
        EXPECT_EQ(view->GetElementValue("txtUser", false), "");
    }
}

TEST_F(HelperFixture, NullBrowserAndDocumentChangeNothing)
{
    EXPECT_EQ(CHtmlHelper::RunJavaScriptEx(nullptr, "a();", "JScript"), 0);
    EXPECT_EQ(CHtmlHelper::getElementByIdValueEx(nullptr, "txtUser", false), "");
    EXPECT_FALSE(CHtmlHelper::setElementByIdValueEx(nullptr, "txtUser", "x", true));
    EXPECT_FALSE(CHtmlHelper::setFocusElementByIdEx(nullptr, "txtUser"));
    EXPECT_EQ(CHtmlHelper::getDocumentTitleEx(nullptr), "");
    CHtmlHelper::LoadPageEx(nullptr, kPage);
    CHtmlHelper::SetBrowserStyleEx(nullptr);
    CHtmlHelper::DisableDebug(nullptr);
    // The address is one that would be posted, so only the null browser can be what stops it.
    CHtmlHelper::WebPostData(nullptr, "http://127.0.0.1/", "a=1");
    EXPECT_TRUE(view->Navigations().empty());
    EXPECT_TRUE(backend->PostWindows().empty());
}

// --- Scripts ---

TEST_F(HelperFixture, ScriptsReachThePageByteForByteAndInOrder)
{
    ShowPage();
    const std::vector<std::string> codes = {
        "InitSubPage('晨会纪要', 1);",
        // JSON as the page forms build it: quotes, escapes and a line end.
        "LoadNewsList({\"title\":\"\\u664e\\u4f1a\",\"path\":\"L2Data\\\\html\\\\tmp\"});\r\nShow();",
        // A GBK character whose second byte is a backslash.
        std::string("SetTitle('\x81\x5c');"),
        "",
    };
    for (const std::string& code : codes)
        EXPECT_EQ(CHtmlHelper::RunJavaScriptEx(browser->Document(), code.c_str(), "JScript"), 1);
    EXPECT_EQ(CHtmlHelper::RunJavaScriptEx(browser->Document(), nullptr, "JScript"), 1);
    // The null code arrives as an empty script of its own, so the page must have seen five: the
    // four in codes, whose last is already empty, and one more.
    std::vector<std::string> expected = codes;
    expected.push_back("");
    EXPECT_EQ(view->Scripts(), expected);
}

TEST_F(HelperFixture, PageStyleAndQuietErrorsAreScriptsOfTheShownDocument)
{
    ShowPage();
    CHtmlHelper::SetBrowserStyleEx(browser.get());
    CHtmlHelper::DisableDebug(browser->Document());
    // An ASSERT, because the next lines index both entries. They look for a fragment of each
    // script, so the rest of the wording can change without touching this test.
    ASSERT_EQ(view->Scripts().size(), 2u);
    EXPECT_NE(view->Scripts()[0].find("border='none'"), std::string::npos);
    EXPECT_NE(view->Scripts()[1].find("onerror"), std::string::npos);
}

// --- Elements ---

TEST_F(HelperFixture, ElementsAreReadSetAndFocusedById)
{
    ShowPage();
    // One element has only a value and the other only inner text, so a read that mixed up the two
    // would show in the table below.
    view->SetElement("txtUser", "张三", "");
    view->SetElement("title", "", "行情中心：沪深两市");
    view->SetTitle("Velmora 登录");

    struct ReadCase {
        const char* id;
        bool innerText;
        const char* expected;
    };
    // The last two rows name no element and read as "", just like the empty half of an existing
    // one; a caller cannot tell these apart by the result.
    const ReadCase reads[] = {
        {"txtUser", false, "张三"},
        {"txtUser", true, ""},
        {"title", true, "行情中心：沪深两市"},
        {"title", false, ""},
        {"txtPass", false, ""},
        {"", false, ""},
    };
    for (const ReadCase& r : reads)
        EXPECT_EQ(CHtmlHelper::getElementByIdValueEx(browser.get(), r.id, r.innerText), r.expected)
            << r.id << " innerText " << r.innerText;

    EXPECT_TRUE(CHtmlHelper::setElementByIdValueEx(browser.get(), "title", "<b>晨会</b>", true));
    EXPECT_EQ(view->ElementHtml("title"), "<b>晨会</b>");
    EXPECT_TRUE(CHtmlHelper::setElementByIdValueEx(browser.get(), "title", "晨会", false));
    EXPECT_EQ(CHtmlHelper::getElementByIdValueEx(browser.get(), "title", true), "晨会");
    EXPECT_FALSE(CHtmlHelper::setElementByIdValueEx(browser.get(), "txtPass", "x", false));

    // Tried before any focus succeeds, so the check that follows shows that a failed call leaves
    // the focus unset.
    EXPECT_FALSE(CHtmlHelper::setFocusElementByIdEx(browser.get(), "txtPass"));
    EXPECT_EQ(view->FocusedElement(), "");
    EXPECT_TRUE(CHtmlHelper::setFocusElementByIdEx(browser.get(), "txtUser"));
    EXPECT_EQ(view->FocusedElement(), "txtUser");

    EXPECT_EQ(CHtmlHelper::getDocumentTitleEx(browser.get()), "Velmora 登录");
    struct TitleCase {
        const char* title;
        bool equal;
    };
    // Both sides are upper-cased before comparing, so the case of "Velmora" does not matter, while
    // a different last character or a bare prefix makes the titles unequal.
    const TitleCase titles[] = {
        {"Velmora 登录", true},
        {"VELMORA 登录", true},
        {"velmora 登录", true},
        {"Velmora 登陆", false},
        {"Velmora", false},
        {"", false},
    };
    for (const TitleCase& t : titles)
        EXPECT_EQ(CHtmlHelper::IsDocumentTitleEx(browser.get(), t.title), t.equal) << t.title;
    EXPECT_EQ(Logs(), std::vector<std::string>{});
}

// --- Posting ---

#if !defined(NDEBUG) || defined(VELMORA_THREAD_CHECKS)
TEST_F(HelperFixture, AWorkerThatReadsAPageFailsTheMainThreadCheck)
{
    // In this style the child process starts the test binary afresh and runs this test up to the
    // death statement, rather than going on from a fork, which is unreliable once threads are
    // involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ShowPage();
    view->SetElement("txtUser", "张三");
    // The same read succeeds on the main thread, so the death below is down to the calling thread
    // alone.
    EXPECT_EQ(CHtmlHelper::getElementByIdValueEx(browser.get(), "txtUser", false), "张三");
    EXPECT_DEATH(
        {
            std::thread worker([&] { CHtmlHelper::getElementByIdValueEx(browser.get(), "txtUser", false); });
            worker.join();
        },
        "getElementByIdValueEx: main thread only");
}
#endif

TEST_F(HelperFixture, FormDataIsPostedOnlyToWebAddresses)
{
    struct PostCase {
        const char* url;
        const char* data;
        bool posted;
    };
    // The scheme decides, not the data: an empty body still goes out to an http address, while a
    // good body to file, ftp or a text without a scheme does not.
    const PostCase cases[] = {
        {"http://127.0.0.1:8080/reg.asp", "user=%D5%C5&mobile=13800000000", true},
        {"https://127.0.0.1/survey?p=1", "a=1&b=", true},
        {"http://127.0.0.1/empty", "", true},
        {"file:///opt/a.html", "a=1", false},
        {"ftp://127.0.0.1/", "a=1", false},
        {"$BTN_LOGIN", "a=1", false},
    };
    std::vector<THeadlessWebView::TPost> expected;
    for (const PostCase& c : cases) {
        // WebPostData returns nothing, so the view's record is the only evidence. The whole list
        // is compared after each case, which also catches a refused address that added an entry.
        CHtmlHelper::WebPostData(browser.get(), c.url, c.data);
        if (c.posted)
            expected.push_back({c.url, c.data});
        EXPECT_EQ(view->Posts(), expected) << c.url;
    }
}

// --- Navigation ---

struct LoadPage : HelperFixture {
    LoadPage()
    {
        // LoadPageEx waits until the view is no longer busy and no test here completes a load by
        // hand, so the view has to do it or nothing would end the wait.
        view->SetAutoComplete(true);
        view->OnDocumentComplete = [this](TWebView*, const std::string& url) { completed.push_back(url); };
        // On disk the folder's name is UTF-8; the program knows it in GBK.
        folderGbk = Utf8ToGbk(folder.Path()) + "页面 目录/";
        std::filesystem::create_directories(GbkToUtf8(folderGbk));
    }
    // Creates the file under its UTF-8 name but returns the GBK path, the form LoadPageEx takes.
    // The temporary stream closes at the end of its statement, so the file is on disk before the
    // path is handed out.
    std::string WritePage(const std::string& name)
    {
        std::ofstream(GbkToUtf8(folderGbk + name)) << "<html></html>";
        return folderGbk + name;
    }
    TestFolder folder;
    // Ends in a slash, so file names are appended directly.
    std::string folderGbk;
    std::vector<std::string> completed;
};

TEST_F(LoadPage, ShowsAnExistingPageOrABlankOneAndWaitsUntilLoaded)
{
    const std::string page = WritePage("晨会纪要.html");
    struct Case {
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {page, page},
        {folderGbk + "不存在.html", "about:blank"},
        {"", "about:blank"},
        // Bytes that are no GBK text name no file.
        {folderGbk + "\xff\xff.html", "about:blank"},
    };
    for (const Case& c : cases) {
        completed.clear();
        ::testing::internal::CaptureStdout();
        CHtmlHelper::LoadPageEx(browser.get(), c.path);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The line written is the address chosen, not the path asked for: the missing page prints
        // "about:blank".
        EXPECT_EQ(out, ConsoleText(c.shown + "\n"));
        EXPECT_EQ(completed, std::vector<std::string>{c.shown}) << "returned once the page was complete";
        EXPECT_FALSE(view->Busy());
    }
    // The record is not cleared between cases: four cases, four navigations, since falling back to
    // the blank page is a navigation too.
    EXPECT_EQ(view->Navigations().size(), std::size(cases));
}

TEST_F(LoadPage, ARefusedOrFailingNavigationEndsSilently)
{
    const std::string page = WritePage("index.html");
    view->OnBeforeNavigate2 = [](TWebView*, const std::string&, bool& cancel) { cancel = true; };
    ::testing::internal::CaptureStdout();
    CHtmlHelper::LoadPageEx(browser.get(), page);
    // The address is written before Navigate is called, so it appears even though the navigation
    // is then refused.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), ConsoleText(page + "\n"));
    EXPECT_TRUE(view->Navigations().empty());

    // The program's handlers throw exceptions and, from the buffer readers,
    // plain integers.
    const std::vector<std::function<void()>> failures = {
        [] { throw std::runtime_error("page form gone"); },
        [] { throw -2; },
    };
    // The integer matters as much as the exception: a handler for std::exception alone would let
    // -2 escape from LoadPageEx.
    for (const auto& fail : failures) {
        view->OnBeforeNavigate2 = [&fail](TWebView*, const std::string&, bool&) { fail(); };
        ::testing::internal::CaptureStdout();
        // The output is captured only to be dropped, and must be collected before the next round,
        // as gtest allows one capture of stdout at a time.
        EXPECT_NO_THROW(CHtmlHelper::LoadPageEx(browser.get(), page));
        ::testing::internal::GetCapturedStdout();
    }
    // Covers the refused navigation and both failing ones: none of them got as far as a completed
    // document.
    EXPECT_TRUE(completed.empty());
}

}  // namespace
