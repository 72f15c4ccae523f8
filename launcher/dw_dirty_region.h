#pragma once
// The list of disjoint rectangles of a window that need drawing again, and
// the one redraw message that stands for all of them until the redraw ran.
//
// Main thread only: the window's thread invalidates and redraws, so the list
// and the posted flag need no lock.

#include <vector>

#include "platform/EventLoop.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/Graphics.h"

// Posted to the view when its dirty list wants a redraw: lParam 1 only
// presents the back buffer again (a paint), anything else renders first.
constexpr UINT WM_DW_REDRAW = WM_USER + 1;

class dw_dirty_region {
public:
    // Binds the list to the window that gets msg; nothing is posted before.
    void Bind(HWND hwnd, UINT msg);
    // Takes client as the client rectangle, drops every stored rectangle and
    // invalidates the whole client rectangle.
    void Reset(const TRect& client);
    const TRect& Client() const { return m_client; }

    // Adds r clipped to the client rectangle, keeping the list disjoint: a
    // stored rectangle that holds it whole ends the work (nothing added,
    // nothing posted); stored rectangles inside it go, stored rectangles that
    // overlap it keep only their parts outside it, then r is appended. Then,
    // when the list is not empty, posts the redraw (lParam 0) unless one is
    // pending.
    void Invalidate(const TRect& r);
    void InvalidateAll() { Invalidate(m_client); }
    // Posts the redraw with lParam unless one is pending; it is pending from
    // a post that the loop accepted until Clear.
    void Post(LPARAM lParam);
    // Empties the list and clears the pending mark (the redraw ran).
    void Clear();

    const std::vector<TRect>& Rects() const { return m_rects; }
    int Count() const { return static_cast<int>(m_rects.size()); }
    bool Posted() const { return m_posted; }

private:
    std::vector<TRect> m_rects;
    HWND m_hwnd = 0;
    bool m_posted = false;
    UINT m_msg = WM_DW_REDRAW;
    TRect m_client;
};

// The overlap of a and b; empty (width or height 0 or less) when none.
TRect IntersectRects(const TRect& a, const TRect& b);
inline bool RectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
// Whether outer holds inner whole.
inline bool RectHolds(const TRect& outer, const TRect& inner)
{
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
        inner.Bottom <= outer.Bottom;
}
