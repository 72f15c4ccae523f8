// What a shown window asks of the X server while it paints. A question
// that waits for the server's answer holds the loop for as long as the
// server is busy, and a web view's drawing keeps it busy: one a frame put
// tens of milliseconds into the loop's stalls.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "GtkTestSupport.h"
#include "PropertyReads.h"
#include "platform/desktop/Forms.h"

namespace {

using ServerRoundTrips = GtkFixture;

TEST_F(ServerRoundTrips, FramesOnAScreenWithoutAWindowManagerReadNoPropertyOfIt)
{
    if (!XScreenWithoutWindowManager())
        GTEST_SKIP() << "not an X screen, or a window manager runs";
    TForm form;
    form.SetCaption("frames");
    form.SetBounds(10, 10, 200, 120);
    form.Show();
    GtkWidget* window = WindowTitled("frames");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(window); }));
    GdkFrameClock* clock = gdk_window_get_frame_clock(gtk_widget_get_window(window));
    ASSERT_NE(clock, nullptr);
    int painted = 0;
    // After GDK's own end of the frame, which was connected first.
    const gulong counting = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &painted);
    const auto frame = [&] {
        const int next = painted + 1;
        gtk_widget_queue_draw(window);
        return PumpUntil([&] { return painted >= next; });
    };
    ASSERT_TRUE(frame());
    const int before = PropertyReads();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(frame());
    EXPECT_EQ(PropertyReads() - before, 0);
    g_signal_handler_disconnect(clock, counting);
}

}  // namespace
