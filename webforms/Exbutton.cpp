/*
 * Draws a button from per-state images, a frame and a caption, and keeps its pressed, hover and
 * group state. The mouse handlers change m_down and m_hot and ask for a repaint; Paint then
 * derives one state from those flags and Enabled, and uses it for the frame, image and caption
 * alike. Buttons of a group hold no list of each other: a change is broadcast through the parent's
 * children, and siblings with the same index adjust themselves. With auto-size on, the control's
 * bounds follow its images too.
 */
#include "webforms/Exbutton.h"

#include <algorithm>
#include <cstdint>

#include "platform/EventLoop.h"

namespace {

// A pen of width 0 is the one-pixel pen of the window system.
int PenWidth(int frameWidth) { return std::max(frameWidth, 1); }

// Replaces a setting and asks for a repaint when it changed.
template <class T> void Update(TControl& control, T& member, const T& value)
{
    if (member == value)
        return;
    member = value;
    control.Invalidate();
}

}  // namespace

TExButton::TExButton(TControl* parent)
    : TControl(parent),
      m_imageNormal(std::make_unique<TBitmap>()),
      m_imageUp(std::make_unique<TBitmap>()),
      m_imageDown(std::make_unique<TBitmap>()),
      m_imageDisabled(std::make_unique<TBitmap>()),
      m_hotFont(std::make_unique<TFont>())
{
    SetBounds(0, 0, 36, 36);
}

TExButton::~TExButton() = default;

void TExButton::SetImageNormal(const TBitmap& image)
{
    m_imageNormal->Assign(image);
    // Set after the assignment, so that the button's own setting decides, whatever the source
    // bitmap carried.
    m_imageNormal->Transparent = m_transparent;
    if (m_autoSize && !m_imageNormal->Empty())
        SetBounds(Left(), Top(), m_imageNormal->Width(), m_imageNormal->Height());
    Invalidate();
}

void TExButton::SetImageUp(const TBitmap& image)
{
    m_imageUp->Assign(image);
    Invalidate();
}

void TExButton::SetImageDown(const TBitmap& image)
{
    m_imageDown->Assign(image);
    Invalidate();
}

void TExButton::SetImageDisabled(const TBitmap& image)
{
    m_imageDisabled->Assign(image);
    Invalidate();
}

void TExButton::SetButtonStyle(TExButtonStyle style) { Update(*this, m_buttonStyle, style); }

void TExButton::SetCaption(const std::string& caption) { Update(*this, m_caption, caption); }

void TExButton::SetFlat(bool flat) { Update(*this, m_flat, flat); }

void TExButton::SetAlignHorizontal(THoriAlign align) { Update(*this, m_alignHorizontal, align); }

void TExButton::SetAlignVertical(TVertAlign align) { Update(*this, m_alignVertical, align); }

void TExButton::SetTransparent(bool transparent)
{
    // Done before Update, and so even when the button's flag is unchanged, because Update returns
    // early then.
    m_imageNormal->Transparent = transparent;
    Update(*this, m_transparent, transparent);
}

void TExButton::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    if (autoSize && !m_imageNormal->Empty())
        SetBounds(Left(), Top(), m_imageNormal->Width(), m_imageNormal->Height());
    Invalidate();
}

void TExButton::SetStretch(bool stretch)
{
    m_stretch = stretch;
    Invalidate();
}

void TExButton::SetDrawFrame(bool drawFrame) { Update(*this, m_drawFrame, drawFrame); }
void TExButton::SetFrameColor(TColor color) { Update(*this, m_frameColor, color); }
void TExButton::SetHotFrameColor(TColor color) { Update(*this, m_hotFrameColor, color); }
void TExButton::SetHotColor(TColor color) { Update(*this, m_hotColor, color); }
void TExButton::SetFrameWidth(int width) { Update(*this, m_frameWidth, width); }
void TExButton::SetRoundX(int value) { Update(*this, m_roundX, value); }
void TExButton::SetRoundY(int value) { Update(*this, m_roundY, value); }

void TExButton::SetImageHAlign(THoriAlign align)
{
    m_imageHAlign = align;
    Invalidate();
}

void TExButton::SetImageVAlign(TVertAlign align)
{
    m_imageVAlign = align;
    Invalidate();
}

void TExButton::SetHotFont(const TFont& font)
{
    *m_hotFont = font;
    Invalidate();
}

void TExButton::SetDown(bool down)
{
    MAIN_THREAD_ONLY();
    if (down != m_down) {
        // The flag must change before the broadcast: siblings read sender->m_down to decide
        // whether to come up. Releasing a button sends nothing.
        m_down = down;
        if (down && m_groupIndex > 0)
            BroadcastToGroup();
        Invalidate();
    } else if (down && m_allowAllUp) {
        // A second press of a button that is already down releases it. With AllowAllUp,
        // SetDown(true) therefore toggles: called twice on a raised button, it leaves it raised.
        m_down = false;
        Invalidate();
    }
}

void TExButton::SetGroupIndex(int index)
{
    if (index < 0 || index == m_groupIndex)
        return;
    m_groupIndex = index;
    // Tells the new group only; the old one hears nothing, and index 0 sends nothing. If this
    // button is down, a down member of the new group comes up, and the members take over this
    // button's AllowAllUp. One with false joining a group with true turns the whole group to
    // false, so set AllowAllUp first.
    BroadcastToGroup();
}

void TExButton::SetAllowAllUp(bool allow)
{
    if (allow == m_allowAllUp)
        return;
    m_allowAllUp = allow;
    BroadcastToGroup();
}

void TExButton::BroadcastToGroup()
{
    if (m_groupIndex == 0 || Parent() == nullptr)
        return;
    TControl* parent = Parent();
    // The walk also reaches this button itself, which ButtonPressed skips, and passes over
    // children of other classes.
    for (int i = 0; i < parent->ControlCount(); ++i)
        if (auto* button = dynamic_cast<TExButton*>(parent->Controls(i)))
            button->ButtonPressed(m_groupIndex, this);
}

void TExButton::ButtonPressed(int groupIndex, TExButton* sender)
{
    if (groupIndex != m_groupIndex || sender == this)
        return;
    if (sender->m_down && m_down) {
        m_down = false;
        Invalidate();
    }
    // Copied directly rather than through SetAllowAllUp, which would broadcast again from each
    // member.
    m_allowAllUp = sender->m_allowAllUp;
}

void TExButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TControl::MouseDown(button, shift, x, y);
    if (button == mbLeft && Enabled())
        SetDown(true);
}

void TExButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    TControl::MouseUp(button, shift, x, y);
    // Only an ungrouped button springs back on release; a grouped one keeps the state that
    // MouseDown gave it.
    if (button == mbLeft && Enabled() && m_down && m_groupIndex == 0)
        SetDown(false);
}

void TExButton::MouseEnter()
{
    if (m_hot || !Enabled())
        return;
    // Set before the handler runs, so that Hot() is already true inside OnMouseEnter.
    m_hot = true;
    DoMouseEnter(this);
    Invalidate();
}

void TExButton::MouseLeave()
{
    if (!m_hot || !Enabled())
        return;
    m_hot = false;
    DoMouseLeave(this);
    Invalidate();
}

void TExButton::DoMouseEnter(TObject* sender)
{
    if (OnMouseEnter)
        OnMouseEnter(sender);
}

void TExButton::DoMouseLeave(TObject* sender)
{
    if (OnMouseLeave)
        OnMouseLeave(sender);
}

TExButton::TState TExButton::State() const
{
    if (!Enabled())
        return TState::Disabled;
    if (m_down)
        return TState::Down;
    if (m_hot)
        return TState::Hot;
    return TState::Normal;
}

const TBitmap& TExButton::StateImage(TState state) const
{
    const TBitmap* image = m_imageNormal.get();
    switch (state) {
    case TState::Normal:
        break;
    case TState::Disabled:
        image = m_imageDisabled.get();
        break;
    case TState::Hot:
        image = m_imageUp.get();
        break;
    case TState::Down:
        // Falls back twice: without a down image the hover image is tried, and the return below
        // turns to the normal image if that is empty too. With no images at all the result is an
        // empty bitmap, which Paint does not draw.
        image = m_imageDown->Width() == 0 ? m_imageUp.get() : m_imageDown.get();
        break;
    }
    return image->Width() == 0 ? *m_imageNormal : *image;
}

void TExButton::PaintFrame(TCanvas& canvas, TState state)
{
    const int w = Width(), h = Height();
    if (m_drawFrame) {
        // The normal state gets a filled frame only when flat; the hot, down and disabled states
        // get one in the hot colours.
        if (state == TState::Normal && !m_flat)
            return;
        const bool normal = state == TState::Normal;
        canvas.Pen.Style = psSolid;
        canvas.Pen.Color = normal ? m_frameColor : m_hotFrameColor;
        canvas.Pen.Width = PenWidth(m_frameWidth);
        canvas.Brush.Color = normal ? Color() : m_hotColor;
        canvas.Brush.Style = Color() == clFuchsia ? bsClear : bsSolid;
        canvas.RoundRect(0, 0, w, h, m_roundX, m_roundY);
        return;
    }
    if (state == TState::Normal)
        return;
    // A raised bevel: light on the top and left edges, shadow on the others;
    // the down state swaps them.
    const bool sunken = state == TState::Down;
    canvas.Pen.Style = psSolid;
    canvas.Pen.Width = 1;
    canvas.Pen.Color = sunken ? clGray : clWhite;
    // One continuous path: along the top to the left and down the left side, then, after the
    // colour change, along the bottom and up the right side. It ends at y = 1, so the top right
    // corner keeps the first colour.
    canvas.MoveTo(w - 1, 0);
    canvas.LineTo(0, 0);
    canvas.LineTo(0, h - 1);
    canvas.Pen.Color = sunken ? clWhite : clGray;
    canvas.LineTo(w - 1, h - 1);
    canvas.LineTo(w - 1, 1);
}

void TExButton::PaintCaption(TCanvas& canvas, TState state)
{
    if (m_caption.empty())
        return;
    canvas.Font = (state == TState::Hot || state == TState::Down) ? *m_hotFont : Font;
    canvas.Brush.Style = bsClear;
    const TPoint extent = canvas.TextExtent(m_caption);
    int x = 0, y = 0;
    if (m_alignHorizontal == haCenter)
        x = (Width() - extent.x) / 2;
    else if (m_alignHorizontal == haRight)
        x = Width() - extent.x;
    if (m_alignVertical == vaCenter)
        y = (Height() - extent.y) / 2;
    else if (m_alignVertical == vaBottom)
        y = Height() - extent.y;
    if (state == TState::Disabled) {
        // Engraved look: a white copy one pixel right and down, then the grey text over it. In the
        // other order the white would cover the grey.
        canvas.Font.Color = clWhite;
        canvas.TextOut(x + 1, y + 1, m_caption);
        canvas.Font.Color = clGray;
        canvas.TextOut(x, y, m_caption);
    } else if (state == TState::Down && m_buttonStyle == ExbsButton) {
        canvas.TextOut(x + 1, y + 1, m_caption);
    } else {
        canvas.TextOut(x, y, m_caption);
    }
}

void TExButton::Paint(TCanvas& canvas)
{
    const TState state = State();
    canvas.Brush.Style = bsClear;
    if (m_buttonStyle == ExbsButton)
        PaintFrame(canvas, state);

    const TBitmap& image = StateImage(state);
    // Image sizes count as 16-bit values, as the window system's bitmaps do.
    const int imageW = static_cast<std::int16_t>(image.Width());
    const int imageH = static_cast<std::int16_t>(image.Height());
    m_sourceRect = {0, 0, imageW, imageH};
    m_destRect = m_sourceRect;
    if (m_imageHAlign == haCenter) {
        // For a button 36 wide and an image 20 wide, Left is 8 and Right is 28.
        m_destRect.Left = (Width() - imageW) / 2;
        m_destRect.Right = m_destRect.Left + imageW;
    }
    if (m_imageVAlign == vaCenter) {
        m_destRect.Top = (Height() - imageH) / 2;
        m_destRect.Bottom = m_destRect.Top + imageH;
    }
    if (m_autoSize && !image.Empty() && (Width() != imageW || Height() != imageH))
        SetBounds(Left(), Top(), imageW, imageH);
    if (m_stretch) {
        m_destRect.Right = Width();
        m_destRect.Bottom = Height();
    }

    if (!m_transparent && Color() != clNone) {
        canvas.Brush.Color = Color();
        canvas.Brush.Style = bsSolid;
        canvas.Pen.Style = psClear;
        canvas.Rectangle(0, 0, Width(), Height());
        canvas.Pen.Style = psSolid;
    }
    // The normal image supplies the key colour for the images of all states, so those of a
    // transparent button need the same background colour as it has.
    const TColor key = m_transparent ? m_imageNormal->EffectiveTransparentColor() : Color();
    TRect dest = m_destRect;
    // Shifts a copy, so the pressed image moves by one pixel while m_destRect, and with it
    // DestRect(), keeps the unshifted position.
    if (state == TState::Down && m_buttonStyle == ExbsButton)
        dest = {dest.Left + 1, dest.Top + 1, dest.Right + 1, dest.Bottom + 1};
    if (!image.Empty()) {
        if (key == clNone) {
            // No colour of the control to key out: the image as it is.
            canvas.StretchDraw(dest, image);
        } else {
            canvas.BrushCopy(dest, image, m_sourceRect, key);
        }
    }
    PaintCaption(canvas, state);
}
