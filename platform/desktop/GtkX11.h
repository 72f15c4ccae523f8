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

// The server and memory it shares with this process. A picture in shared
// memory is copied from by the server when the server takes the request
// that sends it; cairo waits inside the next drawing into the picture
// until the server has, and held the loop for as long as the server was
// busy (up to 13 ms under a web view's drawing). These let the window ask
// without waiting. Each takes a realized widget of the display; on any
// other display (or unrealized) the server is taken to have taken every
// request and nothing is sent.

// The request last made on widget's display (0 on no X display).
unsigned long LastRequestMade(GtkWidget* widget);
// Whether the server has taken request by what it has told the process so
// far, reading what it has sent meanwhile, never waiting for more.
bool ServerHasTaken(GtkWidget* widget, unsigned long request);
// Has told(data) run for every event of the server's that toplevel's window
// gets after AskServerToTell; the filter lives as long as the window's
// window-system side, or until IgnoreServerTold. Called once toplevel is
// realized.
void WatchServerTold(GtkWidget* toplevel, void (*told)(void*), void* data);
void IgnoreServerTold(GtkWidget* toplevel, void (*told)(void*), void* data);
// Asks the server to send toplevel's window an event once it has taken
// every request made so far.
void AskServerToTell(GtkWidget* toplevel);
