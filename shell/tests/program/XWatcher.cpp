/*
 * Keeps its own connection to the X server and answers from it which titled windows exist. The
 * constructor asks for events about the root window's children, and a GLib source on the
 * connection feeds them to Drain, which keeps the list that Mapped searches; Stacked asks the
 * server for its tree instead. Keys and focus changes go out on the same connection. Callers must
 * see Usable() answer true before they ask anything else, since the display is used unchecked.
 */
#include "shell/tests/program/XWatcher.h"

#include <glib-unix.h>

#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

struct XWatcher::Impl {
    Display* display = nullptr;
    guint source = 0;
    std::vector<Window> mapped;

    // Returns without waiting, as XNextEvent is reached only while XPending counts something.
    // Mapped and Stacked call it too: a reply Xlib reads can bring events into its queue, and
    // those no longer make the descriptor readable.
    void Drain()
    {
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == MapNotify) {
                mapped.push_back(e.xmap.window);
            } else if (e.type == UnmapNotify || e.type == DestroyNotify) {
                // A window gone is asked for its title no more: the
                // request would fail on a window that no longer exists.
                const Window gone = e.type == UnmapNotify ? e.xunmap.window : e.xdestroywindow.window;
                std::erase(mapped, gone);
            }
        }
    }
    std::string Title(Window w)
    {
        const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
        // The length 1024 below counts 32-bit units, so at most 4096 bytes of a title are read.
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        // The window may go between its map event and this request (a popup
        // menu, a program that ends): Xlib's own handler would end the test
        // on the BadWindow that answers, so the request runs under one that
        // lets it fail, and a failed request reads as no title.
        XSync(display, False);
        // The handler is process-wide. The sync before this line leaves errors of earlier requests
        // to the old handler; the one before it is restored collects this read's.
        XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (XGetWindowProperty(display, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
                Success &&
            data != nullptr) {
            title.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        XSync(display, False);
        XSetErrorHandler(old);
        return title;
    }
};

XWatcher::XWatcher() : m(std::make_unique<Impl>())
{
    m->display = XOpenDisplay(nullptr);
    if (m->display == nullptr)
        return;
    XSelectInput(m->display, DefaultRootWindow(m->display), SubstructureNotifyMask);
    XFlush(m->display);
    m->source = g_unix_fd_add(
        ConnectionNumber(m->display), G_IO_IN,
        [](gint, GIOCondition, gpointer impl) -> gboolean {
            static_cast<Impl*>(impl)->Drain();
            return G_SOURCE_CONTINUE;
        },
        m.get());
}

XWatcher::~XWatcher()
{
    // The source holds a bare pointer to Impl and reads its display, so it goes before the
    // connection closes.
    if (m->source != 0)
        g_source_remove(m->source);
    if (m->display != nullptr)
        XCloseDisplay(m->display);
}

bool XWatcher::Usable() const { return m->display != nullptr; }

unsigned long XWatcher::Mapped(const std::string& title)
{
    m->Drain();
    // The earliest mapped match wins. Title never runs Drain, so the list does not change under
    // the loop.
    for (Window w : m->mapped)
        if (m->Title(w) == title)
            return w;
    return 0;
}

std::vector<unsigned long> XWatcher::Stacked(const std::string& title)
{
    std::vector<unsigned long> out;
    m->Drain();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m->display, DefaultRootWindow(m->display), &root, &parent, &children, &count) == 0)
        return out;
    // XQueryTree lists children bottom to top, and the loop keeps that order.
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(m->display, children[i], &a) != 0 && a.map_state == IsViewable &&
            m->Title(children[i]) == title)
            out.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return out;
}

void XWatcher::PressEscape(unsigned long window)
{
    XWindowAttributes a{};
    XGetWindowAttributes(m->display, window, &a);
    // The target is relative to the window: 690 by 380 gives 345, 190. While the focus is
    // PointerRoot, keys go to the window under the pointer.
    XWarpPointer(m->display, None, window, 0, 0, 0, 0, a.width / 2, a.height / 2);
    Press(XK_Escape);
}

void XWatcher::Focus(unsigned long window)
{
    XSetInputFocus(m->display, window, RevertToPointerRoot, CurrentTime);
    XFlush(m->display);
}

void XWatcher::Press(unsigned long keysym)
{
    const KeyCode code = XKeysymToKeycode(m->display, keysym);
    // CurrentTime is 0 and stands here for the delay, so neither event waits.
    XTestFakeKeyEvent(m->display, code, True, CurrentTime);
    XTestFakeKeyEvent(m->display, code, False, CurrentTime);
    XFlush(m->display);
}

void XWatcher::Size(unsigned long window, int& width, int& height)
{
    XWindowAttributes a{};
    XGetWindowAttributes(m->display, window, &a);
    width = a.width;
    height = a.height;
}
