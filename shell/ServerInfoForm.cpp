/*
 * Shows a running list of status lines in a small skinned window that follows the mouse and clicks
 * on an icon. Each line is stored as one string, picture number first, and is taken apart again
 * when its row is drawn. The list control gives its row handler no canvas, so a derived list box
 * lends out the one being painted. Hover and click share the pinned flag: a click sets it, and
 * hiding the window clears it through OnHide.
 */
#include "shell/ServerInfoForm.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "pages/Apphelper.h"
#include "platform/Files.h"
#include "webforms/Qx_vl_skinwin.h"

namespace {

// A list whose rows draw on the canvas of the paint under way: the list's
// own row drawing hands the rows no canvas.
class TOwnerDrawListBox : public TListBox {
public:
    using TListBox::TListBox;
    TCanvas* RowCanvas() const { return m_rowCanvas; }

protected:
    // The canvas is valid just while this paint runs, so the pointer is cleared afterwards and a
    // row drawn at any other time finds null.
    void Paint(TCanvas& canvas) override
    {
        m_rowCanvas = &canvas;
        TListBox::Paint(canvas);
        m_rowCanvas = nullptr;
    }

private:
    TCanvas* m_rowCanvas = nullptr;
};

}  // namespace

std::string CServerStatusLines::Line(int picture, const std::string& text)
{
    return std::to_string(picture) + text.substr(0, kMaxText);
}

void CServerStatusLines::Add(const AnsiString& text, int picture)
{
    // The test comes before the insertion, so the list can grow to 2001 lines; the next Add
    // empties it and leaves one line.
    if (Overfull(m_lines.size()))
        m_lines.clear();
    m_lines.push_front(Line(picture, text.str()));
}

TfrmServerInfo::TfrmServerInfo()
    : TQX_VLSkinWinDialog(TSkinDialogOptions{false, 0, [] { return AppHelper.ApplySkinToPages("", "", false); }})
{
    MAIN_THREAD_ONLY();
    TForm::SetCaption("服务器状态");
    SetCaption("服务器状态");
    Font.Name = "Tahoma";
    Font.Height = -11;
    KeyPreview = true;
    SetBounds(Left(), Top(), 351, 162);
    // Has to exist before LoadListSkin below, which colours it, and has to be a TOwnerDrawListBox,
    // because MsgListBoxDrawItem casts it to that type without a check.
    MsgListBox = std::make_unique<TOwnerDrawListBox>(this);
    MsgListBox->SetAlign(alClient);
    MsgListBox->Font = Font;
    MsgListBox->ItemHeight = 20;
    MsgListBox->OnDrawItem = [this](TControl* c, int i, const TRect& r, TOwnerDrawState s) {
        MsgListBoxDrawItem(c, i, r, s);
    };
    OnKeyPress = [this](TObject* sender, char& key) { FormKeyPress(sender, key); };
    // However it was hidden (close button, Escape, the icon), the next
    // hover shows it again.
    OnHide = [this](TObject*) { m_pinned = false; };
    LoadListSkin(GetDefaultSkin());
    TBitmap strip;
    if (strip.LoadFromFile(ProgramPath("res/logmsg.png")))
        LogMsgImageList.AddStrip(strip);
}

// Frees the list box first, while the picture list and colours its draw handler uses still exist.
// Left to member order, the picture list would go before it.
TfrmServerInfo::~TfrmServerInfo() { MsgListBox.reset(); }

void TfrmServerInfo::AddLine(int picture, const char* format, ...)
{
    MAIN_THREAD_ONLY();
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the pass that writes the text needs its own copy, taken
    // beforehand.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    // A result of 0 or a negative one, which means a formatting error, leaves the text empty, and
    // a line with just the picture number is still added.
    if (n > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text = buffer.data();
    }
    va_end(again);
    if (CServerStatusLines::Overfull(static_cast<std::size_t>(MsgListBox->Items.Count())))
        MsgListBox->Items.Clear();
    MsgListBox->Items.Insert(0, CServerStatusLines::Line(picture, text));
    MsgListBox->SetItemIndex(MsgListBox->Items.Count() - 1);
    MsgListBox->Invalidate();
}

void TfrmServerInfo::AddText(const AnsiString& text, int picture) { AddLine(picture, "%s", text.c_str()); }

void TfrmServerInfo::FormKeyPress(TObject*, char& key)
{
    if (static_cast<unsigned char>(key) != 27)
        return;
    Hide();
    key = 0;
}

void TfrmServerInfo::MsgListBoxDrawItem(TControl*, int index, const TRect& rect, TOwnerDrawState state)
{
    TCanvas* canvas = static_cast<TOwnerDrawListBox*>(MsgListBox.get())->RowCanvas();
    if (canvas == nullptr)
        return;
    canvas->Brush.Style = bsSolid;
    canvas->Brush.Color = m_rowGround;
    canvas->Font = MsgListBox->Font;
    canvas->Font.Color = m_rowText;
    canvas->FillRect(rect);
    if ((state & odSelected) != 0 && (state & odFocused) != 0)
        canvas->DrawFocusRect(rect);
    const std::string line = AnsiString(MsgListBox->Items.Strings(index)).Trim().str();
    // "3abc" gives picture 3 and the text "abc". One digit is read, so a picture number has to
    // stay within 0 to 9: "12abc" would draw picture 1 and the text "2abc".
    const int picture = !line.empty() && line[0] >= '0' && line[0] <= '9' ? line[0] - '0' : 0;
    const std::string text = line.size() > 1 ? line.substr(1) : std::string();
    // Centres the picture in the row: in a 20-pixel row, one 16 pixels high starts 2 pixels below
    // the top.
    LogMsgImageList.Draw(*canvas, rect.Left + 7, rect.Top + (MsgListBox->ItemHeight - LogMsgImageList.Height) / 2,
        picture);
    canvas->Brush.Style = bsClear;
    canvas->TextOut(rect.Left + 30, rect.Top + 4, text);
}

void TfrmServerInfo::LoadListSkin(const AnsiString& skinId)
{
    MAIN_THREAD_ONLY();
    LoadSkin(skinId);
    // The main window's colours: its ground and the texts on its bars.
    m_rowGround = TQX_VLSkinForm::SkinColor(skinId);
    m_rowText = TQX_VLSkinForm::TitleTextColor(skinId);
    MsgListBox->SetColor(m_rowGround);
    MsgListBox->Invalidate();
    FormResize();
}

void TfrmServerInfo::TakeStoredSkin() { LoadListSkin(GetDefaultSkin()); }

void TfrmServerInfo::ShowUnderIcon(int top, int rightEdge)
{
    // With rightEdge 1000 and a width of 351, the left edge lands at 629 and the right edge at
    // 980.
    SetBounds(rightEdge - 20 - Width(), top, Width(), Height());
    Show();
}

void TfrmServerInfo::IconHover(bool over, int top, int rightEdge)
{
    MAIN_THREAD_ONLY();
    if (m_pinned)
        return;
    if (over)
        ShowUnderIcon(top, rightEdge);
    else
        Hide();
}

void TfrmServerInfo::IconClick(int top, int rightEdge)
{
    MAIN_THREAD_ONLY();
    // Hide is enough to unpin, because the OnHide handler clears m_pinned. The flag is set below
    // only after the window is shown, and from then on IconHover leaves the window alone.
    if (m_pinned) {
        Hide();
        return;
    }
    ShowUnderIcon(top, rightEdge);
    m_pinned = true;
}
