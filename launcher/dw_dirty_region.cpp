#include "launcher/dw_dirty_region.h"

#include <algorithm>

TRect IntersectRects(const TRect& a, const TRect& b)
{
    const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
        std::min(a.Bottom, b.Bottom)};
    return RectEmpty(r) ? TRect{} : r;
}

void dw_dirty_region::Bind(HWND hwnd, UINT msg)
{
    m_hwnd = hwnd;
    m_msg = msg;
}

void dw_dirty_region::Reset(const TRect& client)
{
    m_client = client;
    m_rects.clear();
    InvalidateAll();
}

void dw_dirty_region::Invalidate(const TRect& r)
{
    const TRect add = IntersectRects(r, m_client);
    if (RectEmpty(add))
        return;
    for (const TRect& stored : m_rects)
        if (RectHolds(stored, add))
            return;
    std::vector<TRect> kept;
    kept.reserve(m_rects.size() + 4);
    for (const TRect& s : m_rects) {
        const TRect cut = IntersectRects(s, add);
        if (RectEmpty(cut)) {
            kept.push_back(s);
            continue;
        }
        // The parts of s outside add: full-width bands above and below the
        // cut, then the pieces left and right of it within the cut's rows.
        if (s.Top < cut.Top)
            kept.push_back({s.Left, s.Top, s.Right, cut.Top});
        if (cut.Bottom < s.Bottom)
            kept.push_back({s.Left, cut.Bottom, s.Right, s.Bottom});
        if (s.Left < cut.Left)
            kept.push_back({s.Left, cut.Top, cut.Left, cut.Bottom});
        if (cut.Right < s.Right)
            kept.push_back({cut.Right, cut.Top, s.Right, cut.Bottom});
    }
    kept.push_back(add);
    m_rects = std::move(kept);
    Post(0);
}

void dw_dirty_region::Post(LPARAM lParam)
{
    if (m_posted || m_hwnd == 0)
        return;
    // A post the loop refused (the window is gone) leaves nothing pending,
    // so that a later invalidation may try again.
    m_posted = PostMessage(m_hwnd, m_msg, 0, lParam);
}

void dw_dirty_region::Clear()
{
    m_rects.clear();
    m_posted = false;
}
