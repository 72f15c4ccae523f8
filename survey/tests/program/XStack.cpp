/*
 * Watches the X server's top-level windows over a connection of its own and lists those that bear
 * a title. The events selected on the root window serve only to wake GLib's loop: Drain throws
 * them away, and Titled asks the server afresh each time. Titled uses the display unchecked, so
 * Usable must be true first.
 */
#include "survey/tests/program/XStack.h"

#include <glib-unix.h>

#include <X11/Xlib.h>

struct XStack::Impl {
    Display* display = nullptr;
    guint source = 0;

    // Events that Xlib has already read into its queue no longer make the descriptor readable, so
    // the whole queue is emptied, not one event.
    void Drain()
    {
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
        }
    }
    std::string Title(Window w)
    {
        const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        // The length counts 32-bit units, so up to 4096 bytes are read; a property of another type
        // leaves the title empty.
        if (XGetWindowProperty(display, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
                Success &&
            data != nullptr) {
            title.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return title;
    }
};

XStack::XStack() : m(std::make_unique<Impl>())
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

XStack::~XStack()
{
    // The source goes before the display closes, since its callback reads from that connection.
    if (m->source != 0)
        g_source_remove(m->source);
    if (m->display != nullptr)
        XCloseDisplay(m->display);
}

bool XStack::Usable() const { return m->display != nullptr; }

std::vector<unsigned long> XStack::Titled(const std::string& title)
{
    std::vector<unsigned long> out;
    m->Drain();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m->display, DefaultRootWindow(m->display), &root, &parent, &children, &count) == 0)
        return out;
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
