#pragma once
// The behaviour every back end owes the program, written once and run
// against each: headless in the unit-test program, GTK under a display. A
// driver does what a user or a page would do on its back end.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/WebBrowser.h"

class TBackendDriver {
public:
    virtual ~TBackendDriver() = default;
    // Puts the back end in force; false when it cannot run here.
    virtual bool Install() = 0;
    virtual void Uninstall() = 0;
    // The next box gets this button pressed (0: none, it must close by itself).
    virtual void AnswerNextBox(int answer) = 0;
    // The next popup gets the item with this tag chosen (a tag no item has:
    // the menu is closed).
    virtual void ChooseNextMenuTag(int tag) = 0;
    // The next chooser gets this file ("": cancelled).
    virtual void ChooseNextFile(const std::string& gbkPath) = 0;
    // Shows page name of the page folder with an input "txtUser" holding
    // userValue and returns when its document has completed.
    virtual void LoadPage(TCppWebBrowser& browser, const std::string& folderGbk, const std::string& name,
        const std::string& userValue) = 0;
    // The shown page navigates to href (relative to its folder), as a link
    // does; returns once arrived() holds.
    virtual void FollowLink(TCppWebBrowser& browser, const std::string& folderGbk, const std::string& href,
        const std::function<bool()>& arrived) = 0;
    // The shown page asks for a new window showing href (relative to its
    // folder), as window.open does; returns once arrived() holds.
    virtual void AskForNewWindow(TCppWebBrowser& browser, const std::string& folderGbk, const std::string& href,
        const std::function<bool()>& arrived) = 0;
    // A folder pages may be written to, GBK, with a trailing "/".
    virtual std::string PageFolder() = 0;
};

struct BackendParam {
    const char* name;
    std::unique_ptr<TBackendDriver> (*make)();
};

inline std::string PrintToString(const BackendParam& p) { return p.name; }

class BackendContract : public ::testing::TestWithParam<BackendParam> {
protected:
    void SetUp() override
    {
        driver = GetParam().make();
        if (!driver->Install())
            GTEST_SKIP() << "back end not available here";
    }
    void TearDown() override
    {
        if (driver)
            driver->Uninstall();
    }
    std::unique_ptr<TBackendDriver> driver;
};
