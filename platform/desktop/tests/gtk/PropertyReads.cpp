#include "PropertyReads.h"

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
