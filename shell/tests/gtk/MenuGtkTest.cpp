// The main window's "more" menu in real windows: pressed with the mouse, the
// more button opens the menu (photographed while it is open), and its items
// open the About box and the proxy dialog; the user centre and the feedback
// post into real browser windows on the loopback web server, which records
// the fields: the encrypted ones decrypt with the test key, the feedback
// name comes back whole.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CCryptoEx.h"
#include "foundation/tests/TestKeys.h"
#include "links/Ksvar.h"
#include "platform/Files.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "shell/AboutForm.h"
#include "pages/Apphelper.h"
#include "shell/Config.h"
#include "shell/Mainform.h"
#include "shell/MenuCommands.h"
#include "shell/ProxyForm.h"
#include "shell/tests/PostedCredentials.h"
#include "shell/tests/gtk/ProgramFolderFixture.h"
#include "shell/tests/gtk/ScreenSupport.h"
#include "tools/webserver/WebServer.h"

namespace fs = std::filesystem;

namespace {

// The screen rectangle of the open popup menu; an empty one while none is
// mapped.
TRect OpenMenuRect()
{
    TRect r;
    // The list holds borrowed widgets, so nothing in the loop is unreferenced.
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        // A GTK menu pops up inside a toplevel of its own, as that window's single child. The type
        // check is also false for a window without a child.
        if (!gtk_widget_get_mapped(widget) || !GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(widget))))
            continue;
        int x = 0, y = 0;
        // The allocation gives only a size, so the position comes from the origin of the GDK
        // window, in screen coordinates.
        gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
        r = Rect(x, y, x + gtk_widget_get_allocated_width(widget), y + gtk_widget_get_allocated_height(widget));
    }
    // Frees the list cells alone; the windows stay with GTK.
    g_list_free(windows);
    return r;
}

// Closes the first shown, loaded page form of type T from its page, inside
// whatever modal loop runs it.
template <class T> void CloseWhenShown(const char* closeButton, bool* seen)
{
    // Allocated on the heap because the idle callback runs after this function has returned. The
    // flag that seen points to belongs to the caller and must outlive the callback.
    struct Job {
        const char* button;
        bool* seen;
    };
    // An idle source is served by whichever main loop is running, so one added before a modal
    // dialog opens still fires inside that dialog's nested loop.
    g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            for (TForm* f : Application->Forms()) {
                auto* form = dynamic_cast<T*>(f);
                // A form that is hidden or still loading is passed over and looked at again on the
                // next idle turn, because the script below needs the button to exist in the page.
                if (form != nullptr && form->Visible() && !form->PageControl.Loading) {
                    *job->seen = true;
                    WaitForPaint();
                    SaveScreenRect(form->BoundsRect(), ArtefactPath(std::string("menu-") + form->ClassName() + ".png"));
                    form->RunScript(std::string("document.getElementById('") + job->button + "').click();");
                    // Freed only on the turn that removes the source; every earlier turn still
                    // needs the job.
                    delete job;
                    return G_SOURCE_REMOVE;
                }
            }
            return G_SOURCE_CONTINUE;
        },
        new Job{closeButton, seen});
}

struct MenuWindows : ProgramFolderFixture {
    void SetUp() override
    {
        ProgramFolderFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // here before the folder and backend are used.
        if (IsSkipped())
            return;
        // The key file must be in the program folder before the startup check on the next line is
        // given that folder.
        fs::copy_file(testkeys::KeyPath("public.pem"), fs::path(root) / "public.pem");
        GetCryptoEx().CheckPublicKeyAtStartup(root);
        WriteConf(ConfDat::DefaultSkin, "black");
        AppHelper.ApplySkinToPages("black", "黑色", false);
        // Message boxes are answered with OK at once, so none can wait for a user and stall the
        // test.
        backend->BoxHookForTests = [](const TMessageBoxRequest&) { return IDOK; };
        TMainWindowSetup setup;
        // An exit requested by the window must not end the test process.
        setup.ExitProcess = [](int) {};
        main = std::make_unique<TfrmMain>(std::move(setup));
        main->SetBounds(20, 20, main->Width(), main->Height());
        main->Show();
        ASSERT_TRUE(PumpUntil([this] { return main->Visible(); }));
        WaitForPaint();
    }
    void TearDown() override
    {
        // The hook captures this fixture and reads main, so it goes before the window is
        // destroyed. After a skipped SetUp there may be no backend.
        if (backend != nullptr)
            backend->MenuHookForTests = nullptr;
        main.reset();
        AllocConsole("");
        Application->OnException = nullptr;
        ProgramFolderFixture::TearDown();
    }
    // Presses the more button with the mouse; the menu chooses tag.
    void ChooseFromMenu(int tag, const std::string& shot = "")
    {
        // The hook stays installed after this method returns, until the next choice or TearDown,
        // so tag and shot are captured by value.
        backend->MenuHookForTests = [tag, shot, this](const TPopupMenu&) {
            // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void
            // and this one returns the chosen tag.
            EXPECT_TRUE(PumpUntil([] { return OpenMenuRect().Width() > 0; }));
            WaitForPaint();
            if (!shot.empty()) {
                const TRect menu = OpenMenuRect(), window = main->BoundsRect();
                // The smallest rectangle around both, as the menu may reach past the window: a
                // window 20,20–820,620 and a menu 700,600–900,900 give 20,20–900,900.
                const TRect both = Rect(std::min(menu.Left, window.Left), std::min(menu.Top, window.Top),
                    std::max(menu.Right, window.Right), std::max(menu.Bottom, window.Bottom));
                EXPECT_TRUE(SaveScreenRect(both, ArtefactPath(shot)));
            }
            return tag;
        };
        TControl& button = *main->btnMore;
        // The main window takes mouse positions in its own client coordinates, so the button's
        // centre goes through screen coordinates to get there, however deeply the button is
        // nested.
        const TPoint at = main->ScreenToClient(button.ClientToScreen({button.Width() / 2, button.Height() / 2}));
        main->HandleMouseDown(mbLeft, {}, at.x, at.y);
        main->HandleMouseUp(mbLeft, {}, at.x, at.y);
    }

    std::unique_ptr<TfrmMain> main;
};

TEST_F(MenuWindows, TheMoreButtonOpensTheMenuAndItsAboutBoxAndProxyDialog)
{
    // The closer starts with the item's own handler: a source that waits
    // meanwhile would keep the menu's last round from ending.
    auto closeFrom = [](TMenuItem* item, std::function<void()> closer) {
        // The init-capture copies the old handler before OnClick is overwritten. The closer must
        // come first, since the handler does not return until its modal dialog has closed.
        item->OnClick = [closer, handler = item->OnClick](TObject* sender) {
            closer();
            handler(sender);
        };
    };
    bool about = false, proxy = false;
    closeFrom(main->Menu().N_About, [&about] { CloseWhenShown<TfrmAbout>("btnOk", &about); });
    closeFrom(main->Menu().N_Proxy, [&proxy] { CloseWhenShown<TfrmProxy>("btnClose", &proxy); });
    ChooseFromMenu(mtAbout, "menu-more-open.png");
    // Nothing is pumped between the choice and this check, so the dialog must have opened and
    // closed within ChooseFromMenu.
    EXPECT_TRUE(about) << "the About box was shown";
    ChooseFromMenu(mtProxy);
    EXPECT_TRUE(proxy) << "the proxy dialog was shown";
}

TEST_F(MenuWindows, TheUserCentreAndTheFeedbackPostIntoRealWindowsOnTheWebServer)
{
    CLoopbackWebServer server;
    // Wakes the default main context on a recorded request, so a waiting PumpUntil looks at its
    // condition again.
    server.SetRecordObserver([] { g_main_context_wakeup(nullptr); });
    ASSERT_TRUE(server.Start());
    // The port is read only after Start has succeeded.
    const std::string host = "http://127.0.0.1:" + std::to_string(server.Port());
    WriteConf(ConfDat::PageUserCenter, host + "/usercenter");
    WriteConf(ConfDat::PageFeedback, host + "/feedback");
    TLoginAddress login;
    // Unescaped, this name would end at "张三" and add a second field, pwd=1, to the form.
    login.UserName = "张三&pwd=1";
    login.Password = "秘密=123";
    main->Login().SetAddress(login);

    auto shown = [&server](const char* page) {
        const auto requests = server.Requests();
        return std::any_of(requests.begin(), requests.end(),
            [&](const THttpRequest& r) { return r.path == "/shown" && r.query == std::string("page=") + page; });
    };
    // Returns a copy of the first match, because the request list is a temporary of the loop;
    // without a match the result is an empty request.
    auto post = [&server](const char* path) {
        for (const THttpRequest& r : server.Requests())
            if (r.method == "POST" && r.path == path)
                return r;
        return THttpRequest{};
    };

    ChooseFromMenu(mtUserCenter);
    // Waits for the /shown request naming this page rather than for the POST alone.
    ASSERT_TRUE(PumpUntil([&] { return shown("usercenter"); }));
    const THttpRequest centre = post("/usercenter");
    EXPECT_EQ(centre.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(CLoopbackWebServer::FormField(centre.body, "pid"), "1133");
    // The encrypted fields escape their "=", "+" and "/" themselves.
    const std::string user = centre.body.substr(centre.body.find("&user=") + 6);
    // The 6 added above is the length of "&user=", and the cut ends at the next "&": from
    // "pid=1133&user=AB&pwd=CD" it takes "AB".
    EXPECT_EQ(Decrypt(user.substr(0, user.find('&'))), "张三&pwd=1") << centre.body;
    // Reads to the end of the body, so this holds only while pwd is the last field.
    EXPECT_EQ(Decrypt(centre.body.substr(centre.body.find("&pwd=") + 5)), "秘密=123");
    ASSERT_EQ(backend->PostWindowViews().size(), 1u);
    WaitForPaint();
    EXPECT_TRUE(SaveScreenRect(DesktopBackend().WorkArea(), ArtefactPath("menu-usercenter-post.png")));

    ChooseFromMenu(mtYJFK);
    ASSERT_TRUE(PumpUntil([&] { return shown("feedback"); }));
    const THttpRequest feedback = post("/feedback");
    EXPECT_EQ(CLoopbackWebServer::FormField(feedback.body, "user"), "张三&pwd=1") << feedback.body;
    // Had the "&" in the name split the field, this would read "1".
    EXPECT_EQ(CLoopbackWebServer::FormField(feedback.body, "pwd"), "") << "no forged field";
    // The user centre's window is still open, so the feedback brings the count to two.
    ASSERT_EQ(backend->PostWindowViews().size(), 2u);
    WaitForPaint();
    EXPECT_TRUE(SaveScreenRect(DesktopBackend().WorkArea(), ArtefactPath("menu-feedback-post.png")));
}

}  // namespace
