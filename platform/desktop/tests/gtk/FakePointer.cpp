/*
 * Sends pointer events over GDK's own X connection and lets GTK work them off before returning,
 * while the grab is held over a second connection.
 */
#include "FakePointer.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void Settle()
{
    // The round trip brings the events caused so far into the connection's queue, where the loop
    // below finds them.
    XSync(XDisplay(), False);
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

bool FakePointerAvailable()
{
    int event = 0, error = 0, major = 0, minor = 0;
    // The X11 test comes first because XDisplay() is valid only for an X11 display.
    return GDK_IS_X11_DISPLAY(gdk_display_get_default()) &&
        XTestQueryExtension(XDisplay(), &event, &error, &major, &minor) != 0;
}

void FakePointerMoveTo(int x, int y)
{
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    Settle();
}

void FakePointerButton(bool down)
{
    XTestFakeButtonEvent(XDisplay(), 1, down ? True : False, CurrentTime);
    Settle();
}

ForeignPointerGrab::ForeignPointerGrab()
{
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        return;
    // A grab binds other clients only, so it needs a connection apart from GTK's.
    Display* other = XOpenDisplay(DisplayString(XDisplay()));
    if (other == nullptr)
        return;
    m_display = other;
    m_grabbed = XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                    GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    XSync(other, False);
}

ForeignPointerGrab::~ForeignPointerGrab()
{
    // Null when the constructor gave up early; a refused grab still leaves a connection to close.
    if (m_display == nullptr)
        return;
    auto* other = static_cast<Display*>(m_display);
    XUngrabPointer(other, CurrentTime);
    XCloseDisplay(other);
    Settle();
}
