/*
 * Exercises the logging helpers from the daily log file up to records posted across threads. The
 * file tests share a fixture that points the process-wide program folder and clock at its own and
 * puts them back afterwards. The record tests follow one text through its life: it is copied to
 * the heap, travels as a message parameter, is taken over by the receiver and is parsed from its
 * bar-separated form. The last test joins these steps, with worker threads posting while the event
 * loop receives, checks the order and stops after the expected number of records.
 */
#include "foundation/CSmartLog.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/tests/TestFolder.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace {

TSystemTime Day(int y, int m, int d, int h, int mi)
{
    TSystemTime t;
    t.wYear = static_cast<std::uint16_t>(y);
    t.wMonth = static_cast<std::uint16_t>(m);
    t.wDay = static_cast<std::uint16_t>(d);
    t.wHour = static_cast<std::uint16_t>(h);
    t.wMinute = static_cast<std::uint16_t>(mi);
    return t;
}

// Reads in binary so that "\r\n" compares byte for byte. A file that cannot be opened gives an
// empty string.
std::string Get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program folder and a clock of the test's own for the scope.
class LogFixture : public ::testing::Test {
protected:
    // One minute before midnight, so that a test can cross into 9 March with a small step of the
    // clock.
    LogFixture() : clock(Day(2024, 3, 8, 23, 59))
    {
        SetProgramFolderForTests(dir.Path());
        SetClock(&clock);
    }
    ~LogFixture() override
    {
        // The destructor's body runs before the members are destroyed, so the global clock pointer
        // is withdrawn while the clock still exists. The hook goes too, because a test's hook may
        // refer to its own locals.
        SetClock(nullptr);
        SetProgramFolderForTests("");
        SetDebugOutputHook(nullptr);
    }
    TestFolder dir;
    TTestClock clock;
};

}  // namespace

TEST_F(LogFixture, FileIsNamedAfterTheDayOfConstructionAndKeptAcrossMidnight)
{
    CSmartLog log;
    EXPECT_EQ(log.GetPath(), dir.Path() + "log/20240308.log");
    ASSERT_TRUE(log.Write("\r\nbefore midnight"));
    // Two minutes take 23:59 to 00:01 on the next day. The log object keeps the path it chose when
    // it was built, so both lines land in the file of the 8th.
    clock.Advance(2 * 60 * 1000);
    ASSERT_TRUE(log.Write("\r\nafter midnight"));
    EXPECT_EQ(Get(dir.Path() + "log/20240308.log"), "\r\nbefore midnight\r\nafter midnight");

    CSmartLog nextDay;
    EXPECT_EQ(nextDay.GetPath(), dir.Path() + "log/20240309.log");
    ASSERT_TRUE(nextDay.Write("x"));
    EXPECT_EQ(Get(dir.Path() + "log/20240309.log"), "x");
}

TEST_F(LogFixture, DisabledWriteStillFeedsTheDebugOutputAndLeavesTheFileAlone)
{
    std::vector<std::string> debug;
    SetDebugOutputHook([&](const char* t) { debug.push_back(t); });
    CSmartLog log;
    // With this flag at 0, Write skips the file but still returns true: a disabled log is not a
    // failure.
    log.m_Flags[0] = 0;
    EXPECT_TRUE(log.Write("quiet"));
    std::ifstream probe(log.GetPath());
    EXPECT_FALSE(probe.good()) << "the file must not even be created";
    log.m_Flags[0] = 1;
    EXPECT_TRUE(log.Write("loud"));
    EXPECT_EQ(debug, (std::vector<std::string>{"quiet", "loud"}));
    EXPECT_EQ(Get(log.GetPath()), "loud");
}

TEST_F(LogFixture, WriteFailsWhenTheFolderCannotBeMade)
{
    // A file where the log folder should be.
    std::ofstream(dir.Path() + "log") << "in the way";
    CSmartLog log;
    EXPECT_FALSE(log.Write("lost"));
}

TEST_F(LogFixture, ConcurrentAppendsNeverOverwriteEachOther)
{
    CSmartLog log;
    constexpr int kThreads = 6, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            // Each line is 42 bytes, 40 copies of the thread's own letter between brackets, so a
            // mixture of two threads shows up in the bytes.
            const std::string line = "[" + std::string(40, static_cast<char>('a' + t)) + "]";
            for (int i = 0; i < kEach; ++i)
                log.Write(line.c_str());
        });
    for (std::thread& t : threads)
        t.join();
    const std::string all = Get(log.GetPath());
    // 6 * 200 * 42 = 50400 bytes. An append that overwrote another would leave the file shorter.
    // The check must stop the test, since the loop below indexes in steps of 42.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach * 42));
    for (std::size_t at = 0; at < all.size(); at += 42) {
        ASSERT_EQ(all[at], '[');
        ASSERT_EQ(all[at + 41], ']');
        EXPECT_EQ(all.substr(at + 1, 40), std::string(40, all[at + 1])) << "a torn line at " << at;
    }
}

TEST(NewStrCopy, CopiesUpToTheFirstNul)
{
    struct Case {
        AnsiString in;
        std::string out;
    } cases[] = {
        {AnsiString(""), ""},
        {AnsiString("abc"), "abc"},
        {AnsiString(std::string("ab\0cd", 5)), "ab"},
        {AnsiString("\xD0\xD0\xC7\xE9"), "\xD0\xD0\xC7\xE9"},
    };
    for (const Case& c : cases) {
        // The raw pointer goes through an LPARAM as it would in a posted message. TakeStrCopy
        // turns it back into an owner, which frees the copy at the end of each round. The five
        // bytes "ab\0cd" come back as "ab".
        std::unique_ptr<char[]> copy = TakeStrCopy(reinterpret_cast<LPARAM>(NewStrCopy(c.in)));
        EXPECT_EQ(std::string(copy.get()), c.out);
    }
    EXPECT_EQ(TakeStrCopy(0), nullptr);
}

TEST(SplitText, FieldsAsTheReceiverSeesThem)
{
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<AnsiString> parts;
    } cases[] = {
        {"a|b|", "|", {"a", "b", ""}},
        {"abc", "|", {"abc"}},
        {"a|b", "", {"a|b"}},
        {"", "|", {""}},
        {"1, 2,,3", ",", {"1", " 2", "", "3"}},
        {"x<>y<>", "<>", {"x", "y", ""}},
    };
    for (const Case& c : cases) {
        // The old entry must vanish, because SplitText replaces the list's contents and does not
        // append. A delimiter at the end yields a last empty field, and an empty delimiter leaves
        // the text in one piece.
        std::vector<AnsiString> list{"stale"};
        SplitText(c.text, c.delimiter, list);
        EXPECT_EQ(list, c.parts) << c.text;
    }
    // Unlike SplitText, this lookup trims the field: index 1 of the record is " 10 " and gives
    // "10". Index 5 lies past the five fields and, like a negative one, gives an empty text.
    struct Field {
        int n;
        const char* expected;
    } fields[] = {{0, "7"}, {1, "10"}, {3, "abc"}, {4, "1"}, {5, ""}, {-1, ""}};
    for (const Field& f : fields)
        EXPECT_EQ(GetDelimitedField("7| 10 |0|abc|1", "|", f.n), f.expected) << f.n;
}

TEST(ParseLogRecord, TextsWithBarsArriveWhole)
{
    // The first three fields are cut from the left and the last from the right, and what remains
    // is the text, bars included. In "0|9|0||||1" the rest after the third bar is "|||1"; its last
    // bar splits off the 1 and leaves "||". The colour wraps at 16 bits: 65543 - 65536 = 7.
    struct Case {
        const char* record;
        int hexFlag;
        int colour;
        const char* text;
        int timeStyle;
    } cases[] = {
        {"0|7|0|hello|1", 0, 7, "hello", 1}, {"1| 12 |0|  padded text \t|0", 1, 12, "padded text", 0},
        {"0|14|0|a|b|0", 0, 14, "a|b", 0}, {"0|14|0|a|b|1", 0, 14, "a|b", 1}, {"0|9|0||||1", 0, 9, "||", 1},
        {"0|9|0||1", 0, 9, "", 1},
        {"0|12|0|\xD3\xA6\xD3\xC3|\xC6\xF4\xB6\xAF|0", 0, 12, "\xD3\xA6\xD3\xC3|\xC6\xF4\xB6\xAF", 0},
        // Fewer than five fields: by position, missing parts empty or 0.
        {"0|10|0|abc", 0, 10, "abc", 0}, {"1|7", 1, 7, "", 0}, {"", 0, 0, "", 0},
        {"0|65543|0|wrap|1", 0, 7, "wrap", 1},  // 16-bit like the receiver
    };
    for (const Case& c : cases) {
        const LogRecord r = ParseLogRecord(c.record);
        EXPECT_EQ(r.hexFlag, c.hexFlag) << c.record;
        EXPECT_EQ(r.colour, c.colour) << c.record;
        EXPECT_EQ(r.third, 0) << c.record;
        EXPECT_EQ(r.text, c.text) << c.record;
        EXPECT_EQ(r.timeStyle, c.timeStyle) << c.record;
    }
    EXPECT_EQ(ParseLogRecord(nullptr).text, "");
}

TEST(ConsoleColor, AttributesMapToTerminalColours)
{
    // The low four bits are the foreground and the next four the background. Red and blue swap
    // places between the two numberings, and the bright bit moves the foreground from the 30s to
    // the 90s: 12 is 8 + 4, bright red, hence 91. 0x1F is bright white (97) on blue (44).
    struct Case {
        std::uint16_t attribute;
        const char* sequence;
    } cases[] = {
        {7, "\x1b[37;40m"},   // white on black
        {12, "\x1b[91;40m"},  // bright red
        {10, "\x1b[92;40m"},  // bright green
        {9, "\x1b[94;40m"},   // bright blue
        {14, "\x1b[93;40m"},  // yellow
        {0x1F, "\x1b[97;44m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleColorSequence(c.attribute), c.sequence) << c.attribute;

    // Captured output is a file, not a terminal: no colour sequence is printed.
    testing::internal::CaptureStdout();
    const std::uint16_t saved = GetConsoleColor();
    std::cout << SetConsoleColor(12) << "text" << RestoreConsoleColor(saved);
    std::cout.flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "text");
    // The saved attribute is back although no sequence was written.
    EXPECT_EQ(GetConsoleColor(), saved);
}

TEST(SetProcessPriority, FailureIsPrintedToTheConsole)
{
    testing::internal::CaptureStdout();
    // 12345 is no priority class, so the call must fail whatever rights the process has.
    EXPECT_FALSE(SetProcessPriority(12345));
    // The GBK text reaches the console as UTF-8.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "\xE8\xBF\x9B\xE7\xA8\x8B\xE4\xBC\x98\xE5\x85\x88\xE7\xBA\xA7\xE8\xB0\x83\xE6\x95\xB4\xE5\xA4\xB1\xE8\xB4\xA5!"
        "\n");
    // Skipped for a process started at another priority, where the change itself could need a
    // privilege.
    if (GetPriorityClass() == NORMAL_PRIORITY_CLASS) {
        // Setting the priority the process already has needs no privilege.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(SetProcessPriority(NORMAL_PRIORITY_CLASS));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

// The main window's side of logging: records posted from many threads reach
// the event loop whole, each exactly once and in order per thread, and the
// receiver frees every text.
TEST(PostLogMessage, RecordsFromManyThreadsArriveWholeOnceAndInOrder)
{
    InitEventLoop();
    constexpr int kThreads = 8, kEach = 500;
    std::map<int, int> nextOfThread;
    int received = 0, broken = 0;
    std::atomic<int> freed{0};
    const HWND main = CreateMessageWindow([&](UINT msg, WPARAM wParam, LPARAM lParam) {
        // Ownership is taken before any check, so the early returns below free the text as well.
        std::unique_ptr<char[]> text = TakeStrCopy(lParam);
        ++freed;
        if (msg != WM_LOG_MESSAGE || wParam != 6) {
            ++broken;
            return;
        }
        const LogRecord r = ParseLogRecord(text.get());
        // Text "t<thread>|<n>": a bar inside the text must survive.
        int t = -1, n = -1;
        if (r.colour != 10 || r.timeStyle != 1 || std::sscanf(r.text.c_str(), "t%d|%d", &t, &n) != 2) {
            ++broken;
            return;
        }
        // A thread not seen before starts at 0 in the map. A lost, repeated or reordered record
        // makes n differ from the expected number.
        EXPECT_EQ(n, nextOfThread[t]) << "thread " << t;
        nextOfThread[t] = n + 1;
        if (++received == kThreads * kEach)
            QuitMessageLoop();
    });
    // Set before the threads start, since PostLogMessage has no window argument and needs this
    // handle to find its receiver.
    SetMainWindowHandle(main);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                PostLogMessage(AnsiString::Format("t%d|%d", t, i), 10, 0, 0, 6, 1);
        });
    RunMessageLoop();
    for (std::thread& t : threads)
        t.join();
    // Cleared before the window is destroyed, so that no later post aims at a dead handle. The
    // refusal check at the end relies on it too.
    SetMainWindowHandle(0);
    DestroyMessageWindow(main);
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(received, kThreads * kEach);
    EXPECT_EQ(freed.load(), kThreads * kEach);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(nextOfThread[t], kEach);
    // The counter already includes earlier messages, so only its growth is compared.
    const std::uint64_t freedByLoop = FreedMessageTexts();
    // With no main window the post returns false, and the sender's side has to free the copy
    // because no receiver will.
    EXPECT_FALSE(PostLogText("no main window", 7, 0));
    EXPECT_EQ(FreedMessageTexts() - freedByLoop, 1u) << "the refused text was freed";
}
