// The page buttons in real windows: a login typed into the login page in a
// real browser view, over the loopback quote server and data centre, ends
// in the main window, whose strategy page the login brings up and whose
// nine page buttons, pressed with the mouse, each show their page (or its
// placeholder, for a page without its own form yet) in the content area.
// Each page is photographed for the developer to look at.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "pages/PageSwitcher.h"
#include "platform/Process.h"
#include "shell/AgreementForm.h"
#include "pages/Apphelper.h"
#include "shell/PagesPlumbing.h"
#include "shell/tests/gtk/LoginOverLoopback.h"
#include "shell/tests/gtk/ScreenSupport.h"
#include "tools/webserver/WebServer.h"

namespace {

void CountWebViews(GtkWidget* widget, int* count)
{
    if (std::string(G_OBJECT_TYPE_NAME(widget)) == "WebKitWebView" && gtk_widget_get_mapped(widget))
        ++*count;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr; c = c->next)
            CountWebViews(GTK_WIDGET(c->data), count);
        g_list_free(children);
    }
}

// The browser views on the screen now.
int MappedWebViews()
{
    int count = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next)
        CountWebViews(GTK_WIDGET(w->data), &count);
    g_list_free(windows);
    return count;
}

// The processes below this one whose program name starts with prefix.
int ProcessesNamed(const std::string& prefix)
{
    int count = 0;
    for (const TProcessInfo& p : ProcessTree())
        if (p.name.rfind(prefix, 0) == 0)
            ++count;
    return count;
}
int WebProcesses() { return ProcessesNamed("WebKitWebProces"); }

struct PageWindows : LoginOverLoopback {
    void SetUp() override
    {
        LoginOverLoopback::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // js/JVelConfig.js, as the program writes it at start.
        AppHelper.ApplySkinToPages("black", "黑色", false);
    }
    // The form of pageId once its page has loaded and shows.
    TWebPageForm* ShownPage(int32_t pageId)
    {
        auto* page = dynamic_cast<TWebPageForm*>(PageSwitcher.Page(pageId));
        if (page == nullptr)
            return nullptr;
        EXPECT_TRUE(PumpUntil([page] { return !page->PageControl.Loading && page->webBrowser->Visible(); }));
        return page;
    }
    // A left click in the middle of a control of the main window.
    void Click(TControl& control)
    {
        const TPoint screen = control.ClientToScreen({control.Width() / 2, control.Height() / 2});
        const TPoint at = main->ScreenToClient(screen);
        main->HandleMouseDown(mbLeft, {}, at.x, at.y);
        main->HandleMouseUp(mbLeft, {}, at.x, at.y);
    }
};

TEST_F(PageWindows, ALoginShowsTheStrategyPageAndEveryPageButtonShowsItsPage)
{
    TypeAccount();
    WaitForPageFrame(*login);
    ASSERT_TRUE(SaveScreenRect(login->BoundsRect(), ArtefactPath("velmora-pages-login.png")));
    EXPECT_EQ(Value("txtUserName"), "trader");
    PressLogin();
    EXPECT_FALSE(login->Visible());
    TWebPageForm* strategy = ShownPage(kPageCzcl);
    ASSERT_NE(strategy, nullptr) << "the login's code-table step shows the strategy page";
    EXPECT_STREQ(strategy->ClassName(), "TfrmCzclPage");
    EXPECT_EQ(main->CurrentPageId, 0);
    EXPECT_TRUE(main->FunBtn[0]->Down());
    EXPECT_EQ(main->History.BackStack(), std::vector<std::string>{"0"});
    // The first page's replies over the data centre, the marquee's title
    // among them, so the photographs show the window a login leaves.
    ASSERT_TRUE(PumpUntil([] { return !FirstPagePending; }));
    EXPECT_FALSE(main->MarqueeText().IsEmpty());

    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 0}) {
        Click(*main->FunBtn[static_cast<std::size_t>(i)]);
        TWebPageForm* page = ShownPage(i);
        ASSERT_NE(page, nullptr) << i;
        EXPECT_STREQ(page->ClassName(), FindPageRow(i)->formName) << i;
        // A page still without its own form shows the placeholder, named.
        if (dynamic_cast<TPlaceholderPageForm*>(page) != nullptr) {
            EXPECT_EQ(page->ElementValue("pageTitle", true), FindPageRow(i)->caption) << i;
        }
        EXPECT_EQ(main->CurrentPageId, i);
        for (int b = 0; b < 9; ++b)
            EXPECT_EQ(main->FunBtn[static_cast<std::size_t>(b)]->Down(), b == i) << i << " " << b;
        for (const TPageRow& row : kPageRows)
            EXPECT_EQ(PageSwitcher.IsVisible(row.pageId), row.pageId == i) << i << " " << row.formName;
        EXPECT_EQ(MappedWebViews(), 1) << "the views of hidden pages are hidden with them";
        WaitForPageFrame(*page);
        ASSERT_TRUE(SaveScreenRect(main->BoundsRect(), ArtefactPath("velmora-page-" + std::to_string(i) + ".png")));
    }
    EXPECT_EQ(main->History.BackStack(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "0"}));
}

TEST_F(PageWindows, EveryLocalPageSharesOneWebProcessAndARemotePageRunsInItsOwn)
{
    TypeAccount();
    PressLogin();
    ASSERT_NE(ShownPage(kPageCzcl), nullptr);
    for (const TPageRow& row : kPageRows) {
        main->Pages().ShowPage(row.pageId, true);
        ASSERT_NE(ShownPage(row.pageId), nullptr) << row.formName;
    }
    // A process of a view made and gone before may still be on its way out.
    EXPECT_TRUE(PumpUntil([] { return WebProcesses() == 1; }))
        << WebProcesses() << " web processes for the login page and every content page";
    // The local pages' context and the remote pages' one may each keep a
    // network process; what is counted here is the pages' own processes.
    EXPECT_LE(ProcessesNamed("WebKitNetworkPr"), 2);

    {
        // The server has no agreement page: it answers 404, which the
        // dialog shows like any page.
        CLoopbackWebServer server;
        ASSERT_TRUE(server.Start());
        TfrmAcceptTheAgreementDialog dialog(
            "http://127.0.0.1:" + std::to_string(server.Port()) + "/agreement", "trader", "secret");
        dialog.Show();
        dialog.LoadPage();
        ASSERT_TRUE(PumpUntil([&] { return !dialog.PageControl.Loading; }));
        EXPECT_EQ(WebProcesses(), 2) << "with the agreement page open";
        EXPECT_LE(ProcessesNamed("WebKitNetworkPr"), 2);
    }
    EXPECT_TRUE(PumpUntil([] { return WebProcesses() == 1; }))
        << WebProcesses() << " web processes once the agreement page is closed";
    // The local pages go on in the process they had.
    main->Pages().ShowPage(kPageRows[1].pageId, true);
    EXPECT_NE(ShownPage(kPageRows[1].pageId), nullptr);
    EXPECT_EQ(WebProcesses(), 1);
}

}  // namespace
