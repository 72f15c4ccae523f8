/*
 * Stores an item's rectangle and visibility, and draws a window's visible items in the order
 * added, so that a later item paints over an earlier one.
 */
#include "launcher/dw_widget_list.h"

void dw_widget::SetRect(int x, int y, int width, int height)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
}

void dw_widget::SetVisible(bool visible)
{
    m_visible = visible;
    m_dirty->Invalidate(Rect());
    OnVisibleChanged();
}

dw_widget* dw_widget_list::Add(std::unique_ptr<dw_widget> item)
{
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

void dw_widget_list::Draw(int backBuffer)
{
    for (const auto& item : m_items)
        if (item->Visible())
            item->Draw(backBuffer);
}
