#include "platform/desktop/SingleInstance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/EventLoop.h"

namespace {

std::string UniqueName(const char* what)
{
    return std::string("velmora-test-") + what + "-" + std::to_string(::getpid());
}

// Runs RequestRaiseWindow in a second, real process and answers its result.
// The parent keeps handling messages meanwhile, as the first copy does.
bool AskFromAnotherProcess(const std::string& name)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(RequestRaiseWindow(name, 5000) ? 1 : 0);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0)
        g_main_context_iteration(nullptr, FALSE);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(SingleInstance, TheRunningCopyAnswersWhetherItRaisedAWindow)
{
    InitEventLoop();
    const std::string name = UniqueName("raise");
    bool visible = true;
    int requests = 0;
    auto listener = TInstanceListener::Listen(name, [&] {
        ++requests;
        return visible;
    });
    ASSERT_NE(listener, nullptr);

    EXPECT_TRUE(AskFromAnotherProcess(name));
    visible = false;
    EXPECT_FALSE(AskFromAnotherProcess(name));
    EXPECT_EQ(requests, 2);

    listener.reset();
    EXPECT_FALSE(RequestRaiseWindow(name, 1000)) << "nobody listening counts as no window found";
}

TEST(SingleInstance, AStaleSocketOfADeadCopyIsReplaced)
{
    InitEventLoop();
    const std::string name = UniqueName("stale");
    auto first = TInstanceListener::Listen(name, [] { return true; });
    ASSERT_NE(first, nullptr);
    // A second listener under the same name stands for the next copy after
    // the first died without cleaning up.
    auto second = TInstanceListener::Listen(name, [] { return false; });
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(AskFromAnotherProcess(name));
}

}  // namespace
