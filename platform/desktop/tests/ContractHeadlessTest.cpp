/*
 * Runs the shared back end contract against the headless back end. The driver turns what a user
 * would do into an answer queued before the call that uses it up, and what a page would do into an
 * event raised straight on the headless web view. Such an event has run its handlers by the time
 * the raise returns, so arrived() is checked once and not waited for.
 */
#include "ContractSuite.h"

#include <deque>

#include "../../tests/TestFolder.h"
#include "platform/TextCodec.h"
#include "platform/desktop/HeadlessBackend.h"

namespace {

class HeadlessDriver : public TBackendDriver {
public:
    bool Install() override
    {
        Application->Initialize();
        SetDesktopBackend(nullptr);
        // Taken after the reset above, because the cast holds only when the back end in force is
        // the headless one.
        m_backend = static_cast<THeadlessBackend*>(&DesktopBackend());
        return true;
    }
    void Uninstall() override { SetDesktopBackend(nullptr); }
    void AnswerNextBox(int answer) override
    {
        // An unanswered box closes by itself: nothing queued.
        if (answer != 0)
            m_backend->QueueAnswer(answer);
    }
    void ChooseNextMenuTag(int tag) override { m_backend->QueueMenuChoice(tag); }
    void ChooseNextFile(const std::string& path) override
    {
        if (!path.empty())
            m_backend->QueueFile(path);
    }
    void LoadPage(TCppWebBrowser& browser, const std::string& folder, const std::string& name,
        const std::string& userValue) override
    {
        auto& view = static_cast<THeadlessWebView&>(browser.View());
        view.SetElement("txtUser", userValue);
        view.SetAutoComplete(true);
        // A failed ASSERT in a helper leaves just the helper, so the calling test would still go
        // on to its own checks.
        ASSERT_TRUE(view.Navigate(folder + name));
        view.WaitWhileBusy();
    }
    void FollowLink(TCppWebBrowser& browser, const std::string& folder, const std::string& href,
        const std::function<bool()>& arrived) override
    {
        static_cast<THeadlessWebView&>(browser.View()).RaiseNavigation(folder + href);
        EXPECT_TRUE(arrived());
    }
    void AskForNewWindow(TCppWebBrowser& browser, const std::string& folder, const std::string& href,
        const std::function<bool()>& arrived) override
    {
        static_cast<THeadlessWebView&>(browser.View()).RaiseNewWindow(folder + href);
        EXPECT_TRUE(arrived());
    }
    // The subfolder's name has a space and Chinese characters, so the addresses built from it
    // carry both.
    std::string PageFolder() override { return Utf8ToGbk(m_folder.Path()) + "页面 目录/"; }

private:
    THeadlessBackend* m_backend = nullptr;
    TestFolder m_folder;
};

std::unique_ptr<TBackendDriver> MakeHeadless() { return std::make_unique<HeadlessDriver>(); }

INSTANTIATE_TEST_SUITE_P(Headless, BackendContract, ::testing::Values(BackendParam{"headless", &MakeHeadless}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
