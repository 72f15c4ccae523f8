#pragma once
// The control tree shared by every back end: parents with ordered children,
// Align layout, bounds, visibility, hit-testing, enter/leave and painting over
// the canvas. A back end only delivers input and shows what the tree paints.
//
// Ownership: a parent does not own its children. Whoever creates a control
// keeps it (forms hold theirs in std::unique_ptr members); a control that is
// destroyed leaves its parent's list, and its children are left without a
// parent. Threads: main thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/PlatformExport.h"
#include "platform/desktop/Graphics.h"

class TForm;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crHandPoint = -21;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64;

class PLATFORM_EXPORT TObject {
public:
    virtual ~TObject() = default;
    // The class's own name ("TPanel"); every class of the tree answers its own.
    virtual const char* ClassName() const { return "TObject"; }
    bool ClassNameIs(const std::string& name) const { return name == ClassName(); }
};

using TNotifyEvent = std::function<void(TObject* sender)>;
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;

class PLATFORM_EXPORT TControl : public TObject {
public:
    // Puts the control into parent's children (last), when given.
    explicit TControl(TControl* parent = nullptr);
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    const char* ClassName() const override { return "TControl"; }

    std::string Name;
    int Tag = 0;
    std::string Hint;
    bool ShowHint = false;
    TCursor Cursor = crDefault;
    TFont Font;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

    // --- The tree ---
    TControl* Parent() const { return m_parent; }
    // Moves the control to the end of parent's children (nullptr detaches it)
    // and lays out both parents again.
    void SetParent(TControl* parent);
    int ControlCount() const { return static_cast<int>(m_children.size()); }
    // The i-th child in creation order; nullptr out of range.
    TControl* Controls(int i) const;
    // The form the control sits on, nullptr while it sits on none.
    virtual TForm* GetParentForm();

    // --- Place (in the parent's client coordinates) ---
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int v) { SetBounds(v, m_top, m_width, m_height); }
    void SetTop(int v) { SetBounds(m_left, v, m_width, m_height); }
    void SetWidth(int v) { SetBounds(m_left, m_top, v, m_height); }
    void SetHeight(int v) { SetBounds(m_left, m_top, m_width, v); }
    TRect BoundsRect() const { return {m_left, m_top, m_left + m_width, m_top + m_height}; }
    TRect ClientRect() const { return {0, 0, m_width, m_height}; }
    TAlign Align() const { return m_align; }
    void SetAlign(TAlign align);
    // A point of this control's client area in screen coordinates, and back.
    virtual TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;

    // --- State ---
    bool Visible() const { return m_visible; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible itself and every parent up to the form.
    bool Showing() const;
    bool Enabled() const { return m_enabled; }
    virtual void SetEnabled(bool enabled);
    TColor Color() const { return m_color; }
    virtual void SetColor(TColor color);

    // --- Layout, hit-testing, painting ---
    // Places the aligned children: alTop, alBottom, alLeft, alRight in child
    // order, each taking its edge of what is left, then alClient takes the
    // rest. Runs by itself when a child or the client area changes.
    void Realign();
    // The deepest visible child (or this) under p, p in this control's client
    // coordinates; the last child painted wins. nullptr when p lies outside.
    // This control's own visibility is the caller's matter (a hidden form
    // still answers for its controls).
    TControl* ControlAtPos(TPoint p);
    // Asks for a repaint of the control's area at the next paint of the
    // window; never paints now.
    virtual void Invalidate();
    void Repaint() { Invalidate(); }
    // Paints the control and then its visible children in order, each
    // clipped to its bounds (this control is painted whatever its Visible). The canvas origin is this control's top left.
    // What a later control covers wholly and opaquely (PaintsOpaque) is not
    // drawn, the picture staying the same: a child covered by a sibling
    // painted after it is left out with its children, and the control's own
    // Paint runs muted (TCanvas::SetMuted) when one of its children covers
    // all of it that the canvas lets through.
    void PaintTree(TCanvas& canvas);
    // Whether Paint covers every pixel of the client area that the canvas
    // lets through with an opaque colour, whatever lay there before, so
    // that nothing painted earlier beneath the control shows. A class
    // answers true only where that holds in its present state. A Paint that
    // narrows the clip for its children does so before it draws. Here:
    // false.
    virtual bool PaintsOpaque() const { return false; }

    // --- Input, as the window delivers it (client coordinates) ---
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void DblClick();
    virtual void Click();
    virtual void MouseEnter();
    virtual void MouseLeave();

protected:
    // Draws the control itself; the children are drawn after it.
    virtual void Paint(TCanvas& canvas);
    virtual void BoundsChanged() { }
    // A control below asks for area (this control's client coordinates) to
    // be repainted; the top of the tree gets it. Here: all of it.
    virtual void InvalidateArea(const TRect& area);

private:
    // Whether a visible child from index first on, painting opaquely, covers
    // area (client coordinates) whole.
    bool CoveredFrom(std::size_t first, const TRect& area) const;

    TControl* m_parent = nullptr;
    std::vector<TControl*> m_children;
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    TAlign m_align = alNone;
    bool m_visible = true;
    bool m_enabled = true;
    TColor m_color = clNone;  // clNone: draws no background
    bool m_realigning = false;
};

// A control that paints itself through Paint (or OnPaint) on the canvas it is
// handed: the base of the shell's own controls and of the paint box.
class PLATFORM_EXPORT TCustomControl : public TControl {
public:
    using TControl::TControl;
    const char* ClassName() const override { return "TCustomControl"; }
    TNotifyEvent OnPaint;
    // The canvas of the paint under way; nullptr outside painting.
    TCanvas* Canvas() const { return m_canvas; }

protected:
    void Paint(TCanvas& canvas) override;

private:
    TCanvas* m_canvas = nullptr;
};
