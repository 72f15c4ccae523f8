#pragma once
// Popup menus: items with caption, tag, hint, visibility, radio groups, check
// marks, separators ("-") and submenus. The back end shows the menu; the
// chosen item's OnClick runs after the menu has closed. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformExport.h"
#include "platform/desktop/Controls.h"

class PLATFORM_EXPORT TMenuItem : public TObject {
public:
    const char* ClassName() const override { return "TMenuItem"; }

    std::string Caption;  // "-" makes a separator
    int Tag = 0;
    std::string Hint;
    bool Visible = true;
    bool Enabled = true;
    bool RadioItem = false;
    int GroupIndex = 0;
    TNotifyEvent OnClick;

    bool IsLine() const { return Caption == "-"; }
    bool Checked() const { return m_checked; }
    // Checking a radio item unchecks the other radio items of its group under
    // the same parent.
    void SetChecked(bool checked);

    // Takes item as the last child and returns it.
    TMenuItem* Add(std::unique_ptr<TMenuItem> item);
    // Makes, adds and returns a new child item.
    TMenuItem* Add(const std::string& caption, int tag = 0);
    int Count() const { return static_cast<int>(m_items.size()); }
    // nullptr out of range.
    TMenuItem* Items(int i) const;
    TMenuItem* Parent() const { return m_parent; }
    // Runs OnClick (nothing for a disabled item or a separator).
    void Click();

private:
    TMenuItem* m_parent = nullptr;
    bool m_checked = false;
    std::vector<std::unique_ptr<TMenuItem>> m_items;
};

class PLATFORM_EXPORT TPopupMenu : public TObject {
public:
    const char* ClassName() const override { return "TPopupMenu"; }
    // The top items are the children of this root.
    TMenuItem Items;
    // Shows the menu at the screen point (x, y) and returns when it closed;
    // the chosen item's OnClick has run by then. Messages are handled while
    // the menu is open.
    void Popup(int x, int y);
};
