// A frozen window on the real window system: while frozen it goes on
// showing the picture it had when it froze, whatever the form paints now;
// thawed, it shows the form again. And what a window sends the window
// system: the tiles of its picture that changed.

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "GtkTestSupport.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/GtkInternal.h"
#include "platform/desktop/StdCtrls.h"

namespace {

using FrozenWindow = GtkFixture;

// The GTK window captioned caption.
GtkWindow* WindowCaptioned(const char* caption)
{
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        const gchar* title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (title != nullptr && std::strcmp(title, caption) == 0)
            found = GTK_WINDOW(l->data);
    }
    g_list_free(all);
    return found;
}

// The pixel at (x, y) of what window draws now, as the window system would
// be given it (the draw handlers run, as on an expose).
uint32_t DrawnPixel(GtkWindow* window, int x, int y)
{
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x + 1, y + 1);
    cairo_t* cr = cairo_create(image);
    gtk_widget_draw(GTK_WIDGET(window), cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    uint32_t pixel = 0;
    std::memcpy(&pixel, row + 4 * x, sizeof pixel);
    cairo_surface_destroy(image);
    return pixel;
}

TEST_F(FrozenWindow, ShowsWhatItShowedUntilItThaws)
{
    TForm form;
    form.SetCaption("frozen");
    form.SetBounds(10, 10, 120, 80);
    form.SetColor(clRed);
    form.SetVisible(true);
    GtkWindow* window = WindowCaptioned("frozen");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    const uint32_t red = DrawnPixel(window, 60, 40);

    // Frozen twice, as a second freeze of the same form is: the picture
    // stays the one of the first.
    ASSERT_TRUE(LockWindowUpdate(&form));
    form.SetColor(clBlue);
    form.Invalidate();
    ASSERT_TRUE(LockWindowUpdate(&form));
    EXPECT_EQ(DrawnPixel(window, 60, 40), red);
    EXPECT_EQ(DrawnPixel(window, 60, 40), red);

    ASSERT_TRUE(LockWindowUpdate(nullptr));
    const uint32_t blue = DrawnPixel(window, 60, 40);
    EXPECT_NE(blue, red);
    EXPECT_EQ(form.PaintToBitmap()->GetPixel(60, 40), clBlue);

    // A second freeze takes the picture anew.
    ASSERT_TRUE(LockWindowUpdate(&form));
    form.SetColor(clRed);
    EXPECT_EQ(DrawnPixel(window, 60, 40), blue);
    ASSERT_TRUE(LockWindowUpdate(nullptr));
    EXPECT_EQ(DrawnPixel(window, 60, 40), red);
    form.SetVisible(false);
}

// A change inside one control reaches the window, and the rest of the
// window keeps showing what it showed: the window sends the window system
// only the tiles that changed.
// Pages the calling thread has faulted in since it started.
long MinorFaults()
{
    struct rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A draw after the heap was given back to the system (the end of a page
// switch, a button under the pointer after a trim) paints into memory the
// window already holds: it does not fault a whole window's pixels in again
// page by page, which held such a draw for tens of milliseconds.
TEST_F(FrozenWindow, ADrawAfterTheHeapIsTrimmedFaultsInNoWholePicture)
{
    TForm form;
    form.SetCaption("trimmed");
    form.SetBounds(10, 10, 1000, 700);
    form.SetColor(clRed);
    form.SetVisible(true);
    GtkWindow* window = WindowCaptioned("trimmed");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    const uint32_t red = DrawnPixel(window, 0, 0);
    ::malloc_trim(0);
    form.SetColor(clBlue);
    form.Invalidate();
    const long before = MinorFaults();
    EXPECT_NE(DrawnPixel(window, 0, 0), red);
    const long faults = MinorFaults() - before;
    // The whole picture is 1000 x 700 x 4 bytes, 684 pages.
    EXPECT_LT(faults, 200) << faults << " pages faulted in by one draw";
}

TEST_F(FrozenWindow, ShowsAChangeOfOneControlAndKeepsTheRest)
{
    TForm form;
    form.SetCaption("tiles");
    form.SetBounds(10, 10, 200, 120);
    form.SetColor(clRed);
    TPanel panel(&form);
    panel.SetBounds(100, 50, 30, 30);
    panel.SetColor(clLime);
    form.SetVisible(true);
    GtkWindow* window = WindowCaptioned("tiles");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    const uint32_t red = DrawnPixel(window, 20, 20);
    const uint32_t lime = DrawnPixel(window, 110, 60);
    EXPECT_NE(red, lime);

    panel.SetColor(clBlue);
    panel.Invalidate();
    const uint32_t blue = DrawnPixel(window, 110, 60);
    EXPECT_NE(blue, lime);
    EXPECT_EQ(DrawnPixel(window, 20, 20), red);
    EXPECT_EQ(DrawnPixel(window, 190, 110), red);

    // Frozen after a change no draw has shown yet: the window stands on the
    // picture it was about to show, not on the one before.
    form.SetColor(clYellow);
    form.Invalidate();
    ASSERT_TRUE(LockWindowUpdate(&form));
    form.SetColor(clRed);
    const uint32_t yellow = DrawnPixel(window, 20, 20);
    EXPECT_NE(yellow, red);
    EXPECT_EQ(DrawnPixel(window, 110, 60), blue);
    ASSERT_TRUE(LockWindowUpdate(nullptr));
    EXPECT_EQ(DrawnPixel(window, 20, 20), red);
    form.SetVisible(false);
}

// The tiles of a picture that changed, as rectangles of the picture.
struct TileCase {
    const char* what;
    int width, height;        // the second picture's size (the first is 150 x 40)
    int changeX, changeY;     // a pixel changed in the second picture; -1: none
    std::vector<std::array<int, 4>> expected;
};

TEST(PictureTiles, ReportsTheTilesThatDiffer)
{
    // 150 x 40 is three tiles across (64, 64, 22) and three down (16, 16, 8).
    const TileCase cases[] = {
        {"the same picture", 150, 40, -1, -1, {}},
        {"one pixel in the middle tile", 150, 40, 70, 20, {{64, 16, 64, 16}}},
        {"one pixel in the narrow corner tile", 150, 40, 149, 39, {{128, 32, 22, 8}}},
        {"a picture of another size is all new", 151, 40, -1, -1,
            {{0, 0, 151, 16}, {0, 16, 151, 16}, {0, 32, 151, 8}}},
    };
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> first(150 * 40, 0xFF102030u);
        TPictureTiles tiles;
        const auto all = tiles.Changed(reinterpret_cast<const unsigned char*>(first.data()), 150 * 4, 150, 40);
        ASSERT_EQ(all.size(), 3u) << "the first picture is all new, a run of tiles per row";
        std::vector<uint32_t> second(static_cast<std::size_t>(c.width) * c.height, 0xFF102030u);
        if (c.changeX >= 0)
            second[static_cast<std::size_t>(c.changeY) * c.width + c.changeX] ^= 1u;
        const auto changed =
            tiles.Changed(reinterpret_cast<const unsigned char*>(second.data()), c.width * 4, c.width, c.height);
        std::vector<std::array<int, 4>> got;
        for (const cairo_rectangle_int_t& r : changed)
            got.push_back({r.x, r.y, r.width, r.height});
        EXPECT_EQ(got, c.expected);
    }
    // Forgotten, the next picture is all new, even the same one.
    std::vector<uint32_t> picture(150 * 40, 0u);
    TPictureTiles tiles;
    tiles.Changed(reinterpret_cast<const unsigned char*>(picture.data()), 150 * 4, 150, 40);
    tiles.Forget();
    EXPECT_EQ(tiles.Changed(reinterpret_cast<const unsigned char*>(picture.data()), 150 * 4, 150, 40).size(), 3u);
}

}  // namespace
