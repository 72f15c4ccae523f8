// Pictures of the whole X screen, for scripts/run when it runs the program
// on an Xvfb of its own, where nobody can look at the screen:
//
//   screenshot FILE.png                      one picture
//   screenshot --every SECONDS --folder DIR  DIR/0001.png, DIR/0002.png, ...
//                                            until SIGTERM or SIGINT
//
// After each picture it prints one line: the file, then the titles of the
// windows shown on the screen, each after a tab (UTF-8). A script learns
// from these lines what was on the screen without opening the pictures.
// Each picture is written to FILE.part and renamed, so a reader never meets
// half of one. Exit code 0, or 1 with a line on standard error when there is
// no display or a picture cannot be written.

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The name of a top-level window as its program set it: _NET_WM_NAME
// (UTF-8), else WM_NAME. "" without one.
std::string WindowTitle(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (const auto& [property, type] : {std::pair{netName, utf8}, std::pair<Atom, Atom>{XA_WM_NAME, XA_STRING}}) {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &after,
                &data) == Success &&
            data != nullptr) {
            std::string title = format == 8 ? std::string(reinterpret_cast<char*>(data), count) : std::string();
            XFree(data);
            if (!title.empty())
                return title;
        }
    }
    return "";
}

// The titles of the mapped top-level windows, bottom first. Without a window
// manager (an Xvfb of our own) the program's windows are the root's
// children; under one, their frames are, and the title is on a child.
std::vector<std::string> ShownTitlesOf(Display* display)
{
    Window root = DefaultRootWindow(display), parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<std::string> titles;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0)
        return titles;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        std::string title = WindowTitle(display, children[i]);
        if (title.empty()) {
            Window r = 0, p = 0;
            Window* inner = nullptr;
            unsigned int n = 0;
            if (XQueryTree(display, children[i], &r, &p, &inner, &n) != 0) {
                for (unsigned int k = 0; k < n && title.empty(); ++k)
                    title = WindowTitle(display, inner[k]);
                if (inner != nullptr)
                    XFree(inner);
            }
        }
        if (!title.empty())
            titles.push_back(title);
    }
    if (children != nullptr)
        XFree(children);
    return titles;
}

std::vector<std::string> ShownTitles()
{
    Display* display = gdk_x11_get_default_xdisplay();
    // A window can go between the listing and the reading of its name (a
    // login window closing as the main window shows): the X error that
    // answers, which would end the series, is dropped and the window
    // skipped.
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    std::vector<std::string> titles = ShownTitlesOf(display);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    return titles;
}

bool Shoot(const std::string& file)
{
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (picture == nullptr) {
        std::fprintf(stderr, "screenshot: the screen cannot be read\n");
        return false;
    }
    const std::string part = file + ".part";
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(picture, part.c_str(), "png", &error, nullptr) != FALSE;
    g_object_unref(picture);
    if (!saved || std::rename(part.c_str(), file.c_str()) != 0) {
        std::fprintf(stderr, "screenshot: %s cannot be written%s%s\n", file.c_str(), error != nullptr ? ": " : "",
            error != nullptr ? error->message : "");
        if (error != nullptr)
            g_error_free(error);
        std::remove(part.c_str());
        return false;
    }
    std::string line = file;
    for (const std::string& title : ShownTitles())
        line += "\t" + title;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return true;
}

struct TSeries {
    std::string folder;
    unsigned int next = 1;
    bool failed = false;
    GMainLoop* loop = nullptr;
};

gboolean ShootNext(gpointer data)
{
    auto* series = static_cast<TSeries*>(data);
    char name[32];
    std::snprintf(name, sizeof name, "/%04u.png", series->next++);
    if (!Shoot(series->folder + name)) {
        series->failed = true;
        g_main_loop_quit(series->loop);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// The first picture at once, then one every period.
gboolean ShootFirst(gpointer data)
{
    ShootNext(data);
    return G_SOURCE_REMOVE;
}

gboolean Quit(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

int Usage(const char* program)
{
    std::fprintf(stderr, "usage: %s FILE.png\n       %s --every SECONDS --folder DIR\n", program, program);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string file, folder;
    long seconds = 0;
    if (argc == 2 && argv[1][0] != '-') {
        file = argv[1];
    } else if (argc == 5 && std::string(argv[1]) == "--every" && std::string(argv[3]) == "--folder") {
        char* end = nullptr;
        seconds = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || seconds < 1 || seconds > 3600)
            return Usage(argv[0]);
        folder = argv[4];
    } else {
        return Usage(argv[0]);
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "screenshot: no display (DISPLAY=%s)\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    if (!file.empty())
        return Shoot(file) ? 0 : 1;

    TSeries series;
    series.folder = folder;
    series.loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, Quit, series.loop);
    g_unix_signal_add(SIGINT, Quit, series.loop);
    g_idle_add(ShootFirst, &series);
    g_timeout_add_seconds(static_cast<guint>(seconds), ShootNext, &series);
    g_main_loop_run(series.loop);
    g_main_loop_unref(series.loop);
    return series.failed ? 1 : 0;
}
