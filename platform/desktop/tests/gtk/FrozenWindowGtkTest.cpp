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
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GtkTestSupport.h"
#include "XStacking.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/GtkInternal.h"
#include "platform/desktop/StdCtrls.h"

namespace {

using FrozenWindow = GtkFixture;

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
    GtkWindow* window = ShownWindow(form);
    ASSERT_NE(window, nullptr);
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
    GtkWindow* window = ShownWindow(form);
    ASSERT_NE(window, nullptr);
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

std::vector<uint32_t> DrawnPicture(GtkWindow* window, int width, int height);
std::string FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width);

// A window sized while hidden (the main window behind the login page) has
// its picture's memory made in the loop's idle turns, so its first draw,
// in the turn that shows it, paints into pages the process holds already;
// a window shown at once faults its picture in while it paints. Either
// shows what a paint of the whole form shows.
TEST_F(FrozenWindow, TheFirstDrawOfAWindowSizedWhileHiddenFaultsInNoWholePicture)
{
    struct Scene {
        TForm form;
        TPanel panel{&form};
        explicit Scene(const char* caption)
        {
            form.SetCaption(caption);
            form.SetBounds(10, 10, 1000, 700);
            form.SetColor(clRed);
            panel.SetBounds(100, 100, 200, 100);
            panel.SetColor(clLime);
        }
        // The pages faulted in by showing the form and its first draw.
        long FirstDraw(GtkWindow*& window)
        {
            const long before = MinorFaults();
            window = ShownWindow(form);
            if (window == nullptr)
                return -1;
            DrawnPixel(window, 150, 150);
            return MinorFaults() - before;
        }
    };
    Scene atOnce("at once");
    GtkWindow* atOnceWindow = nullptr;
    const long faultsAtOnce = atOnce.FirstDraw(atOnceWindow);
    ASSERT_NE(atOnceWindow, nullptr);

    Scene prepared("prepared");
    ASSERT_TRUE(PumpUntil([&] { return PicturePrepared(prepared.form); })) << "the picture was never made ahead";
    GtkWindow* window = nullptr;
    const long faults = prepared.FirstDraw(window);
    ASSERT_NE(window, nullptr);
    // The whole picture is 1000 x 700 x 4 bytes, 684 pages; the draw itself
    // (the window system's side among it) faults in some 200.
    EXPECT_LT(faults, 500) << faults << " pages faulted in by the first draw, " << faultsAtOnce
                           << " by that of a window shown at once";
    const std::vector<uint32_t> first = DrawnPicture(window, 1000, 700);
    EXPECT_EQ(FirstDifference(first, DrawnPicture(atOnceWindow, 1000, 700), 1000), "");
    EXPECT_NE(first[150 * 1000 + 150], first[5 * 1000 + 5]) << "the panel is not shown";
    prepared.form.Invalidate();
    EXPECT_EQ(FirstDifference(first, DrawnPicture(window, 1000, 700), 1000), "");
    prepared.form.SetVisible(false);
    atOnce.form.SetVisible(false);
}

// Whether the byte at p lies in a mapping the process shares with another
// (the display's shared memory is one).
bool InSharedMapping(const void* p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3 && at >= start && at < end)
            return perms[3] == 's';
    }
    return false;
}

// A window's picture is painted where the display reads it, shown at once
// or made ahead: a picture of the heap was copied into memory shared with
// the display to be sent, and the process kept both, two whole windows
// where one shows.
TEST_F(FrozenWindow, PaintsItsPictureWhereTheDisplayReadsIt)
{
    if (!DisplaySharesMemory())
        GTEST_SKIP() << "the display shares no memory with its clients";
    TForm atOnce;
    atOnce.SetCaption("shared at once");
    atOnce.SetBounds(10, 10, 1000, 700);
    GtkWindow* window = ShownWindow(atOnce);
    ASSERT_NE(window, nullptr);
    DrawnPixel(window, 0, 0);
    ASSERT_NE(PicturePixels(atOnce), nullptr);
    EXPECT_TRUE(InSharedMapping(PicturePixels(atOnce))) << "a window shown at once";

    TForm ahead;
    ahead.SetCaption("shared ahead");
    ahead.SetBounds(10, 10, 1000, 700);
    ASSERT_TRUE(PumpUntil([&] { return PicturePrepared(ahead); })) << "the picture was never made ahead";
    EXPECT_TRUE(InSharedMapping(PicturePixels(ahead))) << "a window sized while hidden";
    atOnce.SetVisible(false);
    EXPECT_EQ(PicturePixels(atOnce), nullptr) << "a hidden window keeps its picture";
}

// A form sized while hidden, with a control to change and one far from it
// that counts its paints.
struct HiddenScene {
    TForm form;
    TPanel panel{&form}, other{&form};
    TCustomControl near{&form}, far{&form};
    int nearPaints = 0, farPaints = 0;
    GtkWindow* window = nullptr;
    explicit HiddenScene(const char* caption)
    {
        form.SetCaption(caption);
        form.SetBounds(10, 10, 600, 400);
        form.SetColor(clRed);
        panel.SetBounds(100, 100, 200, 100);
        panel.SetColor(clLime);
        other.SetBounds(400, 300, 50, 50);
        other.SetColor(clYellow);
        near.SetBounds(10, 10, 20, 20);
        near.OnPaint = [this](TObject*) { ++nearPaints; };
        far.SetBounds(10, 350, 20, 20);
        far.OnPaint = [this](TObject*) { ++farPaints; };
    }
    bool Show()
    {
        window = ShownWindow(form);
        return window != nullptr;
    }
    std::vector<uint32_t> Drawn() { return DrawnPicture(window, 600, 400); }
};

// The picture of a window sized while hidden is made ahead, the window
// system's side among it; whatever changes before the window shows, its
// first draw shows the form as a whole paint shows it.
TEST_F(FrozenWindow, TheFirstDrawShowsWhatChangedWhileThePictureWasMadeAhead)
{
    struct Change {
        const char* what;
        bool waitUntilMade;  // the change comes once the picture is made, else with its top painted
        std::function<void(HiddenScene&)> change;
    };
    const Change changes[] = {
        {"nothing", true, [](HiddenScene&) {}},
        {"a control recoloured", true, [](HiddenScene& s) { s.panel.SetColor(clBlue); }},
        {"a control moved", true, [](HiddenScene& s) { s.panel.SetBounds(150, 20, 200, 100); }},
        {"the form recoloured", true, [](HiddenScene& s) { s.form.SetColor(clGray); }},
        {"controls recoloured while the picture is made", false, [](HiddenScene& s) {
             s.panel.SetColor(clBlue);
             s.other.SetColor(clBlue);
         }},
        {"the form recoloured while the picture is made", false, [](HiddenScene& s) { s.form.SetColor(clGray); }},
        {"a control recoloured, then the form frozen", true, [](HiddenScene& s) {
             s.panel.SetColor(clBlue);
             ASSERT_TRUE(LockWindowUpdate(&s.form));
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        HiddenScene scene("ahead");
        if (c.waitUntilMade) {
            ASSERT_TRUE(PumpUntil([&] { return PicturePrepared(scene.form); })) << "the picture was never made ahead";
        } else {
            // The form is painted ahead from the top, a band of rows at a
            // time: the change comes with the top painted and the bottom not.
            ASSERT_TRUE(PumpUntil([&] { return scene.nearPaints > 0; })) << "the picture was never made ahead";
            ASSERT_EQ(scene.farPaints, 0);
        }
        c.change(scene);
        ASSERT_TRUE(scene.Show());
        const std::vector<uint32_t> first = scene.Drawn();
        ASSERT_TRUE(LockWindowUpdate(nullptr));
        scene.form.Invalidate();
        EXPECT_EQ(FirstDifference(first, scene.Drawn(), 600), "");
        scene.form.SetVisible(false);
    }
}

// The first draw of a window whose picture was made ahead paints and sends
// only what was asked for since: showing it held the turn that shows the
// main window for tens of milliseconds when it painted the whole form.
TEST_F(FrozenWindow, TheFirstDrawPaintsOnlyWhatChangedSinceThePictureWasMadeAhead)
{
    HiddenScene scene("made ahead");
    ASSERT_TRUE(PumpUntil([&] { return PicturePrepared(scene.form); })) << "the picture was never made ahead";
    GtkWindow* hidden = GTK_WINDOW(WindowTitled("made ahead"));
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(gtk_widget_get_realized(GTK_WIDGET(hidden))) << "the window system's side waits for the show";
    const int farBefore = scene.farPaints;
    EXPECT_GT(farBefore, 0) << "the form was not painted ahead";
    scene.panel.SetColor(clBlue);
    ASSERT_TRUE(scene.Show());
    const std::vector<uint32_t> first = scene.Drawn();
    EXPECT_EQ(scene.farPaints, farBefore) << "the first draw painted the whole form again";
    EXPECT_NE(first[150 * 600 + 150], first[5 * 600 + 5]) << "the panel is not shown";
    scene.form.Invalidate();
    EXPECT_EQ(FirstDifference(first, scene.Drawn(), 600), "");
    EXPECT_GT(scene.farPaints, farBefore);
    scene.form.SetVisible(false);
}

// A window moved on the screen (dragged by its caption bar, placed by the
// window manager) shows the picture it showed: it paints none of it again.
TEST_F(FrozenWindow, AWindowMovedOnTheScreenPaintsNothingAgain)
{
    HiddenScene scene("moved");
    ASSERT_TRUE(scene.Show());
    const std::vector<uint32_t> first = scene.Drawn();
    const int nearBefore = scene.nearPaints, farBefore = scene.farPaints;
    const int left = scene.form.Left(), top = scene.form.Top();
    gtk_window_move(scene.window, left + 130, top + 70);
    ASSERT_TRUE(PumpUntil([&] { return scene.form.Left() != left || scene.form.Top() != top; }))
        << "the move never reached the form";
    EXPECT_EQ(FirstDifference(first, scene.Drawn(), 600), "");
    EXPECT_EQ(scene.nearPaints, nearBefore) << "the move painted the form again";
    EXPECT_EQ(scene.farPaints, farBefore) << "the move painted the form again";
    scene.form.SetVisible(false);
}

// Two places asked for together (the content area and the marquee's box
// at a page switch) are painted each as itself: where an opaque control
// covers all of one, the form's own colour is not drawn there, though the
// room between the two is not covered; and the picture is the one a whole
// paint gives.
TEST_F(FrozenWindow, PlacesAskedForTogetherArePaintedEachAsItself)
{
    TForm form;
    form.SetCaption("two places");
    form.SetBounds(10, 10, 300, 200);
    form.SetColor(clRed);
    int formDrawn = 0;
    form.OnPaint = [&](TObject*) {
        if (!form.Canvas()->Muted())
            ++formDrawn;
    };
    TPanel page(&form);
    page.SetBounds(20, 60, 200, 120);
    page.SetColor(clLime);
    TPanel marquee(&form);
    marquee.SetBounds(240, 10, 40, 20);
    marquee.SetColor(clYellow);
    GtkWindow* window = ShownWindow(form);
    ASSERT_NE(window, nullptr);
    DrawnPicture(window, 300, 200);

    formDrawn = 0;
    page.SetColor(clBlue);
    marquee.SetColor(clWhite);
    const std::vector<uint32_t> drawn = DrawnPicture(window, 300, 200);
    EXPECT_EQ(formDrawn, 0) << "the form's colour was drawn beneath the controls";
    form.Invalidate();
    EXPECT_EQ(FirstDifference(drawn, DrawnPicture(window, 300, 200), 300), "");
    EXPECT_GT(formDrawn, 0);
    form.SetVisible(false);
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
    GtkWindow* window = ShownWindow(form);
    ASSERT_NE(window, nullptr);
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

// What window draws now, whole, as the window system would be given it.
std::vector<uint32_t> DrawnPicture(GtkWindow* window, int width, int height)
{
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(image);
    gtk_widget_draw(GTK_WIDGET(window), cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)],
            cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image),
            static_cast<std::size_t>(width) * 4);
    cairo_surface_destroy(image);
    return pixels;
}

// The first pixel where two pictures of width differ, as "x,y"; "" when
// they are the same.
std::string FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return std::to_string(static_cast<int>(i) % width) + "," + std::to_string(static_cast<int>(i) / width);
    return a.size() == b.size() ? "" : "sizes";
}

// A form of a few panels, nested, one hidden and one to be deleted.
struct PanelScene {
    TForm form;
    TPanel outer{&form}, inner{&outer}, lone{&form}, hidden{&form};
    std::unique_ptr<TPanel> doomed = std::make_unique<TPanel>(&form);
    GtkWindow* window = nullptr;

    PanelScene()
    {
        form.SetCaption("damage");
        form.SetBounds(10, 10, 200, 120);
        form.SetColor(clRed);
        outer.SetBounds(20, 20, 60, 40);
        outer.SetColor(clLime);
        inner.SetBounds(5, 5, 20, 10);
        inner.SetColor(clBlue);
        lone.SetBounds(100, 50, 30, 30);
        lone.SetColor(clYellow);
        hidden.SetBounds(150, 10, 20, 20);
        hidden.SetColor(clGray);
        hidden.SetVisible(false);
        doomed->SetBounds(150, 80, 20, 20);
        doomed->SetColor(clFuchsia);
    }
    bool Show()
    {
        window = ShownWindow(form);
        return window != nullptr;
    }
    std::vector<uint32_t> Drawn() { return DrawnPicture(window, 200, 120); }
};

struct DamageCase {
    const char* what;
    std::function<void(PanelScene&)> change;
};

using WindowDamage = GtkFixture;

// Each change is drawn from the areas its controls asked for; what the
// window then shows is what a paint of the whole form shows: the place a
// control left, the parts of it its parent clips, a control gone.
TEST_F(WindowDamage, ShowsWhatAWholePaintShowsAfterEachChange)
{
    const DamageCase cases[] = {
        {"a control recoloured", [](PanelScene& s) { s.lone.SetColor(clGreen); }},
        {"a control moved", [](PanelScene& s) { s.lone.SetBounds(140, 70, 30, 30); }},
        {"a control hidden", [](PanelScene& s) { s.outer.SetVisible(false); }},
        {"a hidden control shown", [](PanelScene& s) { s.hidden.SetVisible(true); }},
        {"a parent moved with its child", [](PanelScene& s) { s.outer.SetBounds(60, 10, 60, 40); }},
        {"a child moved partly out of its parent", [](PanelScene& s) { s.inner.SetBounds(50, 30, 30, 30); }},
        {"a child given another parent", [](PanelScene& s) { s.inner.SetParent(&s.lone); }},
        {"a control deleted", [](PanelScene& s) { s.doomed.reset(); }},
        {"changes while frozen", [](PanelScene& s) {
             ASSERT_TRUE(LockWindowUpdate(&s.form));
             s.lone.SetBounds(10, 80, 30, 30);
             s.inner.SetColor(clWhite);
             ASSERT_TRUE(LockWindowUpdate(nullptr));
         }},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        PanelScene scene;
        ASSERT_TRUE(scene.Show());
        const std::vector<uint32_t> before = scene.Drawn();
        c.change(scene);
        const std::vector<uint32_t> drawn = scene.Drawn();
        EXPECT_NE(FirstDifference(before, drawn, 200), "") << "the change is not shown";
        scene.form.Invalidate();
        EXPECT_EQ(FirstDifference(drawn, scene.Drawn(), 200), "");
        scene.form.SetVisible(false);
    }
}

// A control that asks for a repaint gets its own area painted again; the
// rest of the window stands as the paint before left it, even where the
// form would paint otherwise now, until the form asks for the whole.
TEST_F(WindowDamage, RepaintsOnlyTheAreaAskedFor)
{
    PanelScene scene;
    int paints = 0;
    scene.form.OnPaint = [&](TObject*) {
        scene.form.Canvas()->Brush.Color = static_cast<TColor>(0x010101 * (++paints % 200));
        scene.form.Canvas()->FillRect(Rect(0, 0, 10, 10));
    };
    // A control far from the change, which counts its paints.
    TCustomControl far(&scene.form);
    far.SetBounds(10, 100, 20, 10);
    int farPaints = 0;
    far.OnPaint = [&](TObject*) { ++farPaints; };
    ASSERT_TRUE(scene.Show());
    const std::vector<uint32_t> first = scene.Drawn();
    const int before = paints, farBefore = farPaints;
    scene.lone.SetColor(clGreen);
    const std::vector<uint32_t> second = scene.Drawn();
    EXPECT_GT(paints, before);
    EXPECT_EQ(farPaints, farBefore) << "a control outside the area was painted again";
    EXPECT_NE(second[60 * 200 + 110], first[60 * 200 + 110]) << "the control's change is not shown";
    EXPECT_EQ(second[5 * 200 + 5], first[5 * 200 + 5]) << "a corner nobody asked for was painted again";
    scene.form.Invalidate();
    EXPECT_NE(scene.Drawn()[5 * 200 + 5], first[5 * 200 + 5]);
    EXPECT_GT(farPaints, farBefore);
    scene.form.SetVisible(false);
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

// A change of one bit of any pixel is seen in the tile that holds it, in
// tiles of every width the digest reads in its own way (a whole tile, an
// odd number of pixels left at the edge).
TEST(PictureTiles, SeesAChangeOfAnyPixel)
{
    constexpr int kWidth = 75, kHeight = 20;  // tiles 64 and 11 wide, 16 and 4 tall
    std::vector<uint32_t> picture(kWidth * kHeight);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    TPictureTiles tiles;
    const auto* bytes = reinterpret_cast<const unsigned char*>(picture.data());
    tiles.Changed(bytes, kWidth * 4, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (const uint32_t bit : {1u, 0x80000000u}) {
                picture[static_cast<std::size_t>(y) * kWidth + x] ^= bit;
                const auto changed = tiles.Changed(bytes, kWidth * 4, kWidth, kHeight);
                ASSERT_EQ(changed.size(), 1u) << x << "," << y;
                EXPECT_EQ(changed[0].x, x / 64 * 64) << x << "," << y;
                EXPECT_EQ(changed[0].y, y / 16 * 16) << x << "," << y;
                picture[static_cast<std::size_t>(y) * kWidth + x] ^= bit;
                ASSERT_EQ(tiles.Changed(bytes, kWidth * 4, kWidth, kHeight).size(), 1u) << "back: " << x << "," << y;
            }
}

// A picture taken in parts: after Begin each tile counts as changed the
// first time it is read, whatever its pixels, and only then as the pixels
// say.
TEST(PictureTiles, CountsEachTileChangedUntilItIsFirstRead)
{
    std::vector<uint32_t> picture(150 * 40, 0u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(picture.data());
    auto rectangles = [](const std::vector<cairo_rectangle_int_t>& changed) {
        std::vector<std::array<int, 4>> got;
        for (const cairo_rectangle_int_t& r : changed)
            got.push_back({r.x, r.y, r.width, r.height});
        return got;
    };
    TPictureTiles tiles;
    tiles.Begin(150, 40);
    EXPECT_EQ(rectangles(tiles.ChangedWithin(bytes, 150 * 4, 150, 40, {{70, 20, 5, 5}})),
        (std::vector<std::array<int, 4>>{{64, 16, 64, 16}}))
        << "only the tile the area meets is read";
    EXPECT_TRUE(tiles.ChangedWithin(bytes, 150 * 4, 150, 40, {{70, 20, 5, 5}}).empty());
    EXPECT_EQ(rectangles(tiles.Changed(bytes, 150 * 4, 150, 40)),
        (std::vector<std::array<int, 4>>{{0, 0, 150, 16}, {0, 16, 64, 16}, {128, 16, 22, 16}, {0, 32, 150, 8}}))
        << "every tile not read yet is new";
    EXPECT_TRUE(tiles.Changed(bytes, 150 * 4, 150, 40).empty());
}

// Only the tiles that meet the areas are read; a change elsewhere, which
// the caller vouched there was none of, waits for a whole comparison.
TEST(PictureTiles, ReadsOnlyTheTilesTheAreasMeet)
{
    std::vector<uint32_t> first(150 * 40, 0xFF102030u);
    TPictureTiles tiles;
    const auto* bytes = reinterpret_cast<const unsigned char*>(first.data());
    EXPECT_EQ(tiles.ChangedWithin(bytes, 150 * 4, 150, 40, {{60, 18, 5, 2}}).size(), 3u)
        << "the first picture is read whole";
    std::vector<uint32_t> second = first;
    second[20 * 150 + 70] ^= 1u;
    second[39 * 150 + 149] ^= 1u;
    bytes = reinterpret_cast<const unsigned char*>(second.data());
    auto rectangles = [](const std::vector<cairo_rectangle_int_t>& changed) {
        std::vector<std::array<int, 4>> got;
        for (const cairo_rectangle_int_t& r : changed)
            got.push_back({r.x, r.y, r.width, r.height});
        return got;
    };
    // The area meets the tiles (0, 1) and (1, 1); only the second changed.
    EXPECT_EQ(rectangles(tiles.ChangedWithin(bytes, 150 * 4, 150, 40, {{60, 18, 5, 2}})),
        (std::vector<std::array<int, 4>>{{64, 16, 64, 16}}));
    EXPECT_TRUE(tiles.ChangedWithin(bytes, 150 * 4, 150, 40, {}).empty());
    EXPECT_EQ(rectangles(tiles.Changed(bytes, 150 * 4, 150, 40)), (std::vector<std::array<int, 4>>{{128, 32, 22, 8}}));
}

}  // namespace
