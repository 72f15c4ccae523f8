// Where a form believes its window stands, from the configure events the
// window gets. Under a window manager the server's own events tell where
// the window sits in the manager's frame; only the manager's events tell
// where it stands on the screen.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "GtkTestSupport.h"
#include "platform/desktop/Forms.h"

#include <cstring>

namespace {

// The top-level GTK window whose title is caption; nullptr when none is.
GtkWidget* WindowTitled(const char* caption)
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w != nullptr; w = w->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
        if (title != nullptr && std::strcmp(title, caption) == 0)
            found = GTK_WIDGET(w->data);
    }
    g_list_free(all);
    return found;
}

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

}  // namespace
