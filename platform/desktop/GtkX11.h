#pragma once
// What the GTK back end asks of the X window system itself, apart from the
// form classes (the X headers' names collide with theirs).
// Thread: main thread only.

#include <gtk/gtk.h>

// Whether a window manager moves widget's window when asked to follow the
// pointer. False on an X screen without one, where GTK would stand in for
// it; true on any other display.
bool WindowManagerMovesWindows(GtkWidget* widget);

// Lets GDK sync window's frames with the window manager only where the
// manager offers it (_NET_WM_FRAME_DRAWN). GDK asks the screen at the end of
// every frame; on an X screen without a window manager it keeps no answer
// and reads the root window's properties again, a round trip per frame
// that held the loop as long as the server was busy (up to 27 ms under a
// web view's drawing). Called once window is realized, and again when a
// manager shows itself (its own configure): one that comes later gets its
// frames synced from then on. A no-op on any other display or before
// window is realized.
void FollowManagersFrameSync(GtkWidget* window);
