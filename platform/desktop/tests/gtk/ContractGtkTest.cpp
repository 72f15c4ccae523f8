/*
 * Runs the shared backend contract tests against the real GTK backend. GtkDriver installs the
 * backend, answers message boxes, menus and file choosers through its test hooks, and makes real
 * pages load, follow links and open windows by running scripts in them. Page events arrive through
 * the message loop, so each such step pumps until its condition holds. Paths are GBK in the
 * program and are turned into UTF-8 wherever this code touches the disk itself.
 */
#include "../ContractSuite.h"

#include <filesystem>
#include <fstream>

#include "GtkTestSupport.h"

namespace {

const char* kLoginPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body><input type="text" id="txtUser" value=""></body></html>)";

class GtkDriver : public TBackendDriver {
public:
    bool Install() override
    {
        // When GTK can't be started, nothing has been installed yet and the caller learns it from
        // the false.
        if (!InitGtkBackend())
            return false;
        Application->Initialize();
        auto backend = std::make_unique<TGtkBackend>();
        // Only borrowed: the backend is handed over to SetDesktopBackend below, so this pointer is
        // taken before the move and must not be used after Uninstall.
        m_backend = backend.get();
        // The hooks read the driver's members at the time of the call, so an answer chosen after
        // Install still counts. It is not used up either: it stays until the next one is set.
        m_backend->BoxHookForTests = [this](const TMessageBoxRequest&) { return m_box; };
        m_backend->MenuHookForTests = [this](const TPopupMenu&) { return m_menuTag; };
        m_backend->ChooserHookForTests = [this](const TOpenDialog&) { return m_file; };
        SetDesktopBackend(std::move(backend));
        std::filesystem::create_directories(GbkToUtf8(PageFolder()));
        return true;
    }
    void Uninstall() override { SetDesktopBackend(nullptr); }
    void AnswerNextBox(int answer) override { m_box = answer; }
    void ChooseNextMenuTag(int tag) override { m_menuTag = tag; }
    void ChooseNextFile(const std::string& path) override
    {
        m_file = path;
        if (!path.empty())
            std::ofstream(GbkToUtf8(path)) << "<x/>";  // the chooser only picks files that exist
    }
    void LoadPage(TCppWebBrowser& browser, const std::string& folder, const std::string& name,
        const std::string& userValue) override
    {
        std::ofstream(GbkToUtf8(folder + name), std::ios::binary) << GbkToUtf8(kLoginPage);
        bool done = false;
        // The caller's handler is kept and called as well, so the test sees the completion as
        // usual. The wrapper has to be in place before Navigate, or the completion could be
        // missed.
        auto previous = browser.View().OnDocumentComplete;
        browser.View().OnDocumentComplete = [&](TWebView* v, const std::string& url) {
            done = true;
            if (previous)
                previous(v, url);
        };
        ASSERT_TRUE(browser.Navigate(folder + name));
        ASSERT_TRUE(PumpUntil([&] { return done; }));
        // The wrapper refers to local variables of this method, so it is taken out before they go.
        browser.View().OnDocumentComplete = previous;
        // The value is pasted into a quoted script string, so it must not contain a single quote
        // or a backslash.
        ASSERT_TRUE(browser.View().RunScript("document.getElementById('txtUser').value = '" + userValue + "';"));
    }
    void FollowLink(TCppWebBrowser& browser, const std::string&, const std::string& href,
        const std::function<bool()>& arrived) override
    {
        // Success here only means that the script was accepted; the navigation follows later. The
        // caller's condition decides when it has arrived, not a completed load.
        ASSERT_TRUE(browser.View().RunScript("location.href = '" + href + "';"));
        EXPECT_TRUE(PumpUntil(arrived));
    }
    void AskForNewWindow(TCppWebBrowser& browser, const std::string&, const std::string& href,
        const std::function<bool()>& arrived) override
    {
        ASSERT_TRUE(browser.View().RunScript("window.open('" + href + "');"));
        EXPECT_TRUE(PumpUntil(arrived));
    }
    // Chinese characters and a blank are in the path on purpose, so that each page load also
    // exercises the path conversion.
    std::string PageFolder() override { return Utf8ToGbk(m_folder.Path()) + "页面 目录/"; }

private:
    TGtkBackend* m_backend = nullptr;
    TestFolder m_folder;
    int m_box = 0;
    int m_menuTag = 0;
    std::string m_file;
};

std::unique_ptr<TBackendDriver> MakeGtk() { return std::make_unique<GtkDriver>(); }

// GoogleTest builds the test names from this text, so a backend's name may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Gtk, BackendContract, ::testing::Values(BackendParam{"gtk", &MakeGtk}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
