#pragma once
// TWebPageForm: the base of every form that shows a page in a browser. It
// loads the form's page in a fixed order (LoadPage), shows the browser once
// the page's top-level document has completed and its first scripts ran
// (PageLoaded), and cuts page commands out of the page's navigations by the
// form's extraction form, cancels them and hands them, upper-cased, to
// ExecuteCommand. Its row of kWebForms decides the page file, the
// extraction form, the behaviours of its window and view and where the
// browser sits.
//
// The behaviours a form takes when it loads its page belong to its own
// window and view, so one form never takes or removes another's: the drag
// strip along the top of the window, the page's context menu kept shut, the
// rounded outline of the borderless dialogs.
//
// Reading a value of the page runs the message loop (and gives "" after 5 s),
// so any handler may run inside a read: a command reads what it needs first.
//
// Main thread only. The form owns its page panel and its browser; Document
// stays valid as long as the form.

#include <memory>
#include <string>

#include "platform/AnsiString.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/StdCtrls.h"
#include "platform/desktop/WebBrowser.h"
#include "webforms/CPageControl.h"
#include "webforms/WebFormTable.h"

class TWebPageForm : public TForm {
public:
    // row must outlive the form (the rows of kWebForms do).
    explicit TWebPageForm(const TWebFormRow& row);
    ~TWebPageForm() override;
    const char* ClassName() const override { return m_row.formName; }

    const TWebFormRow& Row() const { return m_row; }

    // Pages shown inside the main window: the panel the page switcher moves
    // into the main window's content area; it holds the browser. nullptr for
    // dialogs, whose browser sits on the form itself.
    std::unique_ptr<TPanel> pnFormPanel;
    std::unique_ptr<TCppWebBrowser> webBrowser;
    // The page's document once its top-level document completed; nullptr
    // before. Scripts go to it.
    IHTMLDocument2* Document = nullptr;
    CPageControl PageControl;

    // Takes the form's page behaviours, hides the browser, sets Loading (and
    // SelectPending where the form's row says so) and starts loading
    // PageFolder() + PageFile(). A page of the main window returns once the
    // load is asked for: its completion (PageLoaded, the browser shown) comes
    // from the loop, and what has to follow it waits for it
    // (TWebView::RunWhenLoaded). A dialog handles messages until its browser
    // is no longer busy, as it is shown only afterwards. A borderless dialog
    // whose page file is missing only hides its browser. A page file that is
    // missing otherwise loads "about:blank".
    void LoadPage();
    // The page file LoadPage navigates to: the row's, unless a form picks
    // another (the strategy page's demo page).
    virtual std::string PageFile() const { return m_row.pageFile; }
    // Runs script in Document (nothing without one); 1 when it was taken.
    int RunScript(const AnsiString& script);
    // The value (innerText false) or inner text of the page's element id;
    // "" when it is missing. Runs the message loop.
    AnsiString ElementValue(const AnsiString& id, bool innerText = false);
    // ElementValue that tells a failed read (no document, no such element,
    // no answer in time) from an empty value: false and *value untouched
    // then. Runs the message loop.
    bool ReadElementValue(const AnsiString& id, AnsiString* value, bool innerText = false);

    // The view's events, as the view raises them (tests drive them too).
    void webBrowserDocumentComplete(TWebView* sender, const std::string& url);
    void webBrowserBeforeNavigate2(TWebView* sender, const std::string& url, bool& cancel);

protected:
    // The form's dispatcher: command is upper-cased and begins with "$". A
    // command a form does not know is ignored; the navigation stays
    // cancelled either way.
    virtual void ExecuteCommand(const AnsiString& command) { (void)command; }
    // The form's first script calls, run once per LoadPage when its top-level
    // document has completed, before the browser is shown.
    virtual void PageLoaded() { }
    // Where the browser is placed: the form for dialogs, else the page panel.
    TControl* BrowserHost();
    void BoundsChanged() override;

private:
    void TakePageBehaviours();

    const TWebFormRow& m_row;
};
