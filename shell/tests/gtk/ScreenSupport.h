#pragma once
// What the shell's window tests read back from the display: a rectangle of
// the screen as a PNG file, one pixel's colour, and a wait until every shown
// window has drawn itself once more. Main thread.

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/Graphics.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"

// The whole screen, once the X server has done what was asked of it so far:
// for photographs of what other processes show.
inline TRect WholeScreen()
{
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* root = gdk_get_default_root_window();
    return Rect(0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
}

// Saves the screen's rectangle r as a PNG file at path.
inline bool SaveScreenRect(const TRect& r, const std::string& path)
{
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.Left, r.Top, r.Width(), r.Height());
    if (shot == nullptr)
        return false;
    const bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return saved;
}

// The colour at (x, y) of what the display shows; clNone when it cannot be
// read.
inline TColor ScreenPixel(int x, int y)
{
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (shot == nullptr)
        return clNone;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const TColor c = RGB(p[0], p[1], p[2]);
    g_object_unref(shot);
    return c;
}

// Waits until every mapped top-level window has been drawn once more.
inline void WaitForPaint()
{
    int pending = 0;
    GList* windows = gtk_window_list_toplevels();
    std::vector<std::pair<GtkWidget*, gulong>> handlers;
    for (GList* w = windows; w != nullptr; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        if (!gtk_widget_get_mapped(widget))
            continue;
        ++pending;
        handlers.emplace_back(widget,
            g_signal_connect_after(widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer p) {
                --*static_cast<int*>(p);
                return FALSE;
            }),
                &pending));
        gtk_widget_queue_draw(widget);
    }
    g_list_free(windows);
    PumpUntil([&] { return pending <= 0; });
    for (auto& [widget, id] : handlers)
        g_signal_handler_disconnect(widget, id);
}
