/*
 * Keeps a tree of rectangles, lays out the aligned ones, finds the one under a point and paints
 * them back to front. A change of place, alignment or visibility runs through SetBounds and
 * Realign, which call each other down and up the tree until nothing moves. Repaint requests climb
 * to the top control through Invalidate and InvalidateArea; painting later comes down through
 * PaintTree. The order of m_children is shared by all of this: it decides who takes an edge first,
 * who is painted last and who is hit first.
 */
#include "platform/desktop/Controls.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/EventLoop.h"

// While this constructor runs, virtual calls on the new control reach only TControl's own
// versions. The control is still alNone and 0 by 0, so the parent's layout passes over it until
// SetAlign is called.
TControl::TControl(TControl* parent)
{
    MAIN_THREAD_ONLY();
    if (parent != nullptr)
        SetParent(parent);
}

TControl::~TControl()
{
    MAIN_THREAD_ONLY();
    // The children live on with their owners, so their back pointers must go before this object
    // does.
    for (TControl* child : m_children)
        child->m_parent = nullptr;
    m_children.clear();
    if (m_parent != nullptr) {
        // Leaving the list comes before Realign, which would otherwise call SetBounds on a control
        // half destroyed.
        std::erase(m_parent->m_children, this);
        m_parent->Realign();
        m_parent->Invalidate();
    }
}

void TControl::SetParent(TControl* parent)
{
    MAIN_THREAD_ONLY();
    if (parent == m_parent)
        return;
    // Walking up from the new parent finds a cycle before anything is changed; a refused call
    // leaves the control where it was. A cycle would make the loops and recursions over m_parent
    // endless.
    for (TControl* p = parent; p != nullptr; p = p->m_parent)
        if (p == this)
            return;  // a control cannot become its own ancestor
    if (m_parent != nullptr) {
        TControl* old = m_parent;
        std::erase(old->m_children, this);
        m_parent = nullptr;
        old->Realign();
        old->Invalidate();
    }
    m_parent = parent;
    if (parent != nullptr) {
        parent->m_children.push_back(this);
        parent->Realign();
        // Asked after the new parent's layout, so that the area is the one the control has finally
        // been given.
        Invalidate();
    }
}

TControl* TControl::Controls(int i) const
{
    MAIN_THREAD_ONLY();
    return i >= 0 && i < ControlCount() ? m_children[static_cast<std::size_t>(i)] : nullptr;
}

TForm* TControl::GetParentForm()
{
    MAIN_THREAD_ONLY();
    return m_parent != nullptr ? m_parent->GetParentForm() : nullptr;
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    MAIN_THREAD_ONLY();
    width = std::max(width, 0);
    height = std::max(height, 0);
    // This early return also ends the layout: a Realign that finds each child in place causes no
    // further calls.
    if (left == m_left && top == m_top && width == m_width && height == m_height)
        return;
    const bool resized = width != m_width || height != m_height;
    // A window moved on the screen shows the same picture: asking for it
    // whole again at every step of a drag painted the main window anew.
    const bool repaint = resized || m_parent != nullptr;
    if (repaint)
        Invalidate();
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    if (resized)
        Realign();
    // An aligned child keeps only the measure its alignment leaves free. An alTop child in a
    // parent 200 wide that is given (5, 5, 50, 30) is at once put at (0, 0, 200, 30) by a nested
    // SetBounds. When the parent itself is laying out, its m_realigning flag stops this call.
    if (m_parent != nullptr && m_align != alNone)
        m_parent->Realign();
    BoundsChanged();
    if (repaint)
        Invalidate();
}

void TControl::SetAlign(TAlign align)
{
    MAIN_THREAD_ONLY();
    if (align == m_align)
        return;
    m_align = align;
    if (m_parent != nullptr)
        m_parent->Realign();
}

TPoint TControl::ClientToScreen(TPoint p) const
{
    MAIN_THREAD_ONLY();
    // The sum goes on up to the control without a parent, whose own Left and Top therefore count
    // as screen coordinates.
    const TPoint inParent{p.x + m_left, p.y + m_top};
    return m_parent != nullptr ? m_parent->ClientToScreen(inParent) : inParent;
}

TPoint TControl::ScreenToClient(TPoint p) const
{
    MAIN_THREAD_ONLY();
    const TPoint origin = ClientToScreen({0, 0});
    return {p.x - origin.x, p.y - origin.y};
}

void TControl::SetVisible(bool visible)
{
    MAIN_THREAD_ONLY();
    if (visible == m_visible)
        return;
    if (!visible)
        Invalidate();
    m_visible = visible;
    // A hidden child gives up its strip and its siblings move into it; a shown one is placed here
    // before the last Invalidate asks for its area.
    if (m_parent != nullptr && m_align != alNone)
        m_parent->Realign();
    Invalidate();
}

bool TControl::Showing() const
{
    MAIN_THREAD_ONLY();
    for (const TControl* c = this; c != nullptr; c = c->m_parent)
        if (!c->m_visible)
            return false;
    return true;
}

void TControl::SetEnabled(bool enabled)
{
    MAIN_THREAD_ONLY();
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Invalidate();
}

void TControl::SetColor(TColor color)
{
    MAIN_THREAD_ONLY();
    if (color == m_color)
        return;
    m_color = color;
    Invalidate();
}

void TControl::Realign()
{
    MAIN_THREAD_ONLY();
    // SetBounds on a child calls back into this method; the flag makes that call return, so one
    // pass places the children.
    if (m_realigning)
        return;
    m_realigning = true;
    // In a client area of 100 by 80, an alTop child 20 high gets (0, 0, 100, 20), an alLeft child
    // 30 wide then gets (0, 20, 30, 60), and alClient gets (30, 20, 70, 60).
    TRect rest = ClientRect();
    const TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient};
    for (TAlign kind : order)
        for (TControl* c : m_children) {
            if (c->m_align != kind || !c->m_visible)
                continue;
            switch (kind) {
            case alTop:
                c->SetBounds(rest.Left, rest.Top, rest.Width(), c->m_height);
                // The limit keeps rest from turning inside out: a child 100 high in an area 80
                // high leaves a height of 0, not -20.
                rest.Top = std::min(rest.Bottom, rest.Top + c->m_height);
                break;
            case alBottom:
                c->SetBounds(rest.Left, rest.Bottom - c->m_height, rest.Width(), c->m_height);
                rest.Bottom = std::max(rest.Top, rest.Bottom - c->m_height);
                break;
            case alLeft:
                c->SetBounds(rest.Left, rest.Top, c->m_width, rest.Height());
                rest.Left = std::min(rest.Right, rest.Left + c->m_width);
                break;
            case alRight:
                c->SetBounds(rest.Right - c->m_width, rest.Top, c->m_width, rest.Height());
                rest.Right = std::max(rest.Left, rest.Right - c->m_width);
                break;
            case alClient:
                // rest is not reduced here, so several alClient children lie on top of each other
                // with the same bounds.
                c->SetBounds(rest.Left, rest.Top, rest.Width(), rest.Height());
                break;
            case alNone:
                break;
            }
        }
    m_realigning = false;
}

TControl* TControl::ControlAtPos(TPoint p)
{
    MAIN_THREAD_ONLY();
    if (!ClientRect().Contains(p))
        return nullptr;
    // Backwards, because the last child is painted on top. For p (25, 30) a child at (20, 10) is
    // asked about (5, 20). Disabled controls are found too.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        TControl* c = *it;
        if (!c->m_visible)
            continue;
        if (TControl* hit = c->ControlAtPos({p.x - c->m_left, p.y - c->m_top}))
            return hit;
    }
    return this;
}

void TControl::Invalidate()
{
    MAIN_THREAD_ONLY();
    // The area where the control is painted now, in the top's coordinates:
    // clipped by each parent, as the tree paints it. A control that moves
    // or hides asks before and after, so both places are repainted.
    TControl* top = this;
    TRect area = ClientRect();
    for (; top->m_parent != nullptr; top = top->m_parent) {
        const TRect bounds = top->m_parent->ClientRect();
        // A child of 50 by 50 at (10, 10) in a parent 40 wide and 100 high becomes 10 to 40 across
        // and 10 to 60 down. An area once empty stays empty further up, since the edges only move
        // inwards.
        area = {std::max(area.Left + top->m_left, bounds.Left), std::max(area.Top + top->m_top, bounds.Top),
            std::min(area.Right + top->m_left, bounds.Right), std::min(area.Bottom + top->m_top, bounds.Bottom)};
    }
    // For a control without a parent nothing happens here, which also keeps the default
    // InvalidateArea, which calls Invalidate, from going round for ever.
    if (top != this && area.Width() > 0 && area.Height() > 0)
        top->InvalidateArea(area);
}

void TControl::InvalidateArea(const TRect&)
{
    MAIN_THREAD_ONLY();
    Invalidate();
}

namespace {

// What the canvas lets through, in whole pixels of the user space.
TRect ClipBox(TCanvas& canvas)
{
    double left = 0, top = 0, right = 0, bottom = 0;
    cairo_clip_extents(canvas.Context(), &left, &top, &right, &bottom);
    // Rounded outwards, 10.2 to 19.5 giving 10 to 20, so a pixel let through in part still counts
    // as needing paint and cover.
    return {static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)), static_cast<int>(std::ceil(right)),
        static_cast<int>(std::ceil(bottom))};
}

TRect Intersect(const TRect& a, const TRect& b)
{
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

bool Contains(const TRect& outer, const TRect& inner)
{
    return outer.Left <= inner.Left && outer.Top <= inner.Top && outer.Right >= inner.Right &&
        outer.Bottom >= inner.Bottom;
}

}  // namespace

// One child must cover the area alone; two that cover half each do not count, and the answer is
// then false, which only costs extra drawing.
bool TControl::CoveredFrom(std::size_t first, const TRect& area) const
{
    if (area.Width() <= 0 || area.Height() <= 0)
        return false;
    for (std::size_t i = first; i < m_children.size(); ++i) {
        const TControl* c = m_children[i];
        if (c->m_visible && c->PaintsOpaque() && Contains(c->BoundsRect(), area))
            return true;
    }
    return false;
}

void TControl::PaintTree(TCanvas& canvas)
{
    MAIN_THREAD_ONLY();
    // A panel in front that fills all of the control (a page over the
    // content area's gradient) hides everything the control draws; its
    // Paint still runs, muted, for the brush, pen, font and clip it leaves
    // its children.
    if (!canvas.Muted() && CoveredFrom(0, Intersect(ClientRect(), ClipBox(canvas)))) {
        canvas.SetMuted(true);
        Paint(canvas);
        canvas.SetMuted(false);
    } else {
        Paint(canvas);
    }
    // A child wholly outside what the canvas lets through leaves no pixel on
    // it: a window that paints again the area of one control does not paint
    // the others.
    const TRect clip = ClipBox(canvas);
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        TControl* c = m_children[i];
        if (!c->m_visible || c->m_width <= 0 || c->m_height <= 0)
            continue;
        const TRect area = Intersect(c->BoundsRect(), clip);
        // Only siblings after this one can hide it. With A at 50 by 50 and an opaque B at 100 by
        // 100 over the same corner, A is left out if B comes later, but both are drawn if B comes
        // first.
        if (area.Width() <= 0 || area.Height() <= 0 || CoveredFrom(i + 1, area))
            continue;
        canvas.Save();
        canvas.Translate(c->m_left, c->m_top);
        canvas.ClipRect(c->ClientRect());
        // Each control starts from the canvas state its parent had.
        const TBrush brush = canvas.Brush;
        const TPen pen = canvas.Pen;
        const TFont font = canvas.Font;
        c->PaintTree(canvas);
        canvas.Brush = brush;
        canvas.Pen = pen;
        canvas.Font = font;
        canvas.Restore();
    }
}

void TControl::Paint(TCanvas& canvas)
{
    MAIN_THREAD_ONLY();
    if (m_color == clNone)
        return;
    // The brush stays set after the fill, so the children start with this colour in it.
    canvas.Brush.Color = m_color;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(ClientRect());
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    MAIN_THREAD_ONLY();
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y)
{
    MAIN_THREAD_ONLY();
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    MAIN_THREAD_ONLY();
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
    // A click is a left press and release on the same, still enabled control.
    if (button == mbLeft && m_enabled && ClientRect().Contains({x, y}))
        Click();
}

void TControl::DblClick()
{
    MAIN_THREAD_ONLY();
    if (OnDblClick)
        OnDblClick(this);
}

// Does not look at m_enabled; that test is made in MouseUp, so a direct call clicks a disabled
// control as well.
void TControl::Click()
{
    MAIN_THREAD_ONLY();
    if (OnClick)
        OnClick(this);
}

void TControl::MouseEnter()
{
    MAIN_THREAD_ONLY();
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TControl::MouseLeave()
{
    MAIN_THREAD_ONLY();
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TCustomControl::Paint(TCanvas& canvas)
{
    MAIN_THREAD_ONLY();
    // The background goes first so that the handler draws over it. The canvas is only borrowed for
    // the handler's call, and the pointer is cleared before the children are painted.
    TControl::Paint(canvas);
    if (OnPaint) {
        m_canvas = &canvas;
        OnPaint(this);
        m_canvas = nullptr;
    }
}
