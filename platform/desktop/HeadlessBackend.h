#pragma once
// The headless back end: state only, deterministic, for tests. Windows record
// what they are asked; boxes, menus and choosers answer from queues a test
// fills.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformExport.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/Menus.h"
#include "platform/desktop/WebView.h"

// A window of the headless back end: it records every request as a line
// ("SetCaption 登录...", "BeginDrag 0", ...) and keeps the state asked for.
class PLATFORM_EXPORT THeadlessWindowPeer : public TWindowPeer {
public:
    void SetVisible(bool visible) override;
    void SetCaption(const std::string& gbk) override;
    void SetBounds(int left, int top, int width, int height) override;
    void SetBorderStyle(TBorderStyle style) override;
    void SetShape(const TWindowShape& shape) override;
    void SetMinSize(int width, int height) override;
    void SetWindowState(TWindowState state) override;
    void Raise() override;
    void BeginDrag(int edge) override;
    void Invalidate() override { ++m_invalidations; }
    void SetCursor(TCursor cursor) override { m_cursor = cursor; }
    void SetFrozen(bool frozen) override;
    // Recorded as "SetOwner" or "SetOwner none"; Owner() tells whose.
    void SetOwner(TWindowPeer* owner) override;
    void SetModal(bool modal) override;

    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    bool Visible() const { return m_visible; }
    TCursor Cursor() const { return m_cursor; }
    int Invalidations() const { return m_invalidations; }
    TWindowPeer* Owner() const { return m_owner; }
    bool Modal() const { return m_modal; }

private:
    std::vector<std::string> m_calls;
    TWindowPeer* m_owner = nullptr;
    bool m_modal = false;
    bool m_visible = false;
    TCursor m_cursor = crDefault;
    int m_invalidations = 0;
};

// The headless back end. Boxes, menus and choosers answer from queues the
// test fills; an empty queue gives the answer of a box closed without a
// button (IDTIMEOUT for a timed box), no menu item and no file.
class PLATFORM_EXPORT THeadlessBackend : public TDesktopBackend {
public:
    std::unique_ptr<TWindowPeer> CreateWindowPeer(TForm& form) override;
    std::unique_ptr<TWebView> CreateWebView(TForm* form, TWebContent content) override;
    TRect WorkArea() override { return m_workArea; }
    int ShowMessageBox(const TMessageBoxRequest& request, TForm* owner) override;
    TMenuItem* TrackPopupMenu(TPopupMenu& menu, int x, int y) override;
    bool ExecuteOpenDialog(TOpenDialog& dialog) override;
    bool OpenPostWindow(const std::string& url, const std::string& body) override;

    // --- The test's side ---
    void SetWorkArea(const TRect& r) { m_workArea = r; }
    void QueueAnswer(int answer) { m_answers.push_back(answer); }
    const std::vector<TMessageBoxRequest>& Boxes() const { return m_boxes; }
    // The owner of each box of Boxes() (nullptr: none). Compare only: the
    // forms may be gone.
    const std::vector<const TForm*>& BoxOwners() const { return m_boxOwners; }
    // Called while a box is up, before it answers.
    std::function<void(const TMessageBoxRequest&)> WhileBoxIsUp;
    // The next popup chooses the visible item (searched through submenus)
    // with this tag; no such item chooses nothing.
    void QueueMenuChoice(int tag) { m_menuChoices.push_back(tag); }
    // The captions of every popup shown, one text per popup, items
    // separated by "|", submenus in brackets, checked items marked "*".
    const std::vector<std::string>& Menus() const { return m_menus; }
    struct TPopupAt {
        int x, y;
    };
    const std::vector<TPopupAt>& MenuPlaces() const { return m_menuPlaces; }
    void QueueFile(const std::string& path) { m_files.push_back(path); }
    const std::vector<TOpenDialog>& Choosers() const { return m_choosers; }
    const std::vector<THeadlessWebView::TPost>& PostWindows() const { return m_postWindows; }

private:
    TRect m_workArea{0, 0, 1280, 984};
    std::deque<int> m_answers;
    std::vector<TMessageBoxRequest> m_boxes;
    std::vector<const TForm*> m_boxOwners;
    std::deque<int> m_menuChoices;
    std::vector<std::string> m_menus;
    std::vector<TPopupAt> m_menuPlaces;
    std::deque<std::string> m_files;
    std::vector<TOpenDialog> m_choosers;
    std::vector<THeadlessWebView::TPost> m_postWindows;
};
