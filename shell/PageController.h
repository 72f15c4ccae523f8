#pragma once
// TPageController: the main window's page buttons and page history. A page
// button, the back and forward buttons and the home button switch the
// content area's page (the page switcher), asking first for the news lists
// of a page whose class has no count yet; each switch a user asks for is
// recorded in the window's History. The status icon's click and hover show
// the server-status window, the service button opens the service chat.
//
// Thread: main thread only, every member.
// Owner: the main window (TfrmMain::Pages), for the window's life; the
// window's ShowPage and its button handlers forward here. It is made with
// what it uses: the window's side (IPageWindow), the data-centre link and
// the page history, which stays the window's (TfrmMain::History).
// Posts: nothing; the data-centre requests of a switch are queued to the
// data-centre link's worker.

#include <cstdint>
#include <string>

#include "shell/PageHistory.h"

class CKSSocket;
class TObject;

// The server-status window as the status icon reaches it: top and rightEdge
// (screen coordinates) place it with its top at top and its right edge 20
// pixels inside rightEdge.
// Thread: main thread only. Owner: the shell's server-status window
// implements it (ServerInfoForm.h); the main window owns the program's one
// and hands it out while it exists.
class IStatusIconWindow {
public:
    virtual ~IStatusIconWindow() = default;
    // The mouse entered (over) or left the icon.
    virtual void IconHover(bool over, int top, int rightEdge) = 0;
    virtual void IconClick(int top, int rightEdge) = 0;
};

// What the page buttons read of the main window.
// Thread: main thread only. Owner: the main window, which implements it and
// outlives the controller.
class IPageWindow {
public:
    virtual ~IPageWindow() = default;
    // The id of the page on show (the window's CurrentPageId; -1 before
    // the first).
    virtual int32_t ShownPageId() = 0;
    // The window's right edge in screen coordinates, where the
    // server-status window lines up.
    virtual int WindowRightEdge() = 0;
    // The server-status window the status icon shows; null while there is
    // none (the icon then does nothing).
    virtual IStatusIconWindow* StatusIconWindow() = 0;
};

class TPageController {
public:
    // window, dataCentreLink and history outlive the controller.
    TPageController(IPageWindow& window, CKSSocket& dataCentreLink, MyHistory<std::string>& history)
        : m_window(window), m_link(dataCentreLink), m_history(history)
    {
    }
    TPageController(const TPageController&) = delete;
    TPageController& operator=(const TPageController&) = delete;

    // Switches to the page of pageId, asking first for its news lists that
    // have no count yet; with record the id is pushed onto History. A switch
    // asked for during another runs after it.
    void ShowPage(int32_t pageId, bool record);
    // "ClearScrollTitle();" in the first visible news or strategy page.
    void ClearPageTitle();
    void PushHistory(int32_t pageId);

    // ---- the buttons (the window's handlers) ----
    // A page button (its Tag the page id): the page, recorded, unless it is
    // the page on show and the button stays down.
    void FunButtonClick(TObject* sender);
    void PrevClick();
    void NextClick();
    // The strategy page, not recorded.
    void HomeClick();
    void StatusClick(TObject* sender);
    void QQServiceClick();
    void StatusMouseEnter(TObject* sender);
    void StatusMouseLeave();

private:
    // ShowPage's steps once no other switch runs.
    void SwitchTo(int32_t pageId, bool record);

    IPageWindow& m_window;
    CKSSocket& m_link;
    MyHistory<std::string>& m_history;
};
