#include "libs/qcwb/Htmlhelper.h"

#include <cstdint>

#include "foundation/CSmartLog.h"
#include "libs/qcwb/Cppwebbrowserhelper.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"

namespace {

constexpr std::uint32_t WM_KEYDOWN = 256;
// Light red on the log console: something the program expected was missing.
constexpr std::uint16_t kProblemColour = 12;

// The host's say over the keys of a page: the browser's own commands behind
// Ctrl+N (new window), Ctrl+P (print), Ctrl+A (select all) and Ctrl+F (find)
// would leave the program's frame, so they never reach the page. Other
// keys, Ctrl held or not, are the page's.
class TDisableCtrl_UIHander {
public:
    // True when the key message is kept from the page.
    bool TranslateAccelerator(std::uint32_t message, unsigned key, bool ctrlDown) const
    {
        if (message != WM_KEYDOWN || !ctrlDown)
            return false;
        // Virtual-key codes: the letters' upper-case ASCII. The lower-case
        // codes are other keys (numeric pad, F1) and stay the page's.
        return key == 'N' || key == 'P' || key == 'A' || key == 'F';
    }
};

// One for the whole process, made on first use and kept until the library
// goes; views hold it, never own it.
const TDisableCtrl_UIHander& UIHandler()
{
    static const TDisableCtrl_UIHander handler;
    return handler;
}

void LogMissingDocument(const char* operation)
{
    PostLogText(AnsiString::Format("CHtmlHelper::%s: 浏览器中没有文档", operation), kProblemColour, 0);
}

}  // namespace

CHtmlHelper::CHtmlHelper() = default;
CHtmlHelper::~CHtmlHelper() = default;

int CHtmlHelper::RunJavaScriptEx(IHTMLDocument2* doc, const char* code, const char* language)
{
    MAIN_THREAD_ONLY();
    if (doc == nullptr)
        return 0;
    return doc->execScript(code != nullptr ? code : "", language != nullptr ? language : "") ? 1 : 0;
}

AnsiString CHtmlHelper::getElementByIdValueEx(TCppWebBrowser* browser, AnsiString id, bool innerText)
{
    MAIN_THREAD_ONLY();
    TWebView* view = DocumentView(browser);
    return view != nullptr ? AnsiString(view->GetElementValue(id.str(), innerText)) : AnsiString();
}

bool CHtmlHelper::setElementByIdValueEx(TCppWebBrowser* browser, AnsiString id, AnsiString value, bool html)
{
    MAIN_THREAD_ONLY();
    TWebView* view = DocumentView(browser);
    return view != nullptr && view->SetElementText(id.str(), value.str(), html);
}

bool CHtmlHelper::setFocusElementByIdEx(TCppWebBrowser* browser, AnsiString id)
{
    MAIN_THREAD_ONLY();
    TWebView* view = DocumentView(browser);
    return view != nullptr && view->FocusElement(id.str());
}

AnsiString CHtmlHelper::getDocumentTitleEx(TCppWebBrowser* browser)
{
    MAIN_THREAD_ONLY();
    if (browser == nullptr)
        return AnsiString();
    TWebView* view = DocumentView(browser);
    if (view == nullptr) {
        LogMissingDocument("getDocumentTitleEx");
        return AnsiString();
    }
    return AnsiString(view->Title());
}

bool CHtmlHelper::IsDocumentTitleEx(TCppWebBrowser* browser, AnsiString title)
{
    MAIN_THREAD_ONLY();
    return getDocumentTitleEx(browser).UpperCase() == title.UpperCase();
}

void CHtmlHelper::LoadPageEx(TCppWebBrowser* browser, AnsiString path)
{
    MAIN_THREAD_ONLY();
    if (browser == nullptr)
        return;
    const AnsiString address = PageFileExists(path.str()) ? path : AnsiString("about:blank");
    ConsoleWrite(address.str() + "\n");
    try {
        browser->Navigate(address.str());
        browser->View().WaitWhileBusy();
    } catch (...) {
        // A handler that ran while the page loaded failed (the program's
        // handlers throw integers as well as exceptions); the page shows what
        // it could, and the caller has nothing to do about it.
    }
}

void CHtmlHelper::SetBrowserStyleEx(TCppWebBrowser* browser)
{
    MAIN_THREAD_ONLY();
    if (TWebView* view = DocumentView(browser))
        view->RunScript(kBrowserStyleScript);
}

void CHtmlHelper::DisableCtrlKeyEx(TCppWebBrowser* browser)
{
    MAIN_THREAD_ONLY();
    const TDisableCtrl_UIHander& handler = UIHandler();
    TWebView* view = DocumentView(browser);
    if (view == nullptr)
        return;
    view->OnTranslateAccelerator = [&handler](std::uint32_t message, unsigned key, bool ctrlDown) {
        return handler.TranslateAccelerator(message, key, ctrlDown);
    };
    view->SetContextMenuEnabled(false);
}

void CHtmlHelper::DisableDebug(IDispatch* dispatch)
{
    MAIN_THREAD_ONLY();
    if (dispatch != nullptr)
        dispatch->execScript(kQuietErrorsScript, "JScript");
}

void CHtmlHelper::WebPostData(TCppWebBrowser* browser, AnsiString url, AnsiString data)
{
    MAIN_THREAD_ONLY();
    if (browser != nullptr)
        browser->NavigatePost(url.str(), data.str());
}
