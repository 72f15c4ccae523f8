// The frames' own controls on the headless back end: button states, radio
// groups and images; the gradient panel's lines, outline and region.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/Forms.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/desktop/StdCtrls.h"
#include "webforms/Exbutton.h"
#include "webforms/Imageex.h"
#include "webforms/Qx_vl_skinwin.h"
#include "webforms/Qxgradientpanel.h"

namespace {

// A bitmap of one colour.
std::unique_ptr<TBitmap> Solid(int w, int h, TColor colour)
{
    // The size comes first so that there are pixels to fill, and the brush is set before FillRect,
    // which paints with it. The rectangle spans the whole bitmap, so a test may sample any pixel
    // of it.
    auto b = std::make_unique<TBitmap>();
    b->SetSize(w, h);
    b->Canvas()->Brush.Color = colour;
    b->Canvas()->FillRect(Rect(0, 0, w, h));
    return b;
}

// The canvas operations of one paint of form whose lines start with prefix.
std::vector<std::string> Operations(TForm& form, const std::string& prefix)
{
    // The paint logs the operations of the form and of the controls on it into all. A line is
    // picked only when the prefix stands at position 0, and the order of painting is kept, so
    // front(), back() and at(0) mean first and last drawn.
    std::vector<std::string> all, picked;
    form.PaintToBitmap(&all);
    for (const std::string& line : all)
        if (line.rfind(prefix, 0) == 0)
            picked.push_back(line);
    return picked;
}

// Nine buttons of group 1 stand in one row on a form. The tests drive them through the form's
// mouse handlers, as a user would, and read the result back with Downs().
struct ButtonGroup : ::testing::Test {
    void SetUp() override
    {
        form.SetBounds(0, 0, 400, 60);
        // Button i covers x from i*40 to i*40+36, leaving gaps of four pixels. The last one ends
        // at 356, inside the form's 400.
        for (int i = 0; i < 9; ++i) {
            buttons.push_back(std::make_unique<TExButton>(&form));
            buttons.back()->SetBounds(i * 40, 0, 36, 36);
            buttons.back()->SetGroupIndex(1);
        }
    }
    // A left click as the form delivers it.
    void Click(int i)
    {
        // Ten pixels into button i: Click(3) presses at x 130, inside that button's 120 to 156.
        const int x = i * 40 + 10;
        form.HandleMouseDown(mbLeft, ssLeft, x, 10);
        form.HandleMouseUp(mbLeft, 0, x, 10);
    }
    // One digit per button, from the left, '1' for down: "000100000" means that button 3 alone is
    // down. Comparing the whole row also catches a second button left down by mistake.
    std::string Downs() const
    {
        std::string s;
        for (const auto& b : buttons)
            s += b->Down() ? '1' : '0';
        return s;
    }
    // The form is declared before the buttons, so it is destroyed after them and their parent
    // outlives them.
    TForm form;
    std::vector<std::unique_ptr<TExButton>> buttons;
};

TEST_F(ButtonGroup, PressingOneRaisesTheOtherAndPressingTheDownOneKeepsIt)
{
    int clicks = 0;
    // Only button 3 counts. Of the four clicks below, on 3, 7, 3 and 3, three are its own, so the
    // expected count of 3 shows that pressing the button already down still fires OnClick.
    buttons[3]->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, buttons[3].get());
        ++clicks;
    };
    Click(3);
    EXPECT_EQ(Downs(), "000100000");
    Click(7);
    EXPECT_EQ(Downs(), "000000010");
    Click(3);
    Click(3);
    EXPECT_EQ(Downs(), "000100000") << "no AllowAllUp: the down button stays down";
    EXPECT_EQ(clicks, 3);

    // A program that marks the shown page's button does the same.
    buttons[0]->SetDown(true);
    // Button 3 was down until here, so SetDown raises the rest of the group just as a click does.
    EXPECT_EQ(Downs(), "100000000");
}

TEST_F(ButtonGroup, AllowAllUpIsSharedByTheGroupAndRaisesTheDownButton)
{
    // Button 2 must be down before the flag changes. The flag is then set through button 5, so the
    // second click on 2 can raise it only if the whole group took the flag over.
    Click(2);
    buttons[5]->SetAllowAllUp(true);
    for (const auto& b : buttons)
        EXPECT_TRUE(b->AllowAllUp()) << "the whole group takes it over";
    Click(2);
    EXPECT_EQ(Downs(), "000000000");

    // Another parent's buttons of the same index are another group.
    TForm other;
    // The stranger has group index 1 too, but its parent is another form. It is put down before
    // button 4 is pressed, so a group matched by index alone would raise it, or pass it
    // AllowAllUp.
    TExButton stranger(&other);
    stranger.SetGroupIndex(1);
    stranger.SetDown(true);
    Click(4);
    EXPECT_TRUE(stranger.Down());
    EXPECT_FALSE(stranger.AllowAllUp());
}

TEST_F(ButtonGroup, GroupIndexRefusesNegativesAndAnUngroupedButtonIsDownOnlyWhileHeld)
{
    // The refused value leaves the index at 1 and is not clamped to 0. This is checked before the
    // index is really set to 0, as afterwards the two outcomes would look the same.
    buttons[0]->SetGroupIndex(-1);
    EXPECT_EQ(buttons[0]->GroupIndex(), 1);
    buttons[0]->SetGroupIndex(0);

    // Press and release are sent separately here, not through Click, because Down has to be read
    // while the button is held.
    form.HandleMouseDown(mbLeft, ssLeft, 10, 10);
    EXPECT_TRUE(buttons[0]->Down());
    form.HandleMouseUp(mbLeft, 0, 10, 10);
    EXPECT_FALSE(buttons[0]->Down());

    // The right button presses nothing; a disabled button cannot be pressed.
    form.HandleMouseDown(mbRight, ssRight, 10, 10);
    EXPECT_FALSE(buttons[0]->Down());
    // Button 1 is still in group 1, so a click that got through would leave it down after the
    // release and the check would see it.
    buttons[1]->SetEnabled(false);
    Click(1);
    EXPECT_FALSE(buttons[1]->Down());
}

// One button with a differently coloured image for each state, so a single pixel tells which image
// was painted. No down image is set, which the fallback test relies on.
struct ButtonPaint : ::testing::Test {
    void SetUp() override
    {
        form.SetBounds(0, 0, 200, 100);
        button = std::make_unique<TExButton>(&form);
        button->SetBounds(10, 10, 60, 40);
        button->SetImageNormal(*Solid(20, 10, clBlue));
        button->SetImageUp(*Solid(20, 10, clLime));
        button->SetImageDisabled(*Solid(20, 10, clGray));
        button->SetColor(clWhite);
    }
    // The colour in the middle of the image's place (form coordinates).
    TColor ImageColour()
    {
        // The form is painted before DestRect is read, so the rectangle belongs to the paint that
        // made the bitmap.
        const auto bitmap = form.PaintToBitmap();
        const TRect d = button->DestRect();
        // DestRect is relative to the button, so the button's own position is added. An image at
        // 0,0,20,10 on the button at 10,10 is sampled at 20,15 of the form.
        return bitmap->GetPixel(button->Left() + (d.Left + d.Right) / 2, button->Top() + (d.Top + d.Bottom) / 2);
    }
    TForm form;
    std::unique_ptr<TExButton> button;
};

TEST_F(ButtonPaint, EachStateShowsItsImageWithFallbacks)
{
    EXPECT_EQ(ImageColour(), clBlue);
    form.HandleMouseMove(0, 20, 20);
    EXPECT_TRUE(button->Hot());
    EXPECT_EQ(ImageColour(), clLime);
    // Down without a down image shows the hot image.
    form.HandleMouseDown(mbLeft, ssLeft, 20, 20);
    EXPECT_EQ(ImageColour(), clLime);
    form.HandleMouseUp(mbLeft, 0, 20, 20);

    // Disabling a hot button keeps it hot; it paints the disabled image, and
    // leaving it while disabled changes nothing.
    button->SetEnabled(false);
    form.HandleMouseMove(0, 150, 80);
    EXPECT_TRUE(button->Hot());
    // The button is still hot here, so grey rather than lime shows that disabled takes precedence
    // over hot.
    EXPECT_EQ(ImageColour(), clGray);
    button->SetImageDisabled(TBitmap());
    EXPECT_EQ(ImageColour(), clBlue) << "an empty disabled image falls back to the normal one";
}

TEST_F(ButtonPaint, EnterAndLeaveFireOnceWithTheButtonAsSender)
{
    std::vector<std::string> events;
    // A wrong sender is recorded as "?", so the one comparison at the end checks the sender, the
    // order and the number of events together.
    button->OnMouseEnter = [&](TObject* s) { events.push_back(s == button.get() ? "enter" : "?"); };
    button->OnMouseLeave = [&](TObject* s) { events.push_back(s == button.get() ? "leave" : "?"); };
    form.HandleMouseMove(0, 20, 20);
    // A second move inside the button must not report another enter.
    form.HandleMouseMove(0, 25, 22);
    form.HandleMouseMove(0, 150, 80);
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(ButtonPaint, ImagePlacementFollowsOnlyTheCentreAlignments)
{
    // The button is 60x40 and the image 20x10, so centring gives a left of (60-20)/2 = 20 and a
    // top of (40-10)/2 = 15. Stretching then moves only the right and bottom edges, to 60 and 40.
    struct Case {
        THoriAlign h;
        TVertAlign v;
        bool stretch;
        TRect dest;
    } cases[] = {
        {haLeft, vaTop, false, Rect(0, 0, 20, 10)},
        {haRight, vaBottom, false, Rect(0, 0, 20, 10)},  // right and bottom leave it at the top left
        {haCenter, vaTop, false, Rect(20, 0, 40, 10)},
        {haCenter, vaCenter, false, Rect(20, 15, 40, 25)},
        {haCenter, vaCenter, true, Rect(20, 15, 60, 40)},  // stretch keeps left and top
    };
    for (const Case& c : cases) {
        button->SetImageHAlign(c.h);
        button->SetImageVAlign(c.v);
        button->SetStretch(c.stretch);
        // Painted for its effect on the button, not for the bitmap: the rectangles are read after
        // a paint with the new alignment.
        form.PaintToBitmap();
        EXPECT_EQ(button->DestRect(), c.dest) << c.h << "," << c.v << "," << c.stretch;
        // The source stays the whole image in each case, so stretching scales the image and never
        // crops it.
        EXPECT_EQ(button->SourceRect(), Rect(0, 0, 20, 10));
    }
}

TEST_F(ButtonPaint, FramesAndCaptionFollowTheState)
{
    button->SetDrawFrame(true);
    button->SetHotColor(clYellow);
    button->SetHotFrameColor(clRed);
    button->SetFrameColor(clGreen);
    button->SetCaption("行情");
    button->SetAlignHorizontal(haCenter);
    button->SetAlignVertical(vaCenter);
    TFont hot;
    hot.Color = clRed;
    button->SetHotFont(hot);
    button->Font.Color = clBlack;

    EXPECT_TRUE(Operations(form, "RoundRect").empty()) << "a normal button that is not flat has no frame";
    button->SetFlat(true);
    // The coordinates are the button's own, so the frame starts at 0,0 although the button sits at
    // 10,10. The first colour is the fill, the button's white, and the second the outline,
    // FrameColor.
    EXPECT_EQ(Operations(form, "RoundRect"), std::vector<std::string>{"RoundRect 0,0,60,40 14x14 #FFFFFF #008000"});
    const std::string normalText = Operations(form, "TextOut").at(0);

    form.HandleMouseMove(0, 20, 20);
    EXPECT_EQ(Operations(form, "RoundRect"), std::vector<std::string>{"RoundRect 0,0,60,40 14x14 #FFFF00 #FF0000"});
    const std::string hotText = Operations(form, "TextOut").at(0);
    // The hot font differs in its colour, so the line logged for the same caption must differ from
    // the normal one.
    EXPECT_NE(hotText, normalText);
    EXPECT_NE(hotText.find("#FF0000"), std::string::npos) << "the hot font: " << hotText;

    // Down shifts the caption by one pixel; disabled draws it twice.
    form.HandleMouseDown(mbLeft, ssLeft, 20, 20);
    const std::vector<std::string> down = Operations(form, "TextOut");
    ASSERT_EQ(down.size(), 1u);
    // The button is released before it is disabled, so the held state does not reach the next
    // paint.
    form.HandleMouseUp(mbLeft, 0, 20, 20);
    button->SetEnabled(false);
    const std::vector<std::string> disabled = Operations(form, "TextOut");
    ASSERT_EQ(disabled.size(), 2u);
    EXPECT_NE(disabled[0].find("#FFFFFF"), std::string::npos);
    EXPECT_NE(disabled[1].find("#808080"), std::string::npos);

    // Without DrawFrame the hot state is a bevel of four lines.
    button->SetEnabled(true);
    // The pointer was last moved to 20,20 and has not left, so the re-enabled button is still hot
    // and paints the hot bevel.
    button->SetDrawFrame(false);
    EXPECT_EQ(Operations(form, "LineTo").size(), 4u);
}

TEST(ImageEx, ReportsEnterAndLeaveWithItselfAsSender)
{
    TForm form;
    form.SetBounds(0, 0, 100, 100);
    TImageEx image(&form);
    image.SetBounds(10, 10, 20, 20);
    std::vector<TObject*> senders;
    image.OnMouseEnter = [&](TObject* s) { senders.push_back(s); };
    image.OnMouseLeave = [&](TObject* s) { senders.push_back(s); };
    form.HandleMouseMove(0, 15, 15);
    // 50,50 lies outside the image's 10 to 30 but inside the form, so this move is the leave. Two
    // senders are expected, one per event.
    form.HandleMouseMove(0, 50, 50);
    EXPECT_EQ(senders, (std::vector<TObject*>{&image, &image}));
}

// The form is red, a colour the panel tests do not give to panel or child, so a red pixel means
// that neither of them painted there. Each test sets the panel's bounds itself.
struct GradientPanel : ::testing::Test {
    void SetUp() override
    {
        form.SetBounds(0, 0, 300, 200);
        form.SetColor(clRed);
        panel = std::make_unique<TQXGradientPanel>(&form);
    }
    TForm form;
    std::unique_ptr<TQXGradientPanel> panel;
};

TEST_F(GradientPanel, DrawsOneLinePerPixelStepFromEndToStartColour)
{
    panel->SetBounds(0, 0, 50, 100);
    const std::vector<std::string> lines = Operations(form, "LineTo");
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines.front(), "LineTo 0,0,50,0 #A6CAF0");
    EXPECT_EQ(lines.back(), "LineTo 0,100,50,100 #FFFFFF");

    // The other directions swap the colours or turn the lines.
    struct Case {
        TGradientPosition position;
        std::size_t count;
        std::string first, last;
    } cases[] = {
        {gpLeftToRight, 51, "LineTo 0,0,0,100 #A6CAF0", "LineTo 50,0,50,100 #FFFFFF"},
        {gpRightToLeft, 51, "LineTo 0,0,0,100 #FFFFFF", "LineTo 50,0,50,100 #A6CAF0"},
        {gpBottomToTop, 101, "LineTo 0,0,50,0 #FFFFFF", "LineTo 0,100,50,100 #A6CAF0"},
    };
    for (const Case& c : cases) {
        panel->SetGradientPosition(c.position);
        const std::vector<std::string> l = Operations(form, "LineTo");
        ASSERT_EQ(l.size(), c.count) << c.position;
        EXPECT_EQ(l.front(), c.first);
        EXPECT_EQ(l.back(), c.last);
    }
}

// A part of the window repainted (a page switch under the pages) leaves
// inside it the pixels the whole paint leaves, in each direction, and the
// pen a child of the panel starts from is the one the whole paint leaves.
TEST_F(GradientPanel, PaintedThroughAClipAsPaintedWhole)
{
    panel->SetBounds(10, 20, 120, 90);
    // The two colours lie far apart: red alone runs from 0 to 250 over 90 or 120 steps, more than
    // 2 per line. Neighbouring lines therefore differ, and a line drawn one step off shows up as
    // wrong pixels.
    panel->SetGradientStartColor(RGB(0, 40, 200));
    panel->SetGradientEndColor(RGB(250, 160, 10));
    TPaintBox child(panel.get());
    // The child covers 40,50 to 60,70 of the form. Each clip below meets that area, the last one
    // by only two rows, so the child is painted in both passes.
    child.SetBounds(30, 30, 20, 20);
    std::vector<std::string> pens;
    // The handler draws nothing itself. It only notes the position and colour of the pen as the
    // panel left them.
    child.OnPaint = [&](TObject*) {
        TCanvas& c = *child.Canvas();
        pens.push_back(std::to_string(c.PenPos().x) + "," + std::to_string(c.PenPos().y) + " " +
            std::to_string(c.Pen.Color));
    };
    struct Case {
        TGradientPosition position;
        TRect clip;  // in the form's coordinates
    } cases[] = {
        {gpTopToBottom, {0, 60, 300, 80}},
        {gpBottomToTop, {35, 45, 70, 75}},
        {gpLeftToRight, {50, 0, 60, 200}},
        {gpRightToLeft, {0, 0, 45, 60}},
        {gpTopToBottom, {0, 0, 300, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        panel->SetGradientPosition(c.position);
        // Emptied for each case, so that pens[0] is from the whole paint and pens[1] from the
        // clipped one.
        pens.clear();
        const auto whole = form.PaintToBitmap();
        TBitmap clipped;
        clipped.SetSize(form.Width(), form.Height());
        // The clip has to be on the canvas before PaintWindow draws through it.
        clipped.Canvas()->ClipRect(c.clip);
        form.PaintWindow(*clipped.Canvas());
        ASSERT_EQ(pens.size(), 2u);
        EXPECT_EQ(pens[1], pens[0]) << "the pen left to the panel's children";
        // Only pixels inside the clip are compared. Each mismatch is counted, but only the first
        // three are reported one by one, so a shifted gradient does not flood the log.
        int wrong = 0;
        for (int y = c.clip.Top; y < c.clip.Bottom; ++y)
            for (int x = c.clip.Left; x < c.clip.Right; ++x)
                if (clipped.GetPixel(x, y) != whole->GetPixel(x, y) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        EXPECT_EQ(wrong, 0);
    }
}

TEST(GradientColour, ChannelsRoundHalfToEvenAndADepthOfZeroTakesTheNearColour)
{
    // The result runs from second at i = 0 to first at i = n, channel by channel. With n = 0 there
    // is nothing to divide by and second is taken as it is.
    struct Case {
        TColor first, second;
        int i, n;
        TColor expected;
    } cases[] = {
        {RGB(255, 255, 255), RGB(166, 202, 240), 0, 100, RGB(166, 202, 240)},
        {RGB(255, 255, 255), RGB(166, 202, 240), 100, 100, RGB(255, 255, 255)},
        {RGB(1, 3, 0), RGB(0, 0, 0), 1, 2, RGB(0, 2, 0)},  // 0.5 -> 0, 1.5 -> 2
        {RGB(5, 7, 255), RGB(0, 0, 0), 1, 2, RGB(2, 4, 128)},  // 2.5 -> 2, 3.5 -> 4, 127.5 -> 128
        {RGB(200, 100, 50), RGB(10, 20, 30), 0, 0, RGB(10, 20, 30)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQXGradientPanel::LineColor(c.first, c.second, c.i, c.n), c.expected) << c.i << "/" << c.n;

    // A panel without height draws its one line in the near colour.
    TForm form;
    form.SetBounds(0, 0, 100, 100);
    TQXGradientPanel panel(&form);
    panel.SetBounds(0, 0, 40, 0);
    // A height of 0 gives step 0 of 0, so the panel's default colours must yield the end colour.
    EXPECT_EQ(TQXGradientPanel::LineColor(panel.GradientStartColor(), panel.GradientEndColor(), 0, 0),
        panel.GradientEndColor());
}

TEST_F(GradientPanel, RoundedRegionKeepsTheCornersOfTheParentAndOutlinesFollowTheFlags)
{
    panel->SetBounds(10, 10, 100, 60);
    // With the gradient off the panel logs no gradient lines, so the LineTo operations counted
    // below are those of the border alone.
    panel->SetGradient(false);
    panel->SetColor(clBlue);
    TExButton child(panel.get());
    // The child covers the whole panel, so the red corner shows that the rounded region clips the
    // panel's children as well as the panel.
    child.SetBounds(0, 0, 100, 60);
    child.SetColor(clLime);
    auto bitmap = form.PaintToBitmap();
    EXPECT_EQ(bitmap->GetPixel(10, 10), clRed) << "the corner belongs to the parent";
    EXPECT_EQ(bitmap->GetPixel(60, 40), clLime);
    // The outline ends at 99,59, one pixel short of the panel's 100x60 on each side, filled with
    // the panel's blue.
    EXPECT_EQ(Operations(form, "RoundRect"), std::vector<std::string>{"RoundRect 0,0,99,59 10x10 #0000FF #000000"});

    panel->SetRoundRect(false);
    bitmap = form.PaintToBitmap();
    EXPECT_EQ(bitmap->GetPixel(10, 10), clLime) << "a square panel paints its corners";
    // A square border is drawn as one line for each side.
    EXPECT_EQ(Operations(form, "LineTo").size(), 4u);
    panel->SetHasBorder(false);
    EXPECT_TRUE(Operations(form, "LineTo").empty());
}

TEST_F(GradientPanel, TracksTheMouseAndDrawsItsCaptionByAlignment)
{
    panel->SetBounds(0, 0, 200, 40);
    std::vector<bool> inside;
    // MouseInside is read within the handlers, so it must already be updated when the event fires:
    // true in enter, false in leave.
    panel->OnMouseEnter = [&](TObject*) { inside.push_back(panel->MouseInside()); };
    panel->OnMouseLeave = [&](TObject*) { inside.push_back(panel->MouseInside()); };
    form.HandleMouseMove(0, 20, 20);
    form.HandleMouseMove(0, 250, 100);
    EXPECT_EQ(inside, (std::vector<bool>{true, false}));

    panel->Caption = "岚枢";
    for (TAlignment a : {taLeftJustify, taRightJustify, taCenter}) {
        panel->SetAlignment(a);
        const std::vector<std::string> texts = Operations(form, "DrawText");
        ASSERT_EQ(texts.size(), 2u) << "the panel's own caption, then the one over the gradient";
        // The alignment changes only the lowest bits of the logged flags: left gives 2116, centre
        // 2117 and right 2118.
        const unsigned align = a == taLeftJustify ? 0 : a == taRightJustify ? 2 : 1;
        EXPECT_NE(texts[1].find(" " + std::to_string(0x0840 | 0x4 | align) + " 岚枢"), std::string::npos)
            << texts[1];
    }
}

// The skinned frame dragged over the screen shows what it showed: it lays
// nothing out again and asks for no repaint; a new size does both.
TEST(SkinFrame, AMoveLaysOutAndRepaintsNothingAndAResizeDoesBoth)
{
    TSkinFormOptions options;
    options.skinSource = [] { return AnsiString("black"); };
    TQX_VLSkinForm frame(options);
    frame.SetBounds(50, 40, 947, 509);
    // The invalidation counter exists only on the headless peer, so this cast holds only while the
    // test runs on the headless back end.
    auto& peer = static_cast<THeadlessWindowPeer&>(frame.Peer());
    const int serviceLeft = frame.btnService->Left();

    int before = peer.Invalidations();
    // Same size, new position: this is what a drag delivers. The counter is read just before, so
    // repaints asked for during the set-up do not count.
    frame.HandleConfigure(300, 200, 947, 509);
    EXPECT_EQ(peer.Invalidations(), before) << "moved";
    EXPECT_EQ(frame.Left(), 300);

    before = peer.Invalidations();
    // The position stays at 300,200 and only the width grows, by 100. The service button moves by
    // the full 100, so it keeps its distance from the right edge.
    frame.HandleConfigure(300, 200, 1047, 509);
    EXPECT_GT(peer.Invalidations(), before) << "resized";
    EXPECT_EQ(frame.btnService->Left(), serviceLeft + 100) << "laid out for the new width";
}

}  // namespace
