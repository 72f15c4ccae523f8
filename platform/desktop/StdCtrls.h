#pragma once
// The stock controls the forms are made of: image, label, paint box, panel,
// owner-drawn list, image list and timer. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/PlatformExport.h"
#include "platform/desktop/Controls.h"

// A picture. The picture is drawn at the top left, or stretched over the
// control with Stretch; with Transparent its transparent colour lets the
// parent show through.
class PLATFORM_EXPORT TImage : public TControl {
public:
    using TControl::TControl;
    const char* ClassName() const override { return "TImage"; }
    bool Stretch = false;
    bool Center = false;
    // The control takes the picture's size whenever the picture changes.
    bool AutoSize = false;
    bool Transparent = false;
    TBitmap& Picture() { return m_picture; }
    // Copies bitmap into the picture (an empty one clears it).
    void SetPicture(const TBitmap& bitmap);
    // Call after drawing on Picture() directly.
    void PictureChanged();

protected:
    void Paint(TCanvas& canvas) override;

private:
    TBitmap m_picture;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A line of text in Font; with AutoSize (the default) the control takes the
// text's size.
class PLATFORM_EXPORT TLabel : public TControl {
public:
    using TControl::TControl;
    const char* ClassName() const override { return "TLabel"; }
    bool Transparent = false;
    TAlignment Alignment = taLeftJustify;
    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& caption);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);
    // Call after changing Font, so the size follows.
    void FontChanged();

protected:
    void Paint(TCanvas& canvas) override;

private:
    void Fit();
    std::string m_caption;
    bool m_autoSize = true;
};

// Draws only what its OnPaint draws.
class PLATFORM_EXPORT TPaintBox : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    const char* ClassName() const override { return "TPaintBox"; }
};

// A plain container: its colour and its caption in the middle.
class PLATFORM_EXPORT TPanel : public TCustomControl {
public:
    explicit TPanel(TControl* parent = nullptr);
    const char* ClassName() const override { return "TPanel"; }
    std::string Caption;
    // Its colour fills it before anything else is drawn.
    bool PaintsOpaque() const override { return Color() != clNone; }

protected:
    void Paint(TCanvas& canvas) override;
};

// Texts of a list; every change tells the owner.
class PLATFORM_EXPORT TStrings {
public:
    explicit TStrings(std::function<void()> changed) : m_changed(std::move(changed)) { }
    int Count() const { return static_cast<int>(m_items.size()); }
    // "" out of range.
    std::string Strings(int i) const;
    void Add(const std::string& s) { Insert(Count(), s); }
    // index is clamped to 0 .. Count().
    void Insert(int index, const std::string& s);
    void Delete(int index);
    void Clear();

private:
    std::vector<std::string> m_items;
    std::function<void()> m_changed;
};

enum TOwnerDrawStateBits : unsigned { odSelected = 1, odFocused = 2 };
using TOwnerDrawState = unsigned;
using TDrawItemEvent = std::function<void(TControl* control, int index, const TRect& rect, TOwnerDrawState state)>;

// A list whose rows, ItemHeight pixels each from TopIndex on, are drawn by
// OnDrawItem on Canvas() (plain text when unset). A left press selects the
// row under it and gives the list the focus.
class PLATFORM_EXPORT TListBox : public TCustomControl {
public:
    explicit TListBox(TControl* parent = nullptr);
    const char* ClassName() const override { return "TListBox"; }

    TStrings Items;
    int ItemHeight = 16;
    TDrawItemEvent OnDrawItem;

    // -1 for none; set out of range gives -1.
    int ItemIndex() const { return m_itemIndex; }
    void SetItemIndex(int index);
    // The first row shown, clamped to 0 .. Count - rows that fit.
    int TopIndex() const { return m_topIndex; }
    void SetTopIndex(int index);
    // Rows that fit wholly.
    int VisibleRows() const { return ItemHeight > 0 ? Height() / ItemHeight : 0; }
    // Index of the row at client point y, -1 below the last one.
    int ItemAtPos(int y) const;
    bool Focused() const { return m_focused; }
    void SetFocus()
    {
        m_focused = true;
        Invalidate();
    }
    void KillFocus()
    {
        m_focused = false;
        Invalidate();
    }

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

protected:
    void Paint(TCanvas& canvas) override;

private:
    void ItemsChanged();
    int m_itemIndex = -1;
    int m_topIndex = 0;
    bool m_focused = false;
};

// Pictures of one size (16 by 16 unless set before the first Add).
class PLATFORM_EXPORT TImageList : public TObject {
public:
    const char* ClassName() const override { return "TImageList"; }
    int Width = 16;
    int Height = 16;
    int Count() const { return static_cast<int>(m_images.size()); }
    // Adds the picture, cut or padded to the list's size; returns its index.
    int Add(const TBitmap& bitmap);
    // Adds every Width-wide picture of a strip, left to right; returns how many.
    int AddStrip(const TBitmap& strip);
    // Draws picture index at (x, y), its bottom-left colour transparent;
    // nothing for an index out of range.
    void Draw(TCanvas& canvas, int x, int y, int index) const;
    void Clear() { m_images.clear(); }

private:
    std::vector<std::unique_ptr<TBitmap>> m_images;
};

// Runs OnTimer every Interval ms on the main thread while Enabled. The first
// tick comes one interval after enabling.
class PLATFORM_EXPORT TTimer : public TObject {
public:
    TTimer();
    ~TTimer() override;
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;
    const char* ClassName() const override { return "TTimer"; }

    TNotifyEvent OnTimer;
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    unsigned Interval() const { return m_interval; }
    // Restarts the count when running; 0 stops the ticks.
    void SetInterval(unsigned ms);

private:
    void Update();
    HWND m_window = 0;
    bool m_enabled = true;
    unsigned m_interval = 1000;
};
