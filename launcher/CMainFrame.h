#pragma once
// The launcher's frame: a borderless window, never shown, whose client area
// is its one view. Creating the frame creates the view, and that runs the
// launcher's work. Main thread only.

#include "launcher/CAppWnd.h"
#include "platform/desktop/Forms.h"

class CMainFrame : public TForm {
public:
    // The size the window system gives a new overlapped window here.
    static constexpr int kDefaultWidth = 960;
    static constexpr int kDefaultHeight = 720;

    // Made hidden with the back end in force; host outlives the frame.
    explicit CMainFrame(CLauncherHost& host);
    const char* ClassName() const override { return "CMainFrame"; }

    // Creates the view (its creation runs the launcher's work), then lays it
    // over the whole client area. False when the view's creation failed:
    // the frame is then not to be used.
    bool LoadFrame();
    CAppWnd& View() { return m_view; }
    // Commands go to the view first.
    void OnCommand(int id) { m_view.OnCommand(id); }

private:
    CAppWnd m_view;
};
