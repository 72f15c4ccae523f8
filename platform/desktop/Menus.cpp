/*
 * Builds a tree of menu items in which each parent owns its children and each child points back to
 * its parent. The back end only reports which item was picked; Click then applies that item's own
 * conditions before its handler runs.
 */
#include "platform/desktop/Menus.h"

#include "platform/EventLoop.h"
#include "platform/desktop/Backend.h"

void TMenuItem::SetChecked(bool checked)
{
    MAIN_THREAD_ONLY();
    m_checked = checked;
    if (!checked || !RadioItem || m_parent == nullptr)
        return;
    for (const auto& sibling : m_parent->m_items)
        if (sibling.get() != this && sibling->RadioItem && sibling->GroupIndex == GroupIndex)
            sibling->m_checked = false;
}

TMenuItem* TMenuItem::Add(std::unique_ptr<TMenuItem> item)
{
    MAIN_THREAD_ONLY();
    item->m_parent = this;
    // The vector holds pointers, so the address returned below stays good when later additions
    // make the vector grow.
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

TMenuItem* TMenuItem::Add(const std::string& caption, int tag)
{
    MAIN_THREAD_ONLY();
    auto item = std::make_unique<TMenuItem>();
    item->Caption = caption;
    item->Tag = tag;
    return Add(std::move(item));
}

TMenuItem* TMenuItem::Items(int i) const
{
    MAIN_THREAD_ONLY();
    return i >= 0 && i < Count() ? m_items[static_cast<std::size_t>(i)].get() : nullptr;
}

void TMenuItem::Click()
{
    MAIN_THREAD_ONLY();
    if (Enabled && !IsLine() && OnClick)
        OnClick(this);
}

void TPopupMenu::Popup(int x, int y)
{
    MAIN_THREAD_ONLY();
    if (TMenuItem* chosen = DesktopBackend().TrackPopupMenu(*this, x, y))
        chosen->Click();
}
