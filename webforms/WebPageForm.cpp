#include "webforms/WebPageForm.h"

#include "libs/qcwb/Htmlhelper.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "webforms/PageFolder.h"
#include "webforms/PageHelpers.h"

namespace {

// The strip along the top of a borderless window that moves it.
constexpr int kDragStripHeight = 30;

}  // namespace

TWebPageForm::TWebPageForm(const TWebFormRow& row) : m_row(row)
{
    if (!m_row.placeBrowser) {
        pnFormPanel = std::make_unique<TPanel>(this);
        pnFormPanel->SetAlign(alClient);
    }
    // A form without a page file of its own shows what a server names.
    webBrowser = std::make_unique<TCppWebBrowser>(
        BrowserHost(), m_row.pageFile[0] == '\0' ? TWebContent::Remote : TWebContent::Local);
    if (!m_row.placeBrowser)
        webBrowser->SetAlign(alClient);
    TWebView& view = webBrowser->View();
    view.OnDocumentComplete = [this](TWebView* sender, const std::string& url) {
        webBrowserDocumentComplete(sender, url);
    };
    view.OnBeforeNavigate2 = [this](TWebView* sender, const std::string& url, bool& cancel) {
        webBrowserBeforeNavigate2(sender, url, cancel);
    };
    if (m_row.borderlessDialog)
        SetBorderStyle(bsNone);
}

TWebPageForm::~TWebPageForm()
{
    // The view may still report what it was doing while it goes.
    TWebView& view = webBrowser->View();
    view.OnDocumentComplete = nullptr;
    view.OnBeforeNavigate2 = nullptr;
}

TControl* TWebPageForm::BrowserHost() { return pnFormPanel ? static_cast<TControl*>(pnFormPanel.get()) : this; }

void TWebPageForm::TakePageBehaviours()
{
    switch (m_row.hookKind) {
    case 1:
    case 2:
        SetDragStrip(kDragStripHeight, m_row.dragStripInset);
        break;
    case 3:
        webBrowser->View().SetContextMenuEnabled(false);
        break;
    default:
        break;
    }
}

void TWebPageForm::LoadPage()
{
    MAIN_THREAD_ONLY();
    const std::string path = PageFolder() + PageFile();
    if (m_row.borderlessDialog) {
        ShowBrowser(webBrowser.get(), BrowserHost(), false, m_row.placeBrowser, 0, 0, 0, 0);
        if (!PageFileExists(path))
            return;
        TakePageBehaviours();
    } else {
        TakePageBehaviours();
        ShowBrowser(webBrowser.get(), BrowserHost(), false, m_row.placeBrowser, 0, 0, 0, 0);
    }
    if (m_row.selectPendingOnLoad)
        PageControl.SelectPending = true;
    PageControl.Loading = true;
    if (m_row.placeBrowser) {
        NavigateToFile(webBrowser.get(), path);
        return;
    }
    // A page of the main window is loaded while the loop runs on: a switch
    // is never a nested loop in which any handler could run.
    webBrowser->Navigate(PageFileExists(path) ? path : "about:blank");
}

int TWebPageForm::RunScript(const AnsiString& script) { return RunPageScript(Document, script); }

AnsiString TWebPageForm::ElementValue(const AnsiString& id, bool innerText)
{
    return CHtmlHelper::getElementByIdValueEx(webBrowser.get(), id, innerText);
}

bool TWebPageForm::ReadElementValue(const AnsiString& id, AnsiString* value, bool innerText)
{
    MAIN_THREAD_ONLY();
    if (!webBrowser || webBrowser->Document() == nullptr)
        return false;
    std::string text;
    if (!webBrowser->View().ReadElementValue(id.str(), innerText, &text))
        return false;
    *value = AnsiString(text);
    return true;
}

void TWebPageForm::webBrowserDocumentComplete(TWebView*, const std::string&)
{
    MAIN_THREAD_ONLY();
    // Only the form's own load counts; a later navigation of the same view
    // (a link to another page) runs no initialisation.
    if (!PageControl.Loading)
        return;
    Document = webBrowser->Document();
    if (Document == nullptr)
        return;
    PageLoaded();
    ShowBrowser(webBrowser.get(), BrowserHost(), true, m_row.placeBrowser, 0, 0, 0, 0);
    PageControl.Loading = false;
}

void TWebPageForm::webBrowserBeforeNavigate2(TWebView* sender, const std::string& url, bool& cancel)
{
    MAIN_THREAD_ONLY();
    const AnsiString rest = ExtractCommand(m_row.commandForm, url, PageFolderLength());
    if (m_row.commandForm == TCommandForm::Dollar)
        ConsoleWrite(rest.str() + "\n");
    if (!IsPageCommand(rest))
        return;
    // Cancelled first: a command that fails never lets the view load "$...".
    cancel = true;
    const AnsiString command = rest.UpperCase();
    // A local page sends its own commands from script; a link the user
    // followed is server markup, which asks only for what its kind of link
    // is for, however it got into the page.
    const bool localPage = m_row.pageFile[0] != 0;
    if (localPage && sender != nullptr && sender->NavigationFollowsLink() &&
        !IsServerLinkCommand(command.str(), m_row.serverLinks))
        return;
    ExecuteCommand(command);
}

void TWebPageForm::BoundsChanged()
{
    TForm::BoundsChanged();
    if (!m_row.borderlessDialog)
        return;
    // The outline the borderless dialogs have always had: small rounded
    // corners one pixel beyond the form, joined with an inner rectangle.
    SetWindowShape({Rect(0, 0, Width() + 1, Height() + 1), 4, 4, Rect(0, 11, Width() - 4, Height() - 4)});
    Invalidate();
}
