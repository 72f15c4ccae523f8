/*
 * Counts the property reads of the process by standing in front of Xlib's XGetWindowProperty,
 * tells whether a window manager runs, and can hold the X server against other clients. For the
 * grab, Grab starts a thread running Hold and waits until it reports held or failed; Release wakes
 * that thread and joins it. The flags pass between the two threads under m_lock, with m_changed
 * signalling a change.
 */
#include "XServerForTests.h"

#include <dlfcn.h>
#include <gdk/gdkx.h>

#include <cstring>

namespace {

int g_propertyReads = 0;

}  // namespace

// Every property read of the process comes here first (the program's own
// definition, seen by the libraries, stands before the library's), is
// counted, and goes on to the library's.
extern "C" __attribute__((visibility("default"))) int XGetWindowProperty(Display* display, Window w, Atom property,
    long offset, long length, Bool remove, Atom wanted, Atom* type, int* format, unsigned long* items,
    unsigned long* after, unsigned char** data)
{
    using Read = int (*)(
        Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*, unsigned char**);
    // RTLD_NEXT finds the definition after this one in the search order; a plain lookup could find
    // this function again and recurse.
    static const auto read = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "XGetWindowProperty"));
    ++g_propertyReads;
    return read(display, w, property, offset, length, remove, wanted, type, format, items, after, data);
}

int PropertyReads() { return g_propertyReads; }

bool XScreenWithoutWindowManager()
{
    GdkScreen* screen = gdk_screen_get_default();
    return screen != nullptr && GDK_IS_X11_SCREEN(screen) &&
        std::strcmp(gdk_x11_screen_get_window_manager_name(screen), "unknown") == 0;
}

TServerGrab::TServerGrab()
{
    g_mutex_init(&m_lock);
    g_cond_init(&m_changed);
}

TServerGrab::~TServerGrab()
{
    Release();
    g_cond_clear(&m_changed);
    g_mutex_clear(&m_lock);
}

gpointer TServerGrab::Hold(gpointer self)
{
    auto* g = static_cast<TServerGrab*>(self);
    Display* d = XOpenDisplay(nullptr);
    g_mutex_lock(&g->m_lock);
    if (d == nullptr) {
        g->m_failed = true;
        g_cond_broadcast(&g->m_changed);
        g_mutex_unlock(&g->m_lock);
        return nullptr;
    }
    XGrabServer(d);
    // The round trip makes sure the server has taken the grab before m_held says so; the request
    // could otherwise still sit in Xlib's buffer.
    XSync(d, False);
    g->m_held = true;
    g_cond_broadcast(&g->m_changed);
    // Milliseconds to microseconds: 20000 becomes 20,000,000. The deadline is absolute, so an
    // early wake does not lengthen the hold.
    const gint64 until = g_get_monotonic_time() + static_cast<gint64>(g->m_limitMs) * 1000;
    while (!g->m_release && g_cond_wait_until(&g->m_changed, &g->m_lock, until)) {
    }
    g_mutex_unlock(&g->m_lock);
    XUngrabServer(d);
    XCloseDisplay(d);
    return nullptr;
}

bool TServerGrab::Grab(unsigned limitMs)
{
    m_limitMs = limitMs;
    m_thread = g_thread_new("server-grab", &TServerGrab::Hold, this);
    g_mutex_lock(&m_lock);
    while (!m_held && !m_failed)
        g_cond_wait(&m_changed, &m_lock);
    const bool held = m_held;
    g_mutex_unlock(&m_lock);
    return held;
}

void TServerGrab::Release()
{
    g_mutex_lock(&m_lock);
    // Without this flag the join below would last until the limit runs out.
    m_release = true;
    g_cond_broadcast(&m_changed);
    g_mutex_unlock(&m_lock);
    // Null before Grab and after an earlier Release, so the destructor can call this again.
    if (m_thread != nullptr)
        g_thread_join(m_thread);
    m_thread = nullptr;
}
