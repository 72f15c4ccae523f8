#include "webforms/Qxgradientpanel.h"

#include <cairo.h>

#include <cmath>

#include "platform/desktop/Forms.h"

namespace {

constexpr unsigned DT_EXPANDTABS = 0x0040;
constexpr int kCorner = 10;

template <class T> void Update(TControl& control, T& member, const T& value)
{
    member = value;
    control.Invalidate();
}

// Channel c (0 red, 1 green, 2 blue) of colour.
int Channel(TColor colour, int c) { return (colour >> (8 * c)) & 0xFF; }

}  // namespace

TQXGradientPanel::TQXGradientPanel(TControl* parent) : TPanel(parent) { }

void TQXGradientPanel::SetRoundRect(bool on) { Update(*this, m_roundRect, on); }
void TQXGradientPanel::SetGradient(bool on) { Update(*this, m_gradient, on); }
void TQXGradientPanel::SetGradientStartColor(TColor color) { Update(*this, m_startColor, color); }
void TQXGradientPanel::SetGradientEndColor(TColor color) { Update(*this, m_endColor, color); }
void TQXGradientPanel::SetGradientPosition(TGradientPosition position) { Update(*this, m_position, position); }
void TQXGradientPanel::SetHasBorder(bool on) { Update(*this, m_hasBorder, on); }
void TQXGradientPanel::SetBorderColor(TColor color) { Update(*this, m_borderColor, color); }
void TQXGradientPanel::SetAlignment(TAlignment alignment) { Update(*this, m_alignment, alignment); }

void TQXGradientPanel::MouseEnter()
{
    m_mouseInside = true;
    TPanel::MouseEnter();
}

void TQXGradientPanel::MouseLeave()
{
    m_mouseInside = false;
    TPanel::MouseLeave();
}

TColor TQXGradientPanel::LineColor(TColor first, TColor second, int i, int n)
{
    // The fraction is single precision, as the panel has always computed it;
    // a depth of 0 has one line, which takes the near colour.
    const float f = n == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(n);
    TColor result = 0;
    for (int c = 0; c < 3; ++c) {
        const double v = Channel(first, c) * double(f) + Channel(second, c) * (1.0 - double(f));
        // nearbyint rounds half to even in the default rounding mode.
        result |= static_cast<TColor>(std::nearbyint(v)) << (8 * c);
    }
    return result;
}

void TQXGradientPanel::ClipToRegion(TCanvas& canvas) const
{
    if (!m_roundRect)
        return;
    // The rounded region as row spans: rows with the same span become one
    // rectangle, so only the corner rows add to the path.
    const TWindowShape shape{Rect(0, 0, Width(), Height()), kCorner, kCorner, TRect{}};
    cairo_t* cr = canvas.Context();
    cairo_new_path(cr);
    int spanTop = 0, spanLeft = -1, spanRight = -1;
    auto flush = [&](int bottom) {
        if (spanLeft >= 0 && spanRight > spanLeft && bottom > spanTop)
            cairo_rectangle(cr, spanLeft, spanTop, spanRight - spanLeft, bottom - spanTop);
    };
    for (int y = 0; y < Height(); ++y) {
        int left = 0;
        while (left < Width() && !shape.Contains(left, y))
            ++left;
        int right = Width();
        while (right > left && !shape.Contains(right - 1, y))
            --right;
        if (left >= right)
            left = right = -1;
        if (left != spanLeft || right != spanRight) {
            flush(y);
            spanTop = y;
            spanLeft = left;
            spanRight = right;
        }
    }
    flush(Height());
    cairo_clip(cr);
}

void TQXGradientPanel::Paint(TCanvas& canvas)
{
    // Left in force for the children too: the parent restores the canvas
    // once the whole panel is painted.
    ClipToRegion(canvas);
    TPanel::Paint(canvas);
    DrawPanel(canvas);
    canvas.Brush.Style = bsClear;
    if (m_roundRect) {
        canvas.Pen.Style = psSolid;
        canvas.Pen.Width = 1;
        canvas.Pen.Color = m_borderColor;
        canvas.RoundRect(0, 0, Width() - 1, Height() - 1, kCorner, kCorner);
    } else {
        DrawBorder(canvas);
    }
}

void TQXGradientPanel::DrawPanel(TCanvas& canvas)
{
    if (!m_gradient)
        return;
    const bool horizontal = m_position == gpLeftToRight || m_position == gpRightToLeft;
    const bool forward = m_position == gpLeftToRight || m_position == gpTopToBottom;
    const TColor first = forward ? m_startColor : m_endColor;
    const TColor second = forward ? m_endColor : m_startColor;
    const int n = horizontal ? Width() : Height();
    canvas.Pen.Style = psSolid;
    canvas.Pen.Width = 1;
    // A line is a stroke of its own, and the content area repainted beneath
    // its pages at a page switch stroked every one of them, clipped away or
    // not; each line touches only its own row (column), so those the clip
    // leaves out are passed over. The pen ends where the last line leaves it.
    double clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    cairo_clip_extents(canvas.Context(), &clipLeft, &clipTop, &clipRight, &clipBottom);
    const int firstShown = static_cast<int>(std::floor(horizontal ? clipLeft : clipTop)) - 1;
    const int lastShown = static_cast<int>(std::ceil(horizontal ? clipRight : clipBottom)) + 1;
    for (int i = 0; i <= n; ++i) {
        canvas.Pen.Color = LineColor(first, second, i, n);
        if (i < firstShown || i > lastShown) {
            if (horizontal)
                canvas.MoveTo(i, Height());
            else
                canvas.MoveTo(Width(), i);
            continue;
        }
        if (horizontal) {
            canvas.MoveTo(i, 0);
            canvas.LineTo(i, Height());
        } else {
            canvas.MoveTo(0, i);
            canvas.LineTo(Width(), i);
        }
    }

    canvas.Brush.Style = bsClear;
    canvas.Font = Font;
    const int h = canvas.TextHeight("W");
    TRect r = ClientRect();
    r.Top = (r.Top + r.Bottom - h) / 2;
    r.Bottom = r.Top + h;
    unsigned flags = DT_EXPANDTABS | DT_VCENTER | DT_NOPREFIX;
    flags |= m_alignment == taLeftJustify ? DT_LEFT : m_alignment == taRightJustify ? DT_RIGHT : DT_CENTER;
    if (!Caption.empty())
        canvas.DrawText(Caption, r, flags);
}

void TQXGradientPanel::DrawBorder(TCanvas& canvas)
{
    if (!m_hasBorder)
        return;
    canvas.Pen.Style = psSolid;
    canvas.Pen.Width = 1;
    canvas.Pen.Color = m_borderColor;
    canvas.MoveTo(0, 0);
    canvas.LineTo(Width() - 1, 0);
    canvas.LineTo(Width() - 1, Height() - 1);
    canvas.LineTo(0, Height() - 1);
    canvas.LineTo(0, 0);
}
