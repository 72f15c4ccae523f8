/*
 * Builds and runs a borderless dialog frame whose caption, edges and buttons are images from a
 * skin library. The constructor creates the controls, then LoadSkin fills them and FormResize
 * places the buttons; later size changes come back to FormResize through BoundsChanged. Presses on
 * the caption bar or logo become system commands by way of CaptionPressCommand, while button
 * clicks meet in CaptionButtonClick, which tells them apart by Tag. The controls must exist before
 * LoadSkin or FormResize runs, and m_built marks that point for BoundsChanged.
 */
#include "survey/Qx_vl_skindialog.h"

#include "platform/EventLoop.h"
#include "survey/Apphelper.h"

namespace qxsurvey {

namespace {

// The frame's outline colour, as the other skinned frames draw it.
constexpr TColor kOutlineColor = 0xBE796B;
// How near an edge a press sizes rather than moves.
constexpr int kGrip = 5;
// The desktop's button face, the frame's colour behind its images.
constexpr TColor kBtnFace = 0xF0F0F0;

}  // namespace

// Turns a press into a system command, or 0 for none. At width 800, x 400 and y 15 drags; on a
// sizable frame x 2 gives SC_SIZE + 4, x 796 gives SC_SIZE + 5, and x 400 with y 3 gives SC_SIZE +
// 3. The sides are tested before the top, so a corner counts as its side. The bounds are strict: x
// 5 and x 795 are no longer near an edge.
unsigned CaptionPressCommand(int x, int y, int width, bool sizable)
{
    const bool nearEdge = x < kGrip || x > width - kGrip || y < kGrip;
    if (!nearEdge)
        return SC_DRAGMOVE;
    if (!sizable)
        return 0;
    if (x < kGrip)
        return SC_SIZE + 4;
    if (x > width - kGrip)
        return SC_SIZE + 5;
    return SC_SIZE + 3;
}

TQX_VLSkinWinDialog::TQX_VLSkinWinDialog(bool showMinimize)
{
    MAIN_THREAD_ONLY();
    SetBorderStyle(bsNone);
    SetColor(kBtnFace);
    Font.Name = "宋体";
    Font.Height = -12;
    SetBounds(Left(), Top(), 800, 435);

    imgCaptionBar = std::make_unique<TImage>(this);
    imgCaptionBar->SetHeight(kCaptionHeight);
    imgCaptionBar->SetAlign(alTop);
    imgButtom = std::make_unique<TImage>(this);
    imgButtom->SetHeight(kEdge);
    imgButtom->SetAlign(alBottom);
    imgLeft = std::make_unique<TImage>(this);
    imgLeft->SetWidth(kEdge);
    imgLeft->SetAlign(alLeft);
    imgRight = std::make_unique<TImage>(this);
    imgRight->SetWidth(kEdge);
    imgRight->SetAlign(alRight);
    for (TImage* image : {imgCaptionBar.get(), imgButtom.get(), imgLeft.get(), imgRight.get()}) {
        image->Stretch = true;
        image->Center = true;
    }
    imgLogo = std::make_unique<TImage>(this);
    imgLogo->SetBounds(6, 4, 22, 22);
    imgLogo->Center = true;
    CaptionLabel = std::make_unique<TLabel>(this);
    CaptionLabel->SetBounds(32, 9, 0, 0);
    CaptionLabel->Font.Name = "宋体";
    CaptionLabel->Font.Height = -14;
    CaptionLabel->Font.Color = clWhite;
    CaptionLabel->Transparent = true;
    CaptionLabel->FontChanged();
    for (TControl* c : {static_cast<TControl*>(imgCaptionBar.get()), static_cast<TControl*>(imgLogo.get())})
        c->OnMouseDown = [this](TObject* sender, TMouseButton b, TShiftState s, int x, int y) {
            CaptionMouseDown(sender, b, s, x, y);
        };

    OnPaint = [this](TObject*) {
        if (Canvas() != nullptr)
            FrameShape(*Canvas(), kOutlineColor);
    };
    OnActivate = [this](TObject*) {
        CaptionLabel->Font.Color = clWhite;
        CaptionLabel->FontChanged();
    };
    OnDeactivate = [this](TObject*) {
        CaptionLabel->Font.Color = clGray;
        CaptionLabel->FontChanged();
    };

    // The second argument is the Tag that CaptionButtonClick switches on. The minimise button is
    // built even when hidden, because LoadSkin and FormResize use all three buttons unchecked.
    btnMore = MakeButton(29, 1, false);
    btnMin = MakeButton(28, 2, showMinimize);
    btnClose = MakeButton(43, 4, true);
    btnClose->OnMouseEnter = [this](TObject*) { btnClose->Cursor = crDefault; };
    btnClose->OnMouseLeave = [this](TObject*) { btnClose->Cursor = crDefault; };

    CaptionLabel->SetCaption(Caption());
    // A BoundsChanged before this point would find controls still missing, so it skips the layout
    // until now.
    m_built = true;
    LoadSkin(AppHelper.ApplySkin("", "", false));
    FormResize(this);
}

TQX_VLSkinWinDialog::~TQX_VLSkinWinDialog()
{
    // The buttons go here, ahead of the images and the label, which are left to the member
    // destructors.
    btnMore.reset();
    btnMin.reset();
    btnClose.reset();
}

// Needs imgCaptionBar for the top position. The left of 0 is provisional, since FormResize sets
// the real one.
std::unique_ptr<TExButton> TQX_VLSkinWinDialog::MakeButton(int width, int tag, bool visible)
{
    auto button = std::make_unique<TExButton>(this);
    button->SetBounds(0, imgCaptionBar->Top(), width, 20);
    button->Tag = tag;
    button->SetVisible(visible);
    button->SetGroupIndex(0);
    button->SetButtonStyle(ExbsImage);
    button->OnClick = [this](TObject* sender) { CaptionButtonClick(sender); };
    return button;
}

// The visible caption lives in the label; the form's own caption is only read once, in the
// constructor, to start it off.
void TQX_VLSkinWinDialog::SetCaption(const AnsiString& caption) { CaptionLabel->SetCaption(caption.str()); }

AnsiString TQX_VLSkinWinDialog::GetCaption() const { return CaptionLabel->Caption(); }

void TQX_VLSkinWinDialog::LoadSkin(const AnsiString& skinId)
{
    MAIN_THREAD_ONLY();
    const std::unique_ptr<TSkinLibrary> module = TSkinLibrary::LoadLibrary(SkinLibraryOf(skinId).str());
    m_loadedNames.clear();
    TBitmap scratch;
    // Each load refills the one scratch bitmap, so a picture must be handed to its control before
    // the next load. The name is noted before loading, so m_loadedNames lists what was asked for,
    // in order, whether or not an image was found.
    auto load = [&](const std::string& name) {
        m_loadedNames.push_back(name);
        m_imageLoader.qImageLoad(module.get(), name, scratch, false, 0, 0, 1);
    };
    load("dialog_top");
    imgCaptionBar->SetPicture(scratch);
    load("dialog_title_icon");
    imgLogo->SetPicture(scratch);
    struct {
        TExButton* button;
        const char* names[3];
    } buttons[] = {
        {btnMore.get(), {"window_more", "window_more_over", "window_more_click"}},
        {btnMin.get(), {"window_mix", "window_mix_over", "window_mix_click"}},
        {btnClose.get(), {"window_close", "window_close_over", "window_close_click"}},
    };
    // The three names go to normal, up and down in that order, so the "_over" image is the one
    // SetImageUp receives.
    for (const auto& b : buttons) {
        load(b.names[0]);
        b.button->SetImageNormal(scratch);
        load(b.names[1]);
        b.button->SetImageUp(scratch);
        load(b.names[2]);
        b.button->SetImageDown(scratch);
    }
    Invalidate();
}

void TQX_VLSkinWinDialog::FormResize(TObject*)
{
    const int w = imgCaptionBar->Width();
    // The buttons sit side by side, ending 4 short of the right edge. With a bar of 800 and widths
    // 29, 28 and 43 they start at 696, 725 and 753, and the last ends at 796. Hidden buttons keep
    // their room, so the close button does not shift.
    btnMore->SetLeft(w - btnClose->Width() - btnMin->Width() - btnMore->Width() - 4);
    btnMin->SetLeft(btnMore->Left() + btnMore->Width());
    btnClose->SetLeft(btnMin->Left() + btnMin->Width());
    Invalidate();
}

void TQX_VLSkinWinDialog::BoundsChanged()
{
    // The base goes first, so that its own handling of the new bounds is over before FormResize
    // reads the caption bar's width.
    TForm::BoundsChanged();
    if (m_built)
        FormResize(this);
}

void TQX_VLSkinWinDialog::CaptionMouseDown(TObject*, TMouseButton button, TShiftState, int x, int y)
{
    if (button != mbLeft)
        return;
    // Passing false for sizable makes a press within the grip of an edge answer 0, so it neither
    // sizes nor moves the window.
    const unsigned command = CaptionPressCommand(x, y, Width(), false);
    if (command == 0)
        return;
    SystemCommand(command);
    Invalidate();
}

void TQX_VLSkinWinDialog::CaptionButtonClick(TObject* sender)
{
    MAIN_THREAD_ONLY();
    auto* control = dynamic_cast<TControl*>(sender);
    if (control == nullptr)
        return;
    switch (control->Tag) {
    case 2:
        // The main form minimises the whole application, any other dialog only its own window.
        if (Application->MainForm() == this)
            Application->Minimize();
        else
            SetWindowState(wsMinimized);
        break;
    case 4:
        // Posted rather than closed directly, so the close is handled after this click has
        // returned and the button is not destroyed inside its own handler.
        PostMessage(Handle(), WM_CLOSE, 0, 0);
        break;
    default:
        break;  // the more button has no menu in this program
    }
}

}  // namespace qxsurvey
