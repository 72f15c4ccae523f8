/*
 * Draws shapes, text and bitmaps into small in-memory bitmaps and reads single pixels back, which
 * pins down edges, key colours, clipping and the clear brush to the exact pixel. The tests built
 * on the fixture draw through one canvas and compare against the white that an untouched pixel
 * reads as. Brush, pen and font settings stay on the canvas between calls, so the order of
 * assignments within a test matters. The clipping test compares two bitmaps of its own, and the
 * last tests cover image files, empty bitmaps and font sizes.
 */
#include "platform/desktop/Graphics.h"

#include <gtest/gtest.h>

#include <string>

#include "../../tests/TestFolder.h"

namespace {

// Googletest builds a new fixture for each test, so no pixel, brush or pen setting carries over
// from one to the next.
struct CanvasFixture : ::testing::Test {
    CanvasFixture()
    {
        // The size has to come first: a bitmap without one answers nullptr for its canvas.
        bitmap.SetSize(40, 30);
        canvas = bitmap.Canvas();
    }
    TBitmap bitmap;
    TCanvas* canvas = nullptr;
};

TEST_F(CanvasFixture, ShapesCoverExactlyTheirPixels)
{
    canvas->Brush.Color = RGB(10, 20, 30);
    // Right and bottom are excluded: {2, 3, 6, 8} paints x 2 to 5 and y 3 to 7, so (5,7) is
    // painted while (6,7) and (5,8) stay white.
    canvas->FillRect({2, 3, 6, 8});
    canvas->Brush.Color = clYellow;
    canvas->Pen.Color = clRed;
    // The outline lies inside the same half-open bounds: a red frame one pixel wide from (10,10)
    // to (19,15), with yellow from (11,11) to (18,14).
    canvas->Rectangle(10, 10, 20, 16);

    struct Case {
        int x, y;
        TColor want;
    } cases[] = {
        {2, 3, RGB(10, 20, 30)},
        {5, 7, RGB(10, 20, 30)},
        {6, 7, clWhite},
        {5, 8, clWhite},
        {1, 3, clWhite},
        {10, 10, clRed},
        {19, 15, clRed},
        {19, 12, clRed},
        {11, 11, clYellow},
        {18, 14, clYellow},
        {20, 12, clWhite},
        {15, 16, clWhite},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bitmap.GetPixel(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(CanvasFixture, RoundRectCutsItsCornersAndClearBrushLeavesTheInside)
{
    canvas->Brush.Color = clBlue;
    canvas->Pen.Color = clBlack;
    canvas->RoundRect(0, 0, 30, 20, 12, 12);
    EXPECT_EQ(bitmap.GetPixel(0, 0), clWhite) << "corner outside the ellipse";
    EXPECT_EQ(bitmap.GetPixel(15, 0), clBlack) << "top edge";
    EXPECT_EQ(bitmap.GetPixel(15, 10), clBlue);

    canvas->Brush.Style = bsClear;
    // Setting a colour after bsClear must not make the brush solid again, or (35,5) would read
    // red. The pen still draws the outline.
    canvas->Brush.Color = clRed;
    canvas->Rectangle(32, 0, 40, 10);
    EXPECT_EQ(bitmap.GetPixel(35, 5), clWhite);
    EXPECT_EQ(bitmap.GetPixel(32, 5), clBlack);
}

TEST_F(CanvasFixture, BrushCopyReplacesOnlyTheKeyColour)
{
    TBitmap source;
    source.SetSize(4, 4);
    // The source becomes a green 2 by 2 centre inside a one-pixel border of the key colour.
    source.Canvas()->Brush.Color = clFuchsia;
    source.Canvas()->FillRect({0, 0, 4, 4});
    source.Canvas()->Brush.Color = clGreen;
    source.Canvas()->FillRect({1, 1, 3, 3});

    canvas->Brush.Color = clGray;
    canvas->FillRect({0, 0, 40, 30});
    canvas->Brush.Color = clYellow;
    // At twice the size, destination pixel 13 comes from source pixel (13 - 10) / 2 = 1, the green
    // centre, and 17 from pixel 3, the key border, which takes the brush's yellow.
    canvas->BrushCopy({10, 10, 18, 18}, source, {0, 0, 4, 4}, clFuchsia);  // doubled
    EXPECT_EQ(bitmap.GetPixel(10, 10), clYellow);
    EXPECT_EQ(bitmap.GetPixel(13, 13), clGreen);
    EXPECT_EQ(bitmap.GetPixel(17, 17), clYellow);
    EXPECT_EQ(bitmap.GetPixel(18, 18), clGray) << "nothing outside the destination";

    canvas->Brush.Style = bsClear;
    canvas->BrushCopy({20, 0, 24, 4}, source, {0, 0, 4, 4}, clFuchsia);
    EXPECT_EQ(bitmap.GetPixel(20, 0), clGray) << "a clear brush lets the background show";
    EXPECT_EQ(bitmap.GetPixel(21, 1), clGreen);
}

// A keyed copy drawn through a clip (a control's damaged part, the
// marquee's box) leaves inside the clip exactly the pixels the whole copy
// leaves there, and nothing outside it: scaled up and down, from a part of
// the source, in a translated origin as the control tree draws.
TEST(BrushCopyClipped, InsideTheClipAsTheWholeCopyOutsideNothing)
{
    TBitmap source;
    source.SetSize(23, 9);
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x) {
            // Colours vary with x and y so that a copy shifted by a pixel shows up. Key pixels are
            // scattered through the picture, for example at (0,0), (3,1) and (1,2). The components
            // stay below 256: at most 220, 160 and 210.
            source.Canvas()->Brush.Color = (x + 2 * y) % 5 == 0 ? clFuchsia : RGB(10 * x, 20 * y, 7 * (x ^ y));
            source.Canvas()->FillRect({x, y, x + 1, y + 1});
        }
    struct Case {
        const char* name;
        TRect dest;
        TRect src;
        TRect clip;  // in the translated origin
        TPoint origin;
        bool clearBrush;
    } cases[] = {
        {"unscaled, clip in the middle", {4, 3, 27, 12}, {0, 0, 23, 9}, {9, 4, 17, 10}, {0, 0}, true},
        {"unscaled, clip over the left edge", {4, 3, 27, 12}, {0, 0, 23, 9}, {0, 0, 8, 30}, {0, 0}, false},
        {"unscaled, clip over the right edge", {4, 3, 27, 12}, {0, 0, 23, 9}, {20, 5, 40, 7}, {0, 0}, true},
        {"stretched up", {2, 1, 35, 28}, {0, 0, 23, 9}, {11, 6, 19, 21}, {0, 0}, false},
        {"shrunk", {1, 2, 14, 7}, {0, 0, 23, 9}, {5, 3, 9, 6}, {0, 0}, true},
        {"a part of the source", {3, 3, 20, 20}, {5, 2, 18, 8}, {7, 8, 16, 15}, {0, 0}, false},
        {"a translated origin", {0, 0, 23, 9}, {0, 0, 23, 9}, {6, 2, 13, 8}, {8, 11}, true},
        {"a clip that misses", {4, 3, 27, 12}, {0, 0, 23, 9}, {30, 20, 38, 26}, {0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap whole, clipped;
        // Both bitmaps go through the same steps; the clip is the only difference between them.
        for (TBitmap* b : {&whole, &clipped}) {
            b->SetSize(40, 30);
            b->Canvas()->Brush.Color = clGray;
            b->Canvas()->FillRect({0, 0, 40, 30});
            b->Canvas()->Brush.Color = clYellow;
            b->Canvas()->Brush.Style = c.clearBrush ? bsClear : bsSolid;
            b->Canvas()->Save();
            // The clip is set after the translation, so its coordinates count from the moved
            // origin.
            b->Canvas()->Translate(c.origin.x, c.origin.y);
            if (b == &clipped)
                b->Canvas()->ClipRect(c.clip);
            b->Canvas()->BrushCopy(c.dest, source, c.src, clFuchsia);
            b->Canvas()->Restore();
        }
        // The clip in bitmap coordinates, since GetPixel knows no origin: {6, 2, 13, 8} moved by
        // (8, 11) is {14, 13, 21, 19}.
        const TRect inside{c.clip.Left + c.origin.x, c.clip.Top + c.origin.y, c.clip.Right + c.origin.x,
            c.clip.Bottom + c.origin.y};
        int wrong = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const TColor want = inside.Contains({x, y}) ? whole.GetPixel(x, y) : clGray;
                // Every mismatch is counted but only the first three are reported one by one,
                // which keeps a broken case readable.
                if (clipped.GetPixel(x, y) != want && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(CanvasFixture, TransparentBitmapsDrawWithoutTheirKeyColour)
{
    TBitmap picture;
    picture.SetSize(3, 3);
    picture.Canvas()->Brush.Color = clFuchsia;
    picture.Canvas()->FillRect({0, 0, 3, 3});
    picture.Canvas()->Brush.Color = clRed;
    picture.Canvas()->FillRect({1, 1, 2, 2});
    picture.Transparent = true;  // key: the bottom-left pixel
    canvas->Brush.Color = clBlack;
    canvas->FillRect({0, 0, 40, 30});
    // Scaled by three, (4,4) falls on the red centre pixel, while (0,0) falls on a key pixel and
    // keeps the black background.
    canvas->StretchDraw({0, 0, 9, 9}, picture);
    EXPECT_EQ(bitmap.GetPixel(0, 0), clBlack);
    EXPECT_EQ(bitmap.GetPixel(4, 4), clRed);

    picture.Transparent = false;
    canvas->Draw(20, 20, picture);
    EXPECT_EQ(bitmap.GetPixel(20, 20), clFuchsia);
}

TEST_F(CanvasFixture, TextDrawsInsideItsExtentAndChineseHasWidth)
{
    canvas->Font.Name = "宋体";
    canvas->Font.Height = -12;
    const TPoint latin = canvas->TextExtent("a");
    const TPoint chinese = canvas->TextExtent("你是否真的退出本程序?");
    EXPECT_GT(latin.x, 0);
    // The text holds ten Chinese characters and a question mark, so it must come out wider than
    // ten Latin letters.
    EXPECT_GT(chinese.x, latin.x * 10) << "CJK glyphs, not empty boxes of nothing";
    EXPECT_GE(chinese.y, 12);

    canvas->Brush.Style = bsClear;
    canvas->Font.Color = clBlack;
    canvas->TextOut(2, 2, "黑");
    const TPoint e = canvas->TextExtent("黑");
    int dark = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (bitmap.GetPixel(x, y) != clWhite) {
                ++dark;
                EXPECT_TRUE(x >= 2 && x < 2 + e.x && y >= 2 && y < 2 + e.y) << x << "," << y;
            }
    // Without this lower bound the loop above would also pass when nothing was drawn.
    EXPECT_GT(dark, 10);
}

TEST_F(CanvasFixture, DrawTextMeasuresAndPlaces)
{
    TRect calc{0, 0, 0, 0};
    // DT_CALCRECT writes the measured size into calc instead of drawing; the return value is the
    // text height.
    const int h = canvas->DrawText("ab", calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(calc.Width(), canvas->TextWidth("ab"));
    EXPECT_EQ(calc.Height(), h);
    EXPECT_EQ(bitmap.GetPixel(1, 1), clWhite) << "measuring draws nothing";

    canvas->Brush.Style = bsClear;
    TRect right{0, 0, 40, 30};
    // DT_VCENTER takes effect only together with DT_SINGLELINE.
    canvas->DrawText("i", right, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    bool leftHalfClean = true;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            leftHalfClean = leftHalfClean && bitmap.GetPixel(x, y) == clWhite;
    EXPECT_TRUE(leftHalfClean);
}

TEST_F(CanvasFixture, FocusRectTwiceRestoresThePixels)
{
    canvas->Brush.Color = RGB(1, 2, 3);
    canvas->FillRect({0, 0, 40, 30});
    canvas->DrawFocusRect({5, 5, 15, 15});
    EXPECT_NE(bitmap.GetPixel(5, 5), RGB(1, 2, 3));
    // Drawing the same rectangle a second time erases it, so a caller needs no copy of the
    // background.
    canvas->DrawFocusRect({5, 5, 15, 15});
    for (int i = 5; i < 15; ++i) {
        EXPECT_EQ(bitmap.GetPixel(i, 5), RGB(1, 2, 3));
        EXPECT_EQ(bitmap.GetPixel(5, i), RGB(1, 2, 3));
    }
}

TEST_F(CanvasFixture, RecordingListsTheOperations)
{
    canvas->SetRecording(true);
    canvas->Brush.Color = RGB(0x11, 0x22, 0x33);
    canvas->FillRect({0, 0, 4, 4});
    canvas->MoveTo(1, 1);
    canvas->LineTo(5, 1);
    canvas->Brush.Style = bsClear;
    canvas->TextOut(3, 4, "晨会");
    // MoveTo leaves no entry of its own; its point appears as the start of the LineTo entry.
    // Colours are written red, green, blue in hex.
    EXPECT_EQ(canvas->Operations(),
        (std::vector<std::string>{"FillRect 0,0,4,4 #112233", "LineTo 1,1,5,1 #000000", "TextOut 3,4 #000000 晨会"}));
    EXPECT_EQ(canvas->PenPos(), (TPoint{5, 1}));
}

TEST(Bitmap, PngRoundTripAndFailedLoadKeepsTheImage)
{
    TestFolder folder;
    TBitmap a;
    a.SetSize(5, 4);
    a.Canvas()->Brush.Color = RGB(200, 100, 50);
    a.Canvas()->FillRect({0, 0, 5, 4});
    ASSERT_TRUE(a.SaveToFile(folder.Path() + "a.png"));

    TBitmap b;
    ASSERT_TRUE(b.LoadFromFile(folder.Path() + "a.png"));
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.GetPixel(4, 3), RGB(200, 100, 50));
    // A failed load must leave the earlier image in place, hence the size check after it.
    EXPECT_FALSE(b.LoadFromFile(folder.Path() + "missing.png"));
    EXPECT_EQ(b.Width(), 5);
    // A pixel outside the 5 by 4 image answers clNone.
    EXPECT_EQ(b.GetPixel(9, 9), clNone);

    TBitmap empty;
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(empty.Canvas(), nullptr);
    EXPECT_FALSE(empty.SaveToFile(folder.Path() + "e.png"));
    // Assigning an empty bitmap, unlike a failed load, does discard the image.
    b.Assign(empty);
    EXPECT_TRUE(b.Empty());
}

TEST(Font, FamiliesAndSizes)
{
    // Different requested names may share one family, while "Monospace" passes through unchanged.
    EXPECT_EQ(MapFontFamily("宋体"), MapFontFamily("黑体"));
    EXPECT_EQ(MapFontFamily("Tahoma"), MapFontFamily("宋体"));
    EXPECT_EQ(MapFontFamily("Monospace"), "Monospace");
    TFont f;
    // A negative Height gives the pixel height directly. With Height 0 the Size in points decides:
    // 18 * 96 / 72 = 24 pixels.
    f.Height = -15;
    EXPECT_EQ(f.PixelHeight(), 15);
    f.Height = 0;
    f.Size = 18;
    EXPECT_EQ(f.PixelHeight(), 24);
}

}  // namespace
