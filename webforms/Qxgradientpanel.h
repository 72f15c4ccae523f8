#pragma once
// TQXGradientPanel: a panel that paints a linear two-colour gradient with its
// caption over it, an optional rounded (or square) outline, and keeps what it
// and its children paint inside its rounded outline. The main window's
// content area is one.
//
// Colours run from GradientEndColor at the near end of the direction to
// GradientStartColor at the far end: one line per pixel step, both ends
// included, so a panel n pixels deep draws n + 1 lines.
//
// Main thread only.

#include <string>

#include "platform/desktop/StdCtrls.h"

enum TGradientPosition { gpLeftToRight, gpTopToBottom, gpRightToLeft, gpBottomToTop };

class TQXGradientPanel : public TPanel {
public:
    explicit TQXGradientPanel(TControl* parent = nullptr);
    const char* ClassName() const override { return "TQXGradientPanel"; }
    // Rounded, it leaves its corners to what lies beneath.
    bool PaintsOpaque() const override { return !m_roundRect && TPanel::PaintsOpaque(); }

    // Each setter stores the value and asks for a repaint.
    bool RoundRect() const { return m_roundRect; }
    void SetRoundRect(bool on);
    bool Gradient() const { return m_gradient; }
    void SetGradient(bool on);
    TColor GradientStartColor() const { return m_startColor; }
    void SetGradientStartColor(TColor color);
    TColor GradientEndColor() const { return m_endColor; }
    void SetGradientEndColor(TColor color);
    TGradientPosition GradientPosition() const { return m_position; }
    void SetGradientPosition(TGradientPosition position);
    bool HasBorder() const { return m_hasBorder; }
    void SetHasBorder(bool on);
    TColor BorderColor() const { return m_borderColor; }
    void SetBorderColor(TColor color);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);

    // Whether the mouse is over the panel (set before OnMouseEnter fires,
    // cleared before OnMouseLeave).
    bool MouseInside() const { return m_mouseInside; }
    void MouseEnter() override;
    void MouseLeave() override;

    // The colour of line i of a gradient n lines deep (n + 1 lines, 0 .. n),
    // from first (at line n) to second (at line 0): each channel rounded
    // half to even. A depth of 0 gives line 0 the second colour.
    static TColor LineColor(TColor first, TColor second, int i, int n);

protected:
    void Paint(TCanvas& canvas) override;

private:
    void ClipToRegion(TCanvas& canvas) const;
    void DrawPanel(TCanvas& canvas);
    void DrawBorder(TCanvas& canvas);

    bool m_roundRect = true;
    bool m_gradient = true;
    TColor m_startColor = 0xFFFFFF;
    TColor m_endColor = 0xF0CAA6;
    TGradientPosition m_position = gpTopToBottom;
    bool m_hasBorder = true;
    TColor m_borderColor = clBlack;
    TAlignment m_alignment = taCenter;
    bool m_mouseInside = false;
};
