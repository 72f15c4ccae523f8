#pragma once
// The survey window: the dialog frame's survey variant around a browser
// that posts the product number and the encrypted user name to the survey
// page and closes on the page's "$BTN_OK" or "$BTN_CLOSE". "正在加载......"
// shows until the page has completed; then the browser fills the frame
// inside its edges.
//
// Main thread only. The form owns its browser.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/AnsiString.h"
#include "platform/desktop/WebBrowser.h"
#include "webforms/CPageControl.h"
#include "webforms/Qx_vl_skindialog.h"

namespace qxsurvey {

class TfrmMain : public ::TQX_VLSkinWinDialog {
public:
    struct TSetup {
        int productNumber = 0;
        AnsiString userName;
        AnsiString title;
        // Encrypts the user name for the post (CCryptoEx::Encrypt).
        std::function<std::string(const std::string&)> Encrypt;
        // Ends the process at once; the program's unless a test sets it.
        std::function<void(int code)> ExitProcess;
    };

    // Builds the form hidden, 690 x 380 inside, centred; frmMain points to
    // it until it is destroyed.
    explicit TfrmMain(TSetup setup);
    ~TfrmMain() override;
    const char* ClassName() const override { return "TfrmMain"; }

    // Caption, page, layout. An empty PageSatisfactionSurvey ends the
    // process with exit code 0.
    void FormCreate();
    // Hides the browser, puts AppMessageHook ahead of the page and posts
    // "pid=..&user=.." both as the address's query and as the
    // form-urlencoded body.
    void LoadSurveyPage();
    // "$BTN_OK" (the page's 提交) thanks the user in a box, then closes the
    // window (the program ends normally); "$BTN_CLOSE"
    // ends the process at once with exit code 0; other commands are
    // ignored. command is upper-cased.
    void DoPageCommand(const AnsiString& command);
    // The thanks the user reads once the answers are in.
    static constexpr const char* kThanksText = "感谢您参与本次满意度调查。";

    // The key filter LoadSurveyPage puts ahead of the page, until the form
    // is destroyed: Enter, going down (message 256) and coming up (257),
    // reaches the page unless the browser is still loading, so a form sent
    // with Enter is not sent again while its answer comes; every other key
    // is the page's own. Answers true for a key kept from the page.
    bool AppMessageHook(std::uint32_t message, unsigned key, bool ctrlDown);

    void webBrowserDocumentComplete(TWebView* sender, const std::string& url);
    void webBrowserBeforeNavigate2(TWebView* sender, const std::string& url, bool& cancel);

    std::unique_ptr<TCppWebBrowser> webBrowser;
    IHTMLDocument2* Document = nullptr;
    CPageControl PageControl;

private:
    void FormPaint();
    TSetup m_setup;
};

// The program's main form while it exists; nullptr otherwise.
extern TfrmMain* frmMain;

}  // namespace qxsurvey
