/*
 * Tests forms, stock controls and the application's loop on the headless back end, with no display
 * needed. Events are handed straight to a form or posted as messages and pumped; the tests then
 * compare bounds, pixels, recorded drawing operations or the calls that reached the window peer.
 * The fixture resets the back end and the terminated state that tests share, while a test that
 * sets a hook, a clock or a heap reader takes it away again at its end. For modal loops and
 * deferred deletion the message is posted first, so that the loop being tested is the one that
 * runs it.
 */
#include "platform/desktop/Forms.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/desktop/StdCtrls.h"
#include "platform/desktop/WebBrowser.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct HeadlessFixture : ::testing::Test {
    HeadlessFixture()
    {
        Application->Initialize();
        // A test that closes its main form leaves the application terminated, and the next test in
        // the process must not start that way.
        Application->ResetTerminatedForTests();
        SetDesktopBackend(nullptr);
        backend = static_cast<THeadlessBackend*>(&DesktopBackend());
    }
    ~HeadlessFixture() override { SetDesktopBackend(nullptr); }
    // The cast relies on the form having been created while the headless back end was in force,
    // which the constructor sees to.
    THeadlessWindowPeer& PeerOf(TForm& form) { return static_cast<THeadlessWindowPeer&>(form.Peer()); }
    THeadlessBackend* backend = nullptr;
};

using ControlTree = HeadlessFixture;

TEST_F(ControlTree, AlignLaysOutEdgesInOrderAndClientTakesTheRest)
{
    TForm form;
    form.SetBounds(0, 0, 200, 100);
    // All six are children of the form in this order. The last one gets no alignment and has to
    // keep the bounds it was given.
    TPanel top(&form), bottom(&form), left(&form), right(&form), client(&form), free(&form);
    // An aligned edge keeps its own thickness and is stretched the other way, so just the height
    // matters here and just the width for left and right.
    top.SetHeight(20);
    top.SetAlign(alTop);
    bottom.SetHeight(30);
    bottom.SetAlign(alBottom);
    left.SetWidth(19);
    left.SetAlign(alLeft);
    right.SetWidth(19);
    right.SetAlign(alRight);
    client.SetAlign(alClient);
    free.SetBounds(5, 6, 7, 8);

    // TRect holds left, top, right and bottom. Top and bottom take 20 and 30 of the height first,
    // leaving 20 to 70 for the sides; the right one starts at 200 - 19 = 181, and the client fills
    // 19 to 181.
    struct Case {
        TControl* c;
        TRect want;
    } cases[] = {
        {&top, {0, 0, 200, 20}},
        {&bottom, {0, 70, 200, 100}},
        {&left, {0, 20, 19, 70}},
        {&right, {181, 20, 200, 70}},
        {&client, {19, 20, 181, 70}},
        {&free, {5, 6, 12, 14}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.c->BoundsRect(), c.want) << c.c->ClassName();

    // No alignment call follows, so resizing itself has to move the right edge: 300 - 19 = 281.
    form.SetBounds(0, 0, 300, 100);
    EXPECT_EQ(client.BoundsRect(), (TRect{19, 20, 281, 70})) << "resizing lays out again";
    top.Hide();
    EXPECT_EQ(client.BoundsRect(), (TRect{19, 0, 281, 70})) << "a hidden edge gives its room back";
}

TEST_F(ControlTree, ChildrenKeepOrderAndLeaveOnDestruction)
{
    TForm form;
    // Held by pointer so that it can be destroyed while the form and its siblings live on, which
    // has to move the later children down by one.
    auto a = std::make_unique<TPanel>(&form);
    TImage b(&form);
    TLabel c(&form);
    ASSERT_EQ(form.ControlCount(), 3);
    EXPECT_TRUE(form.Controls(0)->ClassNameIs("TPanel"));
    EXPECT_NE(dynamic_cast<TCustomControl*>(form.Controls(0)), nullptr);
    EXPECT_EQ(dynamic_cast<TPanel*>(form.Controls(1)), nullptr);
    EXPECT_EQ(form.Controls(3), nullptr);

    a.reset();
    EXPECT_EQ(form.ControlCount(), 2);
    EXPECT_EQ(form.Controls(0), &b);
    // Moving c into b takes it off the form's own list, but its parent form is still found by
    // walking up.
    c.SetParent(&b);
    EXPECT_EQ(form.ControlCount(), 1);
    EXPECT_EQ(c.GetParentForm(), &form);
    b.SetParent(&c);  // would make a cycle
    EXPECT_EQ(b.Parent(), &form);
}

TEST_F(ControlTree, HitTestingFindsTheDeepestLastVisibleControl)
{
    TForm form;
    form.SetBounds(0, 0, 100, 100);
    TPanel outer(&form);
    outer.SetBounds(10, 10, 50, 50);
    TPanel inner(&outer);
    inner.SetBounds(5, 5, 10, 10);
    TPanel over(&form);
    over.SetBounds(40, 40, 30, 30);

    // The inner panel starts at 10 + 5 = 15 on the form, so 16,16 falls in it while 12,12 reaches
    // just the outer one.
    EXPECT_EQ(form.ControlAtPos({16, 16}), &inner);
    EXPECT_EQ(form.ControlAtPos({12, 12}), &outer);
    EXPECT_EQ(form.ControlAtPos({45, 45}), &over) << "the later sibling lies on top";
    EXPECT_EQ(form.ControlAtPos({90, 5}), &form);
    // The right edge is exclusive: a form 100 wide ends at x 99.
    EXPECT_EQ(form.ControlAtPos({100, 5}), nullptr);
    over.Hide();
    EXPECT_EQ(form.ControlAtPos({45, 45}), &outer);
    // Adds the offsets on the way up: 1 + 5 + 10 = 16, with the form itself at 0,0.
    EXPECT_EQ(inner.ClientToScreen({1, 1}), (TPoint{16, 16}));
}

TEST_F(ControlTree, MouseEnterLeaveClickAndCapture)
{
    TForm form;
    form.SetBounds(0, 0, 100, 100);
    TPanel a(&form), b(&form);
    a.SetBounds(0, 0, 50, 50);
    b.SetBounds(50, 0, 50, 50);
    a.Cursor = crHandPoint;
    std::vector<std::string> events;
    // Handlers get the sender as a plain TObject, so the panels are told apart by address.
    auto name = [&](TObject* s) { return s == &a ? std::string("a") : std::string("b"); };
    for (TPanel* p : {&a, &b}) {
        p->OnMouseEnter = [&, name](TObject* s) { events.push_back("enter " + name(s)); };
        p->OnMouseLeave = [&, name](TObject* s) { events.push_back("leave " + name(s)); };
        p->OnClick = [&, name](TObject* s) { events.push_back("click " + name(s)); };
        p->OnMouseMove = [&, name](TObject* s, TShiftState, int x, int y) {
            events.push_back("move " + name(s) + " " + std::to_string(x) + "," + std::to_string(y));
        };
    }

    form.HandleMouseMove(0, 10, 10);
    EXPECT_EQ(PeerOf(form).Cursor(), crHandPoint);
    // Panel b starts at x 50, so handlers see this point as 10,10. While b holds the capture, form
    // x 20 reaches it as -30, outside its bounds.
    form.HandleMouseMove(0, 60, 10);
    EXPECT_EQ(PeerOf(form).Cursor(), crDefault);
    form.HandleMouseDown(mbLeft, ssLeft, 60, 10);
    form.HandleMouseMove(ssLeft, 20, 10);   // captured: b keeps the moves
    form.HandleMouseUp(mbLeft, 0, 20, 10);  // released outside b: no click, a becomes hot
    form.HandleMouseDown(mbLeft, ssLeft, 20, 10);
    // Press and release differ by a pixel but lie in the same panel, which is enough for a click.
    form.HandleMouseUp(mbLeft, 0, 21, 11);
    form.HandleMouseLeaveWindow();

    EXPECT_EQ(events,
        (std::vector<std::string>{"enter a", "move a 10,10", "leave a", "enter b", "move b 10,10", "move b -30,10",
            "leave b", "enter a", "click a", "leave a"}));
}

TEST_F(ControlTree, DisabledControlsGetNoClicksAndScreenCursorWins)
{
    TForm form;
    form.SetBounds(0, 0, 100, 100);
    TPanel a(&form);
    a.SetBounds(0, 0, 50, 50);
    int clicks = 0;
    a.OnClick = [&](TObject*) { ++clicks; };
    // Disabled before the press, so neither the press nor the release may turn into a click.
    a.SetEnabled(false);
    form.HandleMouseDown(mbLeft, ssLeft, 5, 5);
    form.HandleMouseUp(mbLeft, 0, 5, 5);
    EXPECT_EQ(clicks, 0);

    // The screen's cursor overrides those of the controls and reaches the window without a mouse
    // move. It is shared by all forms, so the test sets it back to crDefault.
    Screen->SetCursor(crHourGlass);
    EXPECT_EQ(PeerOf(form).Cursor(), crHourGlass);
    Screen->SetCursor(crDefault);
    EXPECT_EQ(PeerOf(form).Cursor(), crDefault);
}

TEST_F(ControlTree, PaintingDrawsChildrenInOrderClippedToTheirBounds)
{
    TForm form;
    form.SetBounds(0, 0, 40, 40);
    form.SetColor(clBlack);
    TPanel a(&form);
    a.SetBounds(5, 5, 20, 20);
    a.SetColor(clRed);
    TPaintBox box(&form);
    box.SetBounds(15, 15, 10, 10);
    box.OnPaint = [&](TObject*) {
        box.Canvas()->Brush.Color = clBlue;
        box.Canvas()->FillRect({-100, -100, 100, 100});  // clipped to the box
    };
    const auto bitmap = form.PaintToBitmap();
    // The red panel covers 5 to 24 and the box 15 to 24 both ways, as right and bottom are
    // exclusive. So 14 is still red, 24 is blue although the box filled far beyond itself, and 25
    // shows the form.
    struct Case {
        int x, y;
        TColor want;
    } cases[] = {
        {0, 0, clBlack}, {5, 5, clRed}, {14, 14, clRed}, {15, 15, clBlue}, {24, 24, clBlue}, {25, 25, clBlack}};
    for (const Case& c : cases)
        EXPECT_EQ(bitmap->GetPixel(c.x, c.y), c.want) << c.x << "," << c.y;

    std::vector<std::string> operations;
    TLabel label(&form);
    label.SetBounds(0, 30, 10, 10);
    // Otherwise the label would take the size of its text, and the recorded rectangle would depend
    // on the font.
    label.SetAutoSize(false);
    label.SetCaption("岚");
    form.PaintToBitmap(&operations);
    // The record keeps coordinates as the control passed them, before clipping, which is why the
    // box's fill still reads -100 to 100.
    EXPECT_EQ(operations,
        (std::vector<std::string>{"FillRect 0,0,40,40 #000000", "FillRect 0,0,20,20 #FF0000",
            "FillRect -100,-100,100,100 #0000FF", "DrawText 0,0,10,10 2048 岚"}))
        << "each control in its own coordinates, in child order";

    // Counted just before the change, as the setup above has asked for repaints of its own.
    const int before = PeerOf(form).Invalidations();
    a.SetColor(clGreen);
    EXPECT_GT(PeerOf(form).Invalidations(), before) << "a change asks the window for a repaint";
}

// A page panel in front of the content area: what it covers is not drawn,
// and the picture is the one painted with everything drawn, down to the pen
// the covered control leaves its children.
TEST_F(ControlTree, WhatAnOpaquePanelCoversIsNotDrawnAndThePictureStaysTheSame)
{
    // A panel whose opacity the test can deny, so that the same tree is
    // painted once with everything drawn.
    struct Panel : TPanel {
        using TPanel::TPanel;
        // The flag can just take opacity away: when it is true the decision stays with TPanel, so
        // colour and visibility still count.
        bool PaintsOpaque() const override { return opaque && TPanel::PaintsOpaque(); }
        bool opaque = true;
    };
    TForm form;
    form.SetBounds(0, 0, 60, 80);
    form.SetColor(clBlack);
    // The content area: a gradient of lines, leaving its pen to its children.
    TPaintBox content(&form);
    content.SetBounds(0, 0, 60, 60);
    int gradients = 0;
    content.OnPaint = [&](TObject*) {
        ++gradients;
        TCanvas& c = *content.Canvas();
        for (int y = 0; y < 60; ++y) {
            // The green value goes up to 4 * 59 = 236, so each of the 60 lines has a colour of its
            // own within a byte.
            c.Pen.Color = RGB(0, 4 * y, 0);
            c.MoveTo(0, y);
            c.LineTo(60, y);
        }
        // Set last, after the lines, because this is the pen that the children are to find.
        c.Pen.Color = clLime;
    };
    Panel page(&content);
    // Fills the whole content area, so none of the gradient's pixels can be seen in the finished
    // picture.
    page.SetAlign(alClient);
    page.SetColor(clRed);
    // Draws with the pen it was handed.
    TPaintBox mark(&page);
    mark.SetBounds(10, 10, 20, 5);
    mark.OnPaint = [&](TObject*) {
        // Sets no pen first, so its colour shows whether the content's handler ran even though its
        // lines were left out.
        mark.Canvas()->MoveTo(0, 2);
        mark.Canvas()->LineTo(20, 2);
    };
    // Below the content area: a box and, painted after it, a panel over it.
    TPaintBox under(&form);
    under.SetBounds(5, 62, 20, 10);
    int unders = 0;
    under.OnPaint = [&](TObject*) {
        ++unders;
        under.Canvas()->Brush.Color = clBlue;
        under.Canvas()->FillRect(under.ClientRect());
    };
    Panel cover(&form);
    // The same bounds as the box under it, and created later, so it is painted on top and hides it
    // entirely.
    cover.SetBounds(5, 62, 20, 10);
    cover.SetColor(clYellow);

    std::vector<std::string> skipping, full;
    const auto picture = form.PaintToBitmap(&skipping);
    EXPECT_EQ(gradients, 1) << "run, muted, for what it leaves its children";
    EXPECT_EQ(unders, 0);
    // With opacity denied nothing counts as covered, so this second run gives the picture and the
    // operations of a full drawing.
    page.opaque = false;
    cover.opaque = false;
    const auto reference = form.PaintToBitmap(&full);
    EXPECT_EQ(unders, 1);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(picture->GetPixel(x, y), reference->GetPixel(x, y)) << x << "," << y;
    // The mark starts at 10,10 and draws its line at its own y 2, which is y 12 on the form; eight
    // rows lower the red page shows.
    EXPECT_EQ(picture->GetPixel(15, 12), clLime) << "the mark draws in the pen the content area left";
    EXPECT_EQ(picture->GetPixel(15, 20), clRed);
    EXPECT_EQ(picture->GetPixel(10, 65), clYellow);
    // What was left out is exactly 60 gradient lines and one fill. Nothing else may be missing
    // from the shorter list.
    EXPECT_EQ(full.size(), skipping.size() + 60 + 1) << "the gradient's lines and the covered box's fill";
    EXPECT_EQ(std::count(skipping.begin(), skipping.end(), "FillRect 0,0,20,10 #0000FF"), 0);

    // Where the panel in front leaves a pixel, lets the colour show or comes
    // first, everything is drawn.
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"a pixel left", [&] { cover.SetBounds(6, 62, 19, 10); }},
        {"no colour", [&] { cover.SetColor(clNone); }},
        {"hidden", [&] { cover.SetVisible(false); }},
        {"painted first", [&] {
             // Taking the box out and putting it back makes it the last child, so it is now
             // painted over the panel. This case has to stay last, as the loop does not put the
             // child order back.
             under.SetParent(nullptr);
             under.SetParent(&form);
         }},
    };
    for (const Case& c : cases) {
        // Brings back the full cover before each case, so that a box drawn is due to that case's
        // change alone.
        cover.SetBounds(5, 62, 20, 10);
        cover.SetColor(clYellow);
        cover.SetVisible(true);
        cover.opaque = true;
        c.change();
        unders = 0;
        form.PaintToBitmap();
        EXPECT_EQ(unders, 1) << c.what;
    }
}

// What the window system reports of a form's place asks for a repaint only
// when the picture changes: a form moved on the screen (a drag, the window
// manager placing it) shows what it showed; a resized one and a control
// moved inside it do not.
TEST_F(ControlTree, AMovedFormAsksForNoRepaintAndAResizedOneDoes)
{
    // The four numbers are the form's new bounds, or the child's when moveChild is set. The form
    // starts at 100,80 sized 60 by 40 and the child at 2,2 sized 10 by 10.
    struct Case {
        const char* what;
        bool moveChild;
        int left, top, width, height;
        bool repaint;
    } cases[] = {
        {"the form moved", false, 140, 90, 60, 40, false},
        {"the form moved by a pixel", false, 101, 80, 60, 40, false},
        {"the form resized in place", false, 100, 80, 61, 40, true},
        {"the form moved and resized", false, 10, 10, 60, 44, true},
        {"a control moved inside the form", true, 5, 6, 10, 10, true},
    };
    for (const Case& c : cases) {
        TForm form;
        form.SetBounds(100, 80, 60, 40);
        TPanel child(&form);
        child.SetBounds(2, 2, 10, 10);
        // Taken after the setup, whose own changes may have asked for repaints already.
        const int before = PeerOf(form).Invalidations();
        if (c.moveChild)
            child.SetBounds(c.left, c.top, c.width, c.height);
        else
            form.HandleConfigure(c.left, c.top, c.width, c.height);
        EXPECT_EQ(PeerOf(form).Invalidations() > before, c.repaint) << c.what;
    }
}

using Windows = HeadlessFixture;

TEST_F(Windows, DragStripAndSystemCommandsStartDrags)
{
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    TPanel inStrip(&form);
    inStrip.SetBounds(0, 0, 300, 200);
    int presses = 0;
    inStrip.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++presses; };
    // The strip lies along the top and stops 30 short of the right side, at x 270 here. So 10,10
    // is in it and 280,10 is not.
    form.SetDragStrip(30, 30);

    form.HandleMouseDown(mbLeft, ssLeft, 10, 10);   // strip: move drag
    form.HandleMouseDown(mbLeft, ssLeft, 280, 10);  // right of the strip's end
    form.HandleMouseUp(mbLeft, 0, 280, 10);
    form.HandleMouseDown(mbRight, ssRight, 10, 10);  // only the left button drags
    form.HandleMouseUp(mbRight, 0, 10, 10);
    // The left press beyond the strip and the right press inside it reach the panel; the left
    // press in the strip starts a drag and does not.
    EXPECT_EQ(presses, 2);

    // The commands for dragging hand their low digit to the peer, 0xF001 as 1 and 0xF008 as 8,
    // while 0xF012 moves the window and gives 0.
    struct Case {
        unsigned command;
        std::string call;
    } cases[] = {
        {0xF001, "BeginDrag 1"},
        {0xF008, "BeginDrag 8"},
        {0xF012, "BeginDrag 0"},
        {SC_MAXIMIZE, "SetWindowState 2"},
        {SC_RESTORE, "SetWindowState 0"},
        {SC_MINIMIZE, "SetWindowState 1"},
    };
    // The strip press above has already left a drag in the record, which must not mix with the
    // calls of the posted commands.
    PeerOf(form).ClearCalls();
    std::vector<std::string> want;
    for (const Case& c : cases) {
        PostMessage(form.Handle(), WM_SYSCOMMAND, c.command, 0);
        want.push_back(c.call);
    }
    ProcessMessages();
    EXPECT_EQ(PeerOf(form).Calls(), want);
}

TEST_F(Windows, ShapeHoldsTheRoundedRectangleOrTheRectangle)
{
    // The shape joins a rounded rectangle with a plain one. A point counts when either holds it:
    // the corner 0,0 is cut off by the rounding, and 101,40 lies past the exclusive right edge.
    TWindowShape shape{{0, 0, 101, 81}, 4, 4, {0, 11, 96, 76}};
    struct Case {
        int x, y;
        bool in;
    } cases[] = {
        {50, 40, true},
        {0, 0, false},
        {1, 1, true},
        {100, 0, false},
        {0, 11, true},
        {0, 80, false},
        {99, 79, true},
        {100, 40, true},
        {101, 40, false},
        {2, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape.Contains(c.x, c.y), c.in) << c.x << "," << c.y;
    // A shape with nothing set stands for no shape at all, so it holds points far outside any
    // window too.
    EXPECT_TRUE(TWindowShape{}.Contains(-5, 1000));

    TForm form;
    form.SetBounds(0, 0, 40, 40);
    form.SetColor(clBlack);
    form.SetWindowShape({{0, 0, 41, 41}, 6, 6, {0, 11, 34, 34}});
    const auto bitmap = form.PaintToBitmap();
    // The frame is drawn over the finished picture: it colours the outline, seen at 20,0 and 0,20,
    // and leaves the middle as painted.
    form.FrameShape(*bitmap->Canvas(), RGB(107, 121, 190));
    EXPECT_EQ(bitmap->GetPixel(20, 0), RGB(107, 121, 190));
    EXPECT_EQ(bitmap->GetPixel(0, 20), RGB(107, 121, 190));
    EXPECT_EQ(bitmap->GetPixel(20, 20), clBlack);
}

TEST_F(Windows, CloseAsksFirstAndTheMainFormEndsTheLoop)
{
    TForm main;
    // Makes this form the one whose closing ends Application->Run(); without it the loop below
    // would not return.
    Application->SetMainForm(&main);
    bool allow = false;
    main.OnCloseQuery = [&](TObject*, bool& can) { can = allow; };
    main.Show();
    // Close() reports false while the query refuses, and the form stays on the screen.
    EXPECT_FALSE(main.Close());
    EXPECT_TRUE(main.Visible());
    allow = true;
    // Posted before the loop starts, so it is waiting when Run() begins to pump.
    PostMessage(main.Handle(), WM_CLOSE, 0, 0);
    Application->Run();  // returns because closing the main form terminates
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(main.Visible());
}

TEST_F(Windows, ShowModalRunsANestedLoopUntilAResult)
{
    TForm dialog;
    std::vector<std::string> seen;
    const HWND other = CreateMessageWindow([&](UINT msg, WPARAM, LPARAM) {
        seen.push_back("other " + std::to_string(msg));
        dialog.SetModalResult(mrOk);
    });
    // Already queued when ShowModal() starts, so it is the nested loop that delivers it. The
    // number 0x0500 is the 1280 seen in the text below.
    PostMessage(other, 0x0500, 0, 0);
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_FALSE(dialog.Visible());
    EXPECT_EQ(seen, std::vector<std::string>{"other 1280"});

    // The same form is run a second time, so the result of the first run must not end this loop
    // before the close arrives.
    dialog.OnShow = [&](TObject*) { PostMessage(dialog.Handle(), WM_CLOSE, 0, 0); };
    EXPECT_EQ(dialog.ShowModal(), mrCancel) << "closing a modal form cancels it";
    DestroyMessageWindow(other);
}

// A form that counts its deletions and frees itself when closed.
struct TFreedForm : TForm {
    // The counter belongs to the test and must outlive the form, as the destructor writes to it.
    explicit TFreedForm(int* deletions) : deletions(deletions)
    {
        OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
    }
    ~TFreedForm() override { ++*deletions; }
    // WM_USER + 2 runs the test's handler of the form itself.
    void WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Runs the handler inside a member function of the form, so deleting the form while the
        // handler pumps would pull the object away from under the running code.
        if (msg == WM_USER + 2 && OwnHandler)
            OwnHandler();
        else
            TForm::WndProc(msg, wParam, lParam);
    }
    int* deletions;
    std::function<void()> OwnHandler;
};

TEST_F(Windows, BoxesBelongToTheActiveFormAndHoldEveryFormsInput)
{
    // No form shown: the box belongs to none.
    MessageBox("无窗口", "", MB_OK);
    TForm login, main;
    login.SetBounds(0, 0, 400, 300);
    main.SetBounds(0, 0, 800, 600);
    login.Show();
    MessageBox("登录", "", MB_OK);
    main.Show();
    login.Hide();
    MessageBox("主窗口", "", MB_OK);
    // Showing the login form again would make it the active one; the activation sent to main next
    // takes that back, so the fourth box belongs to main.
    login.Show();
    main.HandleActivate(true);
    MessageBox("激活", "", MB_OK);
    EXPECT_EQ(backend->BoxOwners(), (std::vector<const TForm*>{nullptr, &login, &main, &main}));

    std::vector<bool> inputWhileUp;
    // Runs while the box is up, the one moment at which the forms' input is held; by the time
    // MessageBox() returns it is given back.
    backend->WhileBoxIsUp = [&](const TMessageBoxRequest&) {
        inputWhileUp = {login.InputEnabled(), main.InputEnabled()};
    };
    MessageBox("确认", "", MB_YESNO);
    EXPECT_EQ(inputWhileUp, (std::vector<bool>{false, false}));
    EXPECT_TRUE(login.InputEnabled());
    EXPECT_TRUE(main.InputEnabled());
}

// A main window shown with a button at its top left that counts its clicks,
// and a form to show modally above it.
struct MainAndModal {
    TForm main, modal;
    std::unique_ptr<TPanel> button;
    int clicks = 0;

    MainAndModal()
    {
        main.SetBounds(0, 0, 800, 600);
        main.Show();
        modal.SetBounds(0, 0, 300, 200);
        button = std::make_unique<TPanel>(&main);
        button->SetBounds(10, 10, 50, 20);
        // The handler keeps the address of this object, so it must stay where it was built and not
        // be copied or moved.
        button->OnClick = [this](TObject*) { ++clicks; };
    }
    // The user clicks where the button is.
    void ClickTheButton()
    {
        // The button covers 10 to 59 by 10 to 29, so 20,20 hits it. Press and release go straight
        // to the main form, and whether they count depends on its input being enabled.
        main.HandleMouseDown(mbLeft, ssLeft, 20, 20);
        main.HandleMouseUp(mbLeft, 0, 20, 20);
    }
};

TEST_F(Windows, RaisingAFormBelowAModalOneRaisesTheModalOneAboveIt)
{
    MainAndModal w;
    TForm& main = w.main;
    TForm& tips = w.modal;
    std::vector<std::string> mainCalls, tipsCalls;
    const HWND inside = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        // Both records are emptied inside the modal loop, so they hold what BringToFront() causes
        // and not what showing the dialog did.
        PeerOf(main).ClearCalls();
        PeerOf(tips).ClearCalls();
        // A second start of the program asks the main window up.
        main.BringToFront();
        // Copied before the click and the close, which could add calls of their own.
        mainCalls = PeerOf(main).Calls();
        tipsCalls = PeerOf(tips).Calls();
        // Aimed at the main window while the dialog is up, so it has to be dropped; the same click
        // after the loop counts.
        w.ClickTheButton();
        tips.SetModalResult(mrOk);
    });
    // Posted from OnShow, so the handler runs when the dialog is already on the screen.
    tips.OnShow = [&](TObject*) { PostMessage(inside, WM_USER + 5, 0, 0); };
    PeerOf(tips).ClearCalls();
    tips.ShowModal();
    DestroyMessageWindow(inside);
    EXPECT_EQ(mainCalls, std::vector<std::string>{"Raise"});
    EXPECT_EQ(tipsCalls, std::vector<std::string>{"Raise"}) << "the modal form above the main window again";
    EXPECT_EQ(w.clicks, 0) << "a click on the main window went through";
    EXPECT_EQ(PeerOf(tips).Owner(), nullptr) << "given up after the loop";
    w.ClickTheButton();
    EXPECT_EQ(w.clicks, 1);
}

TEST_F(Windows, AModalFormHiddenFromANestedLoopGivesTheInputBackAtOnce)
{
    // The handler that closes a modal form may itself run inside another
    // loop (a page read), which goes on a while before the form's own loop
    // sees its result: the click the user makes then belongs to the window
    // below, the form being gone from the screen.
    MainAndModal w;
    TForm& main = w.main;
    TForm& about = w.modal;
    bool inputWhileNested = false;
    const HWND nested = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        // Runs below the closer's handler, when the dialog is hidden but ShowModal() has not
        // returned yet.
        w.ClickTheButton();
        inputWhileNested = main.InputEnabled();
    });
    const HWND closer = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        // Close() hides the dialog, and the pumping after it delivers the nested message before
        // control is back in the modal loop. Input given back just at the end of ShowModal() would
        // be too late for this click.
        about.Close();
        PostMessage(nested, WM_USER + 7, 0, 0);
        ProcessMessages();
    });
    about.OnShow = [&](TObject*) { PostMessage(closer, WM_USER + 6, 0, 0); };
    EXPECT_EQ(about.ShowModal(), mrCancel);
    DestroyMessageWindow(closer);
    DestroyMessageWindow(nested);
    EXPECT_TRUE(inputWhileNested);
    EXPECT_EQ(w.clicks, 1) << "a click after the form was hidden went nowhere";
}

TEST_F(Windows, F1AsksTheApplicationsHelpEventUnlessAKeyHandlerTookIt)
{
    std::vector<std::string> asked;
    Application->OnHelp = [&](std::uint16_t command, int data, bool& callHelp) {
        asked.push_back(std::to_string(command) + "," + std::to_string(data));
        // Tells the application that nothing more is to be opened for this request.
        callHelp = false;
        return true;
    };
    TForm plain, preview;
    plain.HandleKeyDown(VK_F1, 0);
    plain.HandleKeyDown('A', 0);
    preview.KeyPreview = true;
    // Setting key to 0 marks it as taken. Plain F1 passes through and asks for help, while F1 with
    // Ctrl is used up here.
    preview.OnKeyDown = [](TObject*, unsigned short& key, TShiftState shift) {
        if (shift & ssCtrl)
            key = 0;
    };
    preview.HandleKeyDown(VK_F1, 0);
    preview.HandleKeyDown(VK_F1, ssCtrl);
    // Four keys, two requests: F1 on each form. The letter and the F1 taken by the preview handler
    // ask for nothing.
    EXPECT_EQ(asked, (std::vector<std::string>{"1,0", "1,0"}));
    // The handler refers to a local of this test and Application lives on, so it has to be taken
    // off.
    Application->OnHelp = nullptr;
    EXPECT_FALSE(Application->HelpContext(0)) << "no event and no file: no help";
}

TEST_F(Windows, AReleasedFormOutlivesEveryHandlerThatPumpsBelowIt)
{
    // Whose handler pumps while the form is closed: the form's own, or that
    // of another window which merely holds the form.
    for (bool ownHandler : {true, false}) {
        SCOPED_TRACE(ownHandler ? "the form's own handler" : "another window's handler");
        int deletions = 0;
        // Not deleted by the test: closing the form frees it, and the counter shows when.
        auto* form = new TFreedForm(&deletions);
        form->Show();
        std::string seen;
        auto closeAndPump = [&] {
            // The close is handled by the pumping on the next line, with the calling handler still
            // on the stack. The form must be hidden by then but not yet deleted, or the reads that
            // follow would touch freed memory.
            PostMessage(form->Handle(), WM_CLOSE, 0, 0);
            ProcessMessages();
            seen = std::string(form->Visible() ? "shown" : "hidden") + (deletions == 0 ? " alive" : " deleted");
        };
        // Stays 0 when the form runs the handler itself, which leaves no extra window to destroy
        // at the end.
        HWND other = 0;
        if (ownHandler) {
            form->OwnHandler = closeAndPump;
            PostMessage(form->Handle(), WM_USER + 2, 0, 0);
        } else {
            other = CreateMessageWindow([&](UINT, WPARAM, LPARAM) { closeAndPump(); });
            PostMessage(other, WM_USER + 2, 0, 0);
        }
        // The outer loop: it delivers the message that starts closeAndPump, and once that has
        // returned the form may be deleted.
        ProcessMessages();
        EXPECT_EQ(seen, "hidden alive");
        EXPECT_EQ(deletions, 1) << "deleted once the loop was back at its outer level";
        if (other != 0)
            DestroyMessageWindow(other);
    }
}

TEST_F(Windows, FreeingCloseReleasesOnceAndNeverTheMainForm)
{
    int deletions = 0;
    auto* dialog = new TFreedForm(&deletions);
    // The close arrives inside the modal loop, where caFree asks for the deletion while
    // ShowModal() is still running on this form.
    dialog->OnShow = [&](TObject*) { PostMessage(dialog->Handle(), WM_CLOSE, 0, 0); };
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_EQ(deletions, 0) << "the modal loop's caller still holds it";
    // The close has already released the form; a second release must not lead to a second
    // deletion.
    dialog->Release();  // a second word changes nothing
    ProcessMessages();
    EXPECT_EQ(deletions, 1);

    // The program deletes its main form itself, after the loop.
    int mainDeletions = 0;
    {
        // A local object, so a deletion by the loop would destroy it twice. Closing it has to end
        // the application and leave the form to its scope.
        TFreedForm main(&mainDeletions);
        Application->SetMainForm(&main);
        main.Show();
        EXPECT_TRUE(main.Close());
        EXPECT_TRUE(Application->Terminated());
        ProcessMessages();
        EXPECT_EQ(mainDeletions, 0);
    }
    EXPECT_EQ(mainDeletions, 1);
}

TEST_F(Windows, KeyPreviewSeesEscapeOnlyWhenSet)
{
    TForm form;
    std::vector<int> keys;
    form.OnKeyPress = [&](TObject*, char& key) { keys.push_back(key); };
    // Sent before KeyPreview is set, so the form's handler does not see it; of the two presses one
    // is listed.
    form.HandleKeyPress(27);
    form.KeyPreview = true;
    form.HandleKeyPress(27);
    EXPECT_EQ(keys, std::vector<int>{27});
}

TEST_F(Windows, ExceptionHookGetsClassNameAndMessage)
{
    std::string seen;
    // The exception is thrown while a message is being dispatched and comes here, so
    // ProcessMessages() returns normally. The text joins the class name with the message.
    Application->OnException = [&](TObject*, const std::exception& e) {
        seen = ExceptionClassName(e) + ": " + e.what();
    };
    const HWND w = CreateMessageWindow([](UINT, WPARAM, LPARAM) { throw std::out_of_range("列表越界"); });
    PostMessage(w, 0x0500, 0, 0);
    ProcessMessages();
    DestroyMessageWindow(w);
    Application->OnException = nullptr;
    EXPECT_EQ(seen, "std::out_of_range: 列表越界");
}

TEST_F(Windows, CentringUsesTheWorkAreaAndMinimumSizeHolds)
{
    backend->SetWorkArea({0, 0, 1000, 700});
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    form.CenterOnScreen();
    // Half of what is left on each side: (1000 - 400) / 2 = 300 and (700 - 300) / 2 = 200.
    EXPECT_EQ(form.BoundsRect(), (TRect{300, 200, 700, 500}));
    // The new minimum applies at once: the width grows from 400 to 500, and the height of 300 is
    // already above 100.
    form.SetMinSize(500, 100);
    EXPECT_EQ(form.Width(), 500);
    form.SetBounds(0, 0, 10, 10);
    EXPECT_EQ(form.BoundsRect(), (TRect{0, 0, 500, 100}));
    EXPECT_EQ(Screen->WorkAreaWidth(), 1000);
    EXPECT_TRUE(LockWindowUpdate(&form));
    TForm other;
    // One form can be frozen at a time, so a second one is refused until the call with nullptr
    // lets the first go.
    EXPECT_FALSE(LockWindowUpdate(&other));
    EXPECT_TRUE(LockWindowUpdate(nullptr));
    EXPECT_EQ(PeerOf(form).Calls().back(), "Thaw");
}

// The heap's free bytes as the trim reads them: each test frees "enough"
// by adding to them, as the trim takes what it reads after a trim as its
// new start.
std::size_t g_heapFree = 0;
// Handed to the trim in place of the real reading. The value grows from test to test and is not
// set back, which keeps it at or above what the last trim noted.
std::size_t HeapFree()
{
    return g_heapFree;
}

// A page switch asks for a trim at each of its steps; the heap is given
// back once, after the asking has stopped, never while a form is frozen.
TEST_F(Windows, TheHeapIsTrimmedOnceAfterTheAskingStopsAndNeverWhileAFormIsFrozen)
{
    TTestClock clock(TSystemTime{2024, 1, 0, 2, 0, 0, 0, 0});
    // From here time moves just when the test advances it, so the delays pass without waiting.
    SetClock(&clock);
    SetHeapFreeReader(HeapFree);
    g_heapFree += kTrimWorthBytes;
    TForm form;
    // The count covers the whole process, so the test compares with this start and not with zero.
    const unsigned before = WorkingSetTrims();
    TrimWorkingSet();
    ProcessMessages();
    EXPECT_EQ(WorkingSetTrims(), before) << "trimmed while asked";
    clock.Advance(kTrimDelayMs - 1);
    // Asked again one step before the first wait ends, which starts the wait anew. After the next
    // advance 2 * kTrimDelayMs - 2 have passed since the first ask but one step is still missing
    // since the second.
    TrimWorkingSet();
    clock.Advance(kTrimDelayMs - 1);
    ProcessMessages();
    EXPECT_EQ(WorkingSetTrims(), before) << "a second ask did not start the wait anew";
    ASSERT_TRUE(LockWindowUpdate(&form));
    // The wait is over now, but the frozen form holds the trim back without losing the request.
    clock.Advance(kTrimDelayMs);
    ProcessMessages();
    EXPECT_EQ(WorkingSetTrims(), before) << "trimmed while a form was frozen";
    LockWindowUpdate(nullptr);
    // After the thaw one more delay is allowed for the held request to be carried out.
    clock.Advance(kTrimDelayMs);
    ProcessMessages();
    EXPECT_EQ(WorkingSetTrims(), before + 1);
    clock.Advance(4 * kTrimDelayMs);
    ProcessMessages();
    EXPECT_EQ(WorkingSetTrims(), before + 1) << "trimmed again unasked";
    // Both are put back because they outlive the test: the clock is a local and would leave a
    // dangling pointer.
    SetHeapFreeReader(nullptr);
    SetClock(nullptr);
}

// The trim costs the loop the same whatever it gives back: asked after a
// page's work that freed little since the last one, it lets the heap be.
TEST_F(Windows, TheHeapIsTrimmedOnlyWhenEnoughWasFreedSinceTheLastTrim)
{
    TTestClock clock(TSystemTime{2024, 1, 0, 2, 0, 0, 0, 0});
    SetClock(&clock);
    SetHeapFreeReader(HeapFree);
    // One full round: ask, let the whole delay pass, and pump so that a due trim can run.
    const auto askAndWait = [&clock] {
        TrimWorkingSet();
        clock.Advance(kTrimDelayMs);
        ProcessMessages();
    };
    // The first round does trim, which makes the present reading the start for what follows.
    g_heapFree += kTrimWorthBytes;
    askAndWait();
    const unsigned trimmed = WorkingSetTrims();

    g_heapFree += kTrimWorthBytes - 1;
    askAndWait();
    EXPECT_EQ(WorkingSetTrims(), trimmed) << "trimmed for less than it is worth";
    // The last byte completes the amount, yet nobody asks, so the time that passes must not bring
    // a trim.
    g_heapFree += 1;
    clock.Advance(4 * kTrimDelayMs);
    ProcessMessages();
    EXPECT_EQ(WorkingSetTrims(), trimmed) << "a skipped trim kept its timer and trimmed unasked";
    // What was freed counts from the last trim and not from the skipped ask: kTrimWorthBytes - 1
    // and 1 make up the full amount.
    askAndWait();
    EXPECT_EQ(WorkingSetTrims(), trimmed + 1) << "not trimmed once enough was freed";
    SetHeapFreeReader(nullptr);
    SetClock(nullptr);
}

using StockControls = HeadlessFixture;

TEST_F(StockControls, OwnerDrawnListInsertsAtTopSelectsAndScrolls)
{
    TForm form;
    form.SetBounds(0, 0, 100, 60);
    TListBox list(&form);
    list.SetAlign(alClient);
    // Rows of 20 in a height of 60 show three of the four lines.
    list.ItemHeight = 20;
    std::vector<std::string> drawn;
    list.OnDrawItem = [&](TControl*, int index, const TRect& r, TOwnerDrawState state) {
        drawn.push_back(list.Items.Strings(index) + "@" + std::to_string(r.Top) + ((state & odSelected) ? "s" : "") +
            ((state & odFocused) ? "f" : ""));
    };
    for (const char* line : {"0一", "1二", "2三", "2四"})
        list.Items.Insert(0, line);
    // Each line went in at the top, so the oldest has index 3. Showing it as the last of three
    // rows moves the top index to 3 - 2 = 1.
    list.SetItemIndex(list.Items.Count() - 1);  // the oldest line, scrolled into view
    EXPECT_EQ(list.TopIndex(), 1);
    form.PaintToBitmap();
    // Just the rows in view are drawn, with tops relative to the list. The selected one has no
    // "f", as the list does not have the focus.
    EXPECT_EQ(drawn, (std::vector<std::string>{"2三@0", "1二@20", "0一@40s"}));

    drawn.clear();
    // 25 / 20 gives row 1, and with the top index 1 that is item 2.
    form.HandleMouseDown(mbLeft, ssLeft, 5, 25);  // row 1 from the top index
    form.HandleMouseUp(mbLeft, 0, 5, 25);
    EXPECT_EQ(list.ItemIndex(), 2);
    // Held to the last top that still fills the list: 4 items less 3 rows is 1.
    list.SetTopIndex(99);
    EXPECT_EQ(list.TopIndex(), 1);
    list.Items.Clear();
    EXPECT_EQ(list.ItemIndex(), -1);
    EXPECT_EQ(list.TopIndex(), 0);
}

TEST_F(StockControls, ImageListCutsAStripAndDrawsTransparently)
{
    TBitmap strip;
    strip.SetSize(48, 16);
    // The background colour of the strip, which has to count as transparent when an image is
    // drawn.
    strip.Canvas()->Brush.Color = clFuchsia;
    strip.Canvas()->FillRect({0, 0, 48, 16});
    strip.Canvas()->Brush.Color = clRed;
    // Lies in the second image, at 4 to 7 within it, so it tells whether the strip was cut at the
    // right place.
    strip.Canvas()->FillRect({16 + 4, 4, 16 + 8, 8});
    TImageList images;
    EXPECT_EQ(images.AddStrip(strip), 3);
    TBitmap target;
    target.SetSize(20, 20);
    target.Canvas()->Brush.Color = clBlack;
    target.Canvas()->FillRect({0, 0, 20, 20});
    // Image 1 drawn at 2,2 puts the red square at 6 to 9. So 7,7 is red, while 2,2 keeps the black
    // that was there.
    images.Draw(*target.Canvas(), 2, 2, 1);
    images.Draw(*target.Canvas(), 2, 2, 7);  // out of range: nothing
    EXPECT_EQ(target.GetPixel(2, 2), clBlack);
    EXPECT_EQ(target.GetPixel(2 + 5, 2 + 5), clRed);
}

TEST_F(StockControls, LabelSizesToItsTextAndImageToItsPicture)
{
    TLabel label;
    label.SetCaption("协议与风险");
    EXPECT_GT(label.Width(), 40);
    const int width = label.Width();
    label.Font.Height = -24;
    // The height was written straight into the Font member, so the label is told of it here and
    // measures its text again.
    label.FontChanged();
    EXPECT_GT(label.Width(), width);

    TBitmap picture;
    picture.SetSize(19, 7);
    TImage image;
    // Set before the picture, whose size the image then takes over.
    image.AutoSize = true;
    image.SetPicture(picture);
    EXPECT_EQ(image.BoundsRect(), (TRect{0, 0, 19, 7}));
}

TEST_F(StockControls, TimerTicksThroughTheLoopAndStopsWhenDisabled)
{
    TTimer timer;
    int ticks = 0;
    timer.SetInterval(10);
    timer.OnTimer = [&](TObject*) {
        // The timer is switched off from inside its own tick, and no further tick may follow.
        if (++ticks == 2)
            timer.SetEnabled(false);
    };
    // TRUE lets the iteration sleep until something is due, so the test does not spin between
    // ticks.
    while (timer.Enabled())
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(ticks, 2);
}

TEST_F(StockControls, BrowserHostPlacesItsViewAndTurnsTheContextMenuOff)
{
    TForm form;
    form.SetBounds(100, 100, 300, 200);
    TPanel panel(&form);
    panel.SetBounds(10, 20, 200, 100);
    TCppWebBrowser browser(&panel);
    browser.SetBounds(5, 5, 50, 40);
    auto& view = static_cast<THeadlessWebView&>(browser.View());
    EXPECT_FALSE(view.ContextMenuEnabled());
    // The view is placed relative to the form and not to its panel: 10 + 5 = 15 and 20 + 5 = 25.
    // The form's own place at 100,100 does not enter.
    EXPECT_EQ(view.Left(), 15);
    EXPECT_EQ(view.Top(), 25);
    EXPECT_EQ(view.Width(), 50);
    EXPECT_TRUE(view.Visible());
    // The view has to follow its host when that is hidden, though nothing is called on the view
    // itself.
    browser.Hide();
    EXPECT_FALSE(view.Visible());
}

}  // namespace
