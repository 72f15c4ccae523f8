/*
 * Controls here store state in setters, refit or clamp it, ask for a repaint, and draw from that
 * state later in Paint. The string list reports its changes through a callback, which the list box
 * uses to keep its selection and scroll position within the rows. The image list holds pictures in
 * cells of one size. The timer turns its enabled flag and interval into a system timer on a
 * message window of its own.
 */
#include "platform/desktop/StdCtrls.h"

#include <algorithm>

#include "platform/EventLoop.h"

void TImage::SetPicture(const TBitmap& bitmap)
{
    MAIN_THREAD_ONLY();
    m_picture.Assign(bitmap);
    PictureChanged();
}

void TImage::PictureChanged()
{
    MAIN_THREAD_ONLY();
    // An empty picture leaves the size alone, so clearing an AutoSize image does not shrink the
    // control to nothing.
    if (AutoSize && !m_picture.Empty())
        SetBounds(Left(), Top(), m_picture.Width(), m_picture.Height());
    Invalidate();
}

void TImage::Paint(TCanvas& canvas)
{
    MAIN_THREAD_ONLY();
    if (m_picture.Empty())
        return;
    // The flag on either the control or the picture makes the draw transparent. The picture's own
    // value is put back at the end, so painting leaves it unchanged.
    const bool keep = m_picture.Transparent;
    m_picture.Transparent = Transparent || keep;
    if (Stretch) {
        canvas.StretchDraw(ClientRect(), m_picture);
    } else if (Center) {
        // A picture larger than the control gets a negative offset: 140 pixels in a control of 100
        // start at -20, so the middle stays in the middle.
        canvas.Draw((Width() - m_picture.Width()) / 2, (Height() - m_picture.Height()) / 2, m_picture);
    } else {
        canvas.Draw(0, 0, m_picture);
    }
    m_picture.Transparent = keep;
}

void TLabel::SetCaption(const std::string& caption)
{
    MAIN_THREAD_ONLY();
    if (caption == m_caption)
        return;
    m_caption = caption;
    Fit();
    Invalidate();
}

void TLabel::SetAutoSize(bool on)
{
    MAIN_THREAD_ONLY();
    m_autoSize = on;
    Fit();
}

void TLabel::FontChanged()
{
    MAIN_THREAD_ONLY();
    Fit();
    Invalidate();
}

void TLabel::Fit()
{
    MAIN_THREAD_ONLY();
    if (!m_autoSize)
        return;
    // Measured on a scratch surface: a label knows its size before any window paints.
    TBitmap scratch;
    scratch.SetSize(1, 1);
    scratch.Canvas()->Font = Font;
    // An empty caption gets width 0 but keeps the font's pixel height.
    const TPoint size = m_caption.empty() ? TPoint{0, Font.PixelHeight()} : scratch.Canvas()->TextExtent(m_caption);
    SetBounds(Left(), Top(), size.x, size.y);
}

void TLabel::Paint(TCanvas& canvas)
{
    MAIN_THREAD_ONLY();
    if (!Transparent)
        TControl::Paint(canvas);
    canvas.Font = Font;
    canvas.Brush.Style = bsClear;
    TRect r = ClientRect();
    const unsigned align = Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
    canvas.DrawText(m_caption, r, align | DT_NOPREFIX);
}

TPanel::TPanel(TControl* parent) : TCustomControl(parent)
{
    MAIN_THREAD_ONLY();
    SetColor(clSilver);
}

void TPanel::Paint(TCanvas& canvas)
{
    MAIN_THREAD_ONLY();
    TCustomControl::Paint(canvas);
    if (Caption.empty())
        return;
    canvas.Font = Font;
    canvas.Brush.Style = bsClear;
    TRect r = ClientRect();
    canvas.DrawText(Caption, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

std::string TStrings::Strings(int i) const
{
    MAIN_THREAD_ONLY();
    return i >= 0 && i < Count() ? m_items[static_cast<std::size_t>(i)] : std::string();
}

void TStrings::Insert(int index, const std::string& s)
{
    MAIN_THREAD_ONLY();
    // An index of -3 inserts at the front and one past the end appends; clamping keeps the
    // iterator below valid.
    index = std::clamp(index, 0, Count());
    m_items.insert(m_items.begin() + index, s);
    if (m_changed)
        m_changed();
}

void TStrings::Delete(int index)
{
    MAIN_THREAD_ONLY();
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
    if (m_changed)
        m_changed();
}

void TStrings::Clear()
{
    MAIN_THREAD_ONLY();
    m_items.clear();
    if (m_changed)
        m_changed();
}

TListBox::TListBox(TControl* parent) : TCustomControl(parent), Items([this] { ItemsChanged(); })
{
    MAIN_THREAD_ONLY();
    SetColor(clWhite);
}

// The selection is kept by index, not by text. With row 4 of 5 selected, deleting a row leaves a
// count of 4, so the selection becomes -1.
void TListBox::ItemsChanged()
{
    MAIN_THREAD_ONLY();
    if (m_itemIndex >= Items.Count())
        m_itemIndex = -1;
    // Setting the same value again clamps it to the new count.
    SetTopIndex(m_topIndex);
    Invalidate();
}

void TListBox::SetItemIndex(int index)
{
    MAIN_THREAD_ONLY();
    m_itemIndex = index >= 0 && index < Items.Count() ? index : -1;
    // The selected row is scrolled into view.
    if (m_itemIndex >= 0) {
        // Scrolls as little as possible: a row above the view becomes the first one shown, a row
        // below it the last. With 5 visible rows, selecting row 9 from the top gives top index 5,
        // which shows rows 5 to 9.
        if (m_itemIndex < m_topIndex)
            SetTopIndex(m_itemIndex);
        else if (VisibleRows() > 0 && m_itemIndex >= m_topIndex + VisibleRows())
            SetTopIndex(m_itemIndex - VisibleRows() + 1);
    }
    Invalidate();
}

void TListBox::SetTopIndex(int index)
{
    MAIN_THREAD_ONLY();
    // With 10 items and 4 visible rows the last top index is 6. Counting at least one visible row
    // lets a list lower than a single row still scroll to its last item, and no further.
    const int last = std::max(0, Items.Count() - std::max(VisibleRows(), 1));
    m_topIndex = std::clamp(index, 0, last);
    Invalidate();
}

int TListBox::ItemAtPos(int y) const
{
    MAIN_THREAD_ONLY();
    if (ItemHeight <= 0 || y < 0)
        return -1;
    // With rows of 16 pixels and top index 3, y = 40 gives 3 + 2 = 5.
    const int index = m_topIndex + y / ItemHeight;
    return index < Items.Count() ? index : -1;
}

void TListBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    MAIN_THREAD_ONLY();
    if (button == mbLeft) {
        SetFocus();
        const int index = ItemAtPos(y);
        if (index >= 0)
            SetItemIndex(index);
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void TListBox::Paint(TCanvas& canvas)
{
    MAIN_THREAD_ONLY();
    TCustomControl::Paint(canvas);
    if (ItemHeight <= 0)
        return;
    // A row cut off at the bottom is drawn too: height 40 with rows of 16 draws three rows, though
    // VisibleRows() gives 2.
    for (int i = m_topIndex, y = 0; i < Items.Count() && y < Height(); ++i, y += ItemHeight) {
        const TRect row{0, y, Width(), y + ItemHeight};
        TOwnerDrawState state = 0;
        if (i == m_itemIndex)
            state |= odSelected;
        // Set for each row drawn while the list has the focus, not just the selected one; the
        // plain drawing below does not use it.
        if (m_focused)
            state |= odFocused;
        if (OnDrawItem) {
            OnDrawItem(this, i, row, state);
            continue;
        }
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = (state & odSelected) ? clBlue : clWhite;
        canvas.Font = Font;
        canvas.Font.Color = (state & odSelected) ? clWhite : clBlack;
        canvas.FillRect(row);
        canvas.TextOut(2, y + 1, Items.Strings(i));
    }
}

int TImageList::Add(const TBitmap& bitmap)
{
    MAIN_THREAD_ONLY();
    auto picture = std::make_unique<TBitmap>();
    picture->SetSize(Width, Height);
    // An empty bitmap still takes up an index, so the pictures added after it keep their expected
    // places.
    if (!bitmap.Empty())
        picture->Canvas()->Draw(0, 0, bitmap);
    picture->Transparent = true;
    m_images.push_back(std::move(picture));
    return Count() - 1;
}

int TImageList::AddStrip(const TBitmap& strip)
{
    MAIN_THREAD_ONLY();
    // A width of 0 would keep the loop below from ever advancing.
    if (strip.Empty() || Width <= 0)
        return 0;
    int added = 0;
    // Only whole cells count: a strip of 50 pixels with Width 16 gives 3 pictures and leaves out
    // the last 2 pixels.
    for (int x = 0; x + Width <= strip.Width(); x += Width) {
        TBitmap one;
        one.SetSize(Width, Height);
        one.Canvas()->Draw(-x, 0, strip);
        Add(one);
        ++added;
    }
    return added;
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index) const
{
    MAIN_THREAD_ONLY();
    if (index < 0 || index >= Count())
        return;
    canvas.Draw(x, y, *m_images[static_cast<std::size_t>(index)]);
}

TTimer::TTimer()
{
    MAIN_THREAD_ONLY();
    m_window = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM) {
        // The flag is tested again here so that a tick arriving after the timer was switched off
        // is ignored.
        if (msg == WM_TIMER && m_enabled && OnTimer)
            OnTimer(this);
    });
    Update();
}

TTimer::~TTimer()
{
    MAIN_THREAD_ONLY();
    if (m_window != 0)
        DestroyMessageWindow(m_window);
}

void TTimer::SetEnabled(bool enabled)
{
    MAIN_THREAD_ONLY();
    // Enabling a running timer again must not restart its count.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Update();
}

void TTimer::SetInterval(unsigned ms)
{
    MAIN_THREAD_ONLY();
    m_interval = ms;
    Update();
}

// The timer id is 1 each time, so setting it again replaces the running timer instead of adding a
// second one.
void TTimer::Update()
{
    MAIN_THREAD_ONLY();
    if (m_window == 0)
        return;
    if (m_enabled && m_interval > 0)
        SetTimer(m_window, 1, m_interval);
    else
        KillTimer(m_window, 1);
}
