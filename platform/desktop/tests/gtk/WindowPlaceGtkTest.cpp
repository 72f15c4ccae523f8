// Where a form believes its window stands, from the configure events the
// window gets. Under a window manager the server's own events tell where
// the window sits in the manager's frame; only the manager's events tell
// where it stands on the screen. And which window a form is kept above: a
// manager stacks a window over the one it is transient for.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "GtkTestSupport.h"
#include "platform/EventLoop.h"
#include "platform/desktop/Forms.h"

#include <cstring>
#include <memory>

namespace {

struct Configure {
    const char* what;
    bool manager;   // a window manager frames the windows
    bool sentByIt;  // the event is the manager's own (sent), not the server's
    int x, y, width, height;
    int left, top, wide, tall;  // the form's bounds after the event
};

// The form asked for 420,382 439x259 before each event.
const Configure kConfigures[] = {
    {"no manager: the server's place is the window's", false, false, 30, 40, 439, 259, 30, 40, 439, 259},
    {"managed: the frame's place, read before the manager moved it, is not the window's", true, false, 0, 0, 439, 259,
        420, 382, 439, 259},
    {"managed: the server's event still sizes the window", true, false, 0, 0, 500, 300, 420, 382, 500, 300},
    {"managed: the manager's own event places the window", true, true, 100, 120, 439, 259, 100, 120, 439, 259},
};

using WindowPlace = GtkFixture;

TEST_F(WindowPlace, TheFormTakesItsPlaceOnlyFromWhatTellsTheScreensPlace)
{
    for (const Configure& c : kConfigures) {
        SCOPED_TRACE(c.what);
        backend->WindowManagerForTests = nullptr;
        TForm form;
        form.SetCaption("placed");
        form.SetBounds(420, 382, 439, 259);
        form.Show();
        GtkWidget* window = WindowTitled("placed");
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(window); }));
        form.SetBounds(420, 382, 439, 259);  // whatever the server said meanwhile

        const bool manager = c.manager;
        backend->WindowManagerForTests = [manager] { return manager; };
        GdkEvent* e = gdk_event_new(GDK_CONFIGURE);
        e->configure.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        e->configure.send_event = c.sentByIt ? TRUE : FALSE;
        e->configure.x = c.x;
        e->configure.y = c.y;
        e->configure.width = c.width;
        e->configure.height = c.height;
        gtk_main_do_event(e);
        gdk_event_free(e);

        EXPECT_EQ(form.Left(), c.left);
        EXPECT_EQ(form.Top(), c.top);
        EXPECT_EQ(form.Width(), c.wide);
        EXPECT_EQ(form.Height(), c.tall);
        backend->WindowManagerForTests = nullptr;
    }
}

TEST_F(WindowPlace, AFormIsKeptAboveItsPopupParentThroughAModalRunOverAnother)
{
    auto parent = std::make_unique<TForm>();
    parent->SetCaption("parent");
    TForm other;
    other.SetCaption("other");
    TForm popup;
    popup.SetCaption("popup");
    popup.SetPopupParent(parent.get());
    parent->Show();
    popup.Show();
    GtkWidget* parentWindow = WindowTitled("parent");
    GtkWidget* popupWindow = WindowTitled("popup");
    ASSERT_NE(parentWindow, nullptr);
    ASSERT_NE(popupWindow, nullptr);
    EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(popupWindow))), parentWindow);

    // Run modally over the active form, it answers for that one meanwhile
    // and is the parent's again after.
    popup.Hide();
    other.Show();
    ASSERT_TRUE(PumpUntil([&] { return Application->ActiveForm() != nullptr; }));
    GtkWidget* const activeWindow = WindowTitled(Application->ActiveForm()->Caption().c_str());
    GtkWidget* seenOwner = nullptr;
    const HWND inside = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        seenOwner = GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(popupWindow)));
        popup.SetModalResult(mrOk);
    });
    popup.OnShow = [&](TObject*) { PostMessage(inside, WM_USER + 1, 0, 0); };
    Application->ResetTerminatedForTests();
    EXPECT_EQ(popup.ShowModal(), mrOk);
    DestroyMessageWindow(inside);
    popup.OnShow = nullptr;
    EXPECT_EQ(seenOwner, activeWindow);
    EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(popupWindow))), parentWindow);

    // A parent that goes first leaves the form a window of its own.
    parent.reset();
    popup.Show();
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(popupWindow)), nullptr);
    popup.SetPopupParent(nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(popupWindow)), nullptr);
}

}  // namespace
