#pragma once
// The survey program's build of the skinned dialog frame: a borderless
// window with a skinned caption bar (a small icon, the caption label, the
// more, minimise and close buttons), thin left, right and bottom edges, and
// moving by the caption bar and the icon. The frame is never sizable here:
// the survey window holds no maximise button.
//
// The skin is the one conf.dat names (DefaultSkin), through the survey's
// CAppHelper::ApplySkin. Painting never runs the message loop. Main thread
// only; the frame owns every control it creates.

#include <memory>
#include <string>
#include <vector>

#include "platform/AnsiString.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/Menus.h"
#include "platform/desktop/Skin.h"
#include "platform/desktop/StdCtrls.h"
#include "shell/Exbutton.h"

namespace qxsurvey {

// The system command a left press at (x, y) of the caption bar starts in a
// dialog width pixels wide: a size drag near the top corners and the top
// edge of a sizable dialog, a move drag (SC_DRAGMOVE) at least 5 pixels
// inside them; 0 (nothing) near the edges of one that is not sizable. Any
// thread.
unsigned CaptionPressCommand(int x, int y, int width, bool sizable);

class TQX_VLSkinWinDialog : public TForm {
public:
    // Caption bar height and the edges' widths.
    static constexpr int kCaptionHeight = 26;
    static constexpr int kEdge = 3;

    // Builds the frame hidden, in the skin of conf.dat. showMinimize: the
    // minimise button is shown (the designer's biMinimize).
    explicit TQX_VLSkinWinDialog(bool showMinimize);
    ~TQX_VLSkinWinDialog() override;
    const char* ClassName() const override { return "TQX_VLSkinWinDialog"; }

    void SetCaption(const AnsiString& caption);
    AnsiString GetCaption() const;
    // The images of skin id's library: the caption bar "dialog_top", the
    // icon "dialog_title_icon", the three buttons.
    void LoadSkin(const AnsiString& skinId);
    // Lays the caption buttons out at the right end of the caption bar and
    // invalidates.
    void FormResize(TObject* sender);
    // By Tag: 1 the more menu (none is set), 2 minimises, 4 posts WM_CLOSE.
    void CaptionButtonClick(TObject* sender);

    std::unique_ptr<TImage> imgCaptionBar;
    std::unique_ptr<TImage> imgLeft;
    std::unique_ptr<TImage> imgRight;
    std::unique_ptr<TImage> imgButtom;
    std::unique_ptr<TImage> imgLogo;
    std::unique_ptr<TLabel> CaptionLabel;
    std::unique_ptr<TExButton> btnMore, btnMin, btnClose;

    // The names asked of the image library by the last LoadSkin, in order.
    const std::vector<std::string>& LoadedBitmapNames() const { return m_loadedNames; }

protected:
    void BoundsChanged() override;

private:
    void CaptionMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    std::unique_ptr<TExButton> MakeButton(int width, int tag, bool visible);

    qgcore m_imageLoader;
    std::vector<std::string> m_loadedNames;
    bool m_built = false;
};

}  // namespace qxsurvey
