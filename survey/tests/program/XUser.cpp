/*
 * Sends focus changes and key presses to the X server over its own connection, flushing each at
 * once because no event loop here would do so later; Usable must hold before Focus or Press.
 */
#include "survey/tests/program/XUser.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

struct XUser::Impl {
    Display* display = nullptr;
};

XUser::XUser() : m(std::make_unique<Impl>()) { m->display = XOpenDisplay(nullptr); }

XUser::~XUser()
{
    if (m->display != nullptr)
        XCloseDisplay(m->display);
}

bool XUser::Usable() const { return m->display != nullptr; }

void XUser::Focus(unsigned long window)
{
    XSetInputFocus(m->display, window, RevertToPointerRoot, CurrentTime);
    XFlush(m->display);
}

void XUser::Press(unsigned long keysym)
{
    const KeyCode code = XKeysymToKeycode(m->display, keysym);
    XTestFakeKeyEvent(m->display, code, True, CurrentTime);
    XTestFakeKeyEvent(m->display, code, False, CurrentTime);
    XFlush(m->display);
}
