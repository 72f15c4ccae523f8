/*
 * Builds the borderless main frame: skinned bars and edges, caption and navigation buttons, an
 * optional row of nine FunBtn buttons, a content panel and a scrolling text. The constructor
 * creates everything in dependency order, then LoadSkin sets colours and images and FormResize
 * places the buttons; both may run again later for a new skin or size. The marquee is drawn once
 * into a bitmap, which Timer1 shifts by a pixel per tick and PaintBox1 copies to the screen. Text
 * and fill colours are part of that bitmap, so a change of skin or text draws it again. The skin
 * lookups by id also serve the dialog frame.
 */
#include "webforms/Qx_vl_skinwin.h"

#include <algorithm>

#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Processes.h"
#include "webforms/CaptionButtons.h"
#include "webforms/ProgramConf.h"

namespace {

// The frame's own colour, framing the outline of a shaped window.
constexpr TColor kOutlineColor = 0xBE796B;
// The bytes run blue, green, red from the high end: red 0xDA, green 0xCD, blue 0x94. It fills the
// form, the content panel and the marquee's background for this skin.
constexpr TColor kLightGold = 0x94CDDA;
// The dark brown of the lightgold skin's own title art.
constexpr TColor kLightGoldText = 0x123A6B;

}  // namespace

// The order matters: ApplySkinColor needs ParentPanel and the agreement label, LoadSkin needs the
// status bitmaps and the caption buttons, and the closing FormResize needs all of them. A control
// that one of these touches must be created before the call.
TQX_VLSkinForm::TQX_VLSkinForm(TSkinFormOptions options) : m_options(std::move(options))
{
    MAIN_THREAD_ONLY();
    SetBorderStyle(bsNone);
    SetColor(clBlack);
    Font.Name = "宋体";
    Font.Height = -12;
    SetBounds(Left(), Top(), 947, 509);

    // The designer's controls. Edges first in the order the layout takes
    // them; what is drawn over the edges after them.
    imgCaptionBar = std::make_unique<TImage>(this);
    imgCaptionBar->SetHeight(20);
    imgCaptionBar->SetAlign(alTop);
    imgTitleBar = std::make_unique<TImage>(this);
    imgTitleBar->SetHeight(62);
    imgTitleBar->SetAlign(alTop);
    imgButtom = std::make_unique<TImage>(this);
    imgButtom->SetHeight(128);
    imgButtom->SetAlign(alBottom);
    imgLeft = std::make_unique<TImage>(this);
    imgLeft->SetWidth(19);
    imgLeft->SetAlign(alLeft);
    imgRight = std::make_unique<TImage>(this);
    imgRight->SetWidth(19);
    imgRight->SetAlign(alRight);
    for (TImage* image : {imgCaptionBar.get(), imgTitleBar.get(), imgButtom.get(), imgLeft.get(), imgRight.get()})
        image->Stretch = true;
    imgLogo = std::make_unique<TImage>(this);
    imgLogo->Name = "imgLogo";
    CaptionLabel = std::make_unique<TLabel>(this);
    CaptionLabel->SetBounds(16, 8, 0, 0);
    CaptionLabel->Font.Color = clYellow;
    CaptionLabel->Transparent = true;
    CaptionLabel->FontChanged();
    imgShapeBG = std::make_unique<TImage>(this);
    imgShapeBG->SetBounds(264, 74, 3, 56);
    imgShapeBG->Hide();
    PaintBox1 = std::make_unique<TPaintBox>(this);
    PaintBox1->SetBounds(240, 35, 590, 38);
    PaintBox1->OnPaint = [this](TObject* sender) { PaintBox1Paint(sender); };
    // The marquee's font, declared where the loop can find it ahead of the
    // first run.
    PaintBox1->Font.Name = "黑体";
    PaintBox1->Font.Height = 0;
    PaintBox1->Font.Size = 18;
    PaintBox1->Font.Style = fsBold;
    AgreementAndRiskLabel = std::make_unique<TLabel>(this);
    AgreementAndRiskLabel->Font.Color = clYellow;
    AgreementAndRiskLabel->Font.Height = -15;
    AgreementAndRiskLabel->Transparent = true;
    AgreementAndRiskLabel->SetCaption("协议与风险");
    AgreementAndRiskLabel->OnClick = [this](TObject* sender) { AgreementAndRiskClick(sender); };
    AgreementAndRiskLabel->OnMouseEnter = [this](TObject*) {
        AgreementAndRiskLabel->Font.Color = clRed;
        AgreementAndRiskLabel->Font.Style = fsBold;
        AgreementAndRiskLabel->FontChanged();
    };
    AgreementAndRiskLabel->OnMouseLeave = [this](TObject*) {
        AgreementAndRiskLabel->Font.Color = m_linkTextColor;
        AgreementAndRiskLabel->Font.Style = 0;
        AgreementAndRiskLabel->FontChanged();
    };
    // The logo and the marquee box lie over the title bar, which spans 20 to 82 from the top, and
    // would take the press away from it. With the same handler on all four, the window can be
    // dragged by them too.
    for (TControl* c : {static_cast<TControl*>(imgCaptionBar.get()), static_cast<TControl*>(imgTitleBar.get()),
             static_cast<TControl*>(imgLogo.get()), static_cast<TControl*>(PaintBox1.get())})
        c->OnMouseDown = [this](TObject* sender, TMouseButton b, TShiftState s, int x, int y) {
            CaptionBarMouseDown(sender, b, s, x, y);
        };
    Timer1 = std::make_unique<TTimer>();
    // One pixel per tick of 50 ms makes the marquee move 20 pixels a second.
    Timer1->SetInterval(50);
    Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
    OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    OnPaint = [this](TObject* sender) { FormPaint(sender); };
    OnActivate = [this](TObject*) {
        CaptionLabel->Font.Color = clWhite;
        CaptionLabel->FontChanged();
    };
    OnDeactivate = [this](TObject*) {
        CaptionLabel->Font.Color = clGray;
        CaptionLabel->FontChanged();
    };

    // The construction proper.
    const AnsiString skin = m_options.skinSource ? m_options.skinSource() : ReadConf(ConfDat::DefaultSkin);
    imgLogo->SetBounds(3, 20, 395, 62);
    ParentPanel = std::make_unique<TQXGradientPanel>(this);
    ParentPanel->Name = "ParentPanel";
    ParentPanel->SetAlign(alClient);
    ParentPanel->Caption = "欢迎使用，请稍候...";
    ParentPanel->SetRoundRect(false);
    ParentPanel->SetHasBorder(false);
    ParentPanel->SetGradient(true);
    ParentPanel->SetGradientPosition(gpTopToBottom);
    ApplySkinColor(skin);
    CaptionLabel->SetCaption(Caption());
    // Allocated before LoadSkin, which loads into these bitmaps without checking the pointers.
    for (auto& bitmap : m_statusBitmaps) {
        bitmap = std::make_unique<TBitmap>();
        bitmap->Transparent = true;
    }
    CreateCaptionButtons();
    // Either all nine FunBtn slots are filled here or all stay null; LayoutFunButtons relies on
    // this when it tests only the first.
    if (imgTitleBar->Visible())
        CreateFunButtons();
    // From here on BoundsChanged may lay the frame out; before this point the buttons it places
    // could be missing.
    m_built = true;
    LoadSkin(skin);
    m_roundFlag = false;
    // Takes effect in the FormResize below, which hides btnMax and lays the caption row out with
    // three buttons.
    m_sizable = false;
    // Hidden only until the FormResize below, whose LayoutCaptionButtons places the label and
    // shows it again.
    AgreementAndRiskLabel->Hide();
    AgreementAndRiskLabel->Cursor = crHandPoint;
    FormResize(this);
}

TQX_VLSkinForm::~TQX_VLSkinForm()
{
    // Stopped first, so that no tick reaches the marquee while the controls are being destroyed.
    Timer1->SetEnabled(false);
    // The view and the buttons go before the images and panels they sit on.
    for (auto& button : FunBtn)
        button.reset();
}

// Creates an image button at (0, 0); the caller or a layout method places it. A null hint leaves
// the hint off. The Tag means something only to the OnClick the caller attaches, so the navigation
// and service buttons can reuse values that the caption buttons have.
std::unique_ptr<TExButton> TQX_VLSkinForm::MakeButton(int width, int height, int tag, bool visible, const char* hint)
{
    auto button = std::make_unique<TExButton>(this);
    button->SetBounds(0, 0, width, height);
    button->Tag = tag;
    button->SetVisible(visible);
    button->SetGroupIndex(0);
    button->SetButtonStyle(ExbsImage);
    if (hint != nullptr) {
        button->Hint = hint;
        button->ShowHint = true;
    }
    return button;
}

// Tags 1 to 5 are the cases of CaptionButtonClick, and a change must be made in both places.
// btnRestore starts hidden because it shares btnMax's spot.
void TQX_VLSkinForm::CreateCaptionButtons()
{
    auto caption = [this](int w, int tag, bool visible) {
        return MakeCaptionButton(this, w, imgCaptionBar->Top(), tag, visible,
            [this](TObject* sender) { CaptionButtonClick(sender); });
    };
    btnMore = caption(29, 1, true);
    btnMin = caption(28, 2, true);
    btnMax = caption(28, 3, m_sizable);
    btnRestore = caption(28, 4, false);
    btnClose = caption(43, 5, true);
    imgStatus = std::make_unique<TImageEx>(this);
    imgStatus->SetBounds(0, imgCaptionBar->Top(), 33, 20);
    imgStatus->Tag = 1;
    imgStatus->OnClick = [this](TObject* sender) { DoStatusClick(sender); };
    imgStatus->OnMouseEnter = [this](TObject* sender) { DoStatusMouseEnter(sender); };
    imgStatus->OnMouseLeave = [this](TObject* sender) { DoStatusMouseLeave(sender); };
    // The bars are 20 + 62 = 82 high, so the 33-pixel navigation buttons start at 45 and the
    // 26-pixel service button at 52; both end at 78.
    const int bars = imgCaptionBar->Height() + imgTitleBar->Height();
    btnPrev = MakeButton(35, 33, 1, kShowNavigation, "前一页");
    btnPrev->OnClick = [this](TObject* sender) { DoPrevClick(sender); };
    btnNext = MakeButton(32, 33, 2, kShowNavigation, "后一页");
    btnNext->OnClick = [this](TObject* sender) { DoNextClick(sender); };
    btnHome = MakeButton(34, 33, 3, kShowNavigation, "主页");
    btnHome->OnClick = [this](TObject* sender) { DoHomeClick(sender); };
    for (TExButton* b : {btnPrev.get(), btnNext.get(), btnHome.get()})
        b->SetTop(bars - 33 - 4);
    btnService = MakeButton(95, 26, 1, true, "QQ在线客服");
    btnService->OnClick = [this](TObject* sender) { DoQQServiceClick(sender); };
    // Inside the title bar, 4 pixels above its lower edge like the
    // navigation buttons: lower, the content pages below would cover its
    // bottom.
    btnService->SetTop(bars - 26 - 4);
    // Comes last because the layout reads the positions and widths of every button made above.
    LayoutCaptionButtons();
}

// The Tag and the name count from 0, while the skin's images count from 1: FunBtn0 shows "menu1".
// The widths given here are provisional; LayoutFunButtons spreads the row over the real window
// width.
void TQX_VLSkinForm::CreateFunButtons()
{
    for (int i = 0; i < 9; ++i) {
        auto b = MakeButton(kFunButtonWidth, 86, i, true, nullptr);
        b->SetBounds(kFunButtonWidth * i + 18, imgButtom->Top() + 10, kFunButtonWidth, 86);
        b->Name = "FunBtn" + std::to_string(i);
        b->SetStretch(true);
        b->SetGroupIndex(1);
        b->OnClick = [this](TObject* sender) { DoFunButtonClick(sender); };
        FunBtn[static_cast<std::size_t>(i)] = std::move(b);
    }
}

// Places everything that hangs on the right end of the caption bar. The vertical positions were
// set at creation, except the agreement label's, which follows the service button. Each step reads
// the Left or Width of a control placed before it, so the order must stay.
void TQX_VLSkinForm::LayoutCaptionButtons()
{
    const int w = imgCaptionBar->Width();
    btnMax->SetVisible(m_sizable);
    if (btnMax->Visible()) {
        LayCaptionRowOut(w, {btnMore.get(), btnMin.get(), btnMax.get(), btnClose.get()});
        // btnRestore takes btnMax's place in the row, so that the two can be swapped by visibility
        // alone.
        btnRestore->SetLeft(btnMax->Left());
    } else {
        LayCaptionRowOut(w, {btnMore.get(), btnMin.get(), btnClose.get()});
    }
    imgStatus->SetLeft(btnMore->Left() - imgStatus->Width() - 10);
    // The three navigation buttons stand edge to edge, each starting where the one before it ends.
    btnPrev->SetLeft(w - kNavRightMargin - 18);
    btnNext->SetLeft(btnPrev->Left() + btnPrev->Width());
    btnHome->SetLeft(btnNext->Left() + btnNext->Width());
    for (TExButton* b : {btnPrev.get(), btnNext.get(), btnHome.get()})
        b->SetVisible(kShowNavigation);
    btnService->SetLeft(w - btnService->Width() - 20);
    // The marquee scrolls in the title bar's room right of the logo, which
    // carries the product's title: text scrolling over it would hide it.
    PaintBox1->SetLeft(imgLogo->Left() + imgLogo->Width() + kMarqueeGap);
    // The box ends 18 pixels left of btnPrev, since 36 is taken off the same margin that btnPrev
    // takes 18 off. In a window too narrow for it the width stops at 0 instead of going negative.
    PaintBox1->SetWidth(std::max(0, w - kNavRightMargin - PaintBox1->Left() - 36));
    AgreementAndRiskLabel->SetTop(btnService->Top() - AgreementAndRiskLabel->Height() - 8);
    AgreementAndRiskLabel->SetLeft(btnService->Left());
    AgreementAndRiskLabel->Show();
}

// Divides the width, less 18 pixels at each side, into nine equal columns. At 947 the step is 911
// / 9 = 101; the remainder of 2 is left at the right, so the row ends at 927.
void TQX_VLSkinForm::LayoutFunButtons()
{
    if (!FunBtn[0])
        return;
    const int step = (Width() - 36) / 9;
    for (int i = 0; i < 9; ++i)
        FunBtn[static_cast<std::size_t>(i)]->SetBounds(step * i + 18, imgButtom->Top() + 10, step, 86);
}

void TQX_VLSkinForm::FormResize(TObject*)
{
    // The size is noted before any layout work, so a BoundsChanged that arrives meanwhile with the
    // same size does not start a second layout.
    m_laidOutWidth = Width();
    m_laidOutHeight = Height();
    if (m_roundFlag)
        SetWindowShape({Rect(0, 0, Width() + 1, Height() + 1), 6, 6, Rect(0, 11, Width() - 6, Height() - 6)});
    LayoutCaptionButtons();
    LayoutFunButtons();
    Invalidate();
}

// A plain move keeps the size and needs no new layout. m_built holds off the changes that come
// while the constructor is still creating controls.
void TQX_VLSkinForm::BoundsChanged()
{
    TForm::BoundsChanged();
    if (m_built && (Width() != m_laidOutWidth || Height() != m_laidOutHeight))
        FormResize(this);
}

// Hides nothing of the form's own caption: this one is the label on the bar, and GetCaption reads
// the same label back.
void TQX_VLSkinForm::SetCaption(const AnsiString& caption) { CaptionLabel->SetCaption(caption.str()); }

AnsiString TQX_VLSkinForm::GetCaption() const { return CaptionLabel->Caption(); }

// Switches only the bar and the logo. The FunBtn row is decided once, at construction, so showing
// the bar later does not create it.
void TQX_VLSkinForm::ShowTitleBar(bool show)
{
    imgTitleBar->SetVisible(show);
    imgLogo->SetVisible(show);
}

bool TQX_VLSkinForm::IsTitleBarVisible() const { return imgTitleBar->Visible(); }

// Only stores the flag; the window's shape is set by the next FormResize, and only while the flag
// is true.
void TQX_VLSkinForm::SetRoundFlag(bool round) { m_roundFlag = round; }

// Case is ignored, and an id other than the two named ones gets the library of "black", so an
// unknown setting still leads to a library name.
AnsiString TQX_VLSkinForm::GetSkinLibrary(const AnsiString& skinId)
{
    const AnsiString id = skinId.LowerCase();
    if (id == "yellow")
        return "skinresy.dll";
    if (id == "lightgold")
        return "skinreslg.dll";
    return "skinresb.dll";
}

// "yellow" differs from "black" only in its images; both have a black ground, as does an unknown
// id.
TColor TQX_VLSkinForm::SkinColor(const AnsiString& skinId)
{
    return skinId.LowerCase() == "lightgold" ? kLightGold : clBlack;
}

TColor TQX_VLSkinForm::TitleTextColor(const AnsiString& skinId)
{
    return skinId.LowerCase() == "lightgold" ? kLightGoldText : clWhite;
}

TColor TQX_VLSkinForm::LinkTextColor(const AnsiString& skinId)
{
    return skinId.LowerCase() == "lightgold" ? kLightGoldText : clYellow;
}

void TQX_VLSkinForm::LoadSkin(const AnsiString& skinId)
{
    MAIN_THREAD_ONLY();
    ApplySkinColor(skinId);
    LoadSkinBitmaps(GetSkinLibrary(skinId));
}

// Needs ParentPanel and the agreement label but no buttons, which is why the constructor can call
// it early. Both ends of the gradient get the same colour, so the panel looks flat although its
// gradient is on.
void TQX_VLSkinForm::ApplySkinColor(const AnsiString& skinId)
{
    SetColor(SkinColor(skinId));
    ParentPanel->SetBorderColor(Color());
    ParentPanel->SetGradientStartColor(Color());
    ParentPanel->SetGradientEndColor(Color());
    // White on the light bars of lightgold cannot be read.
    m_titleTextColor = TitleTextColor(skinId);
    m_marqueeFill = SkinColor(skinId);
    m_linkTextColor = LinkTextColor(skinId);
    AgreementAndRiskLabel->Font.Color = m_linkTextColor;
    AgreementAndRiskLabel->FontChanged();
    // The colours are drawn into the marquee's bitmap, so a marquee already on screen is drawn
    // again, which also restarts it at the right end.
    if (m_marqueeRendered)
        RenderMarquee();
}

// Loads all images of one library, which is held only until the call returns. The same scratch
// bitmap serves picture after picture, so each is handed to its control before the next load.
void TQX_VLSkinForm::LoadSkinBitmaps(const AnsiString& library)
{
    const std::unique_ptr<TSkinLibrary> module = TSkinLibrary::LoadLibrary(library.str());
    m_loadedNames.clear();
    TBitmap scratch;
    auto load = [&](const std::string& name, TBitmap& into) {
        m_loadedNames.push_back(name);
        m_imageLoader.qImageLoad(module.get(), name, into, false, 0, 0, 1);
    };
    auto picture = [&](const std::string& name, TImage& image) {
        load(name, scratch);
        image.SetPicture(scratch);
    };
    picture("frame_top", *imgCaptionBar);
    picture("frame_logo", *imgTitleBar);
    picture("frame_left", *imgLeft);
    picture("frame_right", *imgRight);
    picture("frame_bottom", *imgButtom);
    picture("DialogBackGround", *imgShapeBG);
    // The edition number picks the logo: edition 2 asks for "title_logo2".
    picture("title_logo" + std::to_string(m_options.edition), *imgLogo);
    load("window_status", *m_statusBitmaps[0]);
    load("window_status_over", *m_statusBitmaps[1]);
    load("window_status_click", *m_statusBitmaps[2]);
    // Loading a skin puts the status image back to its normal state, whatever SetStatusImage chose
    // before.
    imgStatus->SetPicture(*m_statusBitmaps[0]);
    auto button = [&](TExButton& b, const TButtonImages& names) { LoadButtonImages(b, names, load); };
    button(*btnMore, {"window_more", "window_more_over", "window_more_click"});
    button(*btnMin, {"window_mix", "window_mix_over", "window_mix_click"});
    button(*btnMax, {"window_max", "window_max_over", "window_max_click"});
    button(*btnRestore, {"window_normal", "window_normal_over", "window_normal_click"});
    button(*btnClose, {"window_close", "window_close_over", "window_close_click"});
    button(*btnHome, {"btn_return", "btn_return_over", "btn_return_click"});
    button(*btnPrev, {"prev", "prev_over", "prev_click"});
    button(*btnNext, {"back", "back_over", "back_click"});
    button(*btnService, {"btn_qqservice", "btn_qqservice_over", "btn_qqservice_click"});
    for (std::size_t i = 0; i < FunBtn.size(); ++i) {
        if (!FunBtn[i])
            continue;
        const std::string menu = "menu" + std::to_string(i + 1);
        // These strings are named because the button call receives bare pointers into them; they
        // must live until it returns.
        const std::string over = menu + "_over", click = menu + "_click";
        button(*FunBtn[i], {menu.c_str(), over.c_str(), click.c_str()});
    }
    Invalidate();
}

// 0 is the normal image, 1 the one for the mouse over it, 2 the pressed one; other values leave
// the image as it is.
void TQX_VLSkinForm::SetStatusImage(int index)
{
    if (index < 0 || index > 2)
        return;
    imgStatus->SetPicture(*m_statusBitmaps[static_cast<std::size_t>(index)]);
    imgStatus->Invalidate();
}

// Setting the same text again returns early, so a repeated message does not jump back to its
// start. Before the first tick the text is only stored and Timer1Timer draws it later. An empty
// text stops the scrolling, and the repaint removes what was there.
void TQX_VLSkinForm::SetMarqueeText(const AnsiString& text)
{
    if (text == m_marqueeText)
        return;
    m_marqueeText = text;
    if (m_marqueeRendered)
        RenderMarquee();
    PaintBox1->Invalidate();
}

// Draws the text into m_marquee and puts it just outside the right end of PaintBox1. The caller
// must ask for the repaint.
void TQX_VLSkinForm::RenderMarquee()
{
    TFont font = PaintBox1->Font;
    font.Color = m_titleTextColor;
    TBitmap scratch;
    // The text's width must be known before m_marquee can be sized, so it is measured on a
    // one-pixel bitmap with the same font.
    scratch.SetSize(1, 1);
    scratch.Canvas()->Font = font;
    const int width = std::max(1, scratch.Canvas()->TextWidth(m_marqueeText.str()));
    m_marquee.SetSize(width, std::max(1, PaintBox1->Height()));
    TCanvas& c = *m_marquee.Canvas();
    // The fill is the transparent colour; the text's smoothed edges blend
    // into it, so it is the skin's own (black edges ringed dark text on the
    // light bars of lightgold).
    c.Brush.Color = m_marqueeFill;
    c.FillRect(Rect(0, 0, m_marquee.Width(), m_marquee.Height()));
    c.Font = font;
    c.Brush.Style = bsClear;
    c.TextOut(0, 0, m_marqueeText.str());
    m_marquee.Transparent = true;
    m_marqueePos = PaintBox1->Width();
    m_marqueeRendered = true;
}

// The first tick draws the bitmap, and later ones move it left. With a text 300 wide in a box of
// 500, the text has left the box at -300; the next tick finds 300 - 300 < 1, draws it again at 500
// and steps to 499. A full pass thus takes 800 ticks, or 40 seconds. Drawing anew, not just
// resetting the position, also picks up a changed box size.
void TQX_VLSkinForm::Timer1Timer(TObject*)
{
    if (m_marqueeText.IsEmpty())
        return;
    if (!m_marqueeRendered) {
        RenderMarquee();
    } else {
        if (m_marquee.Width() + m_marqueePos < 1)
            RenderMarquee();
        --m_marqueePos;
    }
    PaintBox1->Invalidate();
}

// Draws nothing before the first tick or after FormClose, when m_marquee holds no text.
void TQX_VLSkinForm::PaintBox1Paint(TObject*)
{
    if (m_marqueeText.IsEmpty() || !m_marqueeRendered || PaintBox1->Canvas() == nullptr)
        return;
    PaintBox1->Canvas()->Draw(m_marqueePos, 0, m_marquee);
}

void TQX_VLSkinForm::FormPaint(TObject*)
{
    if (Canvas() != nullptr)
        FrameShape(*Canvas(), kOutlineColor);
}

void TQX_VLSkinForm::CaptionBarMouseDown(TObject*, TMouseButton, TShiftState, int, int)
{
    // The frame is never sizable, so every press on the bars moves it.
    SystemCommand(SC_DRAGMOVE);
    Invalidate();
}

void TQX_VLSkinForm::AgreementAndRiskClick(TObject*)
{
    MAIN_THREAD_ONLY();
    const AnsiString address = ReadConf(ConfDat::PageAgreementRisk);
    std::string error;
    // On failure the message shows the address itself, so the user can still open the page by
    // hand.
    if (!ShellOpen(address.str(), "", &error))
        MessageBox("找不到可以打开网页的浏览器。请在浏览器中打开:\n" + address.str(), "协议与风险",
            MB_OK | MB_ICONWARNING);
}

// Cases 3 and 4 differ from the dialog frame, where 3 switches both ways and 4 closes; do not
// share Tags between the two.
void TQX_VLSkinForm::CaptionButtonClick(TObject* sender)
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
        // The command is only posted; the buttons are swapped at once, without waiting for the
        // window to change its state.
        PostMessage(Handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        btnMax->Hide();
        btnRestore->Show();
        break;
    case 4:
        PostMessage(Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
        btnMax->Show();
        btnRestore->Hide();
        break;
    case 5:
        // Ends the program directly after a yes and posts no WM_CLOSE, unlike the dialog frame's
        // close button.
        if (Application->MessageBox("你是否真的退出本程序?", "关闭程序", MB_ICONQUESTION | MB_YESNO) == IDYES)
            Application->Terminate();
        break;
    default:
        break;
    }
}

// Asks the same question for closes that do not come from the close button. A yes ends the whole
// program, not just this window; any other answer keeps the window open.
void TQX_VLSkinForm::FormCloseQuery(TObject*, bool& canClose)
{
    canClose = Application->MessageBox("你是否真的退出本程序?", "关闭程序", MB_ICONQUESTION | MB_YESNO) == IDYES;
    if (canClose)
        Application->Terminate();
}

// Clearing the flag along with the bitmap keeps PaintBox1Paint from drawing an empty image and
// keeps a late skin or text change from drawing a new one. The timer has to stop as well, since
// its next tick would render the marquee again.
void TQX_VLSkinForm::FormClose(TObject*, TCloseAction&)
{
    m_marquee.SetSize(0, 0);
    m_marqueeRendered = false;
    Timer1->SetEnabled(false);
}
