/*
 * Sizes the window before centring it, then fills it with a browser that the form owns and points
 * at page.
 */
#include "shell/StandInMainWindow.h"

#include "shell/MainWindowFlags.h"

TfrmStandInMain::TfrmStandInMain(const std::string& page)
{
    MAIN_THREAD_ONLY();
    SetCaption("岚枢");
    SetBounds(0, 0, ::MinWidth, ::MinHeight);
    CenterOnScreen();
    m_browser = std::make_unique<TCppWebBrowser>(this);
    m_browser->SetAlign(alClient);
    m_browser->Navigate(page);
}

TfrmStandInMain::~TfrmStandInMain() = default;
