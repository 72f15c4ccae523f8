// The small windows on the headless back end: the skinned dialog frame's
// buttons, presses and skin images; the server-status window's lines and
// drawing; the About box, proxy, mobile-registration, risk-tips and
// agreement dialogs with their script texts, settings writes, post bodies
// and boxes; and the dialogs whose page is missing, which are never shown.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/CCryptoEx.h"
#include "foundation/tests/TestKeys.h"
#include "links/Ksvar.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFolder.h"
#include "shell/AboutForm.h"
#include "shell/AgreementForm.h"
#include "shell/Config.h"
#include "shell/MobileRegForm.h"
#include "shell/PageDialog.h"
#include "shell/ProxyForm.h"
#include "shell/RiskTipsForm.h"
#include "shell/ServerInfoForm.h"
#include "shell/tests/PostedCredentials.h"
#include "webforms/PageFolder.h"
#include "webforms/Qx_vl_skindialog.h"
#include "webforms/Qx_vl_skinwin.h"

namespace {

// Gives each test its own headless back end and a program folder with minimal page files for four
// dialogs. The tests read the conf.dat of that same folder, so settings written by one test do not
// reach the next.
struct DialogTest : ::testing::Test {
    void SetUp() override
    {
        InitEventLoop();
        auto backend = std::make_unique<THeadlessBackend>();
        // The raw pointer is taken before the back end's ownership moves away; it may be used only
        // until TearDown replaces the back end with nullptr.
        headless = backend.get();
        SetDesktopBackend(std::move(backend));
        SetProgramFolderForTests(folder.Path());
        // The folder has to exist before the loop below writes into it, because an ofstream
        // creates no directories and would fail silently.
        std::filesystem::create_directories(PageFolder());
        for (const char* page : {"aboutvl.html", "szdlfwq.html", "sjzc.html", "fxts.html"})
            std::ofstream(PageFolder() + page) << "<html></html>";
        savedEdition = KSVar.m_nEdition.load();
    }
    void TearDown() override
    {
        // The edition is a global that some tests overwrite, so the value SetUp saved goes back
        // here.
        KSVar.m_nEdition = savedEdition;
        // The risk-tips test that answers Yes leaves the application terminated. Without this
        // reset the flag would carry over into the tests that run after it in the same process.
        Application->ResetTerminatedForTests();
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
    }
    static THeadlessWebView& View(TWebPageForm& form)
    {
        // The cast is to a reference, so a view of another kind throws std::bad_cast and fails the
        // test instead of yielding a null pointer.
        return dynamic_cast<THeadlessWebView&>(form.webBrowser->View());
    }
    static THeadlessWindowPeer& Peer(TForm& form) { return dynamic_cast<THeadlessWindowPeer&>(form.Peer()); }
    // Loads a dialog's page as its opener does, the view completing by
    // itself, and shows it without a modal loop of its own.
    template <class Form> void Open(Form& form)
    {
        // Set before LoadPage, so that the navigation which LoadPage starts already finds the view
        // completing by itself.
        View(form).SetAutoComplete(true);
        form.LoadPage();
        form.Show();
    }
    std::string ConfText()
    {
        // Binary mode keeps the \r\n line ends that the expected texts spell out. A file that does
        // not exist reads as "", which the tests use to show that nothing was written.
        std::ifstream in(folder.Path() + "conf.dat", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TestFolder folder;
    THeadlessBackend* headless = nullptr;
    int savedEdition = -1;
};

// Runs step from inside whatever loop runs next (a modal one included),
// again and again until it answers true.
class LoopDriver {
public:
    explicit LoopDriver(std::function<bool()> step) : m_step(std::move(step))
    {
        // An unfinished step posts the message again instead of looping, so the dialog's own
        // messages get their turn between two tries. Once the step answers true nothing more is
        // posted and it does not run again.
        m_window = CreateMessageWindow([this](UINT, WPARAM, LPARAM) {
            if (!m_step())
                PostMessage(m_window, WM_USER, 0, 0);
        });
        PostMessage(m_window, WM_USER, 0, 0);
    }
    // The handler captures this, so the window must go before the driver's memory does, even when
    // the step never answered true.
    ~LoopDriver() { DestroyMessageWindow(m_window); }

private:
    std::function<bool()> m_step;
    HWND m_window = 0;
};

// The form of that class among the application's forms, once it is shown
// with its page loaded (its view completed on the way); nullptr before.
TWebPageForm* ShownDialog(const char* className)
{
    // Walks the application's forms and skips those that are no web page form or have another
    // class name. The nullptr at the end tells a LoopDriver step to try again later.
    for (TForm* f : Application->Forms()) {
        auto* form = dynamic_cast<TWebPageForm*>(f);
        if (form == nullptr || !form->ClassNameIs(className))
            continue;
        auto& view = dynamic_cast<THeadlessWebView&>(form->webBrowser->View());
        // An opener that runs modally creates its own form, so the test cannot switch on
        // auto-completion beforehand; a view that is still navigating is completed here, and the
        // form may then qualify in the same call.
        if (view.Busy())
            view.CompleteNavigation();
        if (form->Visible() && !form->PageControl.Loading)
            return form;
    }
    return nullptr;
}

// ---- the dialog frame ----

TEST_F(DialogTest, TheFrameLaysItsButtonsAlongTheCaptionBarsRightEnd)
{
    // The buttons are packed from the right, 4 pixels off the edge. For the first row at width 800
    // the close button spans 756 to 796, the minimise button 729 to 756 and the more button 702 to
    // 729; in the survey row they start at 753, 725 and 696.
    const struct {
        bool survey;
        TBorderIcons icons;
        int more, min, close;
        bool minVisible;
        int captionHeight;
        int labelLeft, labelTop, labelFontHeight;
    } cases[] = {
        {false, biSystemMenu | biMinimize, 27, 27, 40, true, 22, 6, 7, -12},
        {false, 0, 27, 27, 40, false, 22, 6, 7, -12},
        {true, biSystemMenu | biMinimize, 29, 28, 43, true, 26, 32, 9, -14},
    };
    for (const auto& c : cases) {
        TQX_VLSkinWinDialog dialog(TSkinDialogOptions{c.survey, c.icons, [] { return AnsiString("black"); }});
        // One dialog is made narrower and then wider again, so positions that were only shifted by
        // each resize, and not worked out from the current width, could drift and fail here.
        for (int width : {800, 351, 500}) {
            dialog.SetBounds(0, 0, width, 200);
            EXPECT_EQ(dialog.imgCaptionBar->Height(), c.captionHeight);
            EXPECT_EQ(dialog.btnClose->Left() + dialog.btnClose->Width(), width - 4) << width;
            EXPECT_EQ(dialog.btnMin->Left() + dialog.btnMin->Width(), dialog.btnClose->Left());
            // The more button keeps its place in the row although it is hidden, so its width and
            // position are still checked.
            EXPECT_EQ(dialog.btnMore->Left() + dialog.btnMore->Width(), dialog.btnMin->Left());
        }
        EXPECT_EQ(dialog.btnMore->Width(), c.more);
        EXPECT_EQ(dialog.btnMin->Width(), c.min);
        EXPECT_EQ(dialog.btnClose->Width(), c.close);
        EXPECT_FALSE(dialog.btnMore->Visible()) << "nothing sets the more flag";
        EXPECT_EQ(dialog.btnMin->Visible(), c.minVisible);
        EXPECT_TRUE(dialog.btnClose->Visible());
        EXPECT_EQ(dialog.CaptionLabel->Left(), c.labelLeft);
        EXPECT_EQ(dialog.CaptionLabel->Top(), c.labelTop);
        EXPECT_EQ(dialog.CaptionLabel->Font.Height, c.labelFontHeight);
        EXPECT_EQ(dialog.imgLogo != nullptr, c.survey);
        if (dialog.imgLogo) {
            EXPECT_EQ(dialog.imgLogo->BoundsRect(), (TRect{6, 4, 28, 26}));
            EXPECT_EQ(dialog.imgLeft->Top(), 26) << "the edges start under the caption bar";
        }
        // Expected loads in exact order: the bar, the logo in the survey variant, then three
        // states for each of the three buttons, such as "window_more", "window_more_over",
        // "window_more_click". That makes 10 names, or 11 with the logo; a missing, extra or
        // reordered one fails.
        std::vector<std::string> names{"dialog_top"};
        if (c.survey)
            names.push_back("dialog_title_icon");
        for (const char* b : {"window_more", "window_mix", "window_close"})
            for (const char* state : {"", "_over", "_click"})
                names.push_back(std::string(b) + state);
        EXPECT_EQ(dialog.LoadedBitmapNames(), names);
    }
}

TEST_F(DialogTest, PressesMoveTheDialogAndSizeOnlyASizableOne)
{
    // The survey variant's window holds no maximise button; its logo sits
    // on the caption bar and moves the dialog as the bar does.
    constexpr TBorderIcons surveyIcons = biSystemMenu | biMinimize;
    // The coordinates are relative to the named bar of a dialog 400 wide. On a sizable dialog the
    // rows expect drag 1 for the left edge, 3 for the top, 4 and 5 for the top corners, 6 for the
    // bottom, 7 and 8 for the bottom corners and 0 for a move. Without biMaximize the same edge
    // presses start nothing, not even a move.
    const struct {
        bool survey;
        TBorderIcons icons;
        const char* bar;  // "caption", "bottom", "left" or "logo"
        int x, y;
        const char* drag;  // "" when nothing starts
    } cases[] = {
        {false, biMinimize, "caption", 2, 10, ""},
        {false, biMinimize, "caption", 100, 2, ""},
        {false, biMinimize, "caption", 398, 10, ""},
        {false, biMinimize, "caption", 100, 10, "BeginDrag 0"},
        {false, biMinimize, "bottom", 100, 1, ""},
        {false, biMinimize, "left", 1, 100, ""},
        {false, biMaximize, "caption", 2, 10, "BeginDrag 4"},
        {false, biMaximize, "caption", 398, 10, "BeginDrag 5"},
        {false, biMaximize, "caption", 100, 2, "BeginDrag 3"},
        {false, biMaximize, "caption", 100, 10, "BeginDrag 0"},
        {false, biMaximize, "bottom", 2, 1, "BeginDrag 7"},
        {false, biMaximize, "bottom", 398, 1, "BeginDrag 8"},
        {false, biMaximize, "bottom", 100, 1, "BeginDrag 6"},
        {false, biMaximize, "left", 1, 100, "BeginDrag 1"},
        {true, surveyIcons, "caption", 2, 10, ""},
        {true, surveyIcons, "caption", 200, 2, ""},
        {true, surveyIcons, "caption", 397, 10, ""},
        {true, surveyIcons, "caption", 5, 5, "BeginDrag 0"},
        {true, surveyIcons, "caption", 395, 22, "BeginDrag 0"},
        {true, surveyIcons, "caption", 200, 24, "BeginDrag 0"},
        {true, surveyIcons, "logo", 11, 11, "BeginDrag 0"},
        {true, surveyIcons, "bottom", 200, 1, ""},
        {true, surveyIcons, "left", 1, 100, ""},
    };
    for (const auto& c : cases) {
        TQX_VLSkinWinDialog dialog(TSkinDialogOptions{c.survey, c.icons, [] { return AnsiString("yellow"); }});
        dialog.SetBounds(0, 0, 400, 300);
        dialog.Show();
        // Showing the dialog also reaches the peer, so the record is emptied to leave only what
        // the press causes.
        Peer(dialog).ClearCalls();
        const std::string bar = c.bar;
        // The logo exists only in the survey variant, so a "logo" row must have survey set;
        // otherwise the target would be null.
        TControl* target = bar == "caption" ? static_cast<TControl*>(dialog.imgCaptionBar.get())
            : bar == "bottom"               ? static_cast<TControl*>(dialog.imgButtom.get())
            : bar == "logo"                 ? static_cast<TControl*>(dialog.imgLogo.get())
                                            : static_cast<TControl*>(dialog.imgLeft.get());
        // Goes from the bar's coordinates over the screen to the dialog's client area, where
        // HandleMouseDown expects them. The logo sits at 6,4, so its press at 11,11 becomes 17,15
        // in the dialog.
        const TPoint at = dialog.ScreenToClient(target->ClientToScreen({c.x, c.y}));
        dialog.HandleMouseDown(mbLeft, ssLeft, at.x, at.y);
        dialog.HandleMouseUp(mbLeft, 0, at.x, at.y);
        std::vector<std::string> drags;
        // Only the drag calls are kept, since the peer may record others. An empty c.drag then
        // demands that no drag started at all, not just a different one.
        for (const std::string& call : Peer(dialog).Calls())
            if (call.rfind("BeginDrag", 0) == 0)
                drags.push_back(call);
        EXPECT_EQ(drags, *c.drag ? std::vector<std::string>{c.drag} : std::vector<std::string>{})
            << c.survey << " " << c.icons << " " << c.bar << " " << c.x << "," << c.y;
    }
}

TEST_F(DialogTest, TheCloseButtonAsksTheDialogToCloseAndTheLabelFollowsActivation)
{
    TQX_VLSkinWinDialog dialog(TSkinDialogOptions{false, biMinimize, [] { return AnsiString("black"); }});
    dialog.TForm::SetCaption("标题");
    dialog.Show();
    dialog.CaptionButtonClick(dialog.btnClose.get());
    EXPECT_TRUE(dialog.Visible()) << "the close is posted, not done inside the click";
    ProcessMessages();
    EXPECT_FALSE(dialog.Visible());

    dialog.Show();
    dialog.CaptionButtonClick(dialog.btnMin.get());
    EXPECT_EQ(dialog.WindowState(), wsMinimized);

    // The caption colour is the sign of activation: white while active and gray while not, as long
    // as the skin is a dark one.
    dialog.HandleActivate(true);
    EXPECT_EQ(dialog.CaptionLabel->Font.Color, clWhite);
    dialog.HandleActivate(false);
    EXPECT_EQ(dialog.CaptionLabel->Font.Color, clGray);
    dialog.HandleActivate(true);
    EXPECT_EQ(dialog.CaptionLabel->Font.Color, clWhite);
    // White would not read on the light caption bar of lightgold.
    dialog.LoadSkin("lightgold");
    EXPECT_EQ(dialog.CaptionLabel->Font.Color, TQX_VLSkinForm::TitleTextColor("lightgold"));
    // Going through inactive first makes the label gray, so the next check shows that activation
    // takes the colour from the current skin and does not just keep what LoadSkin had set.
    dialog.HandleActivate(false);
    dialog.HandleActivate(true);
    EXPECT_EQ(dialog.CaptionLabel->Font.Color, TQX_VLSkinForm::TitleTextColor("lightgold"));
}

// ---- the server-status window ----

TEST_F(DialogTest, StatusLinesGoNewestFirstAndTheListEmptiesPast2000)
{
    auto window = std::make_unique<TfrmServerInfo>();
    TfrmServerInfo& w = *window;
    EXPECT_FALSE(w.Visible());
    EXPECT_TRUE(w.btnClose->Visible()) << "the user can close it";
    EXPECT_EQ(w.Caption(), "服务器状态");
    EXPECT_EQ(w.MsgListBox->ItemHeight, 20);

    // An item is the picture number followed directly by the text, and new items go in at index 0.
    // AddText takes its text as it stands, while AddLine treats it as a printf format.
    w.AddText("登录行情服务器成功", 0);
    w.AddText("100% 完成 %s %d", 2);
    w.AddText("图片十二", 12);
    EXPECT_EQ(w.MsgListBox->Items.Strings(0), "12图片十二");
    EXPECT_EQ(w.MsgListBox->Items.Strings(1), "2100% 完成 %s %d") << "a % is shown as it is";
    EXPECT_EQ(w.MsgListBox->Items.Strings(2), "0登录行情服务器成功");
    EXPECT_EQ(w.MsgListBox->ItemIndex(), 2) << "the selection on the oldest line";

    w.AddLine(1, "%s:%d", "端口", 7709);
    EXPECT_EQ(w.MsgListBox->Items.Strings(0), "1端口:7709");
    // The formatted text is cut at 8191 bytes: of the 9000 x's that many remain, and the leading
    // "2" makes 8192.
    w.AddLine(2, "%s", std::string(9000, 'x').c_str());
    EXPECT_EQ(w.MsgListBox->Items.Strings(0).size(), 8192u) << "the picture and 8191 bytes";

    w.MsgListBox->Items.Clear();
    // The limit is checked before a line goes in. The 2001st line finds 2000 items and is simply
    // added; the next finds 2001, more than 2000, so the list is emptied and that line is left
    // alone in it.
    for (int i = 0; i < 2001; ++i)
        w.AddLine(2, "行%d", i);
    EXPECT_EQ(w.MsgListBox->Items.Count(), 2001) << "the 2001st line is added normally";
    w.AddLine(1, "新");
    EXPECT_EQ(w.MsgListBox->Items.Count(), 1) << "the 2002nd empties the list first";
    EXPECT_EQ(w.MsgListBox->Items.Strings(0), "1新");

    w.Show();
    char key = 'a';
    // The key is passed by reference, so the handler could swallow it; a plain letter has to come
    // back unchanged and leave the window open.
    w.FormKeyPress(&w, key);
    EXPECT_EQ(key, 'a');
    EXPECT_TRUE(w.Visible());
    w.HandleKeyPress(27);
    EXPECT_FALSE(w.Visible()) << "Escape hides it";
    EXPECT_EQ(w.MsgListBox->Items.Count(), 1) << "its lines stay";

    // The skin menu's step takes the skin conf.dat names, whichever the
    // window showed.
    WriteConf(ConfDat::DefaultSkin, "lightgold");
    w.LoadListSkin("black");
    // An assertion on the starting point: if black and lightgold had the same row colour, the
    // check after TakeStoredSkin would pass without the skin having been read.
    ASSERT_NE(w.RowGround(), TQX_VLSkinForm::SkinColor("lightgold"));
    w.TakeStoredSkin();
    EXPECT_EQ(w.LoadedBitmapNames().front(), "dialog_top");
    EXPECT_EQ(w.RowGround(), TQX_VLSkinForm::SkinColor("lightgold")) << "the stored skin's colours";
}

TEST_F(DialogTest, ALineIsDrawnWithThePictureOfItsFirstDigit)
{
    TfrmServerInfo w;
    // The window's own pictures are replaced by three plain colours, so that a single pixel tells
    // which picture was drawn: 0 is red, 1 lime and 2 blue.
    w.LogMsgImageList.Clear();
    const TColor colours[] = {clRed, clLime, clBlue};
    for (TColor c : colours) {
        TBitmap b;
        b.SetSize(16, 16);
        b.Canvas()->Brush.Color = c;
        b.Canvas()->FillRect(Rect(0, 0, 16, 16));
        b.Canvas()->Brush.Color = clWhite;
        b.Canvas()->FillRect(Rect(0, 15, 1, 16));  // the transparent corner
        w.LogMsgImageList.Add(b);
    }
    // Lines go in at the top, so from the top down the rows read "2二", "12十二" and "0零".
    w.AddLine(0, "零");
    w.AddLine(12, "十二");
    w.AddLine(2, "二");
    std::vector<std::string> ops;
    const std::unique_ptr<TBitmap> shot = w.PaintToBitmap(&ops);
    const TPoint list = w.ScreenToClient(w.MsgListBox->ClientToScreen({0, 0}));
    for (int row = 0; row < 3; ++row) {
        // Only the first digit picks the picture: row 0 gets picture 2, row 1 with "12十二" gets
        // picture 1, and row 2 gets picture 0.
        const TColor expected = colours[row == 0 ? 2 : row == 1 ? 1 : 0];
        // A row is 20 high and its 16 by 16 picture starts 7 from the left and 2 from the top, so
        // adding 8 each way hits the middle. The next check, 3 from the left, lies beside the
        // picture and must show the row's ground.
        EXPECT_EQ(shot->GetPixel(list.x + 7 + 8, list.y + row * 20 + 2 + 8), expected) << row;
        EXPECT_EQ(shot->GetPixel(list.x + 3, list.y + row * 20 + 10), w.RowGround()) << row;
    }
    auto drawn = [&](const std::string& text) {
        // The space before the text ties the match to the start of the drawn string: searching for
        // "二" does not match the line drawn as "2十二", so each line needs its own TextOut.
        for (const std::string& op : ops)
            if (op.rfind("TextOut", 0) == 0 && op.find(" " + text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(drawn("2十二")) << "the text from the second character on";
    EXPECT_TRUE(drawn("二"));
    EXPECT_TRUE(drawn("零"));
}

TEST_F(DialogTest, TheStatusListTakesTheSkinsColoursAndTheIconPinsItOpenUntilTheNextClick)
{
    for (const char* skin : {"black", "yellow", "lightgold"}) {
        // The skin is stored before the window is made, because nothing here loads one explicitly;
        // the new window has to take it from conf.dat.
        WriteConf(ConfDat::DefaultSkin, skin);
        TfrmServerInfo w;
        w.AddText("登录行情服务器成功", 0);
        const std::unique_ptr<TBitmap> shot = w.PaintToBitmap();
        const TPoint list = w.ScreenToClient(w.MsgListBox->ClientToScreen({0, 0}));
        EXPECT_EQ(shot->GetPixel(list.x + 3, list.y + 10), TQX_VLSkinForm::SkinColor(skin)) << skin << ": a row";
        // With one item of height 20, a point 60 down lies below the last row, so this checks the
        // empty part of the list.
        EXPECT_EQ(shot->GetPixel(list.x + 3, list.y + 60), TQX_VLSkinForm::SkinColor(skin)) << skin << ": below";
        EXPECT_EQ(w.RowText(), TQX_VLSkinForm::TitleTextColor(skin)) << skin;
    }

    TfrmServerInfo w;
    std::vector<std::string> seen;
    // Notes the visibility after each step, so that the comparison at the end shows the whole
    // sequence at once.
    auto look = [&](const char* what) { seen.push_back(std::string(what) + (w.Visible() ? " shown" : " hidden")); };
    w.IconHover(true, 40, 1000);
    look("over");
    // The window's right edge stays 20 pixels left of the given position, so its left side is 1000
    // - 20 - Width.
    EXPECT_EQ(w.Left(), 1000 - 20 - w.Width());
    EXPECT_EQ(w.Top(), 40);
    w.IconClick(40, 1000);
    look("click");
    w.IconHover(false, 0, 0);
    look("leave");
    w.IconHover(true, 40, 1000);
    w.IconClick(40, 1000);
    look("second click");
    w.IconHover(false, 0, 0);
    w.IconClick(40, 1000);
    // The click before this has pinned the window again. Closing must drop the pin as well, or the
    // hover and leave that follow would end with the window still shown.
    w.HandleCloseRequest();
    look("close button");
    w.IconHover(true, 40, 1000);
    w.IconHover(false, 0, 0);
    look("hover after closing");
    EXPECT_EQ(seen, (std::vector<std::string>{"over shown", "click shown", "leave shown", "second click hidden",
                        "close button hidden", "hover after closing hidden"}));
}

// ---- script texts, post bodies, box texts ----

TEST_F(DialogTest, TheScriptTextsAndTheAgreementBody)
{
    // Edition 3 adds its own words to the product name, while 0 and 9 get the name without them. A
    // quote or backslash in the build line gets a backslash before it, so a'b\c cannot end the
    // script's string early.
    EXPECT_EQ(AboutInfoScript(3, "2026-12-13 提交 abc"),
        "SetInfors('澜川擎舟手 岚枢丙款 v1.2.3.0','2026-12-13 提交 abc');");
    EXPECT_EQ(AboutInfoScript(0, "a'b\\c"), "SetInfors('澜川擎舟手 岚枢 v1.2.3.0','a\\'b\\\\c');");
    EXPECT_EQ(AboutInfoScript(9, ""), "SetInfors('澜川擎舟手 岚枢 v1.2.3.0','');");

    CProxyConf none;
    EXPECT_EQ(SetProxyScript(none, false), "SetProxy('0','0','','1080','','');");
    // The port is reduced to 16 bits, so 70000 becomes 70000 - 65536 = 4464. In the password the
    // quote is escaped and "</" becomes "<\/", which keeps the text from closing a script element.
    CProxyConf set{1, 2, "代理.example", 70000, "张'三", "p\"w</script>"};
    EXPECT_EQ(SetProxyScript(set, false),
        "SetProxy('1','2','代理.example','4464','张\\'三','p\\\"w<\\/script>');");
    // With the second argument true the password is masked with one star per character:
    // p"w</script> has 12 characters and gives 12 stars. The other fields stay readable.
    EXPECT_EQ(SetProxyScript(set, true), "SetProxy('1','2','代理.example','4464','张\\'三','************');");

    EXPECT_EQ(CheckBoxStatusScript(0, 0), "SetCheckBoxStatus(0,0);");
    EXPECT_EQ(CheckBoxStatusScript(1, 0), "SetCheckBoxStatus(1,0);");
    // Any nonzero value counts as ticked, so -5 and 7 both become 1.
    EXPECT_EQ(CheckBoxStatusScript(-5, 7), "SetCheckBoxStatus(1,1);");
    EXPECT_EQ(RiskTipsDeclineText(), "您不同意风险提示内容....\n\n按 '是' 按钮退出系统! , 按 '否' 按钮重新选择...");

    // The credentials go into the body unchanged, so the caller must have escaped them already:
    // "U%2b" is not escaped a second time. The type is written as given, even -1, while the pid
    // depends on the edition.
    EXPECT_EQ(AgreementPostBody(3, "U%2b", "P%3d"), "pid=113300000&type=3&user=U%2b&pwd=P%3d");
    EXPECT_EQ(AgreementPostBody(0, "u", "p"), "pid=000000&type=0&user=u&pwd=p");
    EXPECT_EQ(AgreementPostBody(-1, "u", "p"), "pid=000000&type=-1&user=u&pwd=p");
}

// ---- About box and mobile registration ----

TEST_F(DialogTest, TheAboutBoxFillsItsPageAndClosesOnItsThreeCommands)
{
    KSVar.m_nEdition = 3;
    // The commands are given in mixed case on purpose; upper and lower case must both close the
    // box.
    for (const char* command : {"$BTN_OK", "$btn_close", "$sysbtn_close"}) {
        TfrmAbout box;
        Open(box);
        EXPECT_EQ(View(box).Scripts(), std::vector<std::string>{AboutInfoScript(3, BuildLine()).str()});
        EXPECT_EQ(box.Width(), 336);
        EXPECT_FALSE(box.WindowShape().Empty()) << "the rounded outline";
        // An unknown dollar command is still answered with true, as the known ones are, but it
        // must have no effect on the box.
        EXPECT_TRUE(View(box).RaiseNavigation(PageFolder() + "$UNKNOWN"));
        EXPECT_TRUE(box.Visible());
        EXPECT_TRUE(View(box).RaiseNavigation(PageFolder() + command));
        EXPECT_FALSE(box.Visible()) << command;
    }
    EXPECT_NE(BuildLine().str().find(" 提交 "), std::string::npos);
}

TEST_F(DialogTest, MobileRegistrationClosesOnItsButtonsAndTheProxyDialogIgnoresTheSystemClose)
{
    for (const char* command : {"$BTN_OK", "$BTN_CLOSE", "$SYSBTN_CLOSE"}) {
        TfrmMobileReg reg;
        Open(reg);
        EXPECT_TRUE(View(reg).Scripts().empty());
        EXPECT_TRUE(View(reg).RaiseNavigation(PageFolder() + command));
        EXPECT_FALSE(reg.Visible()) << command;
    }
    TfrmProxy proxy;
    Open(proxy);
    EXPECT_TRUE(View(proxy).RaiseNavigation(PageFolder() + "$SYSBTN_CLOSE"));
    EXPECT_TRUE(proxy.Visible());
    EXPECT_TRUE(View(proxy).RaiseNavigation(PageFolder() + "$BTN_CLOSE"));
    EXPECT_FALSE(proxy.Visible());
    EXPECT_EQ(ConfText(), "") << "closing writes nothing";
}

// ---- proxy settings ----

TEST_F(DialogTest, ProxyOkWritesTheKeysInOrderOrRefusesABadPort)
{
    // An after of nullptr means that conf.dat is not compared in that row. With use "0" only the
    // proxy key is written: the empty port is not checked and the old address and port stay. With
    // the proxy on, a port outside 1 to 65535 or an empty one brings the box and leaves the file
    // untouched.
    const struct {
        const char* before;  // conf.dat before
        const char* use;
        const char* type;
        const char* port;
        const char* box;    // "" when saved and closed
        const char* after;  // conf.dat after
    } cases[] = {
        {"", "1", "2", "8080", "",
            "[SYSTEM]\r\nproxy=1\r\nproxyType=2\r\nproxyAddress=代理.local\r\nproxyPort=8080\r\nproxyUser=u'1\r\n"
            "proxyPass=p w\r\n"},
        {"[SYSTEM]\r\nproxy=1\r\nproxyAddress=old\r\nproxyPort=3128\r\n", "0", "3", "", "",
            "[SYSTEM]\r\nproxy=0\r\nproxyAddress=old\r\nproxyPort=3128\r\n"},
        {"", " 1", "x", "1", "", nullptr},
        {"", "1", "1", "65535", "", nullptr},
        {"[SYSTEM]\r\nproxy=0\r\n", "1", "2", "70000", kProxyPortRefused, "[SYSTEM]\r\nproxy=0\r\n"},
        {"[SYSTEM]\r\nproxy=0\r\n", "1", "2", "0", kProxyPortRefused, "[SYSTEM]\r\nproxy=0\r\n"},
        {"[SYSTEM]\r\nproxy=0\r\n", "1", "2", "", kProxyPortRefused, "[SYSTEM]\r\nproxy=0\r\n"},
        {"[SYSTEM]\r\nproxy=0\r\n", "1", "2", "-1", kProxyPortRefused, "[SYSTEM]\r\nproxy=0\r\n"},
    };
    for (const auto& c : cases) {
        // Opening truncates the file, so each row starts from exactly its own text, whatever the
        // row before has saved.
        std::ofstream(folder.Path() + "conf.dat", std::ios::binary) << c.before;
        TfrmProxy proxy;
        Open(proxy);
        THeadlessWebView& v = View(proxy);
        v.SetElement("hidIsUseProxy", c.use);
        v.SetElement("hidDlValue", c.type);
        v.SetElement("txtFwqdz", "代理.local");
        v.SetElement("txtFwqdk", c.port);
        v.SetElement("txtYhzh", "u'1");
        v.SetElement("txtYhmm", "p w");
        // The back end collects the boxes of all rows, so a row compares with the count before its
        // own click and not with zero or one.
        const std::size_t boxes = headless->Boxes().size();
        EXPECT_TRUE(v.RaiseNavigation(PageFolder() + "$btn_ok"));
        if (*c.box != 0) {
            ASSERT_EQ(headless->Boxes().size(), boxes + 1) << c.port;
            EXPECT_EQ(headless->Boxes().back().text, c.box);
            EXPECT_EQ(headless->Boxes().back().caption, "提示信息");
            EXPECT_TRUE(proxy.Visible()) << "the dialog stays open";
        } else {
            EXPECT_EQ(headless->Boxes().size(), boxes) << c.port;
            EXPECT_FALSE(proxy.Visible());
        }
        if (c.after != nullptr) {
            EXPECT_EQ(ConfText(), c.after) << c.use << " " << c.port;
        }
    }
    // Saved values come back on reopening; the console's copy hides the
    // password.
    TfrmProxy::SaveProxySettings(1, "代理.local", 1, "p w", "u'1", 65535);
    TfrmProxy again;
    testing::internal::CaptureStdout();
    Open(again);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(View(again).Scripts(),
        std::vector<std::string>{"SetProxy('1','1','代理.local','65535','u\\'1','p w');"});
    // Three stars for the three characters of "p w". The page itself gets the real password, and
    // only the copy on standard output is masked.
    EXPECT_EQ(out.find("p w"), std::string::npos) << out;
    EXPECT_NE(out.find("'***');"), std::string::npos) << out;
}

TEST_F(DialogTest, ProxyOkWithAFieldThePageDidNotAnswerChangesNoSetting)
{
    // A read without an answer used to come back "", and "OK" then wrote
    // proxy=0 over the user's proxy.
    const std::string before = "[SYSTEM]\r\nproxy=1\r\nproxyType=2\r\nproxyAddress=h\r\nproxyPort=3128\r\n";
    // One field is left out per round: the flag, the address, the password. All of them are needed
    // while the proxy is on, so each missing one must stop the whole save.
    for (const char* unanswered : {"hidIsUseProxy", "txtFwqdz", "txtYhmm"}) {
        std::ofstream(folder.Path() + "conf.dat", std::ios::binary) << before;
        TfrmProxy proxy;
        Open(proxy);
        THeadlessWebView& v = View(proxy);
        v.SetElement("hidIsUseProxy", "1");
        v.SetElement("hidDlValue", "2");
        v.SetElement("txtFwqdz", "other");
        v.SetElement("txtFwqdk", "8080");
        v.SetElement("txtYhzh", "u");
        v.SetElement("txtYhmm", "p");
        // A removed element differs from an empty one: it gives no answer at all, and the dialog
        // reports that on standard error, naming the field.
        v.RemoveElement(unanswered);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(v.RaiseNavigation(PageFolder() + "$btn_ok"));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ConfText(), before) << unanswered;
        EXPECT_TRUE(proxy.Visible()) << unanswered;
        EXPECT_NE(err.find(unanswered), std::string::npos) << err;
        EXPECT_NE(err.find(GbkToUtf8("代理设置未保存")), std::string::npos) << err;
    }
}

TEST_F(DialogTest, SaveProxySettingsKeepsThePortsLowSixteenBits)
{
    // The password comes before the user name here. Both are strings, so swapping them would
    // compile and store them the wrong way round.
    TfrmProxy::SaveProxySettings(1, "h", 4, "pw", "user", 70000);
    EXPECT_EQ(ReadConf(ConfDat::proxyPort), 4464);
    EXPECT_EQ(ReadConf(ConfDat::proxyType), 4);
    // Switching the proxy off writes only the flag: the "other" address given here is ignored and
    // "h" stays stored.
    TfrmProxy::SaveProxySettings(0, "other", 1, "", "", 1);
    EXPECT_EQ(ReadConf(ConfDat::proxy), 0);
    EXPECT_EQ(ReadConf(ConfDat::proxyAddress), "h");
}

// ---- risk tips ----

TEST_F(DialogTest, TheRiskTipsReadTheirTwoBoxesByTrimmedCaselessId)
{
    // Only inputs of type checkbox count, and their id is compared trimmed and without regard to
    // case. When an id occurs twice the later one decides: ticked and then unticked gives false.
    // An id that merely begins with the right name does not match.
    const struct {
        std::vector<TInputElement> inputs;
        bool readed, once;
    } cases[] = {
        {{}, false, false},
        {{{"checkbox", "cboReaded", true, "1"}}, true, false},
        {{{"checkbox", " CBOREADED ", true, ""}, {"checkbox", "cboOnceTips", true, ""}}, true, true},
        {{{"text", "cboReaded", true, ""}}, false, false},
        {{{"checkbox", "cboReaded", true, ""}, {"checkbox", "cboreaded", false, ""}}, false, false},
        {{{"checkbox", "cboReadedX", true, ""}, {"checkbox", "cboOnceTips", true, ""}}, false, true},
    };
    for (const auto& c : cases) {
        const TRiskTipsChoice choice = ReadRiskTipsChoice(c.inputs);
        EXPECT_EQ(choice.readed, c.readed) << c.inputs.size();
        EXPECT_EQ(choice.once, c.once) << c.inputs.size();
    }
}

TEST_F(DialogTest, RiskTipsAcceptOrAskToEndTheProgram)
{
    {
        TfrmWarnTipsDialog tips;
        Open(tips);
        EXPECT_EQ(View(tips).Scripts(), std::vector<std::string>{"SetCheckBoxStatus(0,0);"});
        // The command is read from the dollar sign on, so what stands before it in the address,
        // here "sub\", makes no difference.
        EXPECT_TRUE(View(tips).RaiseNavigation(PageFolder() + "sub\\$BTN_OK"));
        ASSERT_EQ(headless->Boxes().size(), 1u) << "nothing ticked: the box";
        EXPECT_EQ(headless->Boxes().back().caption, "关闭程序");
        EXPECT_EQ(headless->Boxes().back().flags, MB_YESNO | MB_ICONQUESTION);
        EXPECT_TRUE(tips.Visible()) << "No (the unanswered box) keeps the dialog";
        EXPECT_FALSE(Application->Terminated());

        // Only the first box is ticked; that is enough to accept, and the second is stored as
        // TipsOncePop=0.
        View(tips).SetInputElements({{"checkbox", "cboReaded", true, "1"}, {"checkbox", "cboOnceTips", false, "1"}});
        EXPECT_TRUE(View(tips).RaiseNavigation(PageFolder() + "$SYSBTN_CLOSE"));
        EXPECT_TRUE(tips.Visible()) << "only $BTN_OK counts";
        View(tips).RaiseNavigation(PageFolder() + "$BTN_OK");
        EXPECT_FALSE(tips.Visible());
        EXPECT_EQ(ConfText(), "[SYSTEM]\r\nTipsOncePop=0\r\nTipsAccept=1\r\n");
    }
    {
        // A new dialog reads the stored choice back, so the script now starts with 1. Its view has
        // no input elements, so OK finds nothing ticked and asks again.
        TfrmWarnTipsDialog tips;
        Open(tips);
        EXPECT_EQ(View(tips).Scripts(), std::vector<std::string>{"SetCheckBoxStatus(1,0);"});
        // The answer has to be queued beforehand, because the box is opened and answered inside
        // the RaiseNavigation call below.
        headless->QueueAnswer(IDYES);
        View(tips).RaiseNavigation(PageFolder() + "$BTN_OK");
        EXPECT_TRUE(Application->Terminated()) << "Yes ends the program";
        EXPECT_EQ(ConfText(), "[SYSTEM]\r\nTipsOncePop=0\r\nTipsAccept=1\r\n") << "nothing written";
    }
}

TEST_F(DialogTest, ShowRiskTipsRunsModallyAndIsSkippedOnceAskedNotToShow)
{
    // The driver must exist before ShowRiskTips is called: that call returns only once the dialog
    // has closed, so the ticks and the OK have to come from inside its loop.
    LoopDriver driver([] {
        TWebPageForm* tips = ShownDialog("TfrmWarnTipsDialog");
        if (tips == nullptr)
            return false;
        dynamic_cast<THeadlessWebView&>(tips->webBrowser->View())
            .SetInputElements({{"checkbox", "cboReaded", true, ""}, {"checkbox", "cboOnceTips", true, ""}});
        dynamic_cast<THeadlessWebView&>(tips->webBrowser->View()).RaiseNavigation(PageFolder() + "$BTN_OK");
        return true;
    });
    EXPECT_TRUE(ShowRiskTips());
    EXPECT_EQ(ReadConf(ConfDat::TipsOncePop), 1);
    EXPECT_EQ(ReadConf(ConfDat::TipsAccept), 1);
    // The driver has done its one step by now, so a second dialog would get no click from it; the
    // call must return without opening one, and the number of forms stays the same.
    const std::size_t forms = Application->Forms().size();
    EXPECT_TRUE(ShowRiskTips()) << "not shown again";
    EXPECT_EQ(Application->Forms().size(), forms);
}

// ---- a dialog without its page ----

TEST_F(DialogTest, ADialogWhosePageIsMissingIsNeverShown)
{
    // Takes away the files that SetUp wrote, so that each opener finds its page missing.
    for (const char* page : {"aboutvl.html", "szdlfwq.html", "sjzc.html", "fxts.html"})
        std::filesystem::remove(PageFolder() + page);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ShowAboutBox());
    EXPECT_FALSE(ShowProxyDialog());
    EXPECT_FALSE(ShowMobileReg());
    // Unlike the three openers above, this one answers true without its page, so a missing file
    // does not count as a refusal of the tips.
    EXPECT_TRUE(ShowRiskTips()) << "the program goes on";
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ConfText(), "") << "the risk tips leave conf.dat as it is";
    EXPECT_NE(out.find(GbkToUtf8("TfrmProxy 页面文件不存在: ")), std::string::npos) << out;
    EXPECT_NE(out.find("fxts.html"), std::string::npos) << out;
}

TEST_F(DialogTest, TheProxyDialogRunsModallyFromItsOpener)
{
    // An existing key shows that saving changes the file in place: the address keeps its line and
    // the new proxy key is added after it.
    WriteConf(ConfDat::proxyAddress, "keep");
    LoopDriver driver([] {
        TWebPageForm* proxy = ShownDialog("TfrmProxy");
        if (proxy == nullptr)
            return false;
        auto& v = dynamic_cast<THeadlessWebView&>(proxy->webBrowser->View());
        // The flag alone is enough: with "0" the save goes through although the test sets no other
        // field.
        v.SetElement("hidIsUseProxy", "0");
        v.RaiseNavigation(PageFolder() + "$BTN_OK");
        return true;
    });
    EXPECT_TRUE(ShowProxyDialog());
    EXPECT_EQ(ConfText(), "[SYSTEM]\r\nproxyAddress=keep\r\nproxy=0\r\n");
}

// ---- the agreement dialog ----

TEST_F(DialogTest, TheAgreementDialogPostsEncryptedCredentialsAndClosesOnTheDollarForm)
{
    // The key file must be in the program folder before CheckPublicKeyAtStartup looks there, since
    // the dialog's credentials are encrypted with it.
    std::filesystem::copy_file(testkeys::KeyPath("public.pem"), folder.Path() + "public.pem");
    GetCryptoEx().CheckPublicKeyAtStartup(folder.Path());
    KSVar.m_nEdition = 3;
    TfrmAcceptTheAgreementDialog dialog("http://127.0.0.1:8081/agreement?type=lslh", "张三", "123456");
    // The output of loading is captured and then dropped, which keeps it out of the test's own
    // output.
    testing::internal::CaptureStdout();
    dialog.LoadPage();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(View(dialog).Posts().size(), 1u);
    const THeadlessWebView::TPost& post = View(dialog).Posts()[0];
    EXPECT_EQ(post.url, "http://127.0.0.1:8081/agreement?type=lslh");
    EXPECT_EQ(post.body, dialog.PostedBody().str());
    EXPECT_EQ(post.body.rfind("pid=113300000&type=3&user=", 0), 0u) << post.body;
    // The credentials are checked by decrypting the posted fields again, not by comparing the
    // encrypted text with a fixed one.
    EXPECT_EQ(Decrypt(Field(post.body, "user")), "张三");
    EXPECT_EQ(Decrypt(Field(post.body, "pwd")), "123456");
    EXPECT_EQ(Field(post.body, "user").find_first_of("=+/"), std::string::npos) << "Base64 signs escaped";
    EXPECT_EQ(Field(post.body, "pwd").find_first_of("=+/"), std::string::npos);
    // The view was not set to complete by itself here, so the page still counts as loading after
    // the post.
    EXPECT_TRUE(dialog.PageControl.Loading);

    dialog.Show();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(View(dialog).RaiseNavigation("http://127.0.0.1:8081/$SYSBTN_CLOSE"));
    EXPECT_TRUE(dialog.Visible()) << "the system close is no command of this dialog";
    // An address without a dollar command is answered with false, while the dollar forms before
    // and after it give true. In the last one the command follows a query, so it is found by the
    // dollar sign and not by its place in the path.
    EXPECT_FALSE(View(dialog).RaiseNavigation("http://127.0.0.1:8081/next.html"));
    EXPECT_TRUE(View(dialog).RaiseNavigation("http://127.0.0.1:8081/done?x=1$BTN_OK"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(dialog.Visible());
    EXPECT_NE(out.find("$BTN_OK\n"), std::string::npos) << "the dollar form writes the command";
}

}  // namespace
