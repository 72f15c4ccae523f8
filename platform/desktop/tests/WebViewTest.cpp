/*
 * Drives THeadlessWebView through the life of a page: a navigation is offered to
 * OnBeforeNavigate2, which may cancel it, then loads until CompleteNavigation ends it and
 * OnDocumentComplete is called. Scripts, element values and held work are checked against that
 * state, since there is no usable document before the first completion or while a load runs. The
 * shared fixture wires both events and collects commands and completed URLs; tests that need other
 * behaviour replace a handler or use a view of their own.
 */
#include "platform/desktop/WebView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/EventLoop.h"

namespace {

const std::string kPageFolder = "/opt/程序 目录/L2Data/html/";

// A form's view as the page forms wire it: commands after the page folder are
// cancelled and collected, every completed top-level document is counted.
struct PageFormFixture : ::testing::Test {
    PageFormFixture()
    {
        InitEventLoop();
        view.OnBeforeNavigate2 = [this](TWebView*, const std::string& url, bool& cancel) {
            // The size check comes first because substr throws when the start lies beyond the end
            // of a short URL. For the page folder plus "$BTN_OK" the rest is "$BTN_OK", a command;
            // a URL that is the folder alone gives an empty rest and goes ahead.
            const std::string rest = url.size() > kPageFolder.size() ? url.substr(kPageFolder.size()) : "";
            if (!rest.empty() && rest[0] == '$') {
                // The decision is taken while the old document is still
                // there, so a command may read the page's fields.
                commands.push_back(rest + "|" + view.GetElementValue("txtCode", false));
                cancel = true;
            }
        };
        view.OnDocumentComplete = [this](TWebView*, const std::string& url) { completed.push_back(url); };
    }
    THeadlessWebView view;
    std::vector<std::string> commands;
    std::vector<std::string> completed;
};

TEST_F(PageFormFixture, ScriptsNeedADocumentAndKeepTheirOrder)
{
    EXPECT_EQ(view.Document(), nullptr);
    EXPECT_EQ(view.ReadyState(), "uninitialized");
    // Refused, not kept for later: "lost();" is absent from the script list at the end of this
    // test.
    EXPECT_FALSE(view.RunScript("lost();"));

    ASSERT_TRUE(view.Navigate(kPageFolder + "VelCzcl.html"));
    EXPECT_TRUE(view.Busy());
    EXPECT_EQ(view.ReadyState(), "loading");
    // A navigation that has begun is not yet a document; Document() stays null until the
    // completion.
    EXPECT_EQ(view.Document(), nullptr);
    ASSERT_TRUE(view.CompleteNavigation());
    EXPECT_FALSE(view.CompleteNavigation()) << "one completion per navigation";
    EXPECT_EQ(completed, std::vector<std::string>{kPageFolder + "VelCzcl.html"});
    EXPECT_FALSE(view.Busy());
    EXPECT_EQ(view.ReadyState(), "complete");

    IHTMLDocument2* doc = view.Document();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->execScript("ClearScrollTitle();", "JScript"));
    EXPECT_TRUE(view.RunScript("SetTitle('晨会');"));
    EXPECT_TRUE(doc->execScript("a();b();", "JScript"));
    // Scripts given through the document and through the view land in one list, in call order.
    // "a();b();" stays a single entry, as it was one call.
    EXPECT_EQ(view.Scripts(), (std::vector<std::string>{"ClearScrollTitle();", "SetTitle('晨会');", "a();b();"}));
}

TEST_F(PageFormFixture, CommandsAreCancelledAndReadTheShownDocument)
{
    view.Navigate(kPageFolder + "VelGgxq.html");
    view.CompleteNavigation();
    // The value that the collected commands must carry: each entry is the command, a "|" and the
    // field, as in "$BTN_OK|600000".
    view.SetElement("txtCode", "600000");

    struct Case {
        std::string url;
        bool cancelled;
    } cases[] = {
        {kPageFolder + "$BTN_OK", true},
        {kPageFolder + "$NEWS_101_7|中文", true},
        {kPageFolder + "sub\\$FUN_ZCGLQ", false},  // a prefix-form page sees "sub\..."
        {"http://example.invalid/x.html", false},
    };
    // The commands come first in the table on purpose: the later cases start a load, and from then
    // on there is no shown document to read txtCode from.
    for (const Case& c : cases)
        EXPECT_EQ(view.RaiseNavigation(c.url), c.cancelled) << c.url;

    EXPECT_EQ(commands, (std::vector<std::string>{"$BTN_OK|600000", "$NEWS_101_7|中文|600000"}));
    // The two navigations that went ahead are loading; the cancelled ones left no trace.
    EXPECT_EQ(view.Navigations().size(), 3u);
    EXPECT_EQ(view.Navigations().back(), "http://example.invalid/x.html");
    EXPECT_TRUE(view.Busy());
}

TEST_F(PageFormFixture, ElementsReadAsSetAndEmptyWhenMissing)
{
    // An element may be set before there is a document. It can't be read yet, but it is kept
    // through the navigation and answers once the page is complete.
    view.SetElement("txtUser", "张三", "用户");
    EXPECT_EQ(view.GetElementValue("txtUser", false), "") << "no document yet";
    view.Navigate(kPageFolder + "VelLogin.html");
    view.CompleteNavigation();

    EXPECT_EQ(view.GetElementValue("txtUser", false), "张三");
    // The flag picks which of the two texts given to SetElement is read: false gives the second
    // argument, true the third.
    EXPECT_EQ(view.GetElementValue("txtUser", true), "用户");
    EXPECT_EQ(view.GetElementValue("txtNone", false), "");
    EXPECT_TRUE(view.FocusElement("txtUser"));
    EXPECT_FALSE(view.FocusElement("txtNone"));
    // The failed request for txtNone left the focus where it was.
    EXPECT_EQ(view.FocusedElement(), "txtUser");

    view.SetElement("txtUser", "李四");
    // Removing an element that was never set is allowed and leaves the others alone.
    view.RemoveElement("txtNone");
    EXPECT_EQ(view.GetElementValue("txtUser", false), "李四");

    // The second element has an empty name, and it must come back all the same.
    const std::vector<TInputElement> inputs = {{"checkbox", "chkSave", true, "1"}, {"text", "", false, "x"}};
    view.SetInputElements(inputs);
    EXPECT_EQ(view.GetInputElements(), inputs);
}

TEST_F(PageFormFixture, PostsGoOnlyToHttp)
{
    struct Case {
        std::string url;
        bool posted;
    } cases[] = {
        {"http://127.0.0.1:8080/survey.aspx", true},
        {"https://example.invalid/agree", true},
        {"file:///etc/passwd", false},
        {"/opt/page.html", false},
        {"ftp://example.invalid/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view.NavigatePost(c.url, "a=1&b=%D6%D0"), c.posted) << c.url;
    // Only the http and https cases are recorded; the file URL, the bare path and ftp leave no
    // entry. The body is kept as given, with its percent escapes undecoded.
    ASSERT_EQ(view.Posts().size(), 2u);
    EXPECT_EQ(view.Posts()[0], (THeadlessWebView::TPost{"http://127.0.0.1:8080/survey.aspx", "a=1&b=%D6%D0"}));
}

TEST_F(PageFormFixture, CancelledProgramNavigationLeavesTheViewIdle)
{
    // The fixture's handler cancels this one, so Navigate itself answers false and no load begins.
    EXPECT_FALSE(view.Navigate(kPageFolder + "$BTN_OK"));
    EXPECT_FALSE(view.Busy());
    EXPECT_TRUE(view.Navigations().empty());
}

TEST_F(PageFormFixture, NoDocumentMeansNoScriptsAfterCompletion)
{
    // A completed load doesn't guarantee a document: CompleteNavigation answers true here, yet
    // Document() is null and scripts are refused. Callers have to check for both.
    view.SetDocumentUnavailable(true);
    view.Navigate(kPageFolder + "Djbg.html");
    EXPECT_TRUE(view.CompleteNavigation());
    EXPECT_EQ(view.Document(), nullptr);
    EXPECT_FALSE(view.RunScript("x();"));
}

TEST_F(PageFormFixture, WaitWhileBusyPumpsOtherMessagesUntilTheDocumentCompletes)
{
    std::vector<UINT> handled;
    const HWND other = CreateMessageWindow([&](UINT msg, WPARAM, LPARAM) { handled.push_back(msg); });
    view.SetAutoComplete(true);
    view.Navigate(kPageFolder + "Hydt.html");
    // Nothing else in this test pumps messages before the window is destroyed, so the message can
    // only have been handled inside WaitWhileBusy.
    PostMessage(other, 0x0500, 0, 0);
    view.WaitWhileBusy();
    DestroyMessageWindow(other);

    EXPECT_FALSE(view.Busy());
    EXPECT_EQ(completed.size(), 1u);
    EXPECT_EQ(handled, std::vector<UINT>{0x0500});
}

// What must follow a load waits for its end, not in a loop: scripts run
// while the page reloads and work handed to RunWhenLoaded run in the order
// given, after the completion handler's own scripts, in the new document.
TEST_F(PageFormFixture, ScriptsAndWorkGivenDuringALoadRunAfterItsCompletionInOrder)
{
    std::vector<std::string> order;
    view.RunWhenLoaded([&] { order.push_back("idle"); });
    EXPECT_EQ(order, std::vector<std::string>{"idle"}) << "no load under way: at once";

    // Replaces the fixture's handler, so "completed" stays empty in this test and the order is
    // noted in "order" instead.
    view.OnDocumentComplete = [&](TWebView*, const std::string&) {
        order.push_back("complete");
        view.RunScript("first();");
    };
    view.Navigate(kPageFolder + "VelCzcl.html");
    view.CompleteNavigation();
    // The first load only puts a document in place; its traces are cleared so that what follows
    // shows the reload alone.
    view.ClearScripts();
    order.clear();

    view.Navigate(kPageFolder + "VelCzcl.html");
    // True here means accepted, not run: the script is held, as the next checks show.
    EXPECT_TRUE(view.RunScript("a();"));
    view.RunWhenLoaded([&] {
        order.push_back("work");
        view.RunScript("c();");
    });
    EXPECT_TRUE(view.RunScript("b();"));
    EXPECT_EQ(view.HeldUntilLoaded(), 3u);
    EXPECT_TRUE(view.Scripts().empty()) << "nothing reaches the document being replaced";
    EXPECT_TRUE(order.empty());

    view.CompleteNavigation();
    EXPECT_EQ(order, (std::vector<std::string>{"complete", "work"}));
    // "c();" comes before "b();" because the held entries run one after another: when the work has
    // its turn the load is over, so its own script goes straight to the page, while "b();" still
    // waits behind it.
    EXPECT_EQ(view.Scripts(), (std::vector<std::string>{"first();", "a();", "c();", "b();"}));
    EXPECT_EQ(view.HeldUntilLoaded(), 0u);

    // A held work that starts another load keeps the rest for that one.
    order.clear();
    view.ClearScripts();
    view.Navigate(kPageFolder + "VelCzcl.html");
    view.RunWhenLoaded([&] {
        order.push_back("again");
        view.Navigate(kPageFolder + "Djbg.html");
    });
    view.RunWhenLoaded([&] { order.push_back("after both"); });
    view.CompleteNavigation();
    // The work "again" started a second load, so "after both" must not have run yet. The
    // completion handler runs for each load, which is why "complete" appears twice in the final
    // list.
    EXPECT_EQ(order, (std::vector<std::string>{"complete", "again"}));
    view.CompleteNavigation();
    EXPECT_EQ(order, (std::vector<std::string>{"complete", "again", "complete", "after both"}));
}

TEST_F(PageFormFixture, DestroyedViewDropsWhatItHeldForTheLoad)
{
    int ran = 0;
    {
        THeadlessWebView shortLived;
        shortLived.Navigate("about:blank");
        shortLived.RunWhenLoaded([&] { ++ran; });
    }
    // Pumping after the view is gone gives a message left in the queue its chance to run; without
    // it the zero would prove little.
    ProcessMessages();
    EXPECT_EQ(ran, 0);
}

TEST_F(PageFormFixture, DestroyedViewDropsItsPendingCompletion)
{
    int completions = 0;
    {
        THeadlessWebView shortLived;
        // The counter lives outside the block, so a late call would still be counted after the
        // view's end.
        shortLived.OnDocumentComplete = [&](TWebView*, const std::string&) { ++completions; };
        shortLived.SetAutoComplete(true);
        shortLived.Navigate("about:blank");
    }
    ProcessMessages();
    EXPECT_EQ(completions, 0);
}

}  // namespace
