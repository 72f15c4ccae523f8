#include "shell/ServerInfoForm.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/Files.h"
#include "webforms/Qx_vl_skinwin.h"

namespace {

// The longest text a line takes, its terminator apart.
constexpr std::size_t kLineBuffer = 8192;
constexpr int kMaxLines = 2000;

// A list whose rows draw on the canvas of the paint under way: the list's
// own row drawing hands the rows no canvas.
class TOwnerDrawListBox : public TListBox {
public:
    using TListBox::TListBox;
    TCanvas* RowCanvas() const { return m_rowCanvas; }

protected:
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

TfrmServerInfo::TfrmServerInfo(CPageSkin* skinChange) : TQX_VLSkinWinDialog(
          TSkinDialogOptions{false, 0, [] { return AppHelper.ApplySkinToPages("", "", false); }})
{
    MAIN_THREAD_ONLY();
    TForm::SetCaption("服务器状态");
    SetCaption("服务器状态");
    Font.Name = "Tahoma";
    Font.Height = -11;
    KeyPreview = true;
    SetBounds(Left(), Top(), 351, 162);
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
    if (skinChange != nullptr)
        m_skinAttachment = std::make_unique<TStatusWindowSkinScope>(*skinChange, *this);
}

TfrmServerInfo::~TfrmServerInfo()
{
    m_skinAttachment.reset();
    MsgListBox.reset();
}

void TfrmServerInfo::AddLine(int picture, const char* format, ...)
{
    MAIN_THREAD_ONLY();
    char buffer[kLineBuffer];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    const std::string text = n < 0 ? std::string() : std::string(buffer);
    if (MsgListBox->Items.Count() > kMaxLines)
        MsgListBox->Items.Clear();
    MsgListBox->Items.Insert(0, std::to_string(picture) + text);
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
    const int picture = !line.empty() && line[0] >= '0' && line[0] <= '9' ? line[0] - '0' : 0;
    const std::string text = line.size() > 1 ? line.substr(1) : std::string();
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
    if (m_pinned) {
        Hide();
        return;
    }
    ShowUnderIcon(top, rightEdge);
    m_pinned = true;
}
