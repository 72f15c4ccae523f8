#pragma once
// TQX_VLSkinForm: the main window's borderless, skinned frame. It draws its
// own caption bar, title bar with logo, side and bottom edges from the
// skin's images, carries its caption buttons (more, minimise, maximise,
// restore, close), a connection-status icon, nine page buttons FunBtn0 ..
// FunBtn8, three navigation buttons (kept hidden) and a customer-service
// button, scrolls a marquee through the title bar and hosts the content
// area "ParentPanel". The clicks of the page, navigation, service and status
// controls go to the Do* operations, empty here, which the main window
// overrides.
//
// A press on the caption bar, title bar, logo or marquee moves the window;
// the edges never resize it (nothing makes the frame sizable). The window
// system's close request asks "你是否真的退出本程序?" and ends the
// application on Yes.
//
// Painting never runs the message loop. Main thread only. The frame owns
// every control it creates.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AnsiString.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/Menus.h"
#include "platform/desktop/Skin.h"
#include "platform/desktop/StdCtrls.h"
#include "webforms/Exbutton.h"
#include "webforms/Imageex.h"
#include "webforms/Qxgradientpanel.h"

// What the program decides of the frame it draws.
struct TSkinFormOptions {
    // The edition whose logo the title bar shows ("title_logo<edition>").
    int edition = 0;
    // The skin id to load at construction. Unset: conf.dat's DefaultSkin.
    std::function<AnsiString()> skinSource;
};

class TQX_VLSkinForm : public TForm {
public:
    // Right margin of the navigation buttons and the marquee.
    static constexpr int kNavRightMargin = 101;
    // Room between the logo (the product's title) and the marquee.
    static constexpr int kMarqueeGap = 12;
    static constexpr int kFunButtonWidth = 118;
    // The previous, next and home buttons are made but stay hidden.
    static constexpr bool kShowNavigation = false;

    // Builds the frame, hidden, in the skin options.skinSource answers.
    explicit TQX_VLSkinForm(TSkinFormOptions options);
    ~TQX_VLSkinForm() override;
    const char* ClassName() const override { return "TQX_VLSkinForm"; }

    void SetCaption(const AnsiString& caption);
    AnsiString GetCaption() const;
    // Shows or hides the title bar and the logo together.
    void ShowTitleBar(bool show);
    bool IsTitleBarVisible() const;
    void SetRoundFlag(bool round);
    // The menu the more button opens; not owned (nullptr: the button does
    // nothing).
    void SetPopupMenu(TPopupMenu* menu) { m_popupMenu = menu; }
    // Stores the marquee's text and starts it over from the right; an
    // unchanged text changes nothing.
    void SetMarqueeText(const AnsiString& text);
    const AnsiString& MarqueeText() const { return m_marqueeText; }
    // 0, 1, 2 choose the status image; other values are ignored.
    void SetStatusImage(int index);
    // Colours and images of skin id.
    void LoadSkin(const AnsiString& skinId);
    // The image library of a skin id: "skinresb.dll" (black and anything
    // unknown), "skinresy.dll" (yellow), "skinreslg.dll" (lightgold), the id
    // compared in lower case. Any thread.
    static AnsiString GetSkinLibrary(const AnsiString& skinId);
    // The form colour of a skin: 0x94CDDA for lightgold, else black. Any
    // thread.
    static TColor SkinColor(const AnsiString& skinId);
    // The colours of the texts on the title bar, the marquee's and the
    // agreement link's: white and yellow on the dark skins, a dark brown on
    // lightgold, whose bars are light. Any thread.
    static TColor TitleTextColor(const AnsiString& skinId);
    static TColor LinkTextColor(const AnsiString& skinId);

    // ---- the controls ----
    std::unique_ptr<TImage> imgCaptionBar;
    std::unique_ptr<TImage> imgTitleBar;
    std::unique_ptr<TImage> imgButtom;
    std::unique_ptr<TImage> imgLeft;
    std::unique_ptr<TImage> imgRight;
    std::unique_ptr<TLabel> CaptionLabel;
    std::unique_ptr<TImage> imgLogo;
    std::unique_ptr<TImage> imgShapeBG;
    std::unique_ptr<TPaintBox> PaintBox1;
    std::unique_ptr<TLabel> AgreementAndRiskLabel;
    std::unique_ptr<TTimer> Timer1;
    std::unique_ptr<TQXGradientPanel> ParentPanel;
    std::unique_ptr<TExButton> btnMore, btnMin, btnMax, btnRestore, btnClose;
    std::unique_ptr<TImageEx> imgStatus;
    std::unique_ptr<TExButton> btnPrev, btnNext, btnHome, btnService;
    std::array<std::unique_ptr<TExButton>, 9> FunBtn;

    // ---- what tests and the main window look at ----
    // The names asked of the image library by the last LoadSkin, in order.
    const std::vector<std::string>& LoadedBitmapNames() const { return m_loadedNames; }
    const TBitmap& StatusBitmap(int i) const { return *m_statusBitmaps[static_cast<std::size_t>(i)]; }
    int MarqueePosition() const { return m_marqueePos; }
    // The marquee's rendered text image (empty before the first tick).
    const TBitmap& MarqueeBitmap() const { return m_marquee; }
    bool Sizable() const { return m_sizable; }
    // One step of the marquee (Timer1): the first renders the text at the
    // right edge; each later one moves it a pixel to the left, starting over
    // from the right once it has left on the left.
    void Timer1Timer(TObject* sender);

    // The "协议与风险" link: opens conf.dat's PageAgreementRisk in the
    // desktop's browser; when no browser can be started, a box says so and
    // names the address.
    void AgreementAndRiskClick(TObject* sender);

    // Caption buttons by Tag: 1 more, 2 minimise, 3 maximise, 4 restore, 5
    // close (asks, then ends the application).
    void CaptionButtonClick(TObject* sender);
    // Asks "你是否真的退出本程序?"; Yes ends the application.
    void FormCloseQuery(TObject* sender, bool& canClose);
    void FormClose(TObject* sender, TCloseAction& action);
    void FormResize(TObject* sender);

protected:
    virtual void DoPrevClick(TObject* sender) { (void)sender; }
    virtual void DoNextClick(TObject* sender) { (void)sender; }
    virtual void DoHomeClick(TObject* sender) { (void)sender; }
    virtual void DoFunButtonClick(TObject* sender) { (void)sender; }
    virtual void DoStatusClick(TObject* sender) { (void)sender; }
    virtual void DoQQServiceClick(TObject* sender) { (void)sender; }
    virtual void DoStatusMouseEnter(TObject* sender) { (void)sender; }
    virtual void DoStatusMouseLeave(TObject* sender) { (void)sender; }
    void BoundsChanged() override;

private:
    void ApplySkinColor(const AnsiString& skinId);
    void LoadSkinBitmaps(const AnsiString& library);
    void CreateCaptionButtons();
    void CreateFunButtons();
    void LayoutCaptionButtons();
    void LayoutFunButtons();
    void RenderMarquee();
    void PaintBox1Paint(TObject* sender);
    void FormPaint(TObject* sender);
    void CaptionBarMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    std::unique_ptr<TExButton> MakeButton(int width, int height, int tag, bool visible, const char* hint);

    TSkinFormOptions m_options;
    bool m_roundFlag = false;
    bool m_sizable = false;
    TPopupMenu* m_popupMenu = nullptr;
    int m_marqueePos = 0;
    AnsiString m_marqueeText;
    TColor m_titleTextColor = clWhite;  // of the marquee, by the skin
    TColor m_marqueeFill = clBlack;     // the marquee's transparent background
    TColor m_linkTextColor = clYellow;  // of the agreement link when not hovered
    bool m_marqueeRendered = false;
    TBitmap m_marquee;
    qgcore m_imageLoader;
    std::array<std::unique_ptr<TBitmap>, 3> m_statusBitmaps;
    std::vector<std::string> m_loadedNames;
    bool m_built = false;
    // The size FormResize last laid the frame out for: a move keeps it, and
    // lays out and repaints nothing.
    int m_laidOutWidth = -1, m_laidOutHeight = -1;
};
