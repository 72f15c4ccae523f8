#include "platform/desktop/WebView.h"

#include <glib.h>

#include <algorithm>

#include "platform/EventLoop.h"

namespace {
constexpr UINT kCompleteMessage = 0x0401;  // WM_USER + 1 on the view's own message window
}

bool IHTMLDocument2::execScript(const std::string& code, const std::string&)
{
    return m_view->Document() != nullptr && m_view->RunScript(code);
}

std::string IHTMLDocument2::readyState() const { return m_view->ReadyState(); }

void TWebView::WaitWhileBusy()
{
    while (Busy()) {
        ProcessMessages();
        // Nothing was pending: sleep in the loop until the next event instead
        // of spinning; whatever ends the navigation is such an event.
        if (Busy())
            g_main_context_iteration(nullptr, TRUE);
    }
}

THeadlessWebView::THeadlessWebView()
{
    m_wakeWindow = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM) {
        if (msg == kCompleteMessage && m_autoComplete)
            CompleteNavigation();
    });
}

THeadlessWebView::~THeadlessWebView()
{
    if (m_wakeWindow != 0)
        DestroyMessageWindow(m_wakeWindow);
}

void THeadlessWebView::StartLoading(const std::string& target)
{
    m_pending = target;
    if (m_autoComplete && m_wakeWindow != 0)
        PostMessage(m_wakeWindow, kCompleteMessage, 0, 0);
}

bool THeadlessWebView::Navigate(const std::string& target)
{
    bool cancel = false;
    if (OnBeforeNavigate2)
        OnBeforeNavigate2(this, target, cancel);
    if (cancel)
        return false;
    m_navigations.push_back(target);
    StartLoading(target);
    return true;
}

bool THeadlessWebView::NavigatePost(const std::string& url, const std::string& body)
{
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return false;
    bool cancel = false;
    if (OnBeforeNavigate2)
        OnBeforeNavigate2(this, url, cancel);
    if (cancel)
        return false;
    m_posts.push_back({url, body});
    StartLoading(url);
    return true;
}

std::string THeadlessWebView::ReadyState() const
{
    if (m_pending)
        return "loading";
    return m_hasDocument ? "complete" : "uninitialized";
}

bool THeadlessWebView::RunScript(const std::string& code)
{
    if (!m_hasDocument)
        return false;
    m_scripts.push_back(code);
    return true;
}

std::string THeadlessWebView::GetElementValue(const std::string& id, bool innerText)
{
    if (!m_hasDocument)
        return "";
    for (const auto& [key, element] : m_elements)
        if (key == id)
            return innerText ? element.innerText : element.value;
    return "";
}

bool THeadlessWebView::SetElementText(const std::string& id, const std::string& text, bool html)
{
    if (!m_hasDocument)
        return false;
    for (auto& [key, element] : m_elements)
        if (key == id) {
            (html ? element.innerHtml : element.innerText) = text;
            return true;
        }
    return false;
}

std::string THeadlessWebView::ElementHtml(const std::string& id) const
{
    for (const auto& [key, element] : m_elements)
        if (key == id)
            return element.innerHtml;
    return "";
}

bool THeadlessWebView::PressKey(std::uint32_t message, unsigned key, bool ctrlDown)
{
    return !(OnTranslateAccelerator && OnTranslateAccelerator(message, key, ctrlDown));
}

bool THeadlessWebView::FocusElement(const std::string& id)
{
    if (!m_hasDocument)
        return false;
    const bool found = std::any_of(m_elements.begin(), m_elements.end(), [&](const auto& e) { return e.first == id; });
    if (found)
        m_focused = id;
    return found;
}

std::vector<TInputElement> THeadlessWebView::GetInputElements()
{
    return m_hasDocument ? m_inputs : std::vector<TInputElement>{};
}

void THeadlessWebView::SetBounds(int left, int top, int width, int height)
{
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
}

void THeadlessWebView::SetElement(const std::string& id, const std::string& value, const std::string& innerText)
{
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
    std::erase_if(m_elements, [&](const auto& e) { return e.first == id; });
}

bool THeadlessWebView::CompleteNavigation()
{
    if (!m_pending)
        return false;
    const std::string url = *m_pending;
    m_pending.reset();
    m_hasDocument = !m_noDocument;
    if (OnDocumentComplete)
        OnDocumentComplete(this, url);
    return true;
}

bool THeadlessWebView::RaiseNavigation(const std::string& url)
{
    bool cancel = false;
    if (OnBeforeNavigate2)
        OnBeforeNavigate2(this, url, cancel);
    if (!cancel) {
        m_navigations.push_back(url);
        StartLoading(url);
    }
    return cancel;
}
