// Modal forms and boxes on the real window system: each belongs to the
// window it answers for (the window manager keeps it above that one and
// places it there), sits in its middle, and holds the program's input while
// it is up.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "GtkTestSupport.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Forms.h"

namespace {

using ModalWindows = GtkFixture;

// The GTK window of a form of the GTK back end.
GtkWindow* WindowOf(TForm& form)
{
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        const gchar* title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (title != nullptr && GbkToUtf8(form.Caption()) == title)
            found = GTK_WINDOW(l->data);
    }
    g_list_free(all);
    return found;
}

// The message box on show now, if any.
GtkWindow* ShownBox()
{
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WINDOW(l->data);
    g_list_free(all);
    return found;
}

// Where the window system put window, and its size, once it is on screen.
GdkRectangle PlacedAt(GtkWindow* window)
{
    EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    GdkRectangle r{};
    PumpUntil([&] {
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
        if (w == nullptr)
            return false;
        gdk_window_get_frame_extents(w, &r);
        return r.width > 1;
    });
    return r;
}

TEST_F(ModalWindows, ABoxBelongsToTheWindowItAnswersForAndSitsInItsMiddle)
{
    TForm main;
    main.SetCaption("岚枢");
    main.SetBounds(300, 200, 700, 500);
    main.Show();
    const GdkRectangle owner = PlacedAt(WindowOf(main));

    struct Seen {
        GtkWindow* parent = nullptr;
        bool modal = false;
        GdkRectangle at{};
    } seen;
    backend->BoxHookForTests = [&](const TMessageBoxRequest&) {
        GtkWindow* box = ShownBox();
        if (box == nullptr)
            return IDOK;
        seen.parent = gtk_window_get_transient_for(box);
        seen.modal = gtk_window_get_modal(box);
        seen.at = PlacedAt(box);
        return IDOK;
    };
    EXPECT_EQ(MessageBox("用户名或密码错误", "提示", MB_OK | MB_ICONWARNING), IDOK);
    EXPECT_EQ(seen.parent, WindowOf(main));
    EXPECT_TRUE(seen.modal);
    EXPECT_NEAR(seen.at.x + seen.at.width / 2, owner.x + owner.width / 2, 2) << "not at the screen's corner";
    EXPECT_NEAR(seen.at.y + seen.at.height / 2, owner.y + owner.height / 2, 2);
}

TEST_F(ModalWindows, AModalFormBelongsToItsOwnerAndHoldsTheProgramsInput)
{
    TForm main, dialog;
    main.SetCaption("岚枢");
    main.SetBounds(100, 100, 800, 600);
    main.Show();
    PlacedAt(WindowOf(main));
    dialog.SetCaption("风险提示");
    dialog.SetBounds(0, 0, 300, 200);

    struct Seen {
        GtkWindow* parent = nullptr;
        bool modal = false;
        bool grabbed = false;
        GdkRectangle at{};
        GtkWindow* boxParent = nullptr;
    } seen;
    backend->BoxHookForTests = [&](const TMessageBoxRequest&) {
        if (GtkWindow* box = ShownBox())
            seen.boxParent = gtk_window_get_transient_for(box);
        return IDOK;
    };
    const HWND inside = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        GtkWindow* window = WindowOf(dialog);
        seen.parent = gtk_window_get_transient_for(window);
        seen.modal = gtk_window_get_modal(window);
        seen.at = PlacedAt(window);
        // GTK hands the pointer and keys of the program to the grab only.
        GtkWidget* grab = gtk_grab_get_current();
        seen.grabbed = grab != nullptr && gtk_widget_get_toplevel(grab) == GTK_WIDGET(window);
        MessageBox("确认", "", MB_OK);
        dialog.SetModalResult(mrOk);
    });
    dialog.OnShow = [&](TObject*) { PostMessage(inside, WM_USER + 1, 0, 0); };
    Application->ResetTerminatedForTests();
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    DestroyMessageWindow(inside);

    EXPECT_EQ(seen.parent, WindowOf(main));
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.grabbed);
    EXPECT_EQ(seen.boxParent, WindowOf(dialog)) << "a box over the modal form belongs to it";
    EXPECT_NEAR(seen.at.x, 100 + (800 - 300) / 2, 2);
    EXPECT_NEAR(seen.at.y, 100 + (600 - 200) / 2, 2);
    EXPECT_FALSE(gtk_window_get_modal(WindowOf(dialog))) << "the hold ends with the loop";
    EXPECT_EQ(gtk_grab_get_current(), nullptr);
}

}  // namespace
