/*
 * Puts questions to the X server and the window manager for GTK widgets, with a fixed answer or no
 * action when the display is not X. The server's word goes in a circle: WatchServerTold hangs a
 * filter on the GdkWindow, AskServerToTell sends that window a client message, and the filter runs
 * the callback when it returns. Both sides meet through one atom, and both need a realized window.
 */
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

namespace {

Display* XDisplayOf(GtkWidget* widget)
{
    GdkDisplay* display = gtk_widget_get_display(widget);
    return display != nullptr && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

constexpr const char* kToldAtom = "_VELMORA_SERVER_TOLD";

}  // namespace

unsigned long LastRequestMade(GtkWidget* widget)
{
    Display* d = XDisplayOf(widget);
    // NextRequest is the number the coming request will get: if it is 501, the last one made is
    // 500.
    return d != nullptr ? NextRequest(d) - 1 : 0;
}

bool ServerHasTaken(GtkWidget* widget, unsigned long request)
{
    Display* d = XDisplayOf(widget);
    if (d == nullptr || request == 0)
        return true;
    // Reads what has arrived without blocking or flushing, so a request still in Xlib's buffer
    // counts as not taken. With 120 processed, request 118 gives 2 (taken) and 125 gives -5 (not
    // yet).
    XEventsQueued(d, QueuedAfterReading);
    // Request numbers wrap: the difference tells which came first.
    return static_cast<long>(LastKnownRequestProcessed(d) - request) >= 0;
}

void AskServerToTell(GtkWidget* toplevel)
{
    Display* d = XDisplayOf(toplevel);
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (d == nullptr || window == nullptr || !GDK_IS_X11_WINDOW(window))
        return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = GDK_WINDOW_XID(window);
    e.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(gtk_widget_get_display(toplevel), kToldAtom);
    e.xclient.format = 32;
    // Sent to no one but the window's own client, which is this process.
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    // XSendEvent only fills Xlib's buffer. The server takes one client's requests in order, so the
    // event follows everything sent before it.
    XFlush(d);
}

namespace {

// One watch a window: whom to tell and the atom of the server's word.
struct TToldWatch {
    void (*told)(void*);
    void* data;
    Atom atom;
};

GdkFilterReturn FilterTold(GdkXEvent* xevent, GdkEvent*, gpointer watch)
{
    const auto* e = static_cast<const XEvent*>(xevent);
    const auto* w = static_cast<const TToldWatch*>(watch);
    if (e->type != ClientMessage || e->xclient.message_type != w->atom)
        return GDK_FILTER_CONTINUE;
    // Nothing reads w after this call, because told may call IgnoreServerTold, which deletes the
    // watch.
    w->told(w->data);
    return GDK_FILTER_REMOVE;
}

constexpr const char* kWatchKey = "velmora-server-told";

}  // namespace

void WatchServerTold(GtkWidget* toplevel, void (*told)(void*), void* data)
{
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (XDisplayOf(toplevel) == nullptr || window == nullptr || !GDK_IS_X11_WINDOW(window))
        return;
    // The atom is asked for here, once: asked for when the word is wanted,
    // it waited for the busy server the word is there to spare.
    auto* watch =
        new TToldWatch{told, data, gdk_x11_get_xatom_by_name_for_display(gtk_widget_get_display(toplevel), kToldAtom)};
    gdk_window_add_filter(window, FilterTold, watch);
    // The GdkWindow owns the watch from here: it is deleted with the window or when the key is
    // cleared.
    g_object_set_data_full(G_OBJECT(window), kWatchKey, watch, [](gpointer w) { delete static_cast<TToldWatch*>(w); });
}

void IgnoreServerTold(GtkWidget* toplevel, void (*told)(void*), void* data)
{
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (window == nullptr)
        return;
    auto* watch = static_cast<TToldWatch*>(g_object_get_data(G_OBJECT(window), kWatchKey));
    if (watch == nullptr || watch->told != told || watch->data != data)
        return;
    // The filter goes first, since clearing the key deletes the watch it points to.
    gdk_window_remove_filter(window, FilterTold, watch);
    g_object_set_data(G_OBJECT(window), kWatchKey, nullptr);
}
