/*
 * Asks the X server directly about the children of the root window. Stacking fetches them bottom
 * first; ShownTopLevel picks the lowest viewable one with the given caption, and StackedAbove
 * compares two places in the list. The list is queried afresh on each call, so an answer holds for
 * that moment only.
 */
#include "XStacking.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

namespace {

Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// The root's children, bottom first: the stacking order without a window
// manager.
std::vector<Window> Stacking()
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    std::vector<Window> order;
    // A failed query or a root without children leaves the order empty, and the callers then find
    // nothing.
    if (XQueryTree(XDisplay(), DefaultRootWindow(XDisplay()), &root, &parent, &children, &n) != 0 &&
        children != nullptr) {
        order.assign(children, children + n);
        XFree(children);
    }
    return order;
}

}  // namespace

unsigned long ShownTopLevel(const std::string& caption)
{
    // The root's changes (windows mapped, restacked) reach this client, so
    // the loop wakes when another program's window comes or moves.
    GdkWindow* root = gdk_get_default_root_window();
    // The mask is added to the events already selected, since setting it alone would drop those.
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
    gdk_display_sync(gdk_display_get_default());
    for (const Window w : Stacking()) {
        char* name = nullptr;
        XWindowAttributes a{};
        const bool match = XFetchName(XDisplay(), w, &name) != 0 && name != nullptr && caption == name;
        if (name != nullptr)
            XFree(name);
        // An unmapped window may carry the same caption, so the search goes on past it.
        if (match && XGetWindowAttributes(XDisplay(), w, &a) != 0 && a.map_state == IsViewable)
            return w;
    }
    return 0;
}

bool StackedAbove(unsigned long upper, unsigned long lower)
{
    const std::vector<Window> order = Stacking();
    const auto u = std::find(order.begin(), order.end(), upper);
    const auto l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
}

bool DisplaySharesMemory()
{
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(XDisplay(), "MIT-SHM", &opcode, &event, &error) != 0;
}
