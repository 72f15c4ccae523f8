#pragma once
// The drawable items of a kit window and the list that draws them into the
// back buffer. An item keeps its place, its visibility and the renderer and
// dirty list of its window (both outlive it). Main thread only.

#include <memory>
#include <vector>

#include "launcher/dw_core.h"
#include "launcher/dw_dirty_region.h"

class dw_widget {
public:
    dw_widget(dw_core* renderer, dw_dirty_region* dirty) : m_renderer(renderer), m_dirty(dirty) { }
    virtual ~dw_widget() = default;
    dw_widget(const dw_widget&) = delete;
    dw_widget& operator=(const dw_widget&) = delete;

    // Draws the item into the back buffer (image id backBuffer).
    virtual void Draw(int backBuffer) = 0;

    TRect Rect() const { return {m_x, m_y, m_x + m_width, m_y + m_height}; }
    void SetRect(int x, int y, int width, int height);
    bool Visible() const { return m_visible; }
    // Invalidates the item's rectangle, then runs OnVisibleChanged.
    void SetVisible(bool visible);

protected:
    // Runs after every change of visibility.
    virtual void OnVisibleChanged() { }

    dw_core* m_renderer;
    dw_dirty_region* m_dirty;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_visible = true;
};

class dw_widget_list {
public:
    dw_widget_list(dw_core* renderer, dw_dirty_region* dirty) : m_renderer(renderer), m_dirty(dirty) { }

    // Takes the item; the returned pointer lives as long as the list.
    dw_widget* Add(std::unique_ptr<dw_widget> item);
    int Count() const { return static_cast<int>(m_items.size()); }
    dw_widget* Item(int i) const { return i >= 0 && i < Count() ? m_items[static_cast<std::size_t>(i)].get() : nullptr; }
    // Every visible item draws itself into the back buffer, in the order added.
    void Draw(int backBuffer);

    dw_core* Renderer() const { return m_renderer; }
    dw_dirty_region* Dirty() const { return m_dirty; }

private:
    std::vector<std::unique_ptr<dw_widget>> m_items;
    dw_core* m_renderer;
    dw_dirty_region* m_dirty;
};
