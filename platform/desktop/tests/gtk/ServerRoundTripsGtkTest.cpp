// What a shown window waits for of the X server while it paints: an answer
// to a question, or the server's copy from memory the two share. Either
// holds the loop for as long as the server is busy, and a web view's
// drawing keeps it busy: one a frame put tens of milliseconds into the
// loop's stalls.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstring>

#include "GtkTestSupport.h"
#include "XServerForTests.h"
#include "XStacking.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/GtkInternal.h"

namespace {

using ServerRoundTrips = GtkFixture;

// The frames window's clock has ended since the count began: counted after
// GDK's own end of each frame, which was connected first.
class FrameCount {
public:
    explicit FrameCount(GtkWidget* window) : m_clock(gdk_window_get_frame_clock(gtk_widget_get_window(window)))
    {
        m_handler = g_signal_connect_swapped(m_clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &m_frames);
    }
    ~FrameCount() { g_signal_handler_disconnect(m_clock, m_handler); }
    // Pumps until one more frame has ended.
    bool Next()
    {
        const int next = m_frames + 1;
        return PumpUntil([&] { return m_frames >= next; });
    }

private:
    GdkFrameClock* m_clock;
    gulong m_handler = 0;
    int m_frames = 0;
};

TEST_F(ServerRoundTrips, FramesOnAScreenWithoutAWindowManagerReadNoPropertyOfIt)
{
    if (!XScreenWithoutWindowManager())
        GTEST_SKIP() << "not an X screen, or a window manager runs";
    TForm form;
    form.SetCaption("frames");
    form.SetBounds(10, 10, 200, 120);
    GtkWidget* window = GTK_WIDGET(ShownWindow(form));
    ASSERT_NE(window, nullptr);
    FrameCount frames(window);
    const auto frame = [&] {
        gtk_widget_queue_draw(window);
        return frames.Next();
    };
    ASSERT_TRUE(frame());
    const int before = PropertyReads();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(frame());
    EXPECT_EQ(PropertyReads() - before, 0);
}

// The first pixel of form's picture, as the form last painted it.
uint32_t PicturePixel(TForm& form)
{
    uint32_t pixel = 0;
    if (const void* data = PicturePixels(form))
        std::memcpy(&pixel, data, sizeof pixel);
    return pixel;
}

TEST_F(ServerRoundTrips, APictureTheServerStillCopiesFromIsPaintedOnceTheServerHasTakenTheCopy)
{
    if (!DisplaySharesMemory())
        GTEST_SKIP() << "the display shares no memory with its clients";
    TForm form;
    form.SetCaption("copied");
    form.SetBounds(10, 10, 120, 80);
    form.SetColor(clRed);
    GtkWidget* window = GTK_WIDGET(ShownWindow(form));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return PicturePixel(form) != 0; }));
    FrameCount frames(window);
    const uint32_t red = PicturePixel(form);
    gdk_display_sync(gtk_widget_get_display(window));

    // Held by another client, the server takes none of the window's
    // requests: the blue picture is painted and sent, but not copied.
    TServerGrab grab;
    ASSERT_TRUE(grab.Grab());
    form.SetColor(clBlue);
    ASSERT_TRUE(PumpUntil([&] { return PicturePixel(form) != red; }));
    const uint32_t blue = PicturePixel(form);
    // The green form's frame shows what was sent and comes again once the
    // server has taken the copy.
    form.SetColor(clGreen);
    ASSERT_TRUE(frames.Next());
    EXPECT_EQ(PicturePixel(form), blue) << "painted while the server still copied from the picture";

    grab.Release();
    EXPECT_TRUE(PumpUntil([&] { return PicturePixel(form) != blue; }));
    EXPECT_NE(PicturePixel(form), red);
}

}  // namespace
