/*
 * Cuts webLink from setting.ini to length, then creates the frame, whose loading already runs the
 * launcher's work, and enters the message loop only if that succeeded.
 */
#include "launcher/CLauncherApp.h"

#include "platform/EventLoop.h"
#include "platform/TIniFile.h"

namespace {

// Cuts text to at most limit bytes without splitting a GBK character.
std::string CutGbk(const std::string& text, std::size_t limit)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const auto c = static_cast<unsigned char>(text[end]);
        const std::size_t length = c >= 0x81 && c <= 0xFE && end + 1 < text.size() ? 2 : 1;
        // Tested before end moves, so a character that would cross the limit is dropped whole:
        // with limit 4, one single byte and two pairs keep 3 bytes.
        if (end + length > limit)
            break;
        end += length;
    }
    return text.substr(0, end);
}

}  // namespace

CLauncherApp::CLauncherApp(CLauncherHost& host) : m_host(host) { }

CLauncherApp::~CLauncherApp() = default;

bool CLauncherApp::InitInstance()
{
    MAIN_THREAD_ONLY();
    const TIniFile setting(m_host.ProgramFolder() + "setting.ini");
    // The profile call's buffer holds 260 characters with the final zero.
    m_webLink = CutGbk(setting.ReadString("Setting", "webLink", kDefaultWebLink).str(), 259);

    auto frame = std::make_unique<CMainFrame>(m_host);
    if (!frame->LoadFrame()) {
        m_exitCode = frame->View().FailedForNoDisplay() ? 1 : 0;
        return false;
    }
    frame->Hide();
    // Stored only after success; on failure the local pointer destroys the frame on return.
    m_frame = std::move(frame);
    return true;
}

int CLauncherApp::Run()
{
    MAIN_THREAD_ONLY();
    if (!InitInstance())
        return m_exitCode;
    RunMessageLoop();
    return 0;
}
