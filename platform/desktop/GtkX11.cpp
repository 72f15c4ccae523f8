#include "platform/desktop/GtkX11.h"

#include <gdk/gdkx.h>

bool WindowManagerMovesWindows(GtkWidget* widget)
{
    GdkScreen* screen = gtk_widget_get_screen(widget);
    return !GDK_IS_X11_SCREEN(screen) ||
        gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"));
}

void FollowManagersFrameSync(GtkWidget* window)
{
    GdkWindow* w = gtk_widget_get_window(window);
    if (w == nullptr || !GDK_IS_X11_WINDOW(w))
        return;
    const bool offered = gdk_x11_screen_supports_net_wm_hint(
        gtk_widget_get_screen(window), gdk_atom_intern_static_string("_NET_WM_FRAME_DRAWN"));
    gdk_x11_window_set_frame_sync_enabled(w, offered ? TRUE : FALSE);
}
