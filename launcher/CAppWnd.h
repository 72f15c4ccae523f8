#pragma once
// The launcher's view: a kit window whose creation does the launcher's whole
// work (single instance, command line, config.xml, chooser, start) and asks
// the message loop to end. It is never shown; nothing is drawn.
//
// Main thread only.

#include <string>

#include "launcher/CLauncherHost.h"
#include "launcher/dw_gdi_renderer.h"
#include "launcher/dw_picture.h"
#include "launcher/dw_wnd2.h"
#include "launcher/skin.h"

// The texts the launcher looks for and writes.
inline constexpr const char* kConfigWord = "\"config\"";
inline constexpr const char* kConfigFileName = "config.xml";
inline constexpr const char* kExePathElement = "ExePath";
inline constexpr const char* kChooserTitle = "下单快捷键";
inline constexpr const char* kChooserFilter = "Exe Files(*.exe)|*.exe|ALL Files(*.*)|*.*";

// The command line's searches: bytes compared exactly, anywhere in the line.
bool HasQuotedToken(const std::string& commandLine);
bool HasConfigWord(const std::string& commandLine);

class CAppWnd : public dw_wnd2 {
public:
    // host outlives the view.
    explicit CAppWnd(CLauncherHost& host);
    const char* ClassName() const override { return "CAppWnd"; }

    // One launcher at a time: false when this one took the lock, true when
    // another launcher holds it.
    bool IsAlreadyRunning();
    // Whether the creation failed because the chooser could not be shown.
    bool FailedForNoDisplay() const { return m_noDisplay; }

    // The window's commands: 400 nothing, 401 minimises the main window, 402
    // toggles skin buttons 2 and 3 (those that exist) and maximises it, 403
    // toggles them and restores it, 404 closes it.
    void OnCommand(int id);
    // A left press with y in 1..30 arms dragging (elsewhere disarms it); a
    // move with the left button held, armed and y in 1..30 starts moving the
    // main window; the release disarms.
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

    CSkin& Skin() { return m_skin; }
    bool Dragging() const { return m_dragging; }

protected:
    // The kit window's creation, then the launcher's work: -1 (the frame is
    // not made and the launcher ends) when another launcher runs or no
    // chooser can be shown; 0 otherwise, after QuitMessageLoop.
    int OnCreate() override;

private:
    void ChooseAnew(const std::string& configPath);

    CLauncherHost& m_host;
    CSkin m_skin;
    std::string m_text1;
    std::string m_text2;
    dw_picture m_picture;
    bool m_dragging = false;
    CXml m_xml;
    bool m_noDisplay = false;
};
