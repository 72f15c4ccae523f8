#include "platform/desktop/GtkX11.h"

#include <gdk/gdkx.h>

bool WindowManagerMovesWindows(GtkWidget* widget)
{
    GdkScreen* screen = gtk_widget_get_screen(widget);
    return !GDK_IS_X11_SCREEN(screen) ||
        gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"));
}
