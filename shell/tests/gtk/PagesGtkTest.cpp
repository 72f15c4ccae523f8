// The page buttons in real windows: a login on the login page in a real
// browser view ends in the main window, whose strategy page comes up and
// whose nine page buttons, pressed with the mouse, each show their page (or
// its placeholder, for a page without its own form yet) in the content area. Each page is photographed for the
// developer to look at.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "links/Ksvar.h"
#include "pages/PageSwitcher.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "shell/tests/gtk/ScreenSupport.h"
#include "shell/Apphelper.h"
#include "shell/Config.h"
#include "shell/Loginpageform.h"
#include "shell/Mainform.h"
#include "shell/PageFolder.h"
#include "shell/PagesPlumbing.h"

namespace fs = std::filesystem;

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

struct PageWindows : GtkFixture {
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
        WriteConf(ConfDat::DefaultSkin, "black");
        // js/JVelConfig.js, as the program writes it at start.
        AppHelper.ApplySkinToPages("black", "黑色", false);
        std::ofstream(root + "host.dat", std::ios::binary)
            << "[SYSTEM]\nCount=1\nDefault=1\nName1=本地\nDSServer1=127.0.0.1\nDSPort1=7709\n"
               "KSServer1=127.0.0.1\nKSPort1=7715\n";
        backend->BoxHookForTests = [](const TMessageBoxRequest&) { return IDOK; };
        TMainWindowSetup setup;
        setup.ExitProcess = [](int) {};
        login = std::make_unique<TfrmLoginPage>();
        main = std::make_unique<TfrmMain>(std::move(setup));
        login->Show();
        login->FormCreate();
        ASSERT_TRUE(PumpUntil([this] { return !login->PageControl.Loading; }));
    }
    void TearDown() override
    {
        main.reset();
        login.reset();
        AllocConsole("");
        Application->OnException = nullptr;
        Application->ResetTerminatedForTests();
        KSVar.m_nEdition = savedEdition;
        SetProgramFolderForTests("");
        GtkFixture::TearDown();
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

    TestFolder program;
    std::string root;
    int savedEdition = -1;
    std::unique_ptr<TfrmLoginPage> login;
    std::unique_ptr<TfrmMain> main;
};

TEST_F(PageWindows, AfterTheCodeTableTheStrategyPageAndEveryPageButtonShowTheirPages)
{
    // The login sequence's last step, as the code table's completion runs
    // it; the login itself runs over the loopback servers in LoginWindows.
    main->OnCodeTableReady();
    ASSERT_TRUE(PumpUntil([this] { return main->Visible(); }));
    // Where the login's code-table step will call it.
    ShowFirstPageAfterLogin(*main);
    TWebPageForm* strategy = ShownPage(kPageCzcl);
    ASSERT_NE(strategy, nullptr);
    EXPECT_STREQ(strategy->ClassName(), "TfrmCzclPage");
    EXPECT_EQ(main->CurrentPageId, 0);
    EXPECT_TRUE(main->FunBtn[0]->Down());
    EXPECT_EQ(main->History.BackStack(), std::vector<std::string>{"0"});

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
        WaitForPaint();
        ASSERT_TRUE(SaveScreenRect(main->BoundsRect(), ArtefactPath("velmora-page-" + std::to_string(i) + ".png")));
    }
    EXPECT_EQ(main->History.BackStack(),
        (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "0"}));
}

}  // namespace
