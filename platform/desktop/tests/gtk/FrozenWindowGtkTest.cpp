// A frozen window on the real window system: while frozen it goes on
// showing the picture it had when it froze, whatever the form paints now;
// thawed, it shows the form again.

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstring>

#include "GtkTestSupport.h"
#include "platform/desktop/Forms.h"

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

}  // namespace
