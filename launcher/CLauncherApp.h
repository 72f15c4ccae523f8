#pragma once
// The launcher's application: reads setting.ini, creates the hidden frame
// (whose view does the work) and runs the message loop until the work asks
// it to end. Main thread only.

#include <memory>
#include <string>

#include "launcher/CLauncherHost.h"
#include "launcher/CMainFrame.h"

// What webLink reads as when setting.ini has none.
inline constexpr const char* kDefaultWebLink = "http://127.0.0.1/";

class CLauncherApp {
public:
    // host outlives the application.
    explicit CLauncherApp(CLauncherHost& host);
    ~CLauncherApp();

    // Reads [Setting] webLink of setting.ini in the launcher's folder (at
    // most 259 bytes are kept; nothing uses it), then creates the frame.
    // False when the frame could not be made: the launcher ends.
    bool InitInstance();
    // InitInstance, then the message loop while the frame stands. Returns the
    // exit code: 0, or 1 when no chooser could be shown for want of a
    // display (the title text is then on the standard error stream).
    int Run();

    const std::string& WebLink() const { return m_webLink; }
    // The frame after a successful InitInstance, else nullptr.
    CMainFrame* MainFrame() const { return m_frame.get(); }

private:
    CLauncherHost& m_host;
    std::string m_webLink;
    std::unique_ptr<CMainFrame> m_frame;
    int m_exitCode = 0;
};
