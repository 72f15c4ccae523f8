/*
 * Builds a borderless dialog out of image strips, a caption label and image buttons, and turns
 * presses on the strips into the system's move and size commands. The constructor creates the
 * controls, lays the buttons out and loads the skin last, because loading writes into controls
 * that must exist by then. Later size changes come through BoundsChanged to FormResize, and
 * m_built keeps that path shut until the buttons are there. Library names and title colours come
 * from TQX_VLSkinForm, so both frames agree on a skin id. The label's colour doubles as the
 * activation state: grey means inactive.
 */
#include "webforms/Qx_vl_skindialog.h"

#include "webforms/CaptionButtons.h"
#include "webforms/ProgramConf.h"
#include "webforms/Qx_vl_skinwin.h"

namespace {

// The frame's own colour, framing the outline of a shaped window.
constexpr TColor kOutlineColor = 0xBE796B;
// How near the caption bar's and bottom edge's ends a press sizes instead of
// moving.
constexpr int kEdgeZone = 5;

}  // namespace

TQX_VLSkinWinDialog::TQX_VLSkinWinDialog(TSkinDialogOptions options) : m_options(std::move(options))
{
    MAIN_THREAD_ONLY();
    SetBorderStyle(bsNone);
    // The system's button face, which shows until a derived window covers it.
    SetColor(0xF0F0F0);
    Font.Name = "宋体";
    Font.Height = -12;
    // m_built is still false here, so a bounds change at this point stops at FormResize's guard
    // instead of reaching buttons that do not exist yet.
    SetBounds(Left(), Top(), 800, 435);

    const bool survey = m_options.survey;
    imgCaptionBar = std::make_unique<TImage>(this);
    imgCaptionBar->SetHeight(survey ? 26 : 22);
    imgCaptionBar->SetAlign(alTop);
    imgLeft = std::make_unique<TImage>(this);
    imgLeft->SetWidth(3);
    imgLeft->SetAlign(alLeft);
    imgRight = std::make_unique<TImage>(this);
    imgRight->SetWidth(3);
    imgRight->SetAlign(alRight);
    imgButtom = std::make_unique<TImage>(this);
    imgButtom->SetHeight(3);
    imgButtom->SetAlign(alBottom);
    for (TImage* image : {imgCaptionBar.get(), imgLeft.get(), imgRight.get(), imgButtom.get()}) {
        image->Stretch = true;
        image->Center = true;
    }
    if (survey) {
        imgLogo = std::make_unique<TImage>(this);
        imgLogo->Stretch = true;
        imgLogo->Center = true;
        imgLogo->SetBounds(6, 4, 22, 22);
    }
    CaptionLabel = std::make_unique<TLabel>(this);
    // The survey label starts at 32, 4 pixels right of its logo, which covers 6 to 28.
    CaptionLabel->SetBounds(survey ? 32 : 6, survey ? 9 : 7, 0, 0);
    CaptionLabel->Font.Name = "宋体";
    CaptionLabel->Font.Height = survey ? -14 : -12;
    CaptionLabel->Font.Color = clWhite;
    CaptionLabel->Transparent = true;
    CaptionLabel->SetCaption("标题栏");
    CaptionLabel->FontChanged();

    auto press = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        imgCaptionBarMouseDown(s, b, sh, x, y);
    };
    auto move = [this](TObject* s, TShiftState sh, int x, int y) { imgCaptionBarMouseMove(s, sh, x, y); };
    imgCaptionBar->OnMouseDown = press;
    imgCaptionBar->OnMouseMove = move;
    if (imgLogo) {
        imgLogo->OnMouseDown = press;
        imgLogo->OnMouseMove = move;
    }
    imgLeft->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        imgLeftMouseDown(s, b, sh, x, y);
    };
    imgButtom->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        imgButtomMouseDown(s, b, sh, x, y);
    };
    imgButtom->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { imgButtomMouseMove(s, sh, x, y); };
    OnPaint = [this](TObject* sender) { FormPaint(sender); };
    // The colour is read when the event fires, so a skin loaded while the dialog was inactive
    // shows its title colour at the next activation.
    OnActivate = [this](TObject*) {
        CaptionLabel->Font.Color = m_captionColor;
        CaptionLabel->FontChanged();
        CaptionLabel->Invalidate();
    };
    OnDeactivate = [this](TObject*) {
        CaptionLabel->Font.Color = clGray;
        CaptionLabel->FontChanged();
    };

    CaptionLabel->SetCaption(Caption());
    auto button = [this](int width, int tag, bool visible) {
        return MakeCaptionButton(this, width, imgCaptionBar->Top(), tag, visible,
            [this](TObject* sender) { CaptionButtonClick(sender); });
    };
    // The Tags are the cases of CaptionButtonClick. A button that is not wanted is still created,
    // only hidden, because LoadSkin and FormResize use all three without a null check.
    btnMore = button(survey ? 29 : 27, 1, m_more);
    btnMin = button(survey ? 28 : 27, 2, (m_options.borderIcons & biMinimize) != 0);
    btnClose = button(survey ? 43 : 40, 4, true);
    btnClose->OnMouseEnter = [this](TObject* sender) { DoCloseMouseEnter(sender); };
    btnClose->OnMouseLeave = [this](TObject* sender) { DoCloseMouseLeave(sender); };
    m_built = true;
    FormResize();

    const AnsiString skin =
        m_options.skinSource ? m_options.skinSource() : ReadConf(ConfDat::DefaultSkin);
    LoadSkin(skin);
}

// The buttons' handlers capture this, so the buttons go before any member is destroyed.
TQX_VLSkinWinDialog::~TQX_VLSkinWinDialog()
{
    btnMore.reset();
    btnMin.reset();
    btnClose.reset();
}

// Changes only the label on the caption bar. The form's own Caption() is copied there once, at
// construction.
void TQX_VLSkinWinDialog::SetCaption(const AnsiString& caption)
{
    CaptionLabel->SetCaption(caption.str());
    CaptionLabel->Invalidate();
}

void TQX_VLSkinWinDialog::LoadSkin(const AnsiString& skinId)
{
    MAIN_THREAD_ONLY();
    const std::unique_ptr<TSkinLibrary> module =
        TSkinLibrary::LoadLibrary(TQX_VLSkinForm::GetSkinLibrary(skinId).str());
    m_loadedNames.clear();
    TBitmap scratch;
    // The name is recorded before the loader is asked, so LoadedBitmapNames also lists names the
    // library has no image for.
    auto load = [&](const std::string& name, TBitmap& into) {
        m_loadedNames.push_back(name);
        m_imageLoader.qImageLoad(module.get(), name, into, false, 0, 0, 1);
    };
    load("dialog_top", scratch);
    imgCaptionBar->SetPicture(scratch);
    if (imgLogo) {
        load("dialog_title_icon", scratch);
        imgLogo->SetPicture(scratch);
    }
    LoadButtonImages(*btnMore, {"window_more", "window_more_over", "window_more_click"}, load);
    LoadButtonImages(*btnMin, {"window_mix", "window_mix_over", "window_mix_click"}, load);
    LoadButtonImages(*btnClose, {"window_close", "window_close_over", "window_close_click"}, load);
    m_captionColor = TQX_VLSkinForm::TitleTextColor(skinId);
    // An inactive dialog keeps its grey and gets the new colour from OnActivate; any other colour
    // is replaced at once.
    if (CaptionLabel->Font.Color != clGray) {
        CaptionLabel->Font.Color = m_captionColor;
        CaptionLabel->FontChanged();
    }
    Invalidate();
}

void TQX_VLSkinWinDialog::FormResize()
{
    if (!m_built)
        return;
    LayCaptionRowOut(imgCaptionBar->Width(), {btnMore.get(), btnMin.get(), btnClose.get()});
    Invalidate();
}

// FormResize reads the caption bar's width, so the base class handles the new bounds first.
void TQX_VLSkinWinDialog::BoundsChanged()
{
    TForm::BoundsChanged();
    FormResize();
}

void TQX_VLSkinWinDialog::FormPaint(TObject*)
{
    if (Canvas() != nullptr)
        FrameShape(*Canvas(), kOutlineColor);
}

void TQX_VLSkinWinDialog::CaptionButtonClick(TObject* sender)
{
    MAIN_THREAD_ONLY();
    auto* control = dynamic_cast<TControl*>(sender);
    if (control == nullptr)
        return;
    switch (control->Tag) {
    case 1:
        PopupUnder(*control, m_popupMenu);
        break;
    case 2:
        MinimizeFrame(*this);
        break;
    case 3:
        SetWindowState(WindowState() == wsMaximized ? wsNormal : wsMaximized);
        break;
    case 4:
        // Posted, not called directly, so the click handler has returned before the close is
        // handled and the button is not destroyed inside its own event.
        PostMessage(Handle(), WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

// The sides are tested before the top, so a corner sizes both ways. In a sizable dialog 800 wide,
// x 0 to 4 gives the top left corner, x from 796 the top right one, and y 0 to 4 between them the
// top edge; the rest moves the dialog. When the dialog is not sizable these zones yield 0 and the
// press does nothing.
void TQX_VLSkinWinDialog::imgCaptionBarMouseDown(TObject*, TMouseButton, TShiftState, int x, int y)
{
    const int w = Width();
    unsigned command = SC_DRAGMOVE;
    if (x < kEdgeZone)
        command = Sizable() ? SC_SIZE + seTopLeft : 0;
    else if (x > w - kEdgeZone)
        command = Sizable() ? SC_SIZE + seTopRight : 0;
    else if (y < kEdgeZone)
        command = Sizable() ? SC_SIZE + seTop : 0;
    if (command == 0)
        return;
    SystemCommand(command);
    Invalidate();
}

// Uses the same zones in the same order as imgCaptionBarMouseDown; change both together, or the
// cursor promises something the press does not do. The cursor stays on the control, so each move
// sets it anew, back to crDefault outside the zones.
void TQX_VLSkinWinDialog::imgCaptionBarMouseMove(TObject* sender, TShiftState, int x, int y)
{
    auto* control = dynamic_cast<TControl*>(sender);
    if (control == nullptr)
        return;
    const int w = Width();
    TCursor cursor = crDefault;
    if (Sizable()) {
        if (x < kEdgeZone)
            cursor = crSizeNWSE;
        else if (x > w - kEdgeZone)
            cursor = crSizeNESW;
        else if (y < kEdgeZone)
            cursor = crSizeNS;
    }
    control->Cursor = cursor;
    UpdateCursor();
}

void TQX_VLSkinWinDialog::imgLeftMouseDown(TObject*, TMouseButton, TShiftState, int, int)
{
    if (Sizable())
        SystemCommand(SC_SIZE + seLeft);
}

// At a width of 800, x 0 to 4 sizes by the bottom left corner, x from 796 by the bottom right one,
// and the stretch between by the bottom edge alone.
void TQX_VLSkinWinDialog::imgButtomMouseDown(TObject*, TMouseButton, TShiftState, int x, int)
{
    if (!Sizable())
        return;
    const int w = Width();
    if (x < kEdgeZone)
        SystemCommand(SC_SIZE + seBottomLeft);
    else if (x > w - kEdgeZone)
        SystemCommand(SC_SIZE + seBottomRight);
    else
        SystemCommand(SC_SIZE + seBottom);
}

// Follows the zones of imgButtomMouseDown. The diagonals are swapped against the caption bar: the
// bottom left corner takes the cursor of the top right one.
void TQX_VLSkinWinDialog::imgButtomMouseMove(TObject* sender, TShiftState, int x, int)
{
    auto* control = dynamic_cast<TControl*>(sender);
    if (control == nullptr || !Sizable())
        return;
    const int w = Width();
    control->Cursor = x < kEdgeZone ? crSizeNESW : x > w - kEdgeZone ? crSizeNWSE : crSizeNS;
    UpdateCursor();
}

// The constructor's handler calls this virtual method, so a derived window changes the close
// button's hover by overriding it, without setting OnMouseEnter again.
void TQX_VLSkinWinDialog::DoCloseMouseEnter(TObject* sender)
{
    if (auto* control = dynamic_cast<TControl*>(sender))
        control->Cursor = crDefault;
}

void TQX_VLSkinWinDialog::DoCloseMouseLeave(TObject* sender)
{
    if (auto* control = dynamic_cast<TControl*>(sender))
        control->Cursor = crDefault;
}
