/*
 * Provides the event and waiting logic shared by web views, and a headless view that acts out
 * navigations in memory. A navigation first raises OnBeforeNavigate2, which may cancel it;
 * otherwise it stays pending until its completion raises OnDocumentComplete and then runs the work
 * held by RunWhenLoaded. Handlers and the event loop may destroy the view, so the code that runs
 * them watches a weak reference to its lifetime and leaves the members alone once that has
 * expired.
 */
#include "platform/desktop/WebView.h"

#include <glib.h>

#include <algorithm>

#include "platform/EventLoop.h"
#include "platform/desktop/Forms.h"

namespace {
constexpr UINT kCompleteMessage = 0x0401;  // WM_USER + 1 on the view's own message window
}

bool IHTMLDocument2::execScript(const std::string& code, const std::string&)
{
    MAIN_THREAD_ONLY();
    return m_view->Document() != nullptr && m_view->RunScript(code);
}

std::string IHTMLDocument2::readyState() const
{
    MAIN_THREAD_ONLY();
    return m_view->ReadyState();
}

TWebView::~TWebView() = default;

// Other handlers, timers and messages run inside this call, so the view may be gone when it
// returns.
void TWebView::WaitWhileBusy()
{
    MAIN_THREAD_ONLY();
    const std::weak_ptr<const void> alive = Lifetime();
    const TFormCall call(HostLife());
    // The lifetime is tested first, because Busy() must not be called on a destroyed view.
    while (!alive.expired() && Busy()) {
        ProcessMessages();
        // Nothing was pending: sleep in the loop until the next event instead
        // of spinning; whatever ends the navigation is such an event.
        if (!alive.expired() && Busy())
            g_main_context_iteration(nullptr, TRUE);
    }
}

void TWebView::RunWhenLoaded(std::function<void()> work)
{
    MAIN_THREAD_ONLY();
    // Work runs at once only when nothing is held; otherwise it would overtake older work, for
    // instance when a held item itself calls this.
    if (!Busy() && m_held.empty()) {
        work();
        return;
    }
    m_held.push_back(std::move(work));
}

bool TWebView::LoadEnded()
{
    MAIN_THREAD_ONLY();
    const std::weak_ptr<const void> alive = Lifetime();
    // Busy() is tested on each turn because an item may start another navigation; the remaining
    // items then wait for that one to end.
    while (!Busy() && !m_held.empty()) {
        // Taken off the queue before it runs, so a nested LoadEnded() cannot run it twice and the
        // function outlives the view if it destroys it.
        std::function<void()> next = std::move(m_held.front());
        m_held.pop_front();
        next();
        if (alive.expired())
            return false;
    }
    return true;
}

std::string TWebView::GetElementValue(const std::string& id, bool innerText)
{
    MAIN_THREAD_ONLY();
    std::string value;
    // The result is "" both for an empty element and for a failed read.
    return ReadElementValue(id, innerText, &value) ? value : std::string();
}

// The return value says whether the view still exists, not whether the navigation may go on. That
// answer is in cancel, so callers have to test both.
bool TWebView::RaiseBeforeNavigate2(const std::string& url, bool& cancel, bool followsLink)
{
    MAIN_THREAD_ONLY();
    if (!OnBeforeNavigate2)
        return true;
    const std::weak_ptr<const void> alive = Lifetime();
    const TFormCall call(HostLife());
    // A handler may navigate again from inside: each report has its own
    // answer, and the outer one is back when the inner one returns.
    const bool outer = m_followsLink;
    m_followsLink = followsLink;
    OnBeforeNavigate2(this, url, cancel);
    if (alive.expired())
        return false;
    m_followsLink = outer;
    return true;
}

bool TWebView::RaiseDocumentComplete(const std::string& url)
{
    MAIN_THREAD_ONLY();
    if (!OnDocumentComplete)
        return true;
    const std::weak_ptr<const void> alive = Lifetime();
    const TFormCall call(HostLife());
    OnDocumentComplete(this, url);
    return !alive.expired();
}

bool TWebView::RaiseTranslateAccelerator(std::uint32_t message, unsigned key, bool ctrlDown, bool* keep)
{
    MAIN_THREAD_ONLY();
    *keep = false;
    if (!OnTranslateAccelerator)
        return true;
    const std::weak_ptr<const void> alive = Lifetime();
    const TFormCall call(HostLife());
    *keep = OnTranslateAccelerator(message, key, ctrlDown);
    // The answer already lies in the caller's variable and can be used even when the view is gone.
    return !alive.expired();
}

void TWebView::SetHostForm(TForm* form)
{
    MAIN_THREAD_ONLY();
    // The form's life is held weakly, so the view does not keep it alive and HostForm() gives
    // nullptr once it has ended.
    m_host = form != nullptr ? form->Life() : std::shared_ptr<TFormLife>();
}

TForm* TWebView::HostForm() const
{
    MAIN_THREAD_ONLY();
    const std::shared_ptr<TFormLife> life = m_host.lock();
    return life != nullptr ? life->form : nullptr;
}

THeadlessWebView::THeadlessWebView(TWebContent content) : TWebView(content)
{
    MAIN_THREAD_ONLY();
    m_wakeWindow = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM) {
        // Tested again on arrival, since automatic completion may have been switched off after the
        // message was posted.
        if (msg == kCompleteMessage && m_autoComplete)
            CompleteNavigation();
    });
}

THeadlessWebView::~THeadlessWebView()
{
    MAIN_THREAD_ONLY();
    if (m_wakeWindow != 0)
        DestroyMessageWindow(m_wakeWindow);
}

// Completion is posted, not run here, so Navigate() returns while the page is still loading. A
// second navigation before that replaces the pending target: the first message then completes the
// newer target, and the second normally finds nothing pending.
void THeadlessWebView::StartLoading(const std::string& target)
{
    MAIN_THREAD_ONLY();
    m_pending = target;
    if (m_autoComplete && m_wakeWindow != 0)
        PostMessage(m_wakeWindow, kCompleteMessage, 0, 0);
}

bool THeadlessWebView::Navigate(const std::string& target)
{
    MAIN_THREAD_ONLY();
    bool cancel = false;
    if (!RaiseBeforeNavigate2(target, cancel) || cancel)
        return false;
    m_navigations.push_back(target);
    StartLoading(target);
    return true;
}

bool THeadlessWebView::NavigatePost(const std::string& url, const std::string& body)
{
    MAIN_THREAD_ONLY();
    // Tested before the event, so OnBeforeNavigate2 is not raised for a refused address.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return false;
    bool cancel = false;
    if (!RaiseBeforeNavigate2(url, cancel) || cancel)
        return false;
    m_posts.push_back({url, body});
    StartLoading(url);
    return true;
}

std::string THeadlessWebView::ReadyState() const
{
    MAIN_THREAD_ONLY();
    // The pending target is tested first: while a new page loads over an old document, the state
    // is "loading".
    if (m_pending)
        return "loading";
    return m_hasDocument ? "complete" : "uninitialized";
}

bool THeadlessWebView::RunScript(const std::string& code)
{
    MAIN_THREAD_ONLY();
    if (!m_hasDocument)
        return false;
    // The document present now may be about to be replaced, so the script waits for the load to
    // end. The document is tested again then, as that load may leave none. Here true means
    // accepted, not yet run.
    if (Busy()) {
        RunWhenLoaded([this, code] {
            if (m_hasDocument)
                m_scripts.push_back(code);
        });
        return true;
    }
    m_scripts.push_back(code);
    return true;
}

// Reading an element lets waiting messages run first. Their handlers may destroy the view or take
// away its document, so callers test this result and then m_hasDocument a second time, in that
// order.
bool THeadlessWebView::RunPendingLikeARead()
{
    const std::weak_ptr<const void> alive = Lifetime();
    const TFormCall call(HostLife());
    ProcessMessages();
    return !alive.expired();
}

bool THeadlessWebView::ReadElementValue(const std::string& id, bool innerText, std::string* value)
{
    MAIN_THREAD_ONLY();
    if (!m_hasDocument || !RunPendingLikeARead() || !m_hasDocument)
        return false;
    for (const auto& [key, element] : m_elements)
        if (key == id) {
            *value = innerText ? element.innerText : element.value;
            return true;
        }
    return false;
}

bool THeadlessWebView::SetElementText(const std::string& id, const std::string& text, bool html)
{
    MAIN_THREAD_ONLY();
    if (!m_hasDocument || !RunPendingLikeARead() || !m_hasDocument)
        return false;
    for (auto& [key, element] : m_elements)
        if (key == id) {
            (html ? element.innerHtml : element.innerText) = text;
            return true;
        }
    return false;
}

// Unlike ReadElementValue(), this runs no waiting messages, so looking at the result changes
// nothing.
std::string THeadlessWebView::ElementHtml(const std::string& id) const
{
    MAIN_THREAD_ONLY();
    for (const auto& [key, element] : m_elements)
        if (key == id)
            return element.innerHtml;
    return "";
}

// Without a handler keep stays false and the result is true. Only locals are used after the event,
// as the view may be gone.
bool THeadlessWebView::PressKey(std::uint32_t message, unsigned key, bool ctrlDown)
{
    MAIN_THREAD_ONLY();
    bool keep = false;
    RaiseTranslateAccelerator(message, key, ctrlDown, &keep);
    return !keep;
}

bool THeadlessWebView::FocusElement(const std::string& id)
{
    MAIN_THREAD_ONLY();
    if (!m_hasDocument || !RunPendingLikeARead() || !m_hasDocument)
        return false;
    const bool found = std::any_of(m_elements.begin(), m_elements.end(), [&](const auto& e) { return e.first == id; });
    if (found)
        m_focused = id;
    return found;
}

std::vector<TInputElement> THeadlessWebView::GetInputElements()
{
    MAIN_THREAD_ONLY();
    if (!m_hasDocument || !RunPendingLikeARead() || !m_hasDocument)
        return {};
    return m_inputs;
}

void THeadlessWebView::SetBounds(int left, int top, int width, int height)
{
    MAIN_THREAD_ONLY();
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
}

// An existing element keeps its innerHtml; a new one starts with it empty.
void THeadlessWebView::SetElement(const std::string& id, const std::string& value, const std::string& innerText)
{
    MAIN_THREAD_ONLY();
    for (auto& [key, element] : m_elements)
        if (key == id) {
            element.value = value;
            element.innerText = innerText;
            return;
        }
    m_elements.push_back({id, {value, innerText, ""}});
}

void THeadlessWebView::RemoveElement(const std::string& id)
{
    MAIN_THREAD_ONLY();
    std::erase_if(m_elements, [&](const auto& e) { return e.first == id; });
}

bool THeadlessWebView::CompleteNavigation()
{
    MAIN_THREAD_ONLY();
    if (!m_pending)
        return false;
    // The target is copied and cleared before the event, so a handler that navigates again sets a
    // new pending target that is not wiped afterwards.
    const std::string url = *m_pending;
    m_pending.reset();
    m_hasDocument = !m_noDocument;
    // Held work runs after the handler, and only if the view outlived it.
    if (RaiseDocumentComplete(url))
        LoadEnded();
    return true;
}

// Returns true when the handler cancelled, the opposite sense of Navigate().
bool THeadlessWebView::RaiseNavigation(const std::string& url)
{
    MAIN_THREAD_ONLY();
    bool cancel = false;
    if (RaiseBeforeNavigate2(url, cancel) && !cancel) {
        m_navigations.push_back(url);
        StartLoading(url);
    }
    return cancel;
}

bool THeadlessWebView::RaiseLinkNavigation(const std::string& url)
{
    MAIN_THREAD_ONLY();
    bool cancel = false;
    // The last argument marks the navigation as following a link; m_followsLink holds it while the
    // handler runs.
    if (RaiseBeforeNavigate2(url, cancel, true) && !cancel) {
        m_navigations.push_back(url);
        StartLoading(url);
    }
    return cancel;
}

// Only asks the handler: whatever the answer, this view records no navigation and loads nothing.
bool THeadlessWebView::RaiseNewWindow(const std::string& url)
{
    MAIN_THREAD_ONLY();
    bool cancel = false;
    RaiseBeforeNavigate2(url, cancel);
    return cancel;
}
