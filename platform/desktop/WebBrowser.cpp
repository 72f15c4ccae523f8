#include "platform/desktop/WebBrowser.h"

#include "platform/EventLoop.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/Forms.h"

TCppWebBrowser::TCppWebBrowser(TControl* parent, TWebContent content) : TControl(parent)
{
    MAIN_THREAD_ONLY();
    m_view = DesktopBackend().CreateWebView(GetParentForm(), content);
    // The page's own context menu never opens in the program's views.
    m_view->SetContextMenuEnabled(false);
    Place();
}

TCppWebBrowser::~TCppWebBrowser() = default;

void TCppWebBrowser::SetBounds(int left, int top, int width, int height)
{
    MAIN_THREAD_ONLY();
    TControl::SetBounds(left, top, width, height);
    Place();
}

void TCppWebBrowser::BoundsChanged()
{
    MAIN_THREAD_ONLY();
    Place();
}

void TCppWebBrowser::SetVisible(bool visible)
{
    MAIN_THREAD_ONLY();
    TControl::SetVisible(visible);
    Place();
}

void TCppWebBrowser::Place()
{
    MAIN_THREAD_ONLY();
    if (!m_view)
        return;
    // The view is placed in the form's client coordinates.
    TForm* form = GetParentForm();
    m_view->SetHostForm(form);
    const TPoint at = ClientToScreen({0, 0});
    const TPoint origin = form != nullptr ? form->ClientToScreen({0, 0}) : TPoint{0, 0};
    m_view->SetBounds(at.x - origin.x, at.y - origin.y, Width(), Height());
    // The view lives inside the form's window: the form's own visibility is
    // the window's matter.
    bool shown = true;
    for (TControl* c = this; c != nullptr && c != static_cast<TControl*>(form); c = c->Parent())
        shown = shown && c->Visible();
    m_view->SetVisible(shown);
}
