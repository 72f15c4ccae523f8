#pragma once
// What the GTK back end asks of the X window system itself, apart from the
// form classes (the X headers' names collide with theirs).
// Thread: main thread only.

#include <gtk/gtk.h>

// Whether a window manager moves widget's window when asked to follow the
// pointer. False on an X screen without one, where GTK would stand in for
// it; true on any other display.
bool WindowManagerMovesWindows(GtkWidget* widget);
