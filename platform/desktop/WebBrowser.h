#pragma once
// The control that hosts a web view on a form. The view is made by the back
// end in force when the control is made, and owned by the control. Events of
// the view are raised with the view as sender; View() answers it.
// Main thread only.

#include <memory>
#include <string>

#include "platform/PlatformExport.h"
#include "platform/desktop/Controls.h"
#include "platform/desktop/WebView.h"

class PLATFORM_EXPORT TCppWebBrowser : public TControl {
public:
    explicit TCppWebBrowser(TControl* parent = nullptr, TWebContent content = TWebContent::Local);
    ~TCppWebBrowser() override;
    const char* ClassName() const override { return "TCppWebBrowser"; }

    TWebView& View() { return *m_view; }
    // As the view's calls of the same names.
    bool Navigate(const std::string& target) { return m_view->Navigate(target); }
    bool NavigatePost(const std::string& url, const std::string& body) { return m_view->NavigatePost(url, body); }
    bool Busy() const { return m_view->Busy(); }
    IHTMLDocument2* Document() { return m_view->Document(); }

    // The view follows the control's place and visibility on its form.
    void SetBounds(int left, int top, int width, int height) override;
    void SetVisible(bool visible) override;

protected:
    void BoundsChanged() override;

private:
    void Place();
    std::unique_ptr<TWebView> m_view;
};
