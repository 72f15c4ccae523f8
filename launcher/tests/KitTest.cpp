// The drawing kit: the dirty list, the back buffer's steps, redraws, the
// image and font tables, the four blit modes on small images with pixels
// worked out here, text corners and the picture item.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "../../platform/tests/TestFolder.h"
#include "launcher/dw_dirty_region.h"
#include "launcher/dw_gdi_renderer.h"
#include "launcher/dw_picture.h"
#include "launcher/dw_wnd2.h"
#include "launcher/skin.h"
#include "platform/Files.h"

namespace {

// One delivered message without its WPARAM, which no test compares. The defaulted == lets whole
// vectors of them be compared at once.
struct Posted {
    UINT msg;
    LPARAM lParam;
    friend bool operator==(const Posted&, const Posted&) = default;
};

// A message window that records what reaches it.
class Recorder {
public:
    // The handler captures this, so a Recorder has to stay where it was built, and the window
    // handle has one owner, which destroys it.
    Recorder()
    {
        InitEventLoop();
        m_hwnd = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM l) { m_seen.push_back({msg, l}); });
    }
    ~Recorder() { DestroyMessageWindow(m_hwnd); }
    HWND Handle() const { return m_hwnd; }
    // Messages reach m_seen only while the event loop is pumped, so this pumps first. The list is
    // not emptied between calls: a caller sees running totals, such as 1, 2 and 3 in the second
    // test below.
    const std::vector<Posted>& Delivered()
    {
        ProcessMessages();
        return m_seen;
    }

private:
    HWND m_hwnd = 0;
    std::vector<Posted> m_seen;
};

// The tests care which rectangles are stored, not in which order, so both sides of a comparison
// are brought into one order: by top, left, bottom, then right.
std::vector<TRect> Sorted(std::vector<TRect> rects)
{
    std::sort(rects.begin(), rects.end(), [](const TRect& a, const TRect& b) {
        return std::tie(a.Top, a.Left, a.Bottom, a.Right) < std::tie(b.Top, b.Left, b.Bottom, b.Right);
    });
    return rects;
}

TEST(DirtyRegion, KeepsDisjointRectanglesAndPostsOncePerBatch)
{
    // The overlap case traced: when (20,20)-(60,60) arrives, the stored (0,0)-(40,40) keeps its
    // full-width band of rows 0 to 20 and the left half of rows 20 to 40. The shared 20 by 20
    // corner belongs to the new rectangle alone, so three disjoint rectangles remain.
    struct Case {
        const char* what;
        std::vector<TRect> invalidations;
        std::vector<TRect> want;
    } cases[] = {
        {"inside a stored one: unchanged", {{0, 0, 50, 50}, {10, 10, 20, 20}}, {{0, 0, 50, 50}}},
        {"covering stored ones: they go", {{10, 10, 20, 20}, {30, 30, 40, 40}, {0, 0, 50, 50}}, {{0, 0, 50, 50}}},
        {"overlapping: the stored one keeps what lies outside",
            {{0, 0, 40, 40}, {20, 20, 60, 60}},
            {{0, 0, 40, 20}, {0, 20, 20, 40}, {20, 20, 60, 60}}},
        {"crossing: split around it", {{0, 10, 100, 20}, {40, 0, 50, 30}},
            {{0, 10, 40, 20}, {50, 10, 100, 20}, {40, 0, 50, 30}}},
        {"clipped to the client rectangle", {{-10, -10, 10, 10}, {95, 95, 200, 200}}, {{0, 0, 10, 10}, {95, 95, 100, 100}}},
        {"empty and outside: dropped", {{5, 5, 5, 9}, {120, 0, 130, 10}, {9, 9, 3, 3}}, {}},
    };
    for (const Case& c : cases) {
        Recorder window;
        dw_dirty_region dirty;
        dirty.Reset({0, 0, 100, 100});
        // Reset leaves the whole client rectangle dirty, so it is emptied to start each case from
        // nothing. Binding comes last to keep that first invalidation out of the recorded
        // messages.
        dirty.Clear();
        dirty.Bind(window.Handle(), WM_DW_REDRAW);
        for (const TRect& r : c.invalidations)
            dirty.Invalidate(r);
        EXPECT_EQ(Sorted(dirty.Rects()), Sorted(c.want)) << c.what;
        // A batch that stores nothing posts nothing. Any other posts one message with lParam 0,
        // the kind for which a window renders its scene before presenting.
        const std::vector<Posted> want =
            c.want.empty() ? std::vector<Posted>{} : std::vector<Posted>{{WM_DW_REDRAW, 0}};
        EXPECT_EQ(window.Delivered(), want) << c.what << ": one post for the batch";
    }
}

TEST(DirtyRegion, AnInvalidationInsideAStoredOnePostsNothingNew)
{
    Recorder window;
    dw_dirty_region dirty;
    // Bound before Reset, unlike in the test above, so the reset's own invalidation is the first
    // message counted.
    dirty.Bind(window.Handle(), WM_DW_REDRAW);
    dirty.Reset({0, 0, 100, 100});
    EXPECT_EQ(window.Delivered().size(), 1u);
    dirty.Clear();  // the redraw ran
    dirty.Invalidate({0, 0, 30, 30});
    // This one lies within (0,0)-(30,30) and adds nothing. The next one does add a rectangle, but
    // the message from the first is still to be answered, so the total goes up by one only.
    dirty.Invalidate({5, 5, 10, 10});
    dirty.Invalidate({50, 50, 60, 60});
    EXPECT_EQ(window.Delivered().size(), 2u) << "two invalidations before the redraw: one post";
    dirty.Clear();
    // The same rectangle that added nothing above is stored this time, because Clear has emptied
    // the list.
    dirty.Invalidate({5, 5, 10, 10});
    EXPECT_EQ(window.Delivered().size(), 3u) << "after the redraw the next invalidation posts again";
}

// Any sequence keeps the list disjoint and covering exactly the union of
// what was invalidated within the client rectangle.
TEST(DirtyRegion, RandomSequencesKeepTheUnionAndStayDisjoint)
{
    // A fixed seed gives the same sequences on every run, so a failing round can be repeated.
    std::mt19937 random(20101109);
    constexpr int kSide = 24;
    for (int round = 0; round < 300; ++round) {
        dw_dirty_region dirty;
        dirty.Reset({0, 0, kSide, kSide});
        dirty.Clear();
        bool want[kSide][kSide] = {};
        const int count = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < count; ++i) {
            // Left and top run from -3 to 26, width and height from 0 to 13. That yields
            // rectangles that stick out of the 24 by 24 client on any side, lie wholly outside it,
            // or are empty.
            TRect r{static_cast<int>(random() % 30) - 3, static_cast<int>(random() % 30) - 3, 0, 0};
            r.Right = r.Left + static_cast<int>(random() % 14);
            r.Bottom = r.Top + static_cast<int>(random() % 14);
            dirty.Invalidate(r);
            // The model is a plain grid of cells. The clamped bounds do the clipping, and the
            // loops run no times for an empty or outside rectangle.
            for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, kSide); ++y)
                for (int x = std::max(r.Left, 0); x < std::min(r.Right, kSide); ++x)
                    want[y][x] = true;
        }
        // Counts instead of flags: a cell covered by two rectangles shows as 2 and fails.
        // Comparing with exactly 1 or 0 thus checks the union and the disjointness together.
        int cover[kSide][kSide] = {};
        for (const TRect& r : dirty.Rects()) {
            ASSERT_FALSE(RectEmpty(r));
            for (int y = r.Top; y < r.Bottom; ++y)
                for (int x = r.Left; x < r.Right; ++x)
                    ++cover[y][x];
        }
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                ASSERT_EQ(cover[y][x], want[y][x] ? 1 : 0) << "round " << round << " at " << x << "," << y;
    }
}

TEST(BackBuffer, SidesFollowTheClientInStepsOf64)
{
    InitEventLoop();
    dw_wnd2 window(std::make_unique<dw_gdi_renderer>());
    // The window has no parent, and the steps call OnSize directly, so the control's own width and
    // height play no part.
    ASSERT_TRUE(window.Create(nullptr));
    dw_core& renderer = window.Renderer();
    EXPECT_EQ(renderer.Image(window.BackBuffer()).width, 1);
    EXPECT_EQ(renderer.Image(window.BackBuffer()).height, 1);
    // Each step starts from the buffer the step before left, so their order matters. 1000 to 1030
    // grows by less than 64 and gives 1064. Then 1010 is 54 below 1064 and 650 is 50 below 700, so
    // both sides stay. 990 is 74 below 1064 and is taken as it is.
    struct Step {
        int cx, cy, wantW, wantH;
        bool newBitmap;
    } steps[] = {
        {1000, 700, 1000, 700, true},
        {1030, 700, 1064, 700, true},
        {1010, 650, 1064, 700, false},
        {990, 650, 990, 700, true},
        {990, 0, 990, 700, false},  // a side of 0: the list is reset, the buffer kept
        {2000, 1, 2000, 1, true},
    };
    for (const Step& s : steps) {
        // The surface's address tells whether the buffer was recreated. It is only compared
        // afterwards, never read, as a recreated buffer need not keep the old surface alive.
        const cairo_surface_t* before = renderer.Image(window.BackBuffer()).bitmap;
        window.OnSize(s.cx, s.cy);
        const dw_image& back = renderer.Image(window.BackBuffer());
        EXPECT_EQ(back.width, s.wantW) << s.cx << "x" << s.cy;
        EXPECT_EQ(back.height, s.wantH) << s.cx << "x" << s.cy;
        EXPECT_EQ(back.bitmap != before, s.newBitmap) << s.cx << "x" << s.cy;
        EXPECT_EQ(window.DirtyRegion().Client(), (TRect{0, 0, s.cx, s.cy}));
    }
    EXPECT_EQ(FitBackBufferSide(1, 0), 1) << "at least 1";
    // The edges of the rule: 63 more grows by a full 64, and 64 more is taken exactly, which gives
    // the same 164. 63 less keeps 100, and 64 less gives 36.
    EXPECT_EQ(FitBackBufferSide(100, 163), 164);
    EXPECT_EQ(FitBackBufferSide(100, 164), 164);
    EXPECT_EQ(FitBackBufferSide(100, 37), 100);
    EXPECT_EQ(FitBackBufferSide(100, 36), 36);
}

// Raw pixel access for the tests: bytes B, G, R, A.
struct Bgra {
    // Held as int so that failures print numbers and not characters. This byte order is how cairo
    // lays out ARGB32 in memory on a little-endian machine.
    int b, g, r, a;
    friend bool operator==(const Bgra&, const Bgra&) = default;
};
// gtest finds this operator through Bgra's own namespace and uses it to print both sides of a
// failed comparison.
std::ostream& operator<<(std::ostream& os, const Bgra& p)
{
    return os << "(" << p.b << "," << p.g << "," << p.r << "," << p.a << ")";
}

// Writes the stored bytes directly, so a test can choose the alpha too, and even colours above
// their alpha, which SetPixelAt's plain colour cannot express. The id must have a bitmap and (x,
// y) must lie inside it, as neither is checked.
void Put(dw_core& renderer, int id, int x, int y, Bgra p)
{
    cairo_surface_t* s = renderer.Image(id).bitmap;
    cairo_surface_flush(s);
    // Rows lie stride bytes apart, which cairo may make larger than width * 4, so the offset must
    // not be worked out from the width.
    unsigned char* px = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
    px[0] = static_cast<unsigned char>(p.b);
    px[1] = static_cast<unsigned char>(p.g);
    px[2] = static_cast<unsigned char>(p.r);
    px[3] = static_cast<unsigned char>(p.a);
    // Cairo has to be told that the pixels changed behind its back, or later drawing may use what
    // it remembers of the surface.
    cairo_surface_mark_dirty(s);
}

// Takes a surface and not an id, so that a window's screen image, which is not in the renderer's
// table, can be read as well. The flush completes pending drawing before the bytes are read.
Bgra Get(cairo_surface_t* s, int x, int y)
{
    cairo_surface_flush(s);
    const unsigned char* px = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
    return {px[0], px[1], px[2], px[3]};
}

Bgra Get(dw_core& renderer, int id, int x, int y) { return Get(renderer.Image(id).bitmap, x, y); }

void Fill(dw_core& renderer, int id, Bgra p)
{
    for (int y = 0; y < renderer.Image(id).height; ++y)
        for (int x = 0; x < renderer.Image(id).width; ++x)
            Put(renderer, id, x, y, p);
}

// gtest builds a new fixture for each test, so images, ids and the clip list do not carry over
// from one to the next.
struct Blits : ::testing::Test {
    dw_gdi_renderer renderer;
};

TEST_F(Blits, CopyAndStretchWithAreaAverages)
{
    // Blue tells the column (0, 40, 80, 120) and green the row (0, 100), so a pixel read back
    // shows which source pixels it came from.
    const int src = renderer.CreateImage(4, 2);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            Put(renderer, src, x, y, {x * 40, y * 100, 7, 200});
    const int dst = renderer.CreateImage(8, 4);
    Fill(renderer, dst, {1, 1, 1, 1});

    // Both rectangles are 4 by 2, so this is a plain copy shifted by (1, 1): destination (4, 2) is
    // source (3, 1), with blue 120 and green 100. The alpha of 200 is copied along, not blended.
    renderer.Blit(dst, {1, 1, 5, 3}, src, {0, 0, 4, 2}, {});
    EXPECT_EQ(Get(renderer, dst, 1, 1), (Bgra{0, 0, 7, 200}));
    EXPECT_EQ(Get(renderer, dst, 4, 2), (Bgra{120, 100, 7, 200}));
    EXPECT_EQ(Get(renderer, dst, 0, 0), (Bgra{1, 1, 1, 1})) << "outside the destination rectangle";
    EXPECT_EQ(Get(renderer, dst, 5, 1), (Bgra{1, 1, 1, 1}));

    // Halved: each pixel is the mean of the 2 by 2 it covers, rounded.
    renderer.Blit(dst, {0, 0, 2, 1}, src, {0, 0, 4, 2}, {});
    // Columns 0 and 1 average to (0 + 40) / 2 = 20 and the rows to (0 + 100) / 2 = 50. Columns 2
    // and 3 give (80 + 120) / 2 = 100.
    EXPECT_EQ(Get(renderer, dst, 0, 0), (Bgra{20, 50, 7, 200}));
    EXPECT_EQ(Get(renderer, dst, 1, 0), (Bgra{100, 50, 7, 200}));
    // Doubled: each source pixel covers 2 by 2.
    renderer.Blit(dst, {0, 0, 8, 4}, src, {0, 0, 4, 2}, {});
    // Halving the coordinates and rounding down gives the source: (2, 1) comes from (1, 0), (3, 2)
    // from (1, 1) and (7, 3) from (3, 1).
    EXPECT_EQ(Get(renderer, dst, 2, 1), (Bgra{40, 0, 7, 200}));
    EXPECT_EQ(Get(renderer, dst, 3, 2), (Bgra{40, 100, 7, 200}));
    EXPECT_EQ(Get(renderer, dst, 7, 3), (Bgra{120, 100, 7, 200}));
}

TEST_F(Blits, PatternRepeatsTheWholeSourceFromItsOrigin)
{
    const int src = renderer.CreateImage(2, 2);
    Put(renderer, src, 0, 0, {10, 0, 0, 255});
    Put(renderer, src, 1, 0, {20, 0, 0, 255});
    Put(renderer, src, 0, 1, {30, 0, 0, 255});
    Put(renderer, src, 1, 1, {40, 0, 0, 255});
    const int dst = renderer.CreateImage(5, 5);
    dw_blit_params pattern;
    pattern.mode = 1;
    pattern.origin = {1, 0};
    // The source rectangle is empty on purpose: mode 1 tiles the whole image and does not depend
    // on it.
    renderer.Blit(dst, {0, 0, 5, 5}, src, {0, 0, 0, 0}, pattern);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // In C++ a negative number's remainder is negative, so 2 is added before the second %.
            // At x = 0, -1 % 2 is -1, and -1 + 2 is 1: column 0 shows source column 1, because the
            // pattern starts at x = 1.
            const int sx = ((x - 1) % 2 + 2) % 2, sy = y % 2;
            EXPECT_EQ(Get(renderer, dst, x, y).b, 10 + 10 * sx + 20 * sy) << x << "," << y;
        }
}

TEST_F(Blits, KeyColourIsTakenFromTheFirstPixelWhenUnset)
{
    const int src = renderer.CreateImage(3, 1);
    renderer.SetPixelAt(src, 0, 0, RGB(255, 0, 255));
    renderer.SetPixelAt(src, 1, 0, RGB(1, 2, 3));
    renderer.SetPixelAt(src, 2, 0, RGB(255, 0, 255));
    const int dst = renderer.CreateImage(3, 1);
    Fill(renderer, dst, {9, 9, 9, 9});
    dw_blit_params keyed;
    keyed.mode = 2;
    // No key has been set yet, so this blit takes the colour of pixel (0, 0) and stores it as the
    // image's key. Pixels 0 and 2 match it and leave the 9s in place.
    renderer.Blit(dst, {0, 0, 3, 1}, src, {0, 0, 3, 1}, keyed);
    EXPECT_EQ(renderer.Image(src).key, RGB(255, 0, 255));
    EXPECT_EQ(Get(renderer, dst, 0, 0), (Bgra{9, 9, 9, 9}));
    // RGB names red first and Bgra blue first, so RGB(1, 2, 3) reads back as 3, 2, 1.
    EXPECT_EQ(Get(renderer, dst, 1, 0), (Bgra{3, 2, 1, 255}));
    EXPECT_EQ(Get(renderer, dst, 2, 0), (Bgra{9, 9, 9, 9}));

    // A key set by colour is the colour as stored; pixel (0, 0) is put back.
    renderer.SetColorKey(src, RGB(1, 2, 3));
    EXPECT_EQ(renderer.Image(src).key, RGB(1, 2, 3));
    EXPECT_EQ(renderer.PixelAt(src, 0, 0), RGB(255, 0, 255));
    renderer.Blit(dst, {0, 0, 3, 1}, src, {0, 0, 3, 1}, keyed);
    EXPECT_EQ(Get(renderer, dst, 0, 0), (Bgra{255, 0, 255, 255}));
    EXPECT_EQ(Get(renderer, dst, 1, 0), (Bgra{3, 2, 1, 255})) << "kept from before: its pixel is the key now";
}

TEST_F(Blits, AlphaBlendsWithTheDivideBy256Arithmetic)
{
    // The first case traced, with integer division: the source alpha is 128, so 200 * (255 - 128)
    // / 256 = 99 is added to each colour, giving 199, 149 and 99; alpha is 128 + 255 * 127 / 256 =
    // 254. In the second, a fully transparent source still takes 200 down to 199, since 255 / 256
    // is less than one.
    struct Case {
        Bgra s, d;
        int alpha;
        Bgra want;
    } cases[] = {
        // d = s + d * (255 - as) / 256 for every channel, alpha included.
        {{100, 50, 0, 128}, {200, 200, 200, 255}, 255, {199, 149, 99, 254}},
        {{0, 0, 0, 0}, {200, 100, 0, 255}, 255, {199, 99, 0, 254}},
        {{255, 255, 255, 255}, {9, 9, 9, 9}, 255, {255, 255, 255, 255}},
        // d = a * s / 256 + d * (255 - as * a / 256) / 256.
        {{100, 50, 0, 128}, {200, 200, 200, 255}, 128, {199, 174, 149, 254}},
        {{255, 255, 255, 255}, {0, 0, 0, 0}, 0, {0, 0, 0, 0}},
        // Colours above their alpha (not premultiplied) stop at 255.
        {{255, 255, 255, 0}, {255, 255, 255, 255}, 255, {255, 255, 255, 254}},
    };
    for (const Case& c : cases) {
        const int src = renderer.CreateImage(1, 1);
        const int dst = renderer.CreateImage(1, 1);
        Put(renderer, src, 0, 0, c.s);
        Put(renderer, dst, 0, 0, c.d);
        dw_blit_params blend;
        blend.mode = 3;
        // The fourth case traced at alpha 128: blue is 128 * 100 / 256 = 50, the scaled source
        // alpha is 128 * 128 / 256 = 64, and 200 * (255 - 64) / 256 = 149, together 199.
        blend.alpha = static_cast<std::uint8_t>(c.alpha);
        renderer.Blit(dst, {0, 0, 1, 1}, src, {0, 0, 1, 1}, blend);
        EXPECT_EQ(Get(renderer, dst, 0, 0), c.want) << c.s << " over " << c.d << " at " << c.alpha;

        // Stretched, every destination pixel takes the same blend.
        const int wide = renderer.CreateImage(3, 2);
        Fill(renderer, wide, c.d);
        renderer.Blit(wide, {0, 0, 3, 2}, src, {0, 0, 1, 1}, blend);
        EXPECT_EQ(Get(renderer, wide, 2, 1), c.want) << "stretched: " << c.s << " over " << c.d << " at " << c.alpha;
    }
}

TEST_F(Blits, EveryModeKeepsWithinTheClipListAndTheImages)
{
    // Two separate rectangles, the second reaching x = 6 and so past the 5 pixel wide destination:
    // a blit has to respect the clip list and the image edge together.
    const std::vector<TRect> clip = {{0, 0, 2, 2}, {3, 3, 6, 4}};
    renderer.SetClipList(&clip);
    for (int mode = 0; mode <= 3; ++mode) {
        const int src = renderer.CreateImage(6, 6);
        Fill(renderer, src, {50, 60, 70, 255});
        renderer.SetPixelAt(src, 0, 0, RGB(0, 0, 1));  // the key colour of mode 2, not on the other pixels
        renderer.SetPixelAt(src, 5, 5, RGB(0, 0, 1));
        const int dst = renderer.CreateImage(5, 5);
        Fill(renderer, dst, {1, 2, 3, 4});
        dw_blit_params p;
        p.mode = mode;
        // Half the destination rectangle lies off the image, and the
        // source rectangle runs past the source's edge.
        renderer.Blit(dst, {-1, -1, 6, 6}, src, {0, 0, 7, 7}, p);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool inClip = (x < 2 && y < 2) || (x >= 3 && y == 3);
                EXPECT_EQ(Get(renderer, dst, x, y) != (Bgra{1, 2, 3, 4}), inClip)
                    << "mode " << mode << " at " << x << "," << y;
            }
    }
    // The renderer was given the address of a local vector. It is detached before that vector
    // goes, and so that clipping cannot be the reason why the blits below draw nothing.
    renderer.SetClipList(nullptr);
    // Nothing to draw: no source, an empty rectangle.
    const int dst = renderer.CreateImage(2, 2);
    Fill(renderer, dst, {1, 2, 3, 4});
    renderer.Blit(dst, {0, 0, 2, 2}, 12345, {0, 0, 2, 2}, {});
    renderer.Blit(dst, {0, 0, 0, 2}, dst, {0, 0, 2, 2}, {});
    // A bottom of -2 makes the source height negative, which counts as empty and not as a request
    // to flip.
    renderer.Blit(dst, {0, 0, 2, 2}, dst, {0, 0, 2, -2}, {});
    EXPECT_EQ(Get(renderer, dst, 1, 1), (Bgra{1, 2, 3, 4}));
}

TEST_F(Blits, AnImageOntoItselfReadsWhatWasThereBefore)
{
    const int id = renderer.CreateImage(4, 1);
    for (int x = 0; x < 4; ++x)
        Put(renderer, id, x, 0, {x, 0, 0, 255});
    // The two rectangles overlap by two pixels. Copying in place from left to right would read
    // pixels already overwritten and spread the 0 of pixel 0; the expected values are 0, 1, 2 in
    // pixels 1 to 3.
    renderer.Blit(id, {1, 0, 4, 1}, id, {0, 0, 3, 1}, {});
    for (int x = 1; x < 4; ++x)
        EXPECT_EQ(Get(renderer, id, x, 0).b, x - 1);
}

TEST(ImageTable, IdsComeFromOneCounterAndUnknownIdsFallBackToTheReservedEntries)
{
    dw_gdi_renderer renderer;
    EXPECT_EQ(renderer.CreateImage(2, 2), 0);
    EXPECT_EQ(renderer.MakeFont(-14, 0, 0, 700, nullptr), 1);
    EXPECT_EQ(renderer.CreateImage(3, 1), 2);
    // The refused sizes use up no id: the font made after these three gets 3, the number right
    // after the last image.
    EXPECT_EQ(renderer.CreateImage(0, 5), -1);
    EXPECT_EQ(renderer.CreateImage(5, -1), -1);
    EXPECT_EQ(renderer.CreateImage(100000, 100000), -1) << "too large for an image";
    EXPECT_EQ(renderer.MakeFontIndirect({-12, 0, 0, 0, 400, "宋体"}), 3);
    EXPECT_EQ(renderer.ImageCount(), 2);
    EXPECT_EQ(renderer.FontCount(), 2);

    const dw_image& reserved = renderer.Image(77);
    EXPECT_EQ(reserved.width, 0);
    EXPECT_EQ(reserved.key, -1);
    EXPECT_EQ(reserved.bitmap, nullptr);
    // Unknown ids share one record, so a change made through one of them would show in every later
    // failed lookup. That is why the key changes below have to leave it alone and why no mutable
    // access to -1 is given.
    EXPECT_EQ(&reserved, &renderer.Image(-1));
    EXPECT_EQ(renderer.Font(0), nullptr) << "an image id is no font";
    EXPECT_EQ(renderer.PixelAt(77, 0, 0), -1);
    // The image is 2 wide, so x = 2 is the first column outside it.
    EXPECT_EQ(renderer.PixelAt(0, 2, 0), -1) << "outside the image";
    renderer.SetColorKey(77, RGB(1, 2, 3));
    renderer.SetColorKey(-1, RGB(1, 2, 3));
    EXPECT_EQ(renderer.Image(-1).key, -1) << "the reserved record never changes";
    EXPECT_EQ(renderer.MutableImage(-1), nullptr);

    renderer.SetPixelAt(0, 1, 1, RGB(10, 20, 30));
    EXPECT_EQ(renderer.PixelAt(0, 1, 1), RGB(10, 20, 30));
    // A key of -1 asks for the colour of pixel (0, 0), looked up at once. Only (1, 1) was changed
    // above, so that colour is still black.
    renderer.SetColorKey(0, -1);
    EXPECT_EQ(renderer.Image(0).key, RGB(0, 0, 0)) << "pixel (0, 0) of a new image";
}

// A 24-bit bitmap file of w by h, every pixel (b, g, r) = (x, y, 9).
std::string BitmapFile(int w, int h)
{
    // Bitmap rows are padded to a multiple of 4 bytes: w = 3 needs 9 bytes, and (9 + 3) / 4 * 4 =
    // 12.
    const int rowBytes = (w * 3 + 3) / 4 * 4;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Fields not set below
    // stay 0, which for the compression field means plain pixels.
    std::string bytes(54 + rowBytes * h, '\0');
    // Header fields are little-endian, so the lowest byte goes first whatever the machine's own
    // order.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    // Offset 10 holds where the pixels start, 14 the info header's size, 18 and 22 the width and
    // height, 26 the plane count and 28 the bits per pixel. The last two are 16-bit fields whose
    // high byte stays 0.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    bytes[26] = 1;
    bytes[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A positive height means the bottom row is stored first. In a 3 by 2 file row 1
            // starts at byte 54 and row 0 at 54 + 12 = 66.
            const std::size_t at = 54 + static_cast<std::size_t>(h - 1 - y) * rowBytes + x * 3;
            bytes[at] = static_cast<char>(x);
            bytes[at + 1] = static_cast<char>(y);
            bytes[at + 2] = 9;
        }
    return bytes;
}

TEST(ImageTable, FilesAreLoadedByExtensionAndSavedThroughTheirNames)
{
    TestFolder folder;
    dw_gdi_renderer renderer;
    // Every file written here holds the same bitmap bytes, so whether one loads depends on its
    // name and the type asked for, not on its contents.
    const std::string bmp = BitmapFile(3, 2);
    ASSERT_TRUE(WriteFileAtomically(folder.Path() + "a.txt", bmp));
    ASSERT_TRUE(WriteFileAtomically(folder.Path() + "a.BMP", bmp));
    ASSERT_TRUE(WriteFileAtomically(folder.Path() + "a.JPG", bmp));
    ASSERT_TRUE(WriteFileAtomically(folder.Path() + "b.png", bmp));

    struct Case {
        const char* name;
        int type;
        bool loads;
    } cases[] = {
        {"a.txt", 0, true},   // any other extension: tried as a bitmap
        {"a.BMP", 0, true},   // the extension counts in any case
        {"a.JPG", 0, false},  // a JPEG is never read
        {"a.JPG", 1, true},   // unless asked for as a bitmap
        {"a.txt", 2, false},
        {"b.png", 0, false},  // as a PNG: it is no PNG
        {"missing.bmp", 0, false},
    };
    for (const Case& c : cases) {
        const int id = renderer.LoadImageFile(folder.Path() + c.name, c.type);
        EXPECT_EQ(id != -1, c.loads) << c.name << " as " << c.type;
        if (id != -1) {
            EXPECT_EQ(renderer.Image(id).width, 3);
            // Pixel (2, 1) was written as blue 2, green 1, red 9. Rows read in the wrong order
            // would give green 0 here.
            EXPECT_EQ(renderer.PixelAt(id, 2, 1), RGB(9, 1, 2)) << "top row first";
            EXPECT_EQ(renderer.Image(id).key, -1);
        }
    }
    EXPECT_EQ(renderer.LoadImageRes(128, 0), -1) << "the program carries no image resources";
    EXPECT_EQ(renderer.LoadImageRes(128, 3), -1);

    const int id = renderer.CreateImage(4, 3);
    // The last column and row of a 4 by 3 image with three different channel values: swapped
    // channels or flipped rows would show after the round trip.
    renderer.SetPixelAt(id, 3, 2, RGB(200, 100, 50));
    ASSERT_TRUE(renderer.SaveImage(id, folder.Path() + "saved.bmp"));
    const int back = renderer.LoadImageFile(folder.Path() + "saved.bmp", 0);
    ASSERT_NE(back, -1);
    EXPECT_EQ(renderer.PixelAt(back, 3, 2), RGB(200, 100, 50));
    EXPECT_EQ(renderer.PixelAt(back, 0, 0), RGB(0, 0, 0));
    EXPECT_TRUE(renderer.SaveImage(id, folder.Path() + "saved.png"));
    // The format follows from the name's extension, so an unknown one is refused, as are a folder
    // that does not exist and an id without an image.
    EXPECT_FALSE(renderer.SaveImage(id, folder.Path() + "saved.noformat"));
    EXPECT_FALSE(renderer.SaveImage(id, folder.Path() + "no/such/folder.bmp"));
    EXPECT_FALSE(renderer.SaveImage(-1, folder.Path() + "none.bmp"));
}

TEST(ImageTable, BitmapHeadersAreCheckedBeforeTheyAreRead)
{
    const std::string good = BitmapFile(2, 2);
    EXPECT_TRUE(CheckBitmapHeader(good));
    // Returns a copy of the good file with one 32-bit field replaced, so each check below differs
    // from a valid header in that field alone.
    auto with = [&](std::size_t at, std::uint32_t v) {
        std::string b = good;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(v >> (8 * i));
        return b;
    };
    // 20 bytes end in the middle of the width field, which starts at offset 18.
    EXPECT_FALSE(CheckBitmapHeader(good.substr(0, 20)));
    EXPECT_FALSE(CheckBitmapHeader("BX" + good.substr(2)));
    EXPECT_FALSE(CheckBitmapHeader(with(18, 0)));
    EXPECT_FALSE(CheckBitmapHeader(with(18, 0x7FFFFFFF)));
    // As a signed 32-bit number this has no positive counterpart, so it cannot be negated to get
    // the row count of a top-down bitmap.
    EXPECT_FALSE(CheckBitmapHeader(with(22, 0x80000000))) << "the most negative height";
    // The first 22 bytes come from the copy with the new width and the rest from the one with the
    // new height. At 4 bytes a pixel, 16384 * 16384 makes 1,073,741,824 bytes.
    EXPECT_FALSE(CheckBitmapHeader(with(18, 16384).substr(0, 22) + with(22, 16384).substr(22))) << "1 GiB of pixels";
    EXPECT_TRUE(CheckBitmapHeader(with(22, static_cast<std::uint32_t>(-2)))) << "top-down";
    // An info header of 64000 bytes would run far past the end of this 70-byte file.
    EXPECT_FALSE(CheckBitmapHeader(with(14, 64000)));
    std::string bits = good;
    bits[28] = 7;
    EXPECT_FALSE(CheckBitmapHeader(bits));
}

// The bounding box of pixels that differ from the fill.
TRect Drawn(dw_core& renderer, int id)
{
    // Starts inside out, so the first differing pixel sets all four sides. If nothing differs,
    // Left stays above Right, which is how the drawing loop below notices that no text appeared.
    // The image has to be filled with white beforehand.
    TRect box{1 << 20, 1 << 20, -1, -1};
    for (int y = 0; y < renderer.Image(id).height; ++y)
        for (int x = 0; x < renderer.Image(id).width; ++x)
            if (renderer.PixelAt(id, x, y) != RGB(255, 255, 255)) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box;
}

TEST(Text, StartsAtTheCornerTheEscapementChoosesAndMeasuresSideways)
{
    // Escapements are tenths of a degree and count modulo 3600: 3600 acts as 0, and both -1800 and
    // 5400 as 1800. 450 is no quarter turn and falls back to the top left corner.
    struct Corner {
        int escapement;
        bool right, bottom;
    } corners[] = {
        {0, false, false}, {900, false, true}, {1800, true, true}, {2700, true, false},
        {3600, false, false}, {450, false, false}, {-1800, true, true}, {5400, true, true},
    };
    const TRect r{10, 20, 110, 220};
    for (const Corner& c : corners) {
        const TPoint p = TextStartCorner(r, c.escapement);
        EXPECT_EQ(p, (TPoint{c.right ? 110 : 10, c.bottom ? 220 : 20})) << c.escapement;
    }

    dw_gdi_renderer renderer;
    const int flat = renderer.MakeFont(-16, 0, 0, 400, "宋体");
    const int up = renderer.MakeFont(-16, 900, 900, 400, "宋体");
    dw_size a, b, unknown;
    renderer.TextExtent("下单快捷键", flat, &a);
    renderer.TextExtent("下单快捷键", up, &b);
    renderer.TextExtent("下单快捷键", 999, &unknown);
    EXPECT_GT(a.cx, a.cy);
    EXPECT_EQ(b, (dw_size{a.cy, a.cx})) << "escapement 900 swaps width and height";
    EXPECT_GT(unknown.cx, 0) << "an unknown font measures in the default GUI font";

    // Drawn into a 200 by 200 box: flat text hugs the top left, upright
    // text the bottom left and runs upwards, upside-down text the bottom
    // right, text turned the other way the top right.
    struct Drawing {
        int escapement;
        bool nearRight, nearBottom, tall;
    } drawings[] = {{0, false, false, false}, {900, false, true, true}, {1800, true, true, false}, {2700, true, false, true}};
    for (const Drawing& d : drawings) {
        // The image leaves a 20 pixel margin around the text box, so text that spills out of its
        // rectangle shows up in the four bounds checks.
        const int image = renderer.CreateImage(240, 240);
        renderer.DrawRectAt(image, {0, 0, 240, 240}, RGB(255, 255, 255), false);
        const int font = renderer.MakeFont(-16, d.escapement, d.escapement, 400, nullptr);
        renderer.DrawTextAt(image, {20, 20, 220, 220}, "下单快捷键", RGB(0, 0, 0), font);
        const TRect box = Drawn(renderer, image);
        ASSERT_LT(box.Left, box.Right) << d.escapement << ": something was drawn";
        EXPECT_GE(box.Left, 20);
        EXPECT_LE(box.Right, 220);
        EXPECT_GE(box.Top, 20);
        EXPECT_LE(box.Bottom, 220);
        EXPECT_EQ(box.Height() > box.Width(), d.tall) << d.escapement;
        // Five characters of about 16 pixels run to about 80, so text starting at 20 ends near
        // 100, while text against the far side reaches near 220. 160 lies midway between the two.
        EXPECT_EQ(box.Right > 160, d.nearRight) << d.escapement;
        EXPECT_EQ(box.Bottom > 160, d.nearBottom) << d.escapement;
    }

    // Drops the drawing states cached for the images above, so that the count of 1 checked below
    // belongs to the next image alone.
    renderer.EndDraw();

    // Clipped to the rectangle, and to the clip list.
    const int image = renderer.CreateImage(100, 40);
    renderer.DrawRectAt(image, {0, 0, 100, 40}, RGB(255, 255, 255), false);
    // 10 pixels is less than one character of this font, so without the clip list the text would
    // run past it.
    const std::vector<TRect> clip = {{0, 0, 10, 40}};
    renderer.SetClipList(&clip);
    renderer.DrawTextAt(image, {0, 0, 100, 40}, "下单快捷键", RGB(0, 0, 0), flat);
    renderer.SetClipList(nullptr);
    EXPECT_LE(Drawn(renderer, image).Right, 10);
    EXPECT_EQ(renderer.CachedStates(), 1) << "one drawing state per image until EndDraw";
    renderer.EndDraw();
    EXPECT_EQ(renderer.CachedStates(), 0);
}

TEST(Rectangles, FilledOrHollowWithinTheClipList)
{
    dw_gdi_renderer renderer;
    const int id = renderer.CreateImage(6, 6);
    // The last argument chooses a hollow frame (true) or a filled rectangle (false). The frame
    // covers columns and rows 1 and 4, since 5 is already outside.
    renderer.DrawRectAt(id, {1, 1, 5, 5}, RGB(9, 8, 7), true);
    EXPECT_EQ(renderer.PixelAt(id, 1, 1), RGB(9, 8, 7));
    EXPECT_EQ(renderer.PixelAt(id, 4, 4), RGB(9, 8, 7));
    EXPECT_EQ(renderer.PixelAt(id, 2, 2), RGB(0, 0, 0)) << "hollow";
    EXPECT_EQ(renderer.PixelAt(id, 5, 5), RGB(0, 0, 0)) << "right and bottom are outside";
    const std::vector<TRect> clip = {{0, 0, 3, 6}};
    renderer.SetClipList(&clip);
    renderer.DrawRectAt(id, {0, 0, 6, 6}, RGB(1, 1, 1), false);
    // The clip list ends before x = 3, so the fill reaches column 2, while (3, 3) keeps the black
    // that the hollow frame left inside.
    EXPECT_EQ(renderer.PixelAt(id, 2, 3), RGB(1, 1, 1));
    EXPECT_EQ(renderer.PixelAt(id, 3, 3), RGB(0, 0, 0));
}

// A kit window whose scene is one item that counts its draws.
class CountingItem : public dw_widget {
public:
    using dw_widget::dw_widget;
    // Fills its rectangle with blue, so the pixels show whether the scene was rendered, beside the
    // count.
    void Draw(int backBuffer) override
    {
        ++draws;
        m_renderer->DrawRectAt(backBuffer, Rect(), RGB(0, 0, 255), false);
    }
    void OnVisibleChanged() override { ++visibilityChanges; }
    int draws = 0;
    int visibilityChanges = 0;
};

TEST(Redraw, InvalidationsRenderThenPresentOnlyTheDirtyRectangles)
{
    InitEventLoop();
    dw_wnd2 window(std::make_unique<dw_gdi_renderer>());
    ASSERT_TRUE(window.Create(nullptr));
    // Add returns the base type; the cast is valid because the item is made right here. The list
    // owns it, so item may be used only while window exists.
    auto* item = static_cast<CountingItem*>(
        window.Widgets().Add(std::make_unique<CountingItem>(&window.Renderer(), &window.DirtyRegion())));
    // SetRect invalidates nothing by itself; the redraw comes from the OnSize that follows.
    item->SetRect(0, 0, 64, 64);
    window.OnSize(64, 64);
    ProcessMessages();
    EXPECT_EQ(item->draws, 1) << "the size invalidates the whole window: one redraw";
    EXPECT_EQ(Get(window.ScreenSurface(), 63, 63), (Bgra{255, 0, 0, 255}));

    // Change the back buffer behind the window's back: only the dirty
    // rectangles reach the screen.
    window.Renderer().DrawRectAt(window.BackBuffer(), {0, 0, 64, 64}, RGB(0, 255, 0), false);
    item->SetRect(0, 0, 0, 0);  // nothing drawn over it now
    // Invalidations post lParam 0, so Redraw renders the scene again, but the present copies only
    // these two rectangles.
    window.DirtyRegion().Invalidate({0, 0, 8, 8});
    window.DirtyRegion().Invalidate({40, 40, 48, 48});
    ProcessMessages();
    EXPECT_EQ(item->draws, 2) << "two invalidations, one redraw";
    EXPECT_EQ(Get(window.ScreenSurface(), 4, 4), (Bgra{0, 255, 0, 255}));
    EXPECT_EQ(Get(window.ScreenSurface(), 44, 44), (Bgra{0, 255, 0, 255}));
    // The back buffer is green here too, yet the screen still holds the blue of the first present,
    // as no dirty rectangle covered this pixel.
    EXPECT_EQ(Get(window.ScreenSurface(), 20, 20), (Bgra{255, 0, 0, 255})) << "outside the dirty list";
    EXPECT_FALSE(window.DirtyRegion().Posted());
    EXPECT_EQ(window.DirtyRegion().Count(), 0);

    // A paint presents again without rendering.
    window.Renderer().DrawRectAt(window.BackBuffer(), {0, 0, 64, 64}, RGB(255, 0, 0), false);
    // OnPaint posts lParam 1 and marks the whole client dirty. Redraw then skips the scene but
    // presents everything, so the red put into the back buffer shows up even at (20, 20).
    window.OnPaint();
    ProcessMessages();
    EXPECT_EQ(item->draws, 2);
    EXPECT_EQ(Get(window.ScreenSurface(), 20, 20), (Bgra{0, 0, 255, 255}));
    window.ManualRedraw = true;
    // Now the message with lParam 1 is left out, so the invalidation of the whole client posts its
    // own with 0, and Redraw renders.
    window.OnPaint();
    ProcessMessages();
    EXPECT_EQ(item->draws, 3) << "with manual redraw a paint is an invalidation: it renders";

    // Hiding an item invalidates its rectangle and runs its hook; a hidden
    // item is not drawn.
    item->SetRect(10, 10, 20, 20);
    item->SetVisible(false);
    EXPECT_EQ(item->visibilityChanges, 1);
    // Checked before the messages run, because Redraw empties the list. SetRect takes a width and
    // height, so 10 + 20 gives the right and bottom of 30.
    EXPECT_EQ(window.DirtyRegion().Rects(), (std::vector<TRect>{{10, 10, 30, 30}}));
    ProcessMessages();
    EXPECT_EQ(item->draws, 3);
}

TEST(Picture, DrawsOneFrameOfItsStrip)
{
    dw_gdi_renderer renderer;
    dw_dirty_region dirty;
    // Three frames of 3 by 2 side by side. x / 3 is cut to a whole number first, so their reds are
    // 0, 100 and 200.
    const int strip = renderer.CreateImage(9, 2);
    for (int x = 0; x < 9; ++x)
        for (int y = 0; y < 2; ++y)
            renderer.SetPixelAt(strip, x, y, RGB(x / 3 * 100, 0, 0));
    const int back = renderer.CreateImage(3, 2);
    dw_picture picture(&renderer, &dirty);
    EXPECT_EQ(picture.Index, 0);
    EXPECT_EQ(picture.Count, 1);
    EXPECT_EQ(picture.Image, -1);
    EXPECT_EQ(picture.Params.mode, 0);
    EXPECT_EQ(picture.Params.alpha, 255);
    EXPECT_TRUE(picture.Visible());
    picture.SetRect(0, 0, 3, 2);
    picture.Image = strip;
    picture.Count = 3;
    picture.Index = 1;
    // A frame is 9 / 3 = 3 wide, so frame 1 takes source columns 3 to 5, all with red 100.
    picture.Draw(back);
    EXPECT_EQ(renderer.PixelAt(back, 0, 0), RGB(100, 0, 0));
    EXPECT_EQ(renderer.PixelAt(back, 2, 1), RGB(100, 0, 0));
    for (int count : {0, -1}) {
        picture.Count = count;  // no frames: nothing drawn, nothing divided by 0
        picture.Index = 0;
        // Repainted in each round, so anything the picture drew would show against it.
        renderer.DrawRectAt(back, {0, 0, 3, 2}, RGB(1, 1, 1), false);
        picture.Draw(back);
        EXPECT_EQ(renderer.PixelAt(back, 1, 1), RGB(1, 1, 1));
    }
    picture.Count = 3;
    // Index 3 equals Count and is the first one refused; its columns would be 9 to 11, past the
    // strip. The back image still holds the colour of the loop above.
    picture.Index = 3;
    picture.Draw(back);
    EXPECT_EQ(renderer.PixelAt(back, 1, 1), RGB(1, 1, 1)) << "a frame beyond the strip";
}

TEST(SkinDeathTest, AButtonBeyondTheCountFailsItsAssertion)
{
    CSkin skin;
    // The records are added straight to the configuration, which makes indices 0 and 1 valid.
    skin.GetSpriteConfig().Buttons.resize(2);
    EXPECT_EQ(skin.GetSpriteConfig().GetBtnCount(), 2);
    // Comparing addresses shows that the record itself is returned and not a copy.
    EXPECT_EQ(&skin.GetButton(1), &skin.GetSpriteConfig().Buttons[1]);
    // EXPECT_DEATH runs the call in a child process and matches its error output against a regular
    // expression, hence the escaped parentheses. The test program itself goes on.
    EXPECT_DEATH(skin.GetButton(2), "btn_id < GetSpriteConfig\\(\\).GetBtnCount\\(\\)");
    EXPECT_DEATH(skin.GetButton(-1), "btn_id");
}

}  // namespace
