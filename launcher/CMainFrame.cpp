/*
 * Sizes the frame, creates its view, then fits that view to the borderless client area.
 */
#include "launcher/CMainFrame.h"

CMainFrame::CMainFrame(CLauncherHost& host) : m_view(host) { }

bool CMainFrame::LoadFrame()
{
    MAIN_THREAD_ONLY();
    SetBounds(0, 0, kDefaultWidth, kDefaultHeight);
    if (!m_view.Create(this))
        return false;
    SetBorderStyle(bsNone);
    m_view.SetAlign(alClient);
    return true;
}
