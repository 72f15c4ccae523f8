#pragma once
// TfrmServerInfo: the small skinned window "服务器状态" that lists the link
// events of the run, newest first, each line with a small picture, in the
// colours of the skin. The status icon shows it while the mouse is over the
// icon, a click on the icon keeps it shown until the next click, and its
// close button or Escape hides it. Its lines stay while it is hidden.
//
// Its lines are made as CServerStatusLines makes them; only a line's first
// digit picks the picture when it is drawn. The main window keeps the same
// lines for the whole run (TfrmMain::ServerStatus), whether the window
// exists or not.
//
// Thread: main thread only. Owner: whoever makes it, by std::unique_ptr; the
// main window makes the program's one hidden in FormCreate and frees it in
// FormDestroy, and hands it to the page buttons as their IStatusIconWindow.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "platform/AnsiString.h"
#include "platform/desktop/StdCtrls.h"
#include "shell/PageController.h"
#include "webforms/Qx_vl_skindialog.h"

// The lines of the server-status window, newest first: the picture index
// in decimal followed by the text (cut to 8191 bytes); a list of more than
// 2000 lines is emptied before the next one is added.
class CServerStatusLines {
public:
    // The line of text with picture.
    static std::string Line(int picture, const std::string& text);
    // Whether a list of count lines is emptied before the next one is added.
    static bool Overfull(std::size_t count) { return count > kMaxLines; }

    void Add(const AnsiString& text, int picture);
    const std::deque<std::string>& Lines() const { return m_lines; }

private:
    static constexpr std::size_t kMaxLines = 2000;
    static constexpr std::size_t kMaxText = 8191;
    std::deque<std::string> m_lines;
};

class TfrmServerInfo : public TQX_VLSkinWinDialog, public IStatusIconWindow {
public:
    // Hidden, 351 x 162, in the skin conf.dat names; the six pictures come
    // from res/logmsg.png of the program folder (none when it is missing).
    TfrmServerInfo();
    ~TfrmServerInfo() override;
    const char* ClassName() const override { return "TfrmServerInfo"; }

    std::unique_ptr<TListBox> MsgListBox;
    TImageList LogMsgImageList;

    // Adds the line of picture and the printf-style text at the top, as
    // CServerStatusLines does; the selection goes to the last (oldest) line.
    void AddLine(int picture, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Adds text as one line, literally (a "%" is no directive), as AddLine.
    void AddText(const AnsiString& text, int picture);
    // Escape (27) hides the window and is consumed; other keys pass.
    void FormKeyPress(TObject* sender, char& key);
    // Draws line index: the row in the skin's ground colour, the focus
    // outline when selected and focused, the picture of the line's first
    // digit at 7 px, the text at 30 px in the skin's text colour.
    void MsgListBoxDrawItem(TControl* control, int index, const TRect& rect, TOwnerDrawState state);
    // The frame's images and the list's colours of skin id.
    void LoadListSkin(const AnsiString& skinId);
    // The skin menu's step, after the main frame's: the list and frame take
    // the skin conf.dat names.
    void TakeStoredSkin();
    TColor RowGround() const { return m_rowGround; }
    TColor RowText() const { return m_rowText; }

    // The status icon's events; top and rightEdge place the window: its top
    // edge at top, its right edge 20 pixels left of rightEdge. The mouse over
    // the icon shows the window, leaving it hides the window unless a click
    // pinned it; a click pins the window shown, the next click hides it.
    void IconHover(bool over, int top, int rightEdge) override;
    void IconClick(int top, int rightEdge) override;
    bool Pinned() const { return m_pinned; }

private:
    void ShowUnderIcon(int top, int rightEdge);

    TColor m_rowGround = clWhite;
    TColor m_rowText = clBlack;
    bool m_pinned = false;
};
