#pragma once
// The embedded browser behind every page form: one interface, a headless back
// end for unit tests (state only, driven by the test) and a desktop one.
//
// Texts: every text that crosses this interface is GBK (paths, URLs, scripts,
// element values, page commands); a back end that talks UTF-8 converts at its
// own edge and reports a text it cannot convert as a failure of the call.
//
// Threads: main thread only, for every call and every event. Events are
// raised from inside the calls that cause them (Navigate, a test's word) or
// from the message loop, never from another thread.
//
// Loads: Navigate returns at once, and what has to follow a load waits for
// its end rather than for the loop: RunWhenLoaded holds work until then, and
// a script run while a load is under way is held the same way, so a page
// filled before it finished loading gets its scripts, in order, after the
// handler of its document's completion.
//
// Nested loops: the synchronous reads and WaitWhileBusy run the message loop,
// so any handler may run inside them, one that destroys the view or closes
// its form included. While a view raises an event or waits, it holds a call
// of its host form (TFormCall), so a form released meanwhile is deleted only
// after the call returns; a view destroyed meanwhile ends the wait at once
// and the call answers as for no document. A handler may destroy the view
// whose event it handles; the view touches nothing of itself afterwards.
//
// The page as a window: a left press that lands on the view inside its host
// form's drag strip (TForm::SetDragStrip) moves the window, as it does on
// the form's own controls; the page never sees that press. A page's request
// for a new window (a link or a form aimed at a new window, window.open)
// opens none: OnBeforeNavigate2 is raised with the address it names, as for
// a navigation of the page, and whatever the handler answers the view keeps
// showing its document (a page command aimed at a new window is a command
// like any other).
//
// Pages from files: a page of the program's page folder may load only the
// files of that folder and the chart files (*.xml) of the program's data
// folder; every other load it starts, of a file or of a network address, is
// refused. A page shown from a file never leaves for a network address by
// itself: such a navigation is still reported to OnBeforeNavigate2 (a
// command in it is a command) but is never loaded, whatever the handler
// answers.
//
// Processes: a view says at its creation which pages it shows (TWebContent).
// Every local view of a program shares one browser context and one web
// process: the pages are the program's own files, trust each other already,
// and a web process costs about as much memory as the program itself and a
// noticeable time to start, so a view made for a page the user opens shows
// it without starting one. The price is that the local pages stand and fall
// together: a web process that dies takes all of them with it, and the next
// navigation of each starts a new one. A view for a remote page (an address
// a server named) gets a context of its own, which keeps nothing on disk and
// shares no storage with the local pages, and a web process of its own, so
// that a remote page can neither reach a local page nor be reached from one;
// that process ends with its view. Each of the two contexts may also keep a
// network process of its own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PlatformExport.h"

class TForm;
struct TFormLife;
class TWebView;

// What a view will show, fixed at its creation (see Processes above).
enum class TWebContent {
    Local,   // the program's own page files: shared context and web process
    Remote,  // a page a server named: a context and a web process of its own
};

// Keeps count views for local pages made ahead of need: made one at a time
// from the loop's idle (at the lowest priority, so never before what the
// loop has to do) and never while a local view loads its page (the web
// process they share would set up the view before loading that page), each
// with its page already set up in the local pages' web process. A local
// view created later takes one of them, oldest first, and so starts its
// first load without that set-up, which costs a first load several times a
// load into an existing view; each view taken counts against count. A view
// made ahead shows nothing, holds no page of the program, raises no event
// and belongs to no form until it is taken; those not taken go with the
// back end. A later call replaces count (0: make no more). Such views have
// no size until they are placed: given the page view's size as they were
// taken, first visits held the loop 40-55 ms. Nothing under a back end
// without real views. Main thread only.
PLATFORM_EXPORT void PrepareLocalWebViews(unsigned count);
// How many views made ahead wait to be taken. Main thread only.
PLATFORM_EXPORT unsigned ReadyLocalWebViews();

// The document loaded in a view, as the page helpers and the script library
// see it. A view owns exactly one such object for its whole life; it stands
// for whatever document the view shows now. Pointers to it stay valid until
// the view is destroyed.
class PLATFORM_EXPORT IHTMLDocument2 {
public:
    explicit IHTMLDocument2(TWebView* view) : m_view(view) { }
    // Runs code in the document's window, fire-and-forget, after every script
    // handed over before it. language is accepted and ignored (every caller
    // passes "JScript"). Returns true when the view has a document to run it
    // in, false otherwise (nothing is run).
    bool execScript(const std::string& code, const std::string& language);
    // "uninitialized", "loading", "interactive" or "complete".
    std::string readyState() const;
    TWebView* View() const { return m_view; }

private:
    TWebView* m_view;
};

// One input element of the current document, in document order.
struct TInputElement {
    std::string type;  // lower case, as the page wrote it ("text", "checkbox", ...)
    std::string id;    // "" when the element has none
    bool checked = false;
    std::string value;

    friend bool operator==(const TInputElement&, const TInputElement&) = default;
};

// Raised before every navigation, the program's own included. url is a plain
// path for local files (a file URI is turned back into the GBK path it names:
// the path percent-decoded as UTF-8, the query as the page's charset, so a
// page command reads as the page folder followed by "$..."), otherwise the
// URL itself. Setting cancel stops the navigation. For a navigation the page
// starts, the browser is answered before the handler runs (a navigation the
// handler lets go is then started again by the view), so the handler may read
// values of the document that is still shown.
using TBeforeNavigateEvent = std::function<void(TWebView* sender, const std::string& url, bool& cancel)>;
// Raised once when the top-level document of a navigation has completed
// (frames never raise it); url as above.
using TDocumentCompleteEvent = std::function<void(TWebView* sender, const std::string& url)>;
// Asked for every key message (message 256 for a key going down, 257 for one
// coming up) before the page sees it. key is the key's virtual-key code
// (letters as upper-case ASCII, F1 112, numeric pad 0-9 96-105 and its
// decimal point 110; 0 for a key without one); ctrlDown tells whether Ctrl
// is held. Answering true keeps the key from the page.
using TTranslateAcceleratorEvent = std::function<bool(std::uint32_t message, unsigned key, bool ctrlDown)>;

// One view. Created by a back end (see Backend.h) or directly as a
// THeadlessWebView in tests; owned by its host control.
class PLATFORM_EXPORT TWebView {
public:
    explicit TWebView(TWebContent content = TWebContent::Local) : m_document(this), m_content(content) { }
    virtual ~TWebView();
    TWebView(const TWebView&) = delete;
    TWebView& operator=(const TWebView&) = delete;

    TBeforeNavigateEvent OnBeforeNavigate2;
    TDocumentCompleteEvent OnDocumentComplete;
    TTranslateAcceleratorEvent OnTranslateAccelerator;

    // Whether the navigation OnBeforeNavigate2 reports right now was started
    // by the user following a link of the page (a click on an anchor), not
    // by the program or by a page's script; false outside that handler.
    bool NavigationFollowsLink() const { return m_followsLink; }

    // Starts loading target: a plain local path (GBK), "about:blank" or an
    // http(s) URL. OnBeforeNavigate2 runs first; when it cancels, nothing
    // changes and false is returned. Otherwise the view is busy until the
    // document completes; returns true. Never waits.
    virtual bool Navigate(const std::string& target) = 0;
    // Loads url with body as the form-urlencoded POST body (the bytes of body,
    // no terminating NUL, header "Content-Type:
    // application/x-www-form-urlencoded"). Only http and https URLs are
    // posted; returns false (and loads nothing) for any other scheme. Never
    // waits.
    virtual bool NavigatePost(const std::string& url, const std::string& body) = 0;
    // Whether a navigation is under way.
    virtual bool Busy() const = 0;
    // Pumps the message loop (timers and posted messages run) until the view
    // is no longer busy or is destroyed by a handler that ran meanwhile;
    // returns at once when it is not busy. Only for callers that may nest a
    // loop (a program's start, tests); a handler uses RunWhenLoaded.
    void WaitWhileBusy();
    // Runs work once the navigation under way has ended: after the handler
    // of its OnDocumentComplete has returned (or, for a load that failed,
    // when its end is reported), behind the scripts held meanwhile; at once
    // when the view is not busy. Work given during a load runs in the order
    // given; work that starts another navigation leaves the rest held until
    // that one ends. A view destroyed first drops what it holds, unrun.
    void RunWhenLoaded(std::function<void()> work);
    // How many works and scripts are held for the end of the load (tests).
    std::size_t HeldUntilLoaded() const { return m_held.size(); }
    // The ready state of the top-level document ("uninitialized" before the
    // first document).
    virtual std::string ReadyState() const = 0;
    // The document shown, or nullptr before the first navigation completed.
    IHTMLDocument2* Document() { return HasDocument() ? &m_document : nullptr; }

    // Queues code to run in the page; scripts run in the order queued and
    // their results and errors are not reported. While a navigation is under
    // way the script is held and runs in the document it brings, after its
    // completion handler (RunWhenLoaded). Returns false (nothing queued)
    // when there is no document.
    virtual bool RunScript(const std::string& code) = 0;
    // The value (innerText false) or the inner text (true) of the element with
    // that id, read synchronously (scripts queued before run first); "" when
    // there is no document, no such element, a text GBK cannot hold, no
    // answer within 5 s of the clock in force, or the view was destroyed
    // during the call. Every view runs the message loop during the call (the
    // desktop one until the answer comes, the headless one once, for what is
    // pending), so posted messages and timers may be handled during it; the
    // same holds for SetElementText, FocusElement and GetInputElements.
    std::string GetElementValue(const std::string& id, bool innerText);
    // GetElementValue that tells a failed read from an empty value: true and
    // *value set when the element answered; false, *value left as it was,
    // for each case where GetElementValue gives "" without an answer (no
    // document, no such element, a text GBK cannot hold, no answer in time,
    // the view destroyed). Runs the loop as GetElementValue does.
    virtual bool ReadElementValue(const std::string& id, bool innerText, std::string* value) = 0;
    // Replaces the inner HTML (html true) or the inner text (false) of the
    // element with that id by text, synchronously as GetElementValue reads;
    // false (nothing changed) when there is no document, no such element, a
    // text that cannot be converted or no answer within 5 s.
    virtual bool SetElementText(const std::string& id, const std::string& text, bool html) = 0;
    // Gives the element with that id the keyboard focus; false when it is
    // missing.
    virtual bool FocusElement(const std::string& id) = 0;
    // The title of the document shown; "" without a document or for a title
    // GBK cannot hold.
    virtual std::string Title() const = 0;
    // The input elements of the document; empty without a document.
    virtual std::vector<TInputElement> GetInputElements() = 0;
    // Whether the page's own context menu may open (on by default).
    virtual void SetContextMenuEnabled(bool enabled) = 0;
    // Shows or hides the view and places it in its host's client coordinates.
    // A view shown in a shown window has its place there on return, on its
    // first showing as on any later one.
    virtual void SetVisible(bool visible) = 0;
    virtual void SetBounds(int left, int top, int width, int height) = 0;
    // The form whose window holds the view; its host control tells it
    // whenever it lands on a form (nullptr: on none). An override calls this
    // one first.
    virtual void SetHostForm(TForm* form);
    // That form; nullptr for none or once it is destroyed.
    TForm* HostForm() const;
    // What the view was made for.
    TWebContent Content() const { return m_content; }

protected:
    virtual bool HasDocument() const = 0;
    // The host form's record, for a TFormCall around an event or a wait
    // (nullptr without a host form).
    std::shared_ptr<TFormLife> HostLife() const { return m_host.lock(); }
    // Raise the events, each with a call of the host form on the stack.
    // Each answers false when the handler destroyed the view, which the
    // caller then leaves alone; without a handler they answer true.
    // followsLink: what NavigationFollowsLink answers during the handler.
    bool RaiseBeforeNavigate2(const std::string& url, bool& cancel, bool followsLink = false);
    bool RaiseDocumentComplete(const std::string& url);
    // *keep: whether the handler kept the key from the page.
    bool RaiseTranslateAccelerator(std::uint32_t message, unsigned key, bool ctrlDown, bool* keep);
    // A back end calls it when a load has ended and the view is no longer
    // busy, after raising its completion: runs what RunWhenLoaded held.
    // Answers false when a held work destroyed the view.
    bool LoadEnded();
    // Expires when the view is destroyed: a wait that runs the loop checks
    // it before it touches the view again.
    std::weak_ptr<const void> Lifetime() const { return m_lifetime; }

private:
    IHTMLDocument2 m_document;
    TWebContent m_content;
    std::weak_ptr<TFormLife> m_host;
    std::shared_ptr<const void> m_lifetime = std::make_shared<char>(0);
    bool m_followsLink = false;
    std::deque<std::function<void()>> m_held;  // run by LoadEnded, in order
};

// The headless view: no page is ever loaded. It records what the program asks
// and answers from what the test set; navigations complete only on the
// test's word (CompleteNavigation), or on the next round of the message loop
// when auto-complete is on, so a program that waits while busy can be
// driven.
class PLATFORM_EXPORT THeadlessWebView : public TWebView {
public:
    struct TPost {
        std::string url;
        std::string body;
        friend bool operator==(const TPost&, const TPost&) = default;
    };

    explicit THeadlessWebView(TWebContent content = TWebContent::Local);
    ~THeadlessWebView() override;

    bool Navigate(const std::string& target) override;
    bool NavigatePost(const std::string& url, const std::string& body) override;
    bool Busy() const override { return m_pending.has_value(); }
    std::string ReadyState() const override;
    bool RunScript(const std::string& code) override;
    bool ReadElementValue(const std::string& id, bool innerText, std::string* value) override;
    bool SetElementText(const std::string& id, const std::string& text, bool html) override;
    bool FocusElement(const std::string& id) override;
    std::string Title() const override { return m_hasDocument ? m_title : ""; }
    std::vector<TInputElement> GetInputElements() override;
    void SetContextMenuEnabled(bool enabled) override { m_contextMenu = enabled; }
    void SetVisible(bool visible) override
    {
        if (visible != m_visible)
            m_visibilityChanges.push_back(visible);
        m_visible = visible;
    }
    void SetBounds(int left, int top, int width, int height) override;

    // --- The test's side ---
    // Every script run so far, in order.
    const std::vector<std::string>& Scripts() const { return m_scripts; }
    void ClearScripts() { m_scripts.clear(); }
    // Every target handed to Navigate that was not cancelled, in order.
    const std::vector<std::string>& Navigations() const { return m_navigations; }
    const std::vector<TPost>& Posts() const { return m_posts; }
    // Sets what GetElementValue answers for id (value and inner text apart).
    void SetElement(const std::string& id, const std::string& value, const std::string& innerText = "");
    void RemoveElement(const std::string& id);
    // The inner HTML last set through SetElementText ("" when none was).
    std::string ElementHtml(const std::string& id) const;
    // Sets the title the document shows.
    void SetTitle(const std::string& title) { m_title = title; }
    // A key message reaches the view, as from the keyboard: returns true when
    // the page gets it, false when OnTranslateAccelerator kept it back.
    bool PressKey(std::uint32_t message, unsigned key, bool ctrlDown);
    void SetInputElements(std::vector<TInputElement> inputs) { m_inputs = std::move(inputs); }
    // The id last focused through FocusElement ("" for none).
    const std::string& FocusedElement() const { return m_focused; }
    bool ContextMenuEnabled() const { return m_contextMenu; }
    bool Visible() const { return m_visible; }
    // Each time the view was shown (true) or hidden (false), in order; a
    // call that changes nothing is no change. Cleared by the test only.
    const std::vector<bool>& VisibilityChanges() const { return m_visibilityChanges; }
    void ClearVisibilityChanges() { m_visibilityChanges.clear(); }
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Completes the navigation under way: the view has a document, is no
    // longer busy, the ready state is "complete" and OnDocumentComplete runs
    // with the target. Returns false (nothing raised) when none is under way.
    bool CompleteNavigation();
    // Completes navigations by itself, one round of the message loop after
    // they start. Off by default.
    void SetAutoComplete(bool on) { m_autoComplete = on; }
    // The page navigates to url, as a click on a link or a page's script
    // would: OnBeforeNavigate2 runs; when not cancelled the view starts
    // loading url. Returns whether the handler cancelled.
    bool RaiseNavigation(const std::string& url);
    // The user follows a link of the page to url: as RaiseNavigation, with
    // NavigationFollowsLink true during the handler.
    bool RaiseLinkNavigation(const std::string& url);
    // The page asks for a new window showing url: OnBeforeNavigate2 runs and
    // nothing else happens, as the contract says. Returns whether the
    // handler cancelled.
    bool RaiseNewWindow(const std::string& url);
    // From now on no document can be taken: Document() stays nullptr after
    // completions, as when the browser yields none.
    void SetDocumentUnavailable(bool unavailable) { m_noDocument = unavailable; }

protected:
    bool HasDocument() const override { return m_hasDocument; }

private:
    struct TElement {
        std::string value;
        std::string innerText;
        std::string innerHtml;
    };
    void StartLoading(const std::string& target);
    // Runs what is pending in the loop, as the desktop view's wait for an
    // answer does; false when the view was destroyed meanwhile.
    bool RunPendingLikeARead();

    std::optional<std::string> m_pending;  // target being loaded; none when idle
    bool m_hasDocument = false;
    bool m_noDocument = false;
    bool m_autoComplete = false;
    bool m_contextMenu = true;
    bool m_visible = true;
    std::vector<bool> m_visibilityChanges;
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    std::uintptr_t m_wakeWindow = 0;  // message window that carries auto-completions
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_navigations;
    std::vector<TPost> m_posts;
    std::vector<std::pair<std::string, TElement>> m_elements;
    std::vector<TInputElement> m_inputs;
    std::string m_focused;
    std::string m_title;
};
