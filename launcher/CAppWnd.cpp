/*
 * Runs the launcher from inside the creation of its window: it takes the instance lock, reads the
 * command line, then starts the configured program or one the user picks. The host does the
 * outside work, such as loading, starting, choosing and saving. m_xml is shared by the load and
 * the later save, and m_noDisplay carries a chooser failure back to OnCreate. The command and
 * mouse handlers act on the parent form, with m_dragging linking a press to the moves after it.
 */
#include "launcher/CAppWnd.h"

#include <stdexcept>

#include "foundation/HeaderTexts.h"
#include "platform/desktop/Forms.h"

bool HasQuotedToken(const std::string& commandLine)
{
    return commandLine.find(std::string("\"") + g_TradeToolToken + "\"") != std::string::npos;
}

// kConfigWord includes its own quotes, so a bare config in the line does not match.
bool HasConfigWord(const std::string& commandLine) { return commandLine.find(kConfigWord) != std::string::npos; }

// The base is built before the members, so the renderer and dirty region exist when m_picture
// receives them.
CAppWnd::CAppWnd(CLauncherHost& host)
    : dw_wnd2(std::make_unique<dw_gdi_renderer>()), m_host(host), m_picture(&Renderer(), &DirtyRegion())
{
}

// Asking also takes the lock, so this is no plain query: OnCreate calls it once, after the base
// creation has succeeded.
bool CAppWnd::IsAlreadyRunning() { return !m_host.TakeInstanceLock(); }

int CAppWnd::OnCreate()
{
    MAIN_THREAD_ONLY();
    if (dw_wnd2::OnCreate() == -1)
        return -1;
    if (IsAlreadyRunning())
        return -1;
    const std::string line = m_host.CommandLine();
    // Without the token nothing is loaded or started, and control goes straight to
    // QuitMessageLoop.
    if (HasQuotedToken(line)) {
        const std::string configPath = m_host.ProgramFolder() + kConfigFileName;
        bool loaded = false;
        // With the config word the load is skipped and loaded stays false, so the chooser opens
        // even if a good file exists.
        if (!HasConfigWord(line)) {
            try {
                loaded = m_host.LoadConfig(m_xml, configPath);
            } catch (const rapidxml::parse_error&) {
                // A damaged file is treated as a missing one: the user
                // chooses the program again and the file is written anew.
                loaded = false;
            } catch (const std::runtime_error&) {
                // So is one that could not be read after all.
                loaded = false;
            }
            // Start stays outside the try, so an error it throws is not mistaken for a damaged
            // file.
            if (loaded)
                m_host.Start(m_xml.GetNodeValue(kExePathElement));
        }
        if (!loaded)
            ChooseAnew(configPath);
        if (m_noDisplay)
            return -1;
    }
    // Creation succeeds with 0, yet the loop is already asked to end.
    QuitMessageLoop();
    return 0;
}

void CAppWnd::ChooseAnew(const std::string& configPath)
{
    TOpenDialog dialog;
    dialog.Title = kChooserTitle;
    dialog.Filter = kChooserFilter;
    // Programs here seldom end in ".exe": the first filter lists them all.
    dialog.ExecutableFilters = {1};
    // The choice is started first and saved after. Cancelling leaves both the document and the
    // file as they were.
    switch (m_host.Choose(dialog)) {
    case CLauncherHost::chChosen:
        m_host.Start(dialog.FileName);
        // Into the document the failed load left empty.
        m_xml.AddNode(kExePathElement, dialog.FileName.c_str(), nullptr, rapidxml::node_element);
        m_host.SaveConfig(m_xml, configPath);
        break;
    case CLauncherHost::chCancelled:
        break;
    case CLauncherHost::chNoDisplay:
        m_host.ReportNoDisplay();
        m_noDisplay = true;
        break;
    }
}

void CAppWnd::OnCommand(int id)
{
    TForm* main = GetParentForm();
    if (main == nullptr)
        return;
    // Both counts are checked because either may be the smaller; with three buttons only button 2
    // is toggled.
    auto toggleButtons = [&] {
        for (int i : {2, 3})
            if (i < m_skin.GetSpriteConfig().GetBtnCount() && i < static_cast<int>(m_skin.Buttons.size())) {
                m_skin.GetButton(i);
                m_skin.Buttons[static_cast<std::size_t>(i)].Toggled = !m_skin.Buttons[static_cast<std::size_t>(i)].Toggled;
            }
    };
    switch (id) {
    case 401:
        main->SetWindowState(wsMinimized);
        break;
    case 402:
        toggleButtons();
        main->SetWindowState(wsMaximized);
        break;
    case 403:
        toggleButtons();
        main->SetWindowState(wsNormal);
        break;
    case 404:
        main->Close();
        break;
    default:
        break;
    }
}

void CAppWnd::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (button == mbLeft)
        m_dragging = y >= 1 && y <= 30;
    dw_wnd2::MouseDown(button, shift, x, y);
}

void CAppWnd::MouseMove(TShiftState shift, int x, int y)
{
    // Leaving the strip does not disarm: after a press at y 10, a move to 40 does nothing, but
    // coming back to 20 with the button held starts the drag.
    if ((shift & ssLeft) != 0 && m_dragging && y >= 1 && y <= 30)
        if (TForm* main = GetParentForm())
            main->SystemCommand(SC_DRAGMOVE);
    dw_wnd2::MouseMove(shift, x, y);
}

void CAppWnd::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (button == mbLeft)
        m_dragging = false;
    dw_wnd2::MouseUp(button, shift, x, y);
}
