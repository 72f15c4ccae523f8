/*
 * Runs the process, file-copy, parameter and URL helpers against the real system, using sh,
 * temporary folders, a pipe and a FIFO instead of mocks. Child tests follow one path: Start gives
 * a child or null with a text in error, then WaitForEnd or Terminate settles the exit code that
 * later calls repeat. Texts go in as GBK and are checked as UTF-8 once they have passed through a
 * child or the URL encoder. The ShellOpen test also needs the event loop initialised first, and it
 * replaces the opener for its own duration.
 */
#include "platform/desktop/Processes.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../tests/TestFiles.h"
#include "../../tests/TestFolder.h"
#include "platform/EventLoop.h"
#include "platform/TextCodec.h"

namespace {

TEST(Processes, StartsWithArgumentsInTheWorkingFolderAndReportsTheExitCode)
{
    TestFolder folder;
    // The working folder and the argument are GBK texts; the child meets
    // them in UTF-8, as every program here reads its names and arguments.
    ASSERT_EQ(::mkdir((folder.Path() + "\xE5\xB7\xA5\xE4\xBD\x9C \xE7\x9B\xAE\xE5\xBD\x95").c_str(), 0755), 0);
    std::string error;
    // After the -c script, sh takes the next argument as $0, so the text with the blank arrives as
    // $1. It must come through as one argument. Writing to ../out.txt puts the result beside the
    // working folder, where the test can read it.
    auto child =
        TChildProcess::Start("sh", {"-c", "pwd > ../out.txt; printf '%s' \"$1\" >> ../out.txt; exit 3", "sh", "参 数"},
            folder.Path() + "工作 目录", &error);
    ASSERT_NE(child, nullptr) << error;
    EXPECT_EQ(child->WaitForEnd(), 3);
    EXPECT_FALSE(child->Running());
    EXPECT_EQ(child->ExitCode(), 3);
    EXPECT_EQ(child->WaitForEnd(), 3) << "an ended child answers again without waiting";
    // pwd ends its line and printf '%s' adds nothing, hence one newline between the two texts and
    // none at the end.
    EXPECT_EQ(ReadAll(folder.Path() + "out.txt"),
        folder.Path() + "\xE5\xB7\xA5\xE4\xBD\x9C \xE7\x9B\xAE\xE5\xBD\x95\n\xE5\x8F\x82 \xE6\x95\xB0");
    EXPECT_FALSE(child->Terminate()) << "an ended child is never signalled";

    // A text that is not GBK starts nothing.
    EXPECT_EQ(TChildProcess::Start("sh", {"-c", "exit 0", "sh", "bad\x81"}, "", &error), nullptr);
    EXPECT_FALSE(error.empty());
    // Here the working folder holds the bad text: \x81 opens a two-byte GBK character whose second
    // byte is missing.
    EXPECT_EQ(TChildProcess::Start("sh", {}, folder.Path() + "bad\x81", &error), nullptr);
}

TEST(Processes, TerminateKillsARunningChildOnce)
{
    int pipeFds[2];
    // Both ends stay open here until the child is dead. With no write end left, read would meet
    // end of file and the shell would exit by itself.
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::string error;
    // The child blocks reading a pipe nobody writes, so it runs until killed.
    auto child = TChildProcess::Start("sh", {"-c", "read x < /dev/fd/" + std::to_string(pipeFds[0])}, "", &error);
    ASSERT_NE(child, nullptr) << error;
    EXPECT_TRUE(child->Running());
    EXPECT_TRUE(child->Terminate());
    // No wait stands between the two calls, so Terminate must have settled the child's end before
    // it returns.
    EXPECT_FALSE(child->Running());
    // A death by signal is reported the shell's way, 128 plus the signal number: SIGKILL is 9,
    // giving 137.
    EXPECT_EQ(child->ExitCode(), 128 + 9);
    EXPECT_FALSE(child->Terminate());
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(Processes, FailuresCarryTheSystemsText)
{
    TestFolder folder;
    std::string error;
    EXPECT_EQ(TChildProcess::Start("/no/such/program", {}, "", &error), nullptr);
    // The comparison is with the English system text, so it depends on the message language the
    // tests run under.
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(TChildProcess::Start("sh", {}, folder.Path() + "missing/", &error), nullptr);
    EXPECT_FALSE(error.empty());

    EXPECT_FALSE(CopyFile(folder.Path() + "none", folder.Path() + "b", false, &error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(Processes, CopyFileKeepsBytesAndRespectsFailIfExists)
{
    TestFolder folder;
    // The length 4 is needed because a plain literal would stop at the zero byte. The temporary
    // stream closes at the end of the statement, so the bytes are on file before the copy.
    std::ofstream(folder.Path() + "update.exe", std::ios::binary) << std::string("MZ\0\x01", 4);
    std::string error;
    ASSERT_TRUE(CopyFile(folder.Path() + "update.exe", folder.Path() + "vel3update.exe", false, &error)) << error;
    EXPECT_EQ(ReadAll(folder.Path() + "vel3update.exe"), std::string("MZ\0\x01", 4));
    // The source now differs from the copy, so an overwrite despite the refusal would show in the
    // last check.
    std::ofstream(folder.Path() + "update.exe", std::ios::binary) << "new";
    EXPECT_FALSE(CopyFile(folder.Path() + "update.exe", folder.Path() + "vel3update.exe", true, &error));
    EXPECT_EQ(ReadAll(folder.Path() + "vel3update.exe"), std::string("MZ\0\x01", 4));
}

TEST(Processes, ParametersSplitLikeACommandLine)
{
    // Blanks separate, quotes group, and a doubled quote inside quotes stands for one: "say
    // ""hi""" yields say "hi". An empty pair of quotes is still one empty parameter, while an
    // empty text has none.
    struct Case {
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {" \"token\" \"config\"", {"token", "config"}},
        {"a  b", {"a", "b"}},
        {"\"with blank\" x", {"with blank", "x"}},
        {"\"\"", {""}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitParameters(c.text), c.want) << c.text;
}

TEST(Processes, UrlsArePercentEncodedUtf8)
{
    // An existing escape such as %41 must stay as it is, not become %2541. A single letter before
    // the colon is no URL scheme, so c: counts as a path, and paths come back unchanged.
    struct Case {
        std::string in;
        bool url;
        std::string encoded;
    } cases[] = {
        {"mailto:a@b.c?subject=岚枢丙款&body=", true,
            "mailto:a@b.c?subject=%E5%B2%9A%E6%9E%A2%E4%B8%99%E6%AC%BE&body="},
        {"http://h/p?type=lslh&a=%41", true, "http://h/p?type=lslh&a=%41"},
        {"http://h/a b", true, "http://h/a%20b"},
        {"/opt/app/help.chm", false, "/opt/app/help.chm"},
        {"c:", false, "c:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUrl(c.in), c.url) << c.in;
        EXPECT_EQ(EncodeUrlForDesktop(c.in), c.encoded) << c.in;
    }
    EXPECT_THROW(EncodeUrlForDesktop("http://h/\x81"), TextConversionError);
}

TEST(Processes, ShellOpenStartsExecutablesAndHandsTheRestToTheOpener)
{
    InitEventLoop();
    TestFolder folder;
    // Every started program writes one line into a FIFO this test reads, so
    // the test waits on the lines themselves.
    const std::string fifo = folder.Path() + "lines";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // read-write: never blocks on open
    ASSERT_GE(reader, 0);
    WriteScript(folder.Path() + "opener", "printf '%s\\n' \"$1\" > '" + fifo + "'\n");
    // The word tool marks lines from the program started directly; the opener prints only its
    // first argument.
    WriteScript(folder.Path() + "qCall", "printf 'tool %s %s\\n' \"$1\" \"$2\" > '" + fifo + "'\n");
    std::ofstream(folder.Path() + "help.chm") << "x";
    SetShellOpener(folder.Path() + "opener");

    std::string error;
    EXPECT_TRUE(ShellOpen(folder.Path() + "qCall", " \"tok\" \"config\"", &error)) << error;
    EXPECT_TRUE(ShellOpen("http://example.invalid/?q=中", "", &error)) << error;
    EXPECT_TRUE(ShellOpen(folder.Path() + "help.chm", "", &error)) << error;
    EXPECT_FALSE(ShellOpen(folder.Path() + "missing.chm", "", &error));
    EXPECT_EQ(error, "No such file or directory");
    SetShellOpener("");

    std::string lines;
    // One read may bring several lines or part of one, so newlines are counted. Three are due from
    // four calls, as the missing file starts nothing.
    while (std::count(lines.begin(), lines.end(), '\n') < 3) {
        pollfd p{reader, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 20000), 1) << "a started program never wrote its line: " << lines;
        char buf[512];
        const ssize_t n = ::read(reader, buf, sizeof buf);
        ASSERT_GT(n, 0);
        lines.append(buf, static_cast<std::size_t>(n));
    }
    ::close(reader);
    ProcessMessages();  // the loop reaps the detached children
    // The programs run side by side and may write in any order, so each line is searched for by
    // itself.
    EXPECT_NE(lines.find("tool tok config\n"), std::string::npos);
    EXPECT_NE(lines.find("http://example.invalid/?q=%E4%B8%AD\n"), std::string::npos);
    EXPECT_NE(lines.find(folder.Path() + "help.chm\n"), std::string::npos);
}

}  // namespace
