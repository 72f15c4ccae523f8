// The baseline of the start-up benchmark: a bare WebKitGTK window, no
// program around it, loading one page (the login page of the program
// folder). It prints "shown" once the page has loaded and a frame of it has
// been drawn, then waits until its standard input ends, so that the bench
// can read its resident memory and that of its web processes. Each line it
// reads meanwhile is a URI to load into the same view, as a page switch of
// the program does; "shown" follows each. "size W H" makes the view that
// size, as the program's page view, and "sized" follows once it has it.
//
//   bench_bare_login_window FILE_URI

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "e2e/probe/Heartbeat.h"

namespace {

GMainLoop* g_loop = nullptr;
constexpr guint kBeatMs = 10;
CLoopHeartbeat g_heartbeat(kBeatMs);

// The loop's own clock, in milliseconds.
uint64_t NowMs() { return static_cast<uint64_t>(g_get_monotonic_time() / 1000); }

gboolean OnBeat(gpointer)
{
    g_heartbeat.Beat(NowMs());
    return G_SOURCE_CONTINUE;
}

// A frame drawn after the load: the page is on the screen.
void OnAfterPaint(GdkFrameClock* clock, gpointer data)
{
    if (clock != nullptr)
        g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(OnAfterPaint), data);
    std::printf("shown\n");
    std::fflush(stdout);
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view));
    if (clock == nullptr) {
        OnAfterPaint(nullptr, nullptr);
        return;
    }
    g_signal_connect(clock, "after-paint", G_CALLBACK(OnAfterPaint), nullptr);
    gtk_widget_queue_draw(GTK_WIDGET(view));
}

// The size a "size" line asked for, until the view has it.
int g_wantWidth = 0, g_wantHeight = 0;

void AnswerSizedOnceThere(GtkWidget* view)
{
    GtkAllocation a;
    gtk_widget_get_allocation(view, &a);
    if (g_wantWidth == 0 || a.width != g_wantWidth || a.height != g_wantHeight)
        return;
    g_wantWidth = g_wantHeight = 0;
    std::printf("sized\n");
    std::fflush(stdout);
}

void OnSizeAllocate(GtkWidget* view, GdkRectangle*, gpointer) { AnswerSizedOnceThere(view); }

gboolean OnInput(GIOChannel* channel, GIOCondition, gpointer view)
{
    gchar* line = nullptr;
    const GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_free(line);
        g_main_loop_quit(g_loop);
        return G_SOURCE_REMOVE;
    }
    if (line != nullptr) {
        g_strstrip(line);
        if (std::strcmp(line, "heartbeat") == 0) {
            const CLoopHeartbeat::Stalls s = g_heartbeat.TakePhase();
            std::printf("heartbeat %zu %llu %llu\n", s.beats, static_cast<unsigned long long>(s.maxMs),
                static_cast<unsigned long long>(s.p99Ms));
            std::fflush(stdout);
        } else if (int w = 0, h = 0; std::sscanf(line, "size %d %d", &w, &h) == 2 && w > 0 && h > 0) {
            g_wantWidth = w;
            g_wantHeight = h;
            gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), w, h);
            AnswerSizedOnceThere(GTK_WIDGET(view));
        } else if (*line != 0)
            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), line);
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE_URI\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_bare_login_window: no display\n");
        return 1;
    }
    g_loop = g_main_loop_new(nullptr, FALSE);
    g_heartbeat.Beat(NowMs());
    g_timeout_add(kBeatMs, OnBeat, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 440, 300);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    g_signal_connect(view, "size-allocate", G_CALLBACK(OnSizeAllocate), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, view);
    g_main_loop_run(g_loop);
    g_io_channel_unref(input);
    gtk_widget_destroy(window);
    g_main_loop_unref(g_loop);
    return 0;
}
