#pragma once
// TQX_VLSkinWinDialog: the borderless skinned frame of the small windows. A
// caption bar with the caption label and the more, minimise and close
// buttons, thin left, right and bottom edges; a press on the caption bar
// moves the dialog, and a dialog that may be maximised is sized by its edges
// and the caption bar's outer 5 pixels. Derived windows put their own
// controls after the frame's, so an alClient control fills what the edges
// leave.
//
// One class serves the program's windows and the survey program: the survey
// variant (a construction option) has a taller caption bar with a logo that
// moves the dialog too, larger buttons and a caption label of its own.
//
// Painting never runs the message loop. Main thread only. The frame owns
// every control it creates.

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

// The buttons of the window's system menu a dialog allows.
using TBorderIcons = unsigned;
constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4;

struct TSkinDialogOptions {
    // The survey program's frame.
    bool survey = false;
    // biMinimize shows the minimise button (decided once, at construction);
    // biMaximize makes the dialog sizable by its edges.
    TBorderIcons borderIcons = biSystemMenu | biMinimize | biMaximize;
    // The skin id to load at construction. Unset: conf.dat's DefaultSkin.
    std::function<AnsiString()> skinSource;
};

class TQX_VLSkinWinDialog : public TForm {
public:
    explicit TQX_VLSkinWinDialog(TSkinDialogOptions options = {});
    ~TQX_VLSkinWinDialog() override;
    const char* ClassName() const override { return "TQX_VLSkinWinDialog"; }

    // Images of skin id, and the caption's colour on its bar: the caption
    // bar from "dialog_top", the survey's logo
    // from "dialog_title_icon", the buttons from "window_more",
    // "window_mix" and "window_close" with their "_over" and "_click"
    // states. A skin whose images are missing leaves the images empty.
    void LoadSkin(const AnsiString& skinId);
    // Lays the caption buttons out again along the caption bar's right end
    // and asks for a repaint.
    void FormResize();
    // Caption buttons by Tag: 1 pops the more menu up under the button (when
    // one is set), 2 minimises, 3 switches between maximised and normal, 4
    // posts WM_CLOSE to the dialog.
    void CaptionButtonClick(TObject* sender);
    // The menu of the more button; not owned.
    void SetPopupMenu(TPopupMenu* menu) { m_popupMenu = menu; }
    // The caption label's text; the survey program shows its title there
    // while the form's own caption stays the taskbar's.
    void SetCaption(const AnsiString& caption);
    bool Sizable() const { return (m_options.borderIcons & biMaximize) != 0; }
    bool IsSurveyVariant() const { return m_options.survey; }

    std::unique_ptr<TImage> imgCaptionBar;
    std::unique_ptr<TImage> imgLeft;
    std::unique_ptr<TImage> imgRight;
    std::unique_ptr<TImage> imgButtom;
    std::unique_ptr<TLabel> CaptionLabel;
    // The survey variant's logo; nullptr otherwise.
    std::unique_ptr<TImage> imgLogo;
    std::unique_ptr<TExButton> btnMore, btnMin, btnClose;

    // The names asked of the image library by the last LoadSkin, in order.
    const std::vector<std::string>& LoadedBitmapNames() const { return m_loadedNames; }

    // The presses and moves of the caption bar (and logo), left edge and
    // bottom edge, in the sender's client coordinates.
    void imgCaptionBarMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void imgCaptionBarMouseMove(TObject* sender, TShiftState shift, int x, int y);
    void imgLeftMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void imgButtomMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void imgButtomMouseMove(TObject* sender, TShiftState shift, int x, int y);

protected:
    virtual void DoCloseMouseEnter(TObject* sender);
    virtual void DoCloseMouseLeave(TObject* sender);
    void BoundsChanged() override;

private:
    void FormPaint(TObject* sender);

    TSkinDialogOptions m_options;
    TPopupMenu* m_popupMenu = nullptr;
    bool m_more = false;
    qgcore m_imageLoader;
    std::vector<std::string> m_loadedNames;
    bool m_built = false;
    // The caption's colour while the dialog is active: the skin's title
    // colour, which reads on its caption bar (white on the dark skins).
    TColor m_captionColor = clWhite;
};
