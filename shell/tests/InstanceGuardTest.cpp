/*
 * Plays two copies of one program against a single instance name: the first runs in a child
 * process, the second is the test process calling CInstanceGuard::Take. The two keep step over a
 * channel of single characters: the child sends 'r' once it holds the name, the parent makes its
 * checks and then sends a character that lets the child end. The fixture sets XDG_RUNTIME_DIR to
 * the test's own folder before a child starts. Message boxes go to a headless back end, whose
 * record tells whether the second copy gave up silently or with a notice.
 */
#include "shell/InstanceGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/EventLoop.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/testing/ChildTest.h"
#include "platform/tests/TestFolder.h"

namespace {

// The first copy, in a process of its own. Its argument is the mode and the
// name: "yes:NAME" answers that it raised a window, "no:NAME" that it had
// none to raise, "mute:NAME" holds the mutex but never answers (a copy that
// hangs). It says 'r' once it holds the mutex and ends on the parent's word.
TEST(InstanceGuardChild, DISABLED_FirstCopy)
{
    TParentChannel* parent = ParentChannel();
    // Without a parent there is no argument to read and nobody to send the closing character, so a
    // run with disabled tests switched on skips here.
    if (parent == nullptr)
        GTEST_SKIP() << "run by the InstanceGuard tests";
    const std::string& arg = parent->Argument();
    // Splits at the first colon: "yes:QX-VL-test" gives the mode "yes" and the name "QX-VL-test".
    // A colon inside the name would stay in the name.
    const std::string mode = arg.substr(0, arg.find(':'));
    const std::string name = arg.substr(arg.find(':') + 1);
    InitEventLoop();
    if (mode == "mute") {
        // Takes the bare mutex without a CInstanceGuard. The local variable keeps it until Receive
        // returns, so the name stays taken for as long as the parent needs.
        auto mutex = TNamedMutex::Create(name);
        ASSERT_TRUE(mutex && mutex->Wait(0));
        parent->Send('r');
        parent->Receive();
        return;
    }
    auto guard = CInstanceGuard::Take(name, [&] { return mode == "yes"; });
    ASSERT_NE(guard, nullptr);
    // Receive blocks, and the main thread has to run the message loop meanwhile, so the parent's
    // word is awaited on a thread of its own, which then ends the loop. The character received is
    // not looked at.
    std::thread waiter([parent] {
        parent->Receive();
        QuitMessageLoop();
    });
    parent->Send('r');
    RunMessageLoop();
    waiter.join();
}

struct InstanceGuardTest : ::testing::Test {
    void SetUp() override
    {
        InitEventLoop();
        setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        // The raw pointer is kept because ownership moves to SetDesktopBackend; it must be renewed
        // whenever another back end is set.
        auto owned = std::make_unique<THeadlessBackend>();
        backend = owned.get();
        SetDesktopBackend(std::move(owned));
    }
    void TearDown() override { SetDesktopBackend(nullptr); }
    std::unique_ptr<TChildTest> StartFirstCopy(const std::string& mode)
    {
        auto child = TChildTest::Start("InstanceGuardChild.DISABLED_FirstCopy", mode + ":" + name);
        EXPECT_NE(child, nullptr);
        // Waits for the child to hold the name. Without this the caller's Take could run first and
        // become the first copy itself.
        EXPECT_EQ(child->Receive(), 'r');
        return child;
    }

    const std::string name = "QX-VL-test";
    TestFolder runtime;
    THeadlessBackend* backend = nullptr;
};

TEST_F(InstanceGuardTest, TheFirstCopyTakesTheInstanceAndGivesItUpAtTheEnd)
{
    auto guard = CInstanceGuard::Take(
        name, [] { return true; }, 0);
    ASSERT_NE(guard, nullptr);
    // The named mutex can be opened while the guard lives and no longer once it is reset, so
    // nothing else may keep it open in between.
    EXPECT_NE(TNamedMutex::Open(name), nullptr);
    guard.reset();
    EXPECT_EQ(TNamedMutex::Open(name), nullptr);
    EXPECT_TRUE(backend->Boxes().empty());
}

TEST_F(InstanceGuardTest, ASecondCopyGivesUpWhenTheFirstRaisedItsWindow)
{
    auto first = StartFirstCopy("yes");
    EXPECT_EQ(CInstanceGuard::Take(name, [] { return true; }), nullptr);
    EXPECT_TRUE(backend->Boxes().empty());
    first->Send('q');
    EXPECT_EQ(first->Wait(), 0);
}

TEST_F(InstanceGuardTest, ASecondCopyShowsItsBoxWhenTheFirstHasNoWindowOrDoesNotAnswer)
{
    for (const char* mode : {"no", "mute"}) {
        auto first = StartFirstCopy(mode);
        // Queued before Take, since the box is shown and answered inside that call.
        backend->QueueAnswer(IDOK);
        EXPECT_EQ(CInstanceGuard::Take(
                      name, [] { return true; }, 0),
            nullptr)
            << mode;
        ASSERT_EQ(backend->Boxes().size(), 1u) << mode;
        EXPECT_EQ(backend->Boxes()[0], (TMessageBoxRequest{"应用已启动...", "提示信息", MB_OK, 0}));
        first->Send('q');
        EXPECT_EQ(first->Wait(), 0);
        // A new back end starts the next mode with no recorded boxes, which the check for exactly
        // one box relies on; the fixture's pointer has to follow it.
        SetDesktopBackend(nullptr);
        auto owned = std::make_unique<THeadlessBackend>();
        backend = owned.get();
        SetDesktopBackend(std::move(owned));
    }
}

}  // namespace
