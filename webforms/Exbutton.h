#pragma once
// TExButton: the frames' graphic button, drawn from four state images or as a
// flat frame, with a hover state, radio groups and an optional caption. Every
// caption, navigation and page button of the skinned frames is one.
//
// State, in this order: disabled when not Enabled, else down when Down, else
// hot while the mouse is over it, else normal. The image of a state falls
// back to ImageUp (down) and then to ImageNormal when it is empty.
//
// Groups: buttons of one parent with the same positive GroupIndex act as
// radio buttons; a grouped button stays down until another of its group goes
// down, or, with AllowAllUp, until it is pressed again. The whole group
// shares one AllowAllUp.
//
// Main thread only. The button owns its images and its hot font.

#include <memory>
#include <string>

#include "platform/desktop/Controls.h"
#include "platform/desktop/Graphics.h"

enum TExButtonStyle { ExbsButton, ExbsImage };
enum THoriAlign { haLeft, haCenter, haRight };
enum TVertAlign { vaTop, vaCenter, vaBottom };

class TExButton : public TControl {
public:
    // 36 by 36 at (0, 0), corners 14 by 14, no images.
    explicit TExButton(TControl* parent = nullptr);
    ~TExButton() override;
    const char* ClassName() const override { return "TExButton"; }

    // ---- images: copied in, owned by the button ----
    const TBitmap& ImageNormal() const { return *m_imageNormal; }
    const TBitmap& ImageUp() const { return *m_imageUp; }
    const TBitmap& ImageDown() const { return *m_imageDown; }
    const TBitmap& ImageDisabled() const { return *m_imageDisabled; }
    void SetImageNormal(const TBitmap& image);
    void SetImageUp(const TBitmap& image);
    void SetImageDown(const TBitmap& image);
    void SetImageDisabled(const TBitmap& image);

    // ---- look ----
    TExButtonStyle ButtonStyle() const { return m_buttonStyle; }
    void SetButtonStyle(TExButtonStyle style);
    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& caption);
    // Flat removes the opaque look: the normal state draws its frame only
    // with DrawFrame.
    bool Flat() const { return m_flat; }
    void SetFlat(bool flat);
    THoriAlign AlignHorizontal() const { return m_alignHorizontal; }
    void SetAlignHorizontal(THoriAlign align);
    TVertAlign AlignVertical() const { return m_alignVertical; }
    void SetAlignVertical(TVertAlign align);
    // The image's transparent colour shows the background; sets
    // ImageNormal's Transparent too.
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent);
    // The control takes ImageNormal's size (on setting) or the shown
    // image's size (on painting).
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool stretch);
    // Frames are filled rounded rectangles instead of bevel lines.
    bool DrawFrame() const { return m_drawFrame; }
    void SetDrawFrame(bool drawFrame);
    TColor FrameColor() const { return m_frameColor; }
    void SetFrameColor(TColor color);
    TColor HotFrameColor() const { return m_hotFrameColor; }
    void SetHotFrameColor(TColor color);
    TColor HotColor() const { return m_hotColor; }
    void SetHotColor(TColor color);
    int FrameWidth() const { return m_frameWidth; }
    void SetFrameWidth(int width);
    int RoundX() const { return m_roundX; }
    void SetRoundX(int value);
    int RoundY() const { return m_roundY; }
    void SetRoundY(int value);
    // Only haCenter and vaCenter move the image; the others leave it at the
    // top left.
    THoriAlign ImageHAlign() const { return m_imageHAlign; }
    void SetImageHAlign(THoriAlign align);
    TVertAlign ImageVAlign() const { return m_imageVAlign; }
    void SetImageVAlign(TVertAlign align);
    // The caption's font in the hot and down states (Font otherwise).
    const TFont& HotFont() const { return *m_hotFont; }
    void SetHotFont(const TFont& font);

    // ---- state and groups ----
    bool Down() const { return m_down; }
    // Pressing a grouped button raises the one of its group that was down.
    void SetDown(bool down);
    int GroupIndex() const { return m_groupIndex; }
    // Values below 0, or equal to the current one, are ignored.
    void SetGroupIndex(int index);
    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool allow);
    // Mouse over the button.
    bool Hot() const { return m_hot; }

    // ---- mouse ----
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseEnter() override;
    void MouseLeave() override;

    // The source and destination rectangles of the image at the last paint.
    const TRect& SourceRect() const { return m_sourceRect; }
    const TRect& DestRect() const { return m_destRect; }

protected:
    void Paint(TCanvas& canvas) override;
    // Fire OnMouseEnter and OnMouseLeave with sender as sender.
    virtual void DoMouseEnter(TObject* sender);
    virtual void DoMouseLeave(TObject* sender);

private:
    enum class TState { Normal, Hot, Down, Disabled };
    TState State() const;
    const TBitmap& StateImage(TState state) const;
    void PaintFrame(TCanvas& canvas, TState state);
    void PaintCaption(TCanvas& canvas, TState state);
    // What a button of the same parent hears when a button of group index
    // goes down or changes its group or AllowAllUp.
    void ButtonPressed(int groupIndex, TExButton* sender);
    void BroadcastToGroup();

    std::unique_ptr<TBitmap> m_imageNormal;
    std::unique_ptr<TBitmap> m_imageUp;
    std::unique_ptr<TBitmap> m_imageDown;
    std::unique_ptr<TBitmap> m_imageDisabled;
    std::unique_ptr<TFont> m_hotFont;
    TExButtonStyle m_buttonStyle = ExbsButton;
    bool m_allowAllUp = false;
    std::string m_caption;
    bool m_down = false;
    bool m_flat = false;
    int m_groupIndex = 0;
    THoriAlign m_alignHorizontal = haLeft;
    TVertAlign m_alignVertical = vaTop;
    bool m_transparent = false;
    bool m_autoSize = false;
    bool m_stretch = false;
    bool m_drawFrame = false;
    TColor m_frameColor = clBlack;
    TColor m_hotFrameColor = clBlack;
    TColor m_hotColor = clBlack;
    int m_frameWidth = 0;
    int m_roundX = 14;
    int m_roundY = 14;
    THoriAlign m_imageHAlign = haLeft;
    TVertAlign m_imageVAlign = vaTop;
    bool m_hot = false;
    TRect m_sourceRect;
    TRect m_destRect;
};
