/*
 * Runs the survey dialog from its first request to its end. FormCreate starts LoadSurveyPage,
 * which hides the browser and posts; webBrowserDocumentComplete then shows the browser, and
 * webBrowserBeforeNavigate2 turns the page's command addresses into DoPageCommand calls.
 * PageControl.Loading links these steps, as FormPaint draws the waiting text only while it is set.
 * The base is the global TQX_VLSkinWinDialog, not the class of that name in qxsurvey.
 */
#include "survey/Mainform.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/desktop/Dialogs.h"
#include "webforms/ProgramConf.h"
#include "webforms/PageHelpers.h"
#include "survey/Apphelper.h"
#include "survey/SurveyEntry.h"

namespace qxsurvey {

TfrmMain* frmMain = nullptr;

namespace {

constexpr std::uint32_t kKeyDown = 256;
constexpr std::uint32_t kKeyUp = 257;
constexpr unsigned kEnterKey = 13;

void EndProcessNow(int code)
{
    // At once, as a user expects of "close": nothing of the page or the
    // window is torn down, only what was written is kept.
    std::fflush(nullptr);
    // _Exit runs no destructors or atexit handlers and need not flush streams, hence the fflush
    // before it.
    std::_Exit(code);
}

}  // namespace

// The window holds no maximise button, so the frame only moves; its skin is
// the one conf.dat names.
TfrmMain::TfrmMain(TSetup setup)
    : TQX_VLSkinWinDialog(
          TSkinDialogOptions{true, biSystemMenu | biMinimize, [] { return AppHelper.ApplySkin("", "", false); }}),
      m_setup(std::move(setup))
{
    MAIN_THREAD_ONLY();
    if (!m_setup.ExitProcess)
        m_setup.ExitProcess = EndProcessNow;
    TForm::SetCaption("满意度调查");
    KeyPreview = true;
    Font.Name = "Tahoma";
    Font.Height = -11;
    SetBounds(Left(), Top(), 690, 380);
    CenterOnScreen();
    webBrowser = std::make_unique<TCppWebBrowser>(this);
    webBrowser->View().OnDocumentComplete = [this](TWebView* sender, const std::string& url) {
        webBrowserDocumentComplete(sender, url);
    };
    webBrowser->View().OnBeforeNavigate2 = [this](TWebView* sender, const std::string& url, bool& cancel) {
        webBrowserBeforeNavigate2(sender, url, cancel);
    };
    // Assigning OnPaint replaces the frame's handler, so a copy is kept and run first; the waiting
    // panel is then painted over the frame.
    const TNotifyEvent framePaint = OnPaint;
    OnPaint = [this, framePaint](TObject* sender) {
        if (framePaint)
            framePaint(sender);
        FormPaint();
    };
    AppHelper.Reskin = [this](const AnsiString& skin) {
        LoadSkin(skin);
        FormResize();
    };
    frmMain = this;
}

TfrmMain::~TfrmMain()
{
    // This hook captures the form and must not outlive it.
    webBrowser->View().OnTranslateAccelerator = nullptr;
    // A form built later has already put itself in frmMain and Reskin. If A is destroyed after B
    // was built, B's entries stay.
    if (frmMain == this) {
        frmMain = nullptr;
        AppHelper.Reskin = nullptr;
    }
    Document = nullptr;
    webBrowser.reset();
}

void TfrmMain::FormCreate()
{
    MAIN_THREAD_ONLY();
    SetCaption(m_setup.title);
    LoadSurveyPage();
    FormResize();
}

void TfrmMain::LoadSurveyPage()
{
    MAIN_THREAD_ONLY();
    const AnsiString url = ReadConf(ConfDat::PageSatisfactionSurvey);
    if (url.IsEmpty()) {
        // An ExitProcess set by a test may come back, so the return keeps an empty address from
        // being posted to.
        m_setup.ExitProcess(0);
        return;
    }
    ShowBrowser(webBrowser.get(), this, false, true, 0, 0, 0, 0);
    webBrowser->View().OnTranslateAccelerator = [this](std::uint32_t message, unsigned key, bool ctrlDown) {
        return AppMessageHook(message, key, ctrlDown);
    };
    // Set before the request goes out, so that a paint during the wait finds it; the completed
    // document clears it.
    PageControl.Loading = true;
    // Without an Encrypt function the user goes out empty, never as plain text.
    const std::string user = m_setup.Encrypt ? m_setup.Encrypt(m_setup.userName.str()) : std::string();
    const AnsiString body = SurveyPostBody(m_setup.productNumber, user);
    NavigatePost(webBrowser.get(), url + "?" + body, body);
}

bool TfrmMain::AppMessageHook(std::uint32_t message, unsigned key, bool)
{
    MAIN_THREAD_ONLY();
    // Enter going down (key 13, message 256) is kept back only while the browser is busy; Tab (key
    // 9) passes at once.
    if (key != kEnterKey || (message != kKeyDown && message != kKeyUp))
        return false;
    return webBrowser->Busy();
}

void TfrmMain::FormPaint()
{
    // Under the browser once it shows; only the wait is painted.
    if (PageControl.Loading)
        PaintMessagePanel(this, "正在加载......", "");
}

void TfrmMain::webBrowserDocumentComplete(TWebView*, const std::string&)
{
    MAIN_THREAD_ONLY();
    Document = webBrowser->Document();
    // The browser gets what the edge images leave. With side and bottom edges of 4 and a caption
    // of 30, a 690 by 380 form gives it 682 by 346 at 4, 30.
    const int left = imgLeft->Width();
    const int top = imgCaptionBar->Height();
    ShowBrowser(webBrowser.get(), this, true, true, left, top, Width() - left - imgRight->Width(),
        Height() - top - imgButtom->Height());
    PageControl.Loading = false;
    Invalidate();
}

void TfrmMain::webBrowserBeforeNavigate2(TWebView*, const std::string& url, bool& cancel)
{
    MAIN_THREAD_ONLY();
    const AnsiString rest = ExtractCommand(TCommandForm::Dollar, url, 0);
    if (!IsPageCommand(rest))
        return;
    // Cancelled before the command runs, because "$BTN_CLOSE" may end the process there. Addresses
    // that hold no command returned above and load as usual.
    cancel = true;
    ConsoleWrite(rest.str() + "\n");
    // Upper-cased here because DoPageCommand compares with upper-case names; the console line
    // above keeps the page's own spelling.
    DoPageCommand(rest.UpperCase());
}

void TfrmMain::DoPageCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    if (CommandIs(command, "$BTN_OK")) {
        // The page posts the answers and asks to be closed: without a word
        // the window would just vanish.
        MessageBox(kThanksText, m_setup.title.str(), MB_OK | MB_ICONINFORMATION);
        Close();
    }
    else if (CommandIs(command, "$BTN_CLOSE"))
        m_setup.ExitProcess(0);
}

}  // namespace qxsurvey
