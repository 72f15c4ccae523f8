// The main window's log: lines, the file's bytes and the colours of each
// notice, a burst from several threads in posting order, the exception hook's
// report per class, and a loop that goes on after a handler threw.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CSmartLog.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFolder.h"
#include "shell/AppException.h"
#include "shell/LogConsole.h"

namespace {

// The date is fixed at 1 March 2026, which appears as 20260301 in the long stamps; callers choose
// only the time. The fields are 16 bits wide, hence the casts.
TSystemTime At(int h, int m, int s, int ms)
{
    TSystemTime t;
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 1;
    t.wHour = static_cast<std::uint16_t>(h);
    t.wMinute = static_cast<std::uint16_t>(m);
    t.wSecond = static_cast<std::uint16_t>(s);
    t.wMilliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

// Gives each test a standing clock, a folder of its own and a console on a fresh log. With the
// clock at 09:30:05 and 42 ms, the long stamp is "20260301-093005.0042", the milliseconds padded
// to four digits, and the short one is "09:30:05".
struct LogTest : ::testing::Test {
    void SetUp() override
    {
        InitEventLoop();
        // The clock and the folder are set before the log and the console are made, so whatever
        // their constructors read of them is already the test's.
        SetClock(&clock);
        SetProgramFolderForTests(folder.Path());
        log = std::make_unique<CSmartLog>();
        console = std::make_unique<CLogConsole>(log.get());
        // Records the colour in force at the moment of writing together with the text, as in
        // "12:text", so one comparison covers both.
        console->ConsoleWriter = [this](const std::string& text) {
            printed.push_back(std::to_string(GetConsoleColor()) + ":" + text);
        };
    }
    void TearDown() override
    {
        // The console was given a plain pointer to the log, so it goes first; the clock is a
        // member of the fixture and must be unregistered before it dies.
        console.reset();
        log.reset();
        SetProgramFolderForTests("");
        SetClock(nullptr);
    }
    std::string FileBytes()
    {
        // The result of the read is dropped: a log that can't be read shows up as a mismatch with
        // the expected bytes, not as an error of its own.
        std::string bytes;
        ReadWholeFile(log->GetPath(), bytes);
        return bytes;
    }
    TTestClock clock{At(9, 30, 5, 42)};
    TestFolder folder;
    std::unique_ptr<CSmartLog> log;
    std::unique_ptr<CLogConsole> console;
    std::vector<std::string> printed;
};

TEST_F(LogTest, EachNoticeIsOneStampedLineInItsColourAndBehindACrLfInTheFile)
{
    console->ConsoleWin = true;
    console->SaveLog = true;
    SetConsoleColor(7);
    // A record is split at its bars: the second field is the colour, the text runs from the third
    // bar to the last one, and the final field picks the stamp. There 1 gives the short stamp,
    // while 0, 2 and 7 give the long one. Blanks around the fields and the text are dropped, so "
    // 9 " is colour 9. In "0|7|0|a|b|7" the text is therefore "a|b" and the 7 at the end is the
    // stamp field.
    const struct {
        const char* record;
        const char* line;
    } cases[] = {
        {"0|12|0|应用启动|0", "20260301-093005.0042 应用启动"},
        {"0|14|0|行情:断开|1", "09:30:05 行情:断开"},
        {"0|7|0|a|b|7", "20260301-093005.0042 a|b"},  // a text holding "|" stays whole
        {" 0 | 9 | 0 |  进度条:50%  | 2 ", "20260301-093005.0042 进度条:50%"},
        {"0|12", "20260301-093005.0042 "},  // missing fields read as empty
        {nullptr, "20260301-093005.0042 "},
    };
    std::string expectedFile;
    for (const auto& c : cases) {
        EXPECT_EQ(console->Handle(c.record), c.line) << (c.record ? c.record : "null");
        expectedFile += std::string("\r\n") + c.line;
    }
    EXPECT_EQ(FileBytes(), expectedFile) << "every line behind a CR LF, none after the last";
    // The console text ends in a plain LF, while the file puts its CR LF in front. A null record
    // still yields a line, in colour 0, and "0|12" keeps its colour 12 although its text is
    // missing.
    EXPECT_EQ(printed,
        (std::vector<std::string>{"12:20260301-093005.0042 应用启动\n", "14:09:30:05 行情:断开\n",
            "7:20260301-093005.0042 a|b\n", "9:20260301-093005.0042 进度条:50%\n", "12:20260301-093005.0042 \n",
            "0:20260301-093005.0042 \n"}));
    EXPECT_EQ(GetConsoleColor(), 7) << "the colour in force before is restored";
}

TEST_F(LogTest, AHexNoticeFollowsItsLineWithTheDumpInWhite)
{
    console->ConsoleWin = true;
    SetConsoleColor(3);
    // The leading 1 asks for the dump. "AB" is two bytes, 0x41 and 0x42, hence "size[2]" and "41
    // 42". The line comes in the record's colour 12 and the dump as a second write in colour 7,
    // after which colour 3 is back.
    console->Handle("1|12|0|AB|0");
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], "12:20260301-093005.0042 AB\n");
    EXPECT_EQ(printed[1].substr(0, 2), "7:");
    EXPECT_NE(printed[1].find("size[2]"), std::string::npos) << printed[1];
    EXPECT_NE(printed[1].find("41 42"), std::string::npos) << printed[1];
    EXPECT_EQ(GetConsoleColor(), 3);
    EXPECT_FALSE(std::filesystem::exists(log->GetPath())) << "SaveLog is off";
}

TEST_F(LogTest, WithBothSwitchesOffANoticeIsOnlyRead)
{
    // The record asks for a dump as well, so this also shows that the dump depends on the
    // switches.
    console->Handle("1|12|0|x|0");
    EXPECT_TRUE(printed.empty());
    EXPECT_FALSE(std::filesystem::exists(log->GetPath()));
}

TEST_F(LogTest, ABurstFromSeveralThreadsIsWrittenInPostingOrder)
{
    console->SaveLog = true;
    // Runs on this thread inside ProcessMessages, so Handle is not called by several threads at
    // once. The temporary from TakeStrCopy lives until the call ends; a pointer into it must not
    // be kept longer.
    const HWND window = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM lParam) {
        if (msg == WM_LOG_MESSAGE)
            console->Handle(TakeStrCopy(lParam).get());
    });
    // PostLogMessage is given no window, so the handle has to be set before the threads start.
    SetMainWindowHandle(window);
    // The posting order is fixed under one lock; the queue must keep it.
    std::mutex postLock;
    std::vector<std::string> posted;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Posting and noting the text form one step under the lock. Otherwise another
                // thread could post between the two, and the expected order would differ from the
                // queue's although the queue had kept it.
                std::lock_guard<std::mutex> lock(postLock);
                const std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
                ASSERT_TRUE(PostLogMessage(text, 7, 0, 0, 6, 1));
                posted.push_back(text);
            }
        });
    for (std::thread& t : threads)
        t.join();
    // The threads have been joined, so all 200 messages (4 threads, 50 each) are posted before the
    // queue is emptied.
    ProcessMessages();
    std::string expected;
    for (const std::string& text : posted)
        expected += "\r\n09:30:05 " + text;
    EXPECT_EQ(FileBytes(), expected);
    // The handle is cleared before the window goes, so that no later log message is posted to a
    // destroyed window.
    SetMainWindowHandle(0);
    DestroyMessageWindow(window);
}

// Each error is thrown again from its exception_ptr, which keeps the class, and caught as
// std::exception, as a general handler would. The report must find the name from the object
// itself, for the project's own classes and for the standard ones alike.
TEST(AppExceptionTest, EachClassIsReportedWithItsDescriptionAndVerdict)
{
    TTestClock clock(At(14, 5, 9, 0));
    SetClock(&clock);
    // Three of these classes have no text of their own and get the one for an unknown error; they
    // still count as continuable. Among the cases only the access violation ends the program.
    const struct {
        std::exception_ptr error;
        const char* name;
        const char* text;
        bool continuable;
    } cases[] = {
        {std::make_exception_ptr(EConvertError("'x' is not a valid integer")), "EConvertError", "对象转换错误", true},
        {std::make_exception_ptr(EAccessViolation("Access violation")), "EAccessViolation", "内存访问错误", false},
        {std::make_exception_ptr(EZeroDivide("Floating point division by zero")), "EZeroDivide", "浮点零除错误", true},
        {std::make_exception_ptr(EFOpenError("Cannot open file")), "EFOpenError", "未知错误", true},
        {std::make_exception_ptr(std::runtime_error("boom")), "std::runtime_error", "未知错误", true},
        {std::make_exception_ptr(std::bad_alloc()), "std::bad_alloc", "未知错误", true},
    };
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            const TAppExceptionReport r = BuildAppExceptionReport(e);
            EXPECT_EQ(r.name, c.name);
            // Taken from the exception and not from the table, because the text of std::bad_alloc
            // is left to the standard library.
            const std::string message = e.what();
            EXPECT_EQ(r.consoleLines, "ClassName = " + std::string(c.name) + "(" + c.text + ")\nMessage = " + message + "\n");
            const std::string verdict = c.continuable
                ? "The program raised continuable exception and still can continue to operate."
                : "The program raised noncontinuable exception and will be closed.";
            EXPECT_EQ(r.report, "应用程序发生了错误.\n" + message + "\n" + c.name + "\n" + verdict +
                    "\n错误发生时间:2026-03-01 14:05:09");
        }
    }
    // An empty message empties the report, but the console lines are still built, with the class
    // name and its text.
    EXPECT_EQ(BuildAppExceptionReport(EAbort("")).report, "") << "no message, nothing to log";
    EXPECT_EQ(BuildAppExceptionReport(EAbort("")).consoleLines,
        "ClassName = EAbort(不显示错误消息框，终止事件序列)\nMessage = \n");
    // The lookup compares the name as given: its keys are in upper case, so a caller has to
    // convert a name such as EConvertError before asking.
    EXPECT_EQ(ExceptionClassText("EREGISTRYEXCEPTION"), "注册表错误");
    EXPECT_EQ(ExceptionClassText("EConvertError"), "未知错误") << "upper case only";
    // The clock is a local variable and must not stay registered after the test returns.
    SetClock(nullptr);
}

TEST(AppExceptionTest, AnExceptionThrownInAHandlerIsLoggedAndTheLoopGoesOn)
{
    InitEventLoop();
    SetDesktopBackend(std::make_unique<THeadlessBackend>());
    Application->Initialize();
    // Connects the application's hook to the function under test; without it the exception would
    // not become a log message to the main window.
    Application->OnException = [](TObject*, const std::exception& e) { OnAppException(e); };
    std::vector<std::string> logged;
    // Stands in for the main window and keeps only the text of each record. str() makes a string
    // of its own before the posted copy is released at the end of the statement.
    const HWND main = CreateMessageWindow([&](UINT msg, WPARAM, LPARAM lParam) {
        if (msg == WM_LOG_MESSAGE)
            logged.push_back(ParseLogRecord(TakeStrCopy(lParam).get()).text.str());
    });
    SetMainWindowHandle(main);
    int after = 0;
    // Throws on the first message and counts each other one, so a count of exactly 1 shows that
    // the second message arrived once and nothing else did.
    const HWND worker = CreateMessageWindow([&](UINT msg, WPARAM, LPARAM) {
        if (msg == WM_USER + 1)
            throw EConvertError("'abc' is not a valid integer value");
        ++after;
    });
    // The throwing message is queued ahead of the harmless one, so the latter is reached only if
    // the loop survives the exception.
    PostMessage(worker, WM_USER + 1, 0, 0);
    PostMessage(worker, WM_USER + 2, 0, 0);
    ProcessMessages();
    // A second round for whatever the first left in the queue, such as a report posted while it
    // was being emptied.
    ProcessMessages();
    EXPECT_EQ(after, 1) << "the loop went on";
    ASSERT_EQ(logged.size(), 1u);
    // Only the beginning is compared: no test clock is set here, so the time at the end of the
    // report varies.
    EXPECT_EQ(logged[0].find("应用程序发生了错误.\n'abc' is not a valid integer value\nEConvertError\n"), 0u)
        << logged[0];
    // The report leaves the arrow as the cursor. Screen, Application and the window handle are
    // shared by the whole process, so each is put back for the tests that follow.
    EXPECT_EQ(Screen->Cursor(), crArrow);
    Screen->SetCursor(crDefault);
    Application->OnException = nullptr;
    SetMainWindowHandle(0);
    DestroyMessageWindow(worker);
    DestroyMessageWindow(main);
    SetDesktopBackend(nullptr);
}

}  // namespace
