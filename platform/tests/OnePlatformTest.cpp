// The executable and a shared library of its own (the probe) must share one
// platform: a static copy in each would give each its own program folder,
// loop and clock, and every check below would see two answers.

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/tests/probe/PlatformProbe.h"

#include <gtest/gtest.h>
#include <vector>

TEST(OnePlatform, LibraryReadsTheProgramFolderOverrideOfTheExecutable)
{
    SetProgramFolderForTests("/tmp/velmora-one-platform");
    EXPECT_EQ(ProbeProgramFolder(), "/tmp/velmora-one-platform/");
    SetProgramFolderForTests("");
    EXPECT_EQ(ProbeProgramFolder(), GetProgramFolder());
}

TEST(OnePlatform, LibraryPostsToTheExecutablesLoop)
{
    InitEventLoop();
    EXPECT_TRUE(ProbeIsMainThread()) << "the library knows the executable's main thread";
    std::vector<WPARAM> got;
    const HWND hwnd = CreateMessageWindow([&got](UINT msg, WPARAM w, LPARAM) {
        if (msg == 0x9100)
            got.push_back(w);
    });
    ASSERT_TRUE(ProbePostMessage(hwnd, 0x9100, 1)) << "the library sees the window";
    ASSERT_TRUE(PostMessage(hwnd, 0x9100, 2, 0));
    ProcessMessages();
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
    DestroyMessageWindow(hwnd);
    EXPECT_FALSE(ProbePostMessage(hwnd, 0x9100, 3));
}

TEST(OnePlatform, LibraryReadsTheExecutablesTestClock)
{
    TTestClock clock(TSystemTime{2024, 2, 4, 28, 23, 59, 0, 0});
    SetClock(&clock);
    EXPECT_EQ(ProbeTickCount(), 0u);
    clock.Advance(10000);
    EXPECT_EQ(ProbeTickCount(), 10000u);
    SetClock(nullptr);
}
