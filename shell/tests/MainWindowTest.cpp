// The skinned frame and the main window on the headless back end: layouts,
// the skin mapping and the images asked for in order, the marquee per tick,
// moves from the bars only, the close question; the main window's start and
// end in order (its exit injected), its message map with the wParam
// filters, the skin menu and the server-status lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CSmartLog.h"
#include "links/Ksvar.h"
#include "pages/Apphelper.h"
#include "pages/CurveService.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TIniFile.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFolder.h"
#include "shell/Config.h"
#include "shell/Mainform.h"
#include "shell/ServerInfoForm.h"
#include "shell/tests/CurveRefreshes.h"
#include "shell/tests/LoginStandIns.h"
#include "shell/tests/PagesWindowFixture.h"
#include "webforms/PageFolder.h"
#include "webforms/Qx_vl_skinwin.h"

namespace {

// Writes four skin folders into the test folder before each test, which the frame and main window
// tests then load from. The images are few on purpose, so tests can tell a picture that was loaded
// from one left empty.
struct FrameTest : HeadlessProgramFixture {
    void SetUp() override
    {
        HeadlessProgramFixture::SetUp();
        // Three skins with a few images each, and a folder whose skin.ini
        // names another skin.
        for (const char* skin : {"black", "yellow", "lightgold", "stale"}) {
            const std::string dir = folder.Path() + "skin/" + skin;
            std::filesystem::create_directories(dir);
            // The id is the folder's own name except in "stale", which says "black". That mismatch
            // is what keeps "stale" out of the skin menu in the main window's test, while the
            // other three match.
            std::ofstream(dir + "/skin.ini") << "[skin]\nid=" << (std::string(skin) == "stale" ? "black" : skin)
                                             << "\nname=" << skin << "-name\n";
            // One red bitmap is saved under four names. Names such as menu2, frame_logo and
            // window_status are left without a file, and the image loading test relies on those
            // gaps.
            TBitmap image;
            image.SetSize(118, 86);
            image.Canvas()->Brush.Color = clRed;
            image.Canvas()->FillRect(Rect(0, 0, 118, 86));
            for (const char* name : {"frame_top", "menu1", "menu1_over", "window_status_click"})
                ASSERT_TRUE(image.SaveToFile(dir + "/" + name + ".png"));
        }
    }
    // The cast is to a reference, so a form whose peer is not the headless one throws
    // std::bad_cast here instead of giving a null pointer.
    THeadlessWindowPeer& Window(TForm& form) { return dynamic_cast<THeadlessWindowPeer&>(form.Peer()); }
    // The frame as the main window builds it.
    static TSkinFormOptions MainFrame()
    {
        // The edition is read when the options are built; AppHelper is reached later, when the
        // frame runs the callback.
        return {KSVar.m_nEdition.load(), [] { return AppHelper.ApplySkinToPages("", "", false); }};
    }
};

TEST_F(FrameTest, TheBarsButtonsAndPageButtonsAreLaidOutFromTheWidth)
{
    // The expected numbers follow from the size 1108 x 678: caption 20 high, title bar down to 82,
    // side bars 19 wide, bottom bar the last 128 rows (678 - 550). The panel takes what the four
    // sides leave.
    TQX_VLSkinForm frame(MainFrame());
    frame.SetBounds(0, 0, 1108, 678);
    EXPECT_EQ(frame.imgCaptionBar->BoundsRect(), Rect(0, 0, 1108, 20));
    EXPECT_EQ(frame.imgTitleBar->BoundsRect(), Rect(0, 20, 1108, 82));
    EXPECT_EQ(frame.imgButtom->BoundsRect(), Rect(0, 550, 1108, 678));
    EXPECT_EQ(frame.imgLeft->BoundsRect(), Rect(0, 82, 19, 550));
    EXPECT_EQ(frame.imgRight->BoundsRect(), Rect(1089, 82, 1108, 550));
    EXPECT_EQ(frame.ParentPanel->BoundsRect(), Rect(19, 82, 1089, 550));
    EXPECT_EQ(frame.ParentPanel->Name, "ParentPanel");
    // The nine buttons start at x 18 and stand 119 apart without gaps, so the last ends at 18 + 9
    // * 119 = 1089, the panel's right edge. They share group 1, and the Tag carries the index.
    for (int i = 0; i < 9; ++i) {
        const TExButton& b = *frame.FunBtn[static_cast<std::size_t>(i)];
        EXPECT_EQ(b.BoundsRect(), Rect(18 + 119 * i, 560, 18 + 119 * i + 119, 646)) << i;
        EXPECT_EQ(b.Name, "FunBtn" + std::to_string(i));
        EXPECT_EQ(b.Tag, i);
        EXPECT_EQ(b.GroupIndex(), 1);
    }
    EXPECT_EQ(frame.btnMore->Left(), 1004);
    EXPECT_EQ(frame.btnMin->Left(), 1033);
    EXPECT_EQ(frame.btnClose->Left(), 1061);
    EXPECT_FALSE(frame.btnMax->Visible()) << "never sizable";
    EXPECT_FALSE(frame.btnRestore->Visible());
    EXPECT_EQ(frame.imgStatus->Left(), 961);
    EXPECT_EQ(frame.btnService->BoundsRect(), Rect(993, 52, 1088, 78));
    EXPECT_LE(frame.btnService->BoundsRect().Bottom, frame.ParentPanel->Top()) << "the pages would cover its edge";
    EXPECT_EQ(frame.btnPrev->Left(), 989);
    EXPECT_EQ(frame.btnNext->Left(), 1024);
    EXPECT_EQ(frame.btnHome->Left(), 1056);
    EXPECT_FALSE(frame.btnPrev->Visible() || frame.btnNext->Visible() || frame.btnHome->Visible());
    EXPECT_EQ(frame.PaintBox1->BoundsRect(), Rect(410, 35, 971, 73));
    EXPECT_TRUE(frame.AgreementAndRiskLabel->Visible());
    EXPECT_EQ(frame.AgreementAndRiskLabel->Left(), 993);
    // The label's height depends on its font, so its place is checked by relation: its bottom edge
    // lies 8 above the service button's top at 52. With the next check that leaves it at most 52 -
    // 8 - 20 = 24 pixels of height.
    EXPECT_EQ(frame.AgreementAndRiskLabel->Top() + frame.AgreementAndRiskLabel->Height() + 8, 52);
    EXPECT_GE(frame.AgreementAndRiskLabel->Top(), frame.imgTitleBar->Top());
    EXPECT_EQ(frame.imgLogo->BoundsRect(), Rect(3, 20, 398, 82));
    EXPECT_EQ(frame.BorderStyle(), bsNone);

    // The same frame is sized again to show that the layout is worked out anew. The button pitch
    // falls from 119 to 101, and the button top stays 10 below the bottom bar's top: 509 - 128 +
    // 10 = 391.
    frame.SetBounds(0, 0, 947, 509);
    EXPECT_EQ(frame.FunBtn[8]->BoundsRect(), Rect(18 + 101 * 8, 391, 18 + 101 * 9, 477));
    EXPECT_EQ(frame.btnClose->Left(), 947 - 43 - 4);
}

TEST_F(FrameTest, TheMarqueeNeverCoversTheTitle)
{
    // A narrow frame, the main window's minimum width and a wide one, as the marquee's box changes
    // with the width while the logo must stay clear of it.
    for (const int width : {947, 1108, 1400}) {
        TQX_VLSkinForm frame(MainFrame());
        frame.SetBounds(0, 0, width, 678);
        const TRect logo = frame.imgLogo->BoundsRect();
        EXPECT_GE(frame.PaintBox1->Left(), logo.Right) << width;
        EXPECT_EQ(frame.PaintBox1->BoundsRect().Right, width - TQX_VLSkinForm::kNavRightMargin - 36) << width;
        // Painted before a text is set, so this is the picture without a marquee that the later
        // paints are compared with.
        const std::unique_ptr<TBitmap> before = frame.PaintToBitmap();
        // The text scrolls all the way from the right edge out on the left;
        // the title bar under the logo stays as it was at every step.
        frame.SetMarqueeText("岚枢行情资讯 沪指收涨两市成交放量");
        frame.Timer1Timer(nullptr);
        // The whole way of the text: across the box, then its own width until the last column has
        // left on the left.
        const int steps = frame.PaintBox1->Width() + frame.MarqueeBitmap().Width();
        bool moved = false;
        // Painting at each pixel of the way would be slow, so the frame is painted once per 37
        // ticks; the inner loop at the end makes those ticks at one pixel each.
        for (int step = 0; step <= steps; step += 37) {
            const std::unique_ptr<TBitmap> now = frame.PaintToBitmap();
            for (int y = logo.Top; y < logo.Bottom; y += 3)
                for (int x = logo.Left; x < logo.Right; x += 3)
                    ASSERT_EQ(now->GetPixel(x, y), before->GetPixel(x, y))
                        << "width " << width << ", marquee at " << frame.MarqueePosition() << ", pixel " << x << ","
                        << y;
            // Guards against an empty pass: a marquee that was never drawn would leave the logo
            // untouched too. The middle row of the box is scanned until a pixel differs from the
            // first picture, and the flag then stays set for the later steps.
            const TRect box = frame.PaintBox1->BoundsRect();
            for (int x = box.Left; x < box.Right && !moved; x += 2)
                moved = now->GetPixel(x, box.Top + box.Height() / 2) != before->GetPixel(x, box.Top + box.Height() / 2);
            for (int tick = 0; tick < 37; ++tick)
                frame.Timer1Timer(nullptr);
        }
        EXPECT_TRUE(moved) << "the marquee was drawn at all, width " << width;
    }
}

TEST_F(FrameTest, SkinIdsMapToLibrariesAndColours)
{
    // Ids match whatever their case, and an unknown or empty id falls back to the black skin's
    // library and colour. Yellow shares its colour with black, so the library is what tells these
    // two apart.
    const struct {
        const char* id;
        const char* library;
        TColor color;
    } cases[] = {
        {"black", "skinresb.dll", clBlack},
        {"yellow", "skinresy.dll", clBlack},
        {"YELLOW", "skinresy.dll", clBlack},
        {"lightgold", "skinreslg.dll", 0x94CDDA},
        {"LightGold", "skinreslg.dll", 0x94CDDA},
        {"blue", "skinresb.dll", clBlack},
        {"", "skinresb.dll", clBlack},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TQX_VLSkinForm::GetSkinLibrary(c.id), c.library) << c.id;
        EXPECT_EQ(TQX_VLSkinForm::SkinColor(c.id), c.color) << c.id;
    }
}

TEST_F(FrameTest, ASkinLoadsItsImagesByNameInOrderAndItsColour)
{
    TQX_VLSkinForm frame(MainFrame());
    // The list holds the names asked for, found or not: 10 single images, then 9 buttons and 9
    // menu entries with three states each, 10 + 27 + 27 = 64. The state varies fastest: plain,
    // "_over", "_click".
    std::vector<std::string> expected = {"frame_top", "frame_logo", "frame_left", "frame_right", "frame_bottom",
        "DialogBackGround", "title_logo3", "window_status", "window_status_over", "window_status_click"};
    for (const char* b : {"window_more", "window_mix", "window_max", "window_normal", "window_close", "btn_return",
             "prev", "back", "btn_qqservice"})
        for (const char* suffix : {"", "_over", "_click"})
            expected.push_back(std::string(b) + suffix);
    for (int i = 1; i <= 9; ++i)
        for (const char* suffix : {"", "_over", "_click"})
            expected.push_back("menu" + std::to_string(i) + suffix);
    EXPECT_EQ(frame.LoadedBitmapNames(), expected);

    // The id is given in mixed case while the folder is "lightgold"; the pictures checked below
    // show that the folder is still found.
    frame.LoadSkin("LightGold");
    EXPECT_EQ(frame.Color(), 0x94CDDA);
    EXPECT_EQ(frame.ParentPanel->GradientStartColor(), 0x94CDDA);
    EXPECT_EQ(frame.ParentPanel->BorderColor(), 0x94CDDA);
    EXPECT_FALSE(frame.imgCaptionBar->Picture().Empty());
    EXPECT_TRUE(frame.imgTitleBar->Picture().Empty()) << "a missing image leaves its picture empty";
    // Image names count from 1 and the buttons from 0: menu1 belongs to FunBtn[0]. FunBtn[1] stays
    // empty because the fixture writes no menu2.
    EXPECT_FALSE(frame.FunBtn[0]->ImageNormal().Empty());
    EXPECT_FALSE(frame.FunBtn[0]->ImageUp().Empty());
    EXPECT_TRUE(frame.FunBtn[1]->ImageNormal().Empty());
    EXPECT_TRUE(frame.imgStatus->Picture().Empty()) << "the first status image is missing";
    // Index 2 picks window_status_click, the one status image the fixture writes. Index 3 is past
    // the end and must keep that picture, not clear it.
    frame.SetStatusImage(2);
    EXPECT_FALSE(frame.imgStatus->Picture().Empty());
    frame.SetStatusImage(3);
    EXPECT_FALSE(frame.imgStatus->Picture().Empty()) << "an index out of range changes nothing";
    frame.LoadSkin("black");
    EXPECT_EQ(frame.Color(), clBlack);
}

// The texts on the title bar can be read on every skin's bars: the marquee
// as drawn and the agreement link stand out from the skin's colour by the
// contrast ratio body text needs (4.5), also after a change of skin.
TEST_F(FrameTest, TheTitleBarsTextsCanBeReadOnEverySkin)
{
    // Relative luminance of a TColor (0x00BBGGRR).
    const auto luminance = [](TColor c) {
        // Undoes the sRGB curve for one channel: a byte is scaled to 0..1, then taken through the
        // linear part near black or the power part above it. Red sits in the low byte of a TColor,
        // hence the order of the shifts below.
        const auto channel = [](unsigned v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        const unsigned rgb = static_cast<unsigned>(c);
        return 0.2126 * channel(rgb & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
            0.0722 * channel((rgb >> 16) & 0xFF);
    };
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps the division defined for pure black: white on black gives 1.05 / 0.05 = 21.
    const auto contrast = [&](TColor a, TColor b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    TQX_VLSkinForm frame(MainFrame());
    frame.SetBounds(0, 0, 1108, 678);
    frame.SetMarqueeText("岚枢行情资讯 沪指收涨");
    frame.Timer1Timer(nullptr);
    // Lightgold comes first and again last, so the change between a light and a dark bar is made
    // in both directions. No tick follows LoadSkin, so the marquee bitmap must already be in the
    // new colour when it is read.
    for (const char* skin : {"lightgold", "black", "yellow", "lightgold"}) {
        frame.LoadSkin(skin);
        const TColor bar = TQX_VLSkinForm::SkinColor(skin);
        // The text's own colour: the commonest pixel of the marquee that is
        // not its transparent background.
        std::map<TColor, int> seen;
        const TBitmap& marquee = frame.MarqueeBitmap();
        for (int y = 0; y < marquee.Height(); ++y)
            for (int x = 0; x < marquee.Width(); ++x)
                if (const TColor c = marquee.GetPixel(x, y); c != marquee.EffectiveTransparentColor())
                    ++seen[c];
        // Must stop here when nothing was counted: max_element on an empty map returns end(),
        // which may not be dereferenced.
        ASSERT_FALSE(seen.empty()) << skin;
        // Smoothed edges give blends of text and background; taking the commonest colour keeps
        // such rare pixels from standing for the text.
        const TColor text =
            std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
                ->first;
        EXPECT_GE(contrast(text, bar), 4.5) << skin << " marquee " << std::hex << text;
        EXPECT_GE(contrast(frame.AgreementAndRiskLabel->Font.Color, bar), 4.5) << skin << " link";
    }
}

TEST_F(FrameTest, TheMarqueeMovesOnePixelPerTickAndStartsOverOnceGone)
{
    TQX_VLSkinForm frame(MainFrame());
    frame.SetBounds(0, 0, 1108, 678);
    // A tick without a text must be harmless: no bitmap is made.
    frame.Timer1Timer(nullptr);
    EXPECT_TRUE(frame.MarqueeBitmap().Empty()) << "no text, nothing rendered";
    frame.SetMarqueeText("岚枢行情资讯");
    frame.Timer1Timer(nullptr);
    // The start position is the box's width, 971 - 410 = 561 here, which puts the text just past
    // the right edge.
    const int start = frame.PaintBox1->Width();
    EXPECT_EQ(frame.MarqueePosition(), start) << "the first tick renders at the right edge";
    const int width = frame.MarqueeBitmap().Width();
    EXPECT_GT(width, 0);
    EXPECT_EQ(frame.MarqueeBitmap().Height(), frame.PaintBox1->Height());
    frame.Timer1Timer(nullptr);
    frame.Timer1Timer(nullptr);
    // Of the three ticks since the text was set, the first rendered it and left it at the start;
    // the other two moved it to 561 - 2 = 559.
    EXPECT_EQ(frame.MarqueePosition(), start - 2);
    frame.SetMarqueeText("岚枢行情资讯");
    EXPECT_EQ(frame.MarqueePosition(), start - 2) << "the same text neither renders again nor starts over";
    // Until the text has left on the left, then from the right again.
    int ticks = 0;
    // The text has left once position + width is 0. The limit of 10000 ticks ends the loop if the
    // position ever stops falling, so the test fails instead of hanging.
    while (frame.MarqueePosition() + width >= 1 && ticks < 10000) {
        frame.Timer1Timer(nullptr);
        ++ticks;
    }
    EXPECT_EQ(frame.MarqueePosition(), -width);
    frame.Timer1Timer(nullptr);
    // The tick that starts over also moves, so the position is start - 1, unlike the first tick
    // after a new text, which stays at start.
    EXPECT_EQ(frame.MarqueePosition(), start - 1);
    frame.SetMarqueeText("新");
    EXPECT_EQ(frame.MarqueePosition(), start) << "a new text starts over";
    // The painted marquee sits where the position says.
    std::vector<std::string> operations;
    frame.PaintToBitmap(&operations);
    const TBitmap& m = frame.MarqueeBitmap();
    // The target is in the box's own coordinates: x begins at the box's width, not at its place in
    // the window. Target and bitmap have the same size, so the text is drawn unscaled. At this
    // position it lies outside the box, which is why the recorded operation is checked and not the
    // pixels.
    const std::string expected = "StretchDraw " + std::to_string(start) + ",0," + std::to_string(start + m.Width()) +
        "," + std::to_string(m.Height()) + " " + std::to_string(m.Width()) + "x" + std::to_string(m.Height());
    bool drawn = false;
    for (const std::string& op : operations)
        drawn = drawn || op == expected;
    EXPECT_TRUE(drawn) << expected;
}

TEST_F(FrameTest, ThePressesOnTheBarsMoveTheWindowAndTheEdgesDoNothing)
{
    TQX_VLSkinForm frame(MainFrame());
    frame.SetBounds(0, 0, 1108, 678);
    const struct {
        int x, y;
        bool moves;
    } cases[] = {
        {3, 5, true},       // caption bar at its left edge: moves, never sizes
        {500, 10, true},    // caption bar
        {700, 50, true},    // marquee
        {100, 40, true},    // logo
        {1100, 60, true},   // title bar
        {2, 300, false},    // left edge
        {1105, 300, false}, // right edge
        {500, 676, false},  // bottom edge
        {500, 300, false},  // content
    };
    for (const auto& c : cases) {
        // The calls of the case before are dropped, otherwise one move would make the following
        // cases pass or fail wrongly.
        Window(frame).ClearCalls();
        frame.HandleMouseDown(mbLeft, ssLeft, c.x, c.y);
        frame.HandleMouseUp(mbLeft, 0, c.x, c.y);
        bool moved = false;
        for (const std::string& call : Window(frame).Calls())
            moved = moved || call == "BeginDrag 0";
        EXPECT_EQ(moved, c.moves) << c.x << "," << c.y;
        // A move is recorded as "BeginDrag 0"; a drag with another code is refused here, even
        // where a move is expected, since the frame must not be sized by its edges.
        for (const std::string& call : Window(frame).Calls())
            EXPECT_TRUE(call.find("BeginDrag") != 0 || call == "BeginDrag 0") << call;
    }
}

TEST_F(FrameTest, TheCloseRequestAndTheCloseButtonAskBeforeTheyEndTheApplication)
{
    TQX_VLSkinForm frame(MainFrame());
    frame.Show();
    // The answer is queued before the request because the headless box takes it at once, without a
    // user. No leaves the frame shown and the application running.
    headless->QueueAnswer(IDNO);
    frame.HandleCloseRequest();
    EXPECT_TRUE(frame.Visible());
    EXPECT_FALSE(Application->Terminated());
    headless->QueueAnswer(IDYES);
    frame.CaptionButtonClick(frame.btnClose.get());
    EXPECT_TRUE(Application->Terminated());
    // The flag would stay set from the button's close and make the next check pass without the
    // request having done anything.
    Application->ResetTerminatedForTests();
    headless->QueueAnswer(IDYES);
    frame.HandleCloseRequest();
    EXPECT_TRUE(Application->Terminated());
    Application->ResetTerminatedForTests();
    // One box for each of the three attempts: the refused request, the button and the accepted
    // request. The button therefore asks the same way as the window's own close.
    ASSERT_EQ(headless->Boxes().size(), 3u);
    EXPECT_EQ(headless->Boxes()[0].text, "你是否真的退出本程序?");
    EXPECT_EQ(headless->Boxes()[0].caption, "关闭程序");
    EXPECT_EQ(headless->Boxes()[0].flags, MB_ICONQUESTION | MB_YESNO);
}

TEST_F(FrameTest, TheMoreButtonOpensItsMenuUnderItself)
{
    TQX_VLSkinForm frame(MainFrame());
    // The frame stands away from the screen's origin, so a menu placed in client coordinates would
    // be seen as wrong.
    frame.SetBounds(100, 50, 1108, 678);
    frame.CaptionButtonClick(frame.btnMore.get());
    EXPECT_TRUE(headless->Menus().empty()) << "no menu set";
    TPopupMenu menu;
    menu.Items.Add("关于");
    frame.SetPopupMenu(&menu);
    frame.CaptionButtonClick(frame.btnMore.get());
    ASSERT_EQ(headless->MenuPlaces().size(), 1u);
    // The lower left corner of the button, 20 below its top, turned into screen coordinates.
    const TPoint corner = frame.btnMore->ClientToScreen({0, 20});
    EXPECT_EQ(headless->MenuPlaces()[0].x, corner.x);
    EXPECT_EQ(headless->MenuPlaces()[0].y, corner.y);
}

// ---- the main window ----

struct MainTest : FrameTest {
    // The settings are written before a window is made, as its start acts on them: the console is
    // opened and the yellow skin's menu item is checked.
    void SetUp() override
    {
        FrameTest::SetUp();
        WriteConf(ConfDat::ConsoleWin, 1);
        WriteConf(ConfDat::SaveLog, 1);
        WriteConf(ConfDat::DefaultSkin, "yellow");
        log = std::make_unique<CSmartLog>();
    }
    // Builds the main window with its ends tied to the fixture: the exit code is recorded instead
    // of ending the test process, and each step's name is kept in order. The log stays owned by
    // the fixture, so a window must be gone before TearDown releases it, as the tests' local
    // pointers ensure.
    std::unique_ptr<TfrmMain> Make(ILoginSteps* loginSteps = nullptr)
    {
        TMainWindowSetup setup;
        setup.LoginSteps = loginSteps;
        setup.Log = log.get();
        setup.ExitProcess = [this](int code) { exits.push_back(code); };
        setup.StepHook = [this](const std::string& step) { steps.push_back(step); };
        return std::make_unique<TfrmMain>(std::move(setup));
    }
    // Application is shared by the whole test process, so the handlers and the help file the main
    // window set are cleared; they would otherwise reach into the next test.
    void TearDown() override
    {
        AllocConsole("");
        Application->OnException = nullptr;
        Application->OnHelp = nullptr;
        Application->HelpFile.clear();
        log.reset();
        FrameTest::TearDown();
    }
    std::unique_ptr<CSmartLog> log;
    std::vector<int> exits;
    std::vector<std::string> steps;
};

TEST_F(MainTest, StartAndEndRunInOrderAndTheEndWritesThePositionAndExitsWith0)
{
    auto main = Make();
    EXPECT_EQ(steps, (std::vector<std::string>{"priority", "exception hook", "skin menu", "resize", "console",
                         "threads", "started", "held codes", "server status"}));
    EXPECT_FALSE(main->Visible()) << "only a login shows it";
    EXPECT_EQ(main->Width(), 1108);
    EXPECT_EQ(main->Height(), 678);
    EXPECT_EQ(main->MinWidth(), 1108);
    EXPECT_EQ(main->MinHeight(), 678);
    EXPECT_EQ(main->Caption(), "岚枢");
    EXPECT_EQ(main->GetCaption(), "");
    EXPECT_EQ(GetMainWindowHandle(), main->Handle());
    EXPECT_TRUE(static_cast<bool>(Application->OnException));
    EXPECT_TRUE(static_cast<bool>(Application->OnHelp));
    EXPECT_EQ(Application->HelpFile, folder.Path() + "help.chm");
    EXPECT_TRUE(ConsoleIsOpen());
    for (TMenuItem* hidden : {main->Menu().N_DownHistory, main->Menu().N_Search, main->Menu().N_doBlock, main->Menu().N_TZZH_HisDate,
             main->Menu().N_TZZH_His})
        EXPECT_FALSE(hidden->Visible);
    // The start line reaches the log file through the message queue, so the queue is run before
    // the file is read.
    ProcessMessages();
    std::string bytes;
    ReadWholeFile(log->GetPath(), bytes);
    EXPECT_NE(bytes.find(" 应用启动"), std::string::npos) << "the start is logged once the handle is the main window's";

    // Moved to 120, 80 so that the position read back below can be told from one that was never
    // written.
    main->SetBounds(120, 80, 1200, 700);
    steps.clear();
    // Destroying the window runs the end. The position is stored before the exit step, since a
    // real exit would not come back to write it.
    main.reset();
    EXPECT_EQ(steps, (std::vector<std::string>{"links", "threads", "login page", "console", "model", "position", "exit"}));
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(ConsoleIsOpen());
    AllocConsole("");
    EXPECT_EQ(ReadConf(ConfDat::XPOS), 120);
    EXPECT_EQ(ReadConf(ConfDat::YPOS), 80);
    EXPECT_EQ(GetMainWindowHandle(), 0u);
    EXPECT_EQ(frmMain, nullptr);
}

// Posts one message per row of the table, runs the queue once and then compares what reached the
// status lines, the status window, the login page and the curve.
TEST_F(MainTest, TheMessageMapDispatchesEveryIdAndFreesEveryTextWhateverTheWParam)
{
    TLoginStepsRecorder loginSteps;
    auto main = Make(&loginSteps);
    TLoginPageStandIn page;
    std::vector<std::string>& shown = page.shown;
    TForm& login = page.form;
    // The page must be visible before the posts: the texts go to a visible login page only, as the
    // last part of the test shows.
    login.Show();
    main->Login().SetLoginPage(&page);
    // Drops what the start itself recorded, so the list stays empty unless one of the posted
    // messages shows a login step.
    loginSteps.calls.clear();
    CurveRefreshes curves(*main);
    const struct {
        UINT msg;
        WPARAM wParam;
        const char* text;
    } posts[] = {
        {WM_STATUS_TEXT, 0, "行情连接断开"},
        {WM_STATUS_TEXT, 1, "数据连接断开"},
        {WM_STATUS_TEXT, 2, "不显示"},
        {WM_BLOCKS_ASSIGNED, 5, ""},
        {WM_BLOCKS_ASSIGNED, 123, ""},
        {WM_DS_MESSAGE, 1, "断开"},
        {WM_DS_PROGRESS, 21401, "50%"},
        {WM_KS_MESSAGE, 0, "时间心跳....."},
        {WM_CURVE_REFRESH, 2, ""},
        {WM_LOG_MESSAGE, 6, "0|7|0|一行|1"},
    };
    // Each message carries its own heap copy, which nobody frees here. The receiver has to release
    // it even when it ignores the wParam, as with WM_STATUS_TEXT and 2.
    for (const auto& p : posts)
        ASSERT_TRUE(PostMessage(main->Handle(), p.msg, p.wParam, reinterpret_cast<LPARAM>(NewStrCopy(p.text))));
    ProcessMessages();
    // The quote link's lost connection is shown on the login page at once
    // and comes back as a status text of its own.
    EXPECT_EQ(main->ServerStatus.Lines(), (std::deque<std::string>{"2断开", "2数据连接断开", "2行情连接断开"}));
    // The window the status icon shows lists the same lines.
    ASSERT_NE(main->ServerInfoWindow(), nullptr);
    const TStrings& listed = main->ServerInfoWindow()->MsgListBox->Items;
    std::deque<std::string> shownLines;
    for (int i = 0; i < listed.Count(); ++i)
        shownLines.push_back(listed.Strings(i));
    EXPECT_EQ(shownLines, main->ServerStatus.Lines());
    // In order of arrival, with "-" where the login button stayed off. The lost quote link appears
    // twice: at once with its prefix, and last as the status text it posted.
    EXPECT_EQ(shown, (std::vector<std::string>{"行情连接断开+", "数据连接断开+", "行情:断开-", "断开+"}));
    EXPECT_EQ(curves.seen, std::vector<WPARAM>{2});
    EXPECT_TRUE(loginSteps.calls.empty());
    login.Hide();
    PostMessage(main->Handle(), WM_STATUS_TEXT, 0, reinterpret_cast<LPARAM>(NewStrCopy("隐藏时")));
    ProcessMessages();
    EXPECT_EQ(shown.size(), 4u) << "a hidden login page is not told";
    EXPECT_EQ(main->ServerStatus.Lines().front(), "2隐藏时");
    // The page is declared after the window and so destroyed before it. Unpairing them first keeps
    // the window's end from reaching a page that is gone.
    main->Login().SetLoginPage(nullptr);
}

TEST_F(MainTest, TheSkinMenuListsTheUsableSkinsAndAClickChangesTheSkin)
{
    auto main = Make();
    ASSERT_EQ(main->Menu().N_Skins->Count(), 3) << "the stale folder names another skin";
    std::vector<std::string> captions;
    for (int i = 0; i < main->Menu().N_Skins->Count(); ++i) {
        TMenuItem* item = main->Menu().N_Skins->Items(i);
        captions.push_back(item->Caption + "#" + item->Hint + "#" + std::to_string(item->Tag) +
            (item->Checked() ? "*" : ""));
        EXPECT_TRUE(item->RadioItem);
        EXPECT_EQ(item->GroupIndex, 1);
    }
    // Each entry is caption#hint#tag, with "*" for the checked one. The tag is the place in the
    // sorted folder list, not in the menu: "stale" would be 2 and is left out, so yellow has tag 3
    // at menu place 2.
    EXPECT_EQ(captions, (std::vector<std::string>{"black-name#black#0", "lightgold-name#lightgold#1",
                            "yellow-name#yellow#3*"}));
    main->Menu().N_Skins->Items(1)->Click();
    EXPECT_EQ(ReadConf(ConfDat::DefaultSkin), "lightgold");
    EXPECT_EQ(main->Color(), 0x94CDDA);
    EXPECT_TRUE(main->Menu().N_Skins->Items(1)->Checked());
    EXPECT_FALSE(main->Menu().N_Skins->Items(2)->Checked());
    main->Menu().SkinMenuClick(main.get());  // not a menu item: nothing
    EXPECT_EQ(ReadConf(ConfDat::DefaultSkin), "lightgold");
}

// What a skin item reaches, seen from the shown page as it takes the style:
// the status window and the curve went before it, the pages' script file
// comes after it.
TEST_F(MainTest, ASkinItemReachesTheStatusWindowAndTheCurveBeforeTheShownPageAndTheFileAfterIt)
{
    auto main = Make();
    const std::string file = PageFolder() + "js/JVelConfig.js";
    ASSERT_TRUE(CreateFolders(PageFolder() + "js"));
    ASSERT_TRUE(WriteFileAtomically(file, "before"));
    TfrmServerInfo* status = main->ServerInfoWindow();
    ASSERT_NE(status, nullptr);
    // Without this the later check would prove nothing: the status window must not have the new
    // skin's colour yet. It starts on yellow, whose colour is black.
    ASSERT_NE(status->RowGround(), TQX_VLSkinForm::SkinColor("lightgold"));
    CCurveService& curve = main->Charts().CurveService();
    // The count before the click, so that a build already finished during the start is not taken
    // for the one the skin change asks for.
    const int buildsBefore = curve.BuildsDone();
    struct Seen {
        bool statusSkinned;
        bool curveAsked;
        std::string file;
    };
    std::vector<Seen> seen;
    // Stands in for the strategy page: the first function reports it as shown, the second receives
    // the script. Everything is looked at inside that call, because afterwards the order of the
    // steps could no longer be seen.
    AppHelper.SetSkinStep(spCzcl,
        {[] { return true; },
            [&](const AnsiString& script) {
                // A build counts as done before it stops running: asked
                // is either, whenever the worker got to it.
                const bool pending = curve.BuildPendingOrRunning();
                std::string now;
                ReadWholeFile(file, now);
                // The pending flag is read before the count. The other way round, a build
                // finishing between the two reads would be missed: not counted yet, then no longer
                // running.
                seen.push_back({status->RowGround() == TQX_VLSkinForm::SkinColor("lightgold"),
                    pending || curve.BuildsDone() > buildsBefore, now});
                EXPECT_EQ(script, "freeChart();freePie();SetStyle('lightgold','lightgold-name','VelCzcl.html');");
            }});
    main->Menu().N_Skins->Items(1)->Click();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].statusSkinned) << "the status window takes the skin before the page";
    EXPECT_TRUE(seen[0].curveAsked) << "the curve is asked for before the page";
    EXPECT_EQ(seen[0].file, "before") << "the file is written after the page";
    std::string after;
    ASSERT_TRUE(ReadWholeFile(file, after));
    EXPECT_NE(after, "before");
    // The worker is waited for and the queue emptied while the window still exists, so nothing of
    // this build is left over for its end.
    curve.AwaitIdle();
    ProcessMessages();
}

TEST(ServerStatusLines, NewestFirstLiterallyAndEmptiedPast2000)
{
    CServerStatusLines lines;
    // The text holds a percent sign followed by a space, so it would be garbled if it were ever
    // used as a format string.
    lines.Add("100% 完成", 2);
    lines.Add("登录行情服务器成功", 0);
    EXPECT_EQ(lines.Lines(), (std::deque<std::string>{"0登录行情服务器成功", "2100% 完成"}));
    // 2 + 1999 = 2001 lines: the limit is looked at before a line is added, so the list may stand
    // one above 2000. The next Add finds it past the limit, empties it and keeps just its own
    // line.
    for (int i = 0; i < 1999; ++i)
        lines.Add("x", 2);
    EXPECT_EQ(lines.Lines().size(), 2001u);
    lines.Add("new", 1);
    EXPECT_EQ(lines.Lines(), std::deque<std::string>{"1new"});
    lines.Add(std::string(9000, 'a'), 2);
    // A long text is cut to 8191 bytes; the kind in front is not part of that limit, which makes
    // 8192.
    EXPECT_EQ(lines.Lines().front().size(), 1u + 8191u);
}

}  // namespace
