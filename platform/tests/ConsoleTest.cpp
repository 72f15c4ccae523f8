/*
 * Covers what a program prints and the priority it runs at. The console tests capture the standard
 * streams and compare what arrives there: GBK text as UTF-8, no escapes when the output is not a
 * terminal, and silence while the console is closed. The process tests set priority classes and
 * read the nice value back from the system. Attributes, the open console and the priority belong
 * to the whole process, so the order of steps inside a test matters.
 */
#include "platform/Console.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <sys/resource.h>

TEST(Console, GbkTextReachesTheConsoleAsUtf8)
{
    // Some literals are split because a \x escape takes in all hex digits that follow: \xD0b would
    // be read as one escape, so the b starts a new literal.
    struct Case {
        std::string gbk;
        std::string utf8;
    } cases[] = {
        {"plain ascii\r\n", "plain ascii\r\n"},
        {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},  // two characters
        {"a\xD6\xD0"
         "b\xCE\xC4"
         "c",
            "a\xE4\xB8\xAD"
            "b\xE6\x96\x87"
            "c"},                    // mixed
        {"\xD6\\", "\xE8\xAC\x80"},  // trail byte 0x5C
        {"x\xFF\xFF"
         "y\xD6\xD0",
            "x\xFF\xFF"
            "y\xE4\xB8\xAD"},    // not GBK: passed on, the rest still converted
        {"cut\xD6", "cut\xD6"},  // a lead byte at the end
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleText(c.gbk), c.utf8) << c.gbk;

    testing::internal::CaptureStdout();
    ConsoleWrite("\xD6\xD0\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\xE4\xB8\xAD\n");
    testing::internal::CaptureStderr();
    ConsoleWriteError("\xCE\xC4\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xE6\x96\x87\n");
}

TEST(Console, TitleAndColoursAreEscapesOnATerminalOnly)
{
    // The BEL and ESC inside the caption are dropped, as either could end the title sequence
    // early; the \x07 at the end is the sequence's own terminator.
    EXPECT_EQ(ConsoleTitleSequence("q\xD6\xD0\a\x1b"), "\x1b]0;q\xE4\xB8\xAD\x07");
    // The low four bits, F, are the bright white foreground (97), and the high four, 1, the blue
    // background (44).
    EXPECT_EQ(ConsoleColorSequence(0x1F), "\x1b[97;44m");

    const std::uint16_t saved = GetConsoleTextAttribute();
    testing::internal::CaptureStdout();
    SetConsoleTitle("title");
    SetConsoleTextAttribute(12);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The attribute is remembered even though no escape was written for it.
    EXPECT_EQ(GetConsoleTextAttribute(), 12);
    SetConsoleTextAttribute(saved);
    // Captured output goes to a file, no terminal: nothing may be written.
    EXPECT_EQ(printed, "");
}

TEST(Console, AClosedConsoleSilencesEveryRouteToTheStandardOutputButNotErrors)
{
    ASSERT_TRUE(ConsoleIsOpen()) << "a program starts with its console open";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ConsoleWrite("before ");
    EXPECT_TRUE(FreeConsole());
    EXPECT_FALSE(FreeConsole()) << "already closed";
    EXPECT_FALSE(ConsoleIsOpen());
    ConsoleWrite("gone ");
    // printf and fputs do not pass through ConsoleWrite, so their silence shows that closing acts
    // on the standard output itself.
    std::printf("printf gone ");
    std::fputs("fputs gone ", stdout);
    ConsoleWriteError("error stays ");
    EXPECT_TRUE(AllocConsole("ZU1VUV"));
    EXPECT_FALSE(AllocConsole("ZU1VUV")) << "already open";
    EXPECT_TRUE(ConsoleIsOpen());
    ConsoleWrite("after");
    std::printf(" printf");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error stays ");
    // No terminal: the title is not written either.
    EXPECT_EQ(out, "before after printf");
}

TEST(Process, PriorityClassesMapToNiceValues)
{
    EXPECT_FALSE(SetPriorityClass(12345)) << "no such class";
    EXPECT_FALSE(SetPriorityClass(0));
    // With a nice value above 0, going back to normal would be a raise and could be refused, so
    // the check is left out then.
    if (::getpriority(PRIO_PROCESS, 0) == 0) {
        EXPECT_TRUE(SetPriorityClass(NORMAL_PRIORITY_CLASS)) << "the priority the process has needs no privilege";
    }
}

TEST(Process, AClassReachesTheThreadsStartedBeforeIt)
{
    // Lowered, which needs no privilege; this case's process keeps it.
    std::mutex lock;
    std::condition_variable changed;
    bool set = false;
    int seen = 0;
    // The worker already exists when the class changes and reads its value only afterwards. On
    // Linux each thread has its own nice value, and getpriority with 0 reads that of the caller.
    std::thread worker([&] {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return set; });
        seen = ::getpriority(PRIO_PROCESS, 0);
    });
    const bool ok = SetPriorityClass(IDLE_PRIORITY_CLASS);
    {
        std::lock_guard<std::mutex> hold(lock);
        set = true;
    }
    changed.notify_one();
    worker.join();
    // Asserted only after the join: leaving the test with the thread still joinable would
    // terminate the program.
    ASSERT_TRUE(ok);
    EXPECT_EQ(seen, 19) << "a worker that was running already";
    EXPECT_EQ(GetPriorityClass(), IDLE_PRIORITY_CLASS);
}
