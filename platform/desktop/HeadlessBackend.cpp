/*
 * Holds the process's current desktop back end and implements one that records requests instead of
 * showing anything. DesktopBackend hands out the current one and SetDesktopBackend replaces it.
 * Window peers log requests as text lines, while message boxes, popup menus and file choosers
 * first record what they were asked, then take the front of a queue, with a fixed result when it
 * is empty.
 */
#include "platform/desktop/HeadlessBackend.h"

#include "platform/EventLoop.h"

namespace {
std::unique_ptr<TDesktopBackend>& Current()
{
    static std::unique_ptr<TDesktopBackend> backend;
    return backend;
}

// The rounded rectangle, its corner size, then the plain rectangle, as in "0,0,300,200 12x12 |
// 0,100,300,200".
std::string ShapeText(const TWindowShape& s)
{
    auto r = [](const TRect& x) {
        return std::to_string(x.Left) + "," + std::to_string(x.Top) + "," + std::to_string(x.Right) + "," +
            std::to_string(x.Bottom);
    };
    return r(s.round) + " " + std::to_string(s.cornerW) + "x" + std::to_string(s.cornerH) + " | " + r(s.rect);
}

// A box closed without pressing a button.
int DismissAnswer(unsigned flags)
{
    // The low four bits hold the button set; the mask drops icon and other flags. With the Win32
    // values, MB_YESNO with a question icon is 0x24 and masks to 4, so the answer is IDNO.
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

// Appends to out and calls itself for submenus, each level with its own first flag. A File menu
// holding Open and a checked Log, followed by Quit, gives "File[Open|Log*]|Quit".
void DescribeMenu(const TMenuItem& parent, std::string& out)
{
    bool first = true;
    for (int i = 0; i < parent.Count(); ++i) {
        const TMenuItem& item = *parent.Items(i);
        if (!item.Visible)
            continue;
        // Goes by first and not by i, so that a hidden item at index 0 leaves no leading "|".
        if (!first)
            out += "|";
        first = false;
        out += item.Caption;
        if (item.Checked())
            out += "*";
        if (item.Count() > 0) {
            out += "[";
            DescribeMenu(item, out);
            out += "]";
        }
    }
}

// Searches depth first in menu order, so the first of several equal tags wins. A hidden item hides
// its whole submenu from the search.
TMenuItem* FindVisibleByTag(const TMenuItem& parent, int tag)
{
    for (int i = 0; i < parent.Count(); ++i) {
        TMenuItem* item = parent.Items(i);
        if (!item->Visible)
            continue;
        // An item with a submenu is only searched through, never chosen itself, even when its own
        // tag matches.
        if (item->Count() > 0) {
            if (TMenuItem* found = FindVisibleByTag(*item, tag))
                return found;
        } else if (item->Tag == tag && !item->IsLine()) {
            return item;
        }
    }
    return nullptr;
}
}  // namespace

TDesktopBackend& DesktopBackend()
{
    MAIN_THREAD_ONLY();
    // Also applies after SetDesktopBackend(nullptr): the next call makes a fresh headless back end
    // with empty queues and records.
    if (!Current())
        Current() = std::make_unique<THeadlessBackend>();
    return *Current();
}

void SetDesktopBackend(std::unique_ptr<TDesktopBackend> backend)
{
    MAIN_THREAD_ONLY();
    // The assignment destroys the previous back end, so references taken from DesktopBackend()
    // before it must not be used afterwards.
    Current() = std::move(backend);
}

void THeadlessWindowPeer::SetVisible(bool visible)
{
    MAIN_THREAD_ONLY();
    m_visible = visible;
    m_calls.push_back(visible ? "Show" : "Hide");
}

void THeadlessWindowPeer::SetCaption(const std::string& gbk)
{
    MAIN_THREAD_ONLY();
    // The bytes go into the log as given, without conversion from GBK.
    m_calls.push_back("SetCaption " + gbk);
}

void THeadlessWindowPeer::SetBounds(int left, int top, int width, int height)
{
    MAIN_THREAD_ONLY();
    m_calls.push_back("SetBounds " + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(width) +
        "x" + std::to_string(height));
}

void THeadlessWindowPeer::SetBorderStyle(TBorderStyle style)
{
    MAIN_THREAD_ONLY();
    m_calls.push_back("SetBorderStyle " + std::to_string(static_cast<int>(style)));
}

void THeadlessWindowPeer::SetShape(const TWindowShape& shape)
{
    MAIN_THREAD_ONLY();
    m_calls.push_back("SetShape " + ShapeText(shape));
}

void THeadlessWindowPeer::SetMinSize(int width, int height)
{
    MAIN_THREAD_ONLY();
    m_calls.push_back("SetMinSize " + std::to_string(width) + "x" + std::to_string(height));
}

void THeadlessWindowPeer::SetWindowState(TWindowState state)
{
    MAIN_THREAD_ONLY();
    m_calls.push_back("SetWindowState " + std::to_string(static_cast<int>(state)));
}

void THeadlessWindowPeer::Raise()
{
    MAIN_THREAD_ONLY();
    m_calls.push_back("Raise");
}

void THeadlessWindowPeer::BeginDrag(int edge)
{
    MAIN_THREAD_ONLY();
    m_calls.push_back("BeginDrag " + std::to_string(edge));
}

void THeadlessWindowPeer::SetFrozen(bool frozen)
{
    MAIN_THREAD_ONLY();
    m_calls.push_back(frozen ? "Freeze" : "Thaw");
}

void THeadlessWindowPeer::SetOwner(TWindowPeer* owner)
{
    MAIN_THREAD_ONLY();
    // A plain pointer, not owned; the log line tells only whether there was an owner.
    m_owner = owner;
    m_calls.push_back(owner != nullptr ? "SetOwner" : "SetOwner none");
}

void THeadlessWindowPeer::SetModal(bool modal)
{
    MAIN_THREAD_ONLY();
    m_modal = modal;
    m_calls.push_back(modal ? "SetModal 1" : "SetModal 0");
}

std::unique_ptr<TWindowPeer> THeadlessBackend::CreateWindowPeer(TForm&)
{
    MAIN_THREAD_ONLY();
    return std::make_unique<THeadlessWindowPeer>();
}

std::unique_ptr<TWebView> THeadlessBackend::CreateWebView(TForm*, TWebContent content)
{
    MAIN_THREAD_ONLY();
    return std::make_unique<THeadlessWebView>(content);
}

int THeadlessBackend::ShowMessageBox(const TMessageBoxRequest& request, TForm* owner)
{
    MAIN_THREAD_ONLY();
    // Both lists grow together before the callback runs, which keeps their indexes matched even if
    // it shows another box.
    m_boxes.push_back(request);
    m_boxOwners.push_back(owner);
    // Runs before the queue is read, so the callback can still queue the answer to this very box.
    // A box shown from inside it takes the front answer first.
    if (WhileBoxIsUp)
        WhileBoxIsUp(request);
    if (m_answers.empty())
        return request.timeoutMs > 0 ? IDTIMEOUT : DismissAnswer(request.flags);
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

TMenuItem* THeadlessBackend::TrackPopupMenu(TPopupMenu& menu, int x, int y)
{
    MAIN_THREAD_ONLY();
    std::string text;
    DescribeMenu(menu.Items, text);
    m_menus.push_back(text);
    m_menuPlaces.push_back({x, y});
    if (m_menuChoices.empty())
        return nullptr;
    // The choice is used up even when no visible item has the tag and the result is nullptr.
    const int tag = m_menuChoices.front();
    m_menuChoices.pop_front();
    return FindVisibleByTag(menu.Items, tag);
}

bool THeadlessBackend::ExecuteOpenDialog(TOpenDialog& dialog)
{
    MAIN_THREAD_ONLY();
    // Copied before FileName is filled in, so the record shows the dialog as it was asked, not the
    // file chosen.
    m_choosers.push_back(dialog);
    if (m_files.empty())
        return false;
    dialog.FileName = m_files.front();
    m_files.pop_front();
    return true;
}

bool THeadlessBackend::OpenPostWindow(const std::string& url, const std::string& body)
{
    MAIN_THREAD_ONLY();
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return false;
    m_postWindows.push_back({url, body});
    return true;
}
