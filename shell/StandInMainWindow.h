#pragma once
// The main window until the real one exists: a plain window titled "岚枢"
// whose only content is a browser showing one page of the program's folder.
// Main thread only.

#include <memory>
#include <string>

#include "platform/desktop/Forms.h"
#include "platform/desktop/WebBrowser.h"

class TfrmStandInMain : public TForm {
public:
    // The page it shows, under the program's folder.
    static constexpr const char* kPage = "L2Data\\html\\placeholder.html";

    // Made hidden, at the main window's start size; starts loading the page
    // (a GBK path) at once.
    explicit TfrmStandInMain(const std::string& page);
    ~TfrmStandInMain() override;
    const char* ClassName() const override { return "TfrmStandInMain"; }

    TCppWebBrowser& Browser() { return *m_browser; }

private:
    std::unique_ptr<TCppWebBrowser> m_browser;
};
