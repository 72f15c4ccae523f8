// The temporaries of WriteFileAtomically: a writer killed before its rename
// leaves one, which the next write of the same file (or a sweep) removes,
// while a writer still at work, on another thread or in another process,
// keeps its own.

#include "platform/Files.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The one writer the hook holds: it says 'h' when its bytes are in the
// temporary and waits for a byte before it renames.
std::atomic<std::thread::id> g_heldWriter;
int g_toWriter = -1;
int g_fromWriter = -1;

void HoldWriter()
{
    if (std::this_thread::get_id() != g_heldWriter.load())
        return;
    char c = 'h';
    (void)!::write(g_fromWriter, &c, 1);
    (void)!::read(g_toWriter, &c, 1);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int TemporariesOf(const std::string& folder, const std::string& name)
{
    int n = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        n += e.path().filename().string().rfind(name + "~", 0) == 0 ? 1 : 0;
    return n;
}

class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        int toWriter[2], fromWriter[2];
        ASSERT_EQ(::pipe(toWriter), 0);
        ASSERT_EQ(::pipe(fromWriter), 0);
        g_toWriter = toWriter[0];
        m_release = toWriter[1];
        m_held = fromWriter[0];
        g_fromWriter = fromWriter[1];
        SetReplaceHookForTests(&HoldWriter);
    }
    void TearDown() override
    {
        SetReplaceHookForTests(nullptr);
        for (int fd : {g_toWriter, m_release, m_held, g_fromWriter})
            ::close(fd);
    }
    // Waits until the held writer stands before its rename.
    bool WaitHeld()
    {
        char c = 0;
        return ::read(m_held, &c, 1) == 1 && c == 'h';
    }
    void Release()
    {
        const char go = 'g';
        ASSERT_EQ(::write(m_release, &go, 1), 1);
    }

    int m_release = -1;
    int m_held = -1;
};

TEST_F(ReplaceFile, OnlyATemporaryWhoseWriterIsGoneIsRemoved)
{
    enum class Writer { Thread, Process, KilledProcess };
    // A remade file does not wait for the disk, and outlasts its writer's
    // end as a durable one does.
    struct Case {
        const char* name;
        Writer writer;
        TReplaceKind kind;
    } cases[] = {
        {"a thread of this process", Writer::Thread, TReplaceKind::Durable},
        {"another process", Writer::Process, TReplaceKind::Durable},
        {"a process killed before its rename", Writer::KilledProcess, TReplaceKind::Durable},
        {"a thread of this process, remade", Writer::Thread, TReplaceKind::Remade},
        {"a process killed before its rename, remade", Writer::KilledProcess, TReplaceKind::Remade},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_heldWriter = std::thread::id();
        TestFolder dir;
        const std::string target = dir.Path() + "grzcglq.xml";
        ASSERT_TRUE(WriteFileAtomically(target, "old"));

        std::thread thread;
        std::atomic<bool> threadWrote{false};
        pid_t child = -1;
        if (c.writer == Writer::Thread) {
            thread = std::thread([&] {
                g_heldWriter = std::this_thread::get_id();
                threadWrote = WriteFileAtomically(target, "held", c.kind);
            });
        } else {
            child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                g_heldWriter = std::this_thread::get_id();
                ::_exit(WriteFileAtomically(target, "held", c.kind) ? 0 : 1);
            }
        }
        ASSERT_TRUE(WaitHeld());
        ASSERT_EQ(TemporariesOf(dir.Path(), "grzcglq.xml"), 1);
        if (c.writer == Writer::KilledProcess) {
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_EQ(ReadAll(target), "old") << "the file itself stays whole";
        }

        // The next writer of the file, and a sweep of the folder.
        ASSERT_TRUE(WriteFileAtomically(target, "next", c.kind));
        EXPECT_EQ(ClearStaleTemporaries(dir.Path(), true), 0);
        EXPECT_EQ(ReadAll(target), "next");
        if (c.writer == Writer::KilledProcess) {
            EXPECT_EQ(TemporariesOf(dir.Path(), "grzcglq.xml"), 0) << "the dead writer's temporary is gone";
            continue;
        }
        EXPECT_EQ(TemporariesOf(dir.Path(), "grzcglq.xml"), 1) << "the live writer's temporary is kept";

        // Let go, the held writer finishes its own replacement.
        Release();
        if (c.writer == Writer::Thread) {
            thread.join();
            EXPECT_TRUE(threadWrote.load());
        } else {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        EXPECT_EQ(ReadAll(target), "held");
        EXPECT_EQ(TemporariesOf(dir.Path(), "grzcglq.xml"), 0);
    }
}

TEST(StaleTemporaries, OnlyTheTemporariesNamedSoAreRemovedAndOnlyWhereAsked)
{
    // Nothing holds these: each named as a temporary is stale. removedBy: 0
    // never, 1 the write of a.xml, 2 the sweep of the folder, 3 the sweep of
    // the folders below it too.
    enum Kind { File, Folder, LinkToFile, LinkToFolder };
    struct Case {
        const char* path;
        Kind kind;
        int removedBy;
    } cases[] = {
        {"a.xml~Ab12Cd", File, 1},
        {"b.xml~Ab12Cd", File, 2},
        {"sub/deeper/c.xml~ZZZZZZ", File, 3},
        {"a.xml", File, 0},
        {"a.xml~Ab12C", File, 0},     // five letters
        {"a.xml~Ab12Cd7", File, 0},   // seven
        {"a.xml~Ab-2Cd", File, 0},    // not a letter
        {"~Ab12Cd", File, 0},         // the temporary of no name
        {"a.xml.Ab12Cd", File, 0},        // a name of the user's
        {"a.xml~", File, 0},              // an editor's backup
        {"d.xml~Ab12Cd", Folder, 0},
        {"e.xml~Ab12Cd", LinkToFile, 0},
        {"outside", LinkToFolder, 0},  // not followed: its temporary stays
    };
    TestFolder dir, elsewhere;
    std::ofstream(elsewhere.Path() + "f.xml~Ab12Cd") << "x";
    std::ofstream(elsewhere.Path() + "g") << "x";
    for (const Case& c : cases) {
        const fs::path path = dir.Path() + c.path;
        fs::create_directories(path.parent_path());
        switch (c.kind) {
        case File:
            std::ofstream(path) << "half";
            break;
        case Folder:
            fs::create_directory(path);
            break;
        case LinkToFile:
            fs::create_symlink(elsewhere.Path() + "g", path);
            break;
        case LinkToFolder:
            fs::create_directory_symlink(elsewhere.Path(), path);
            break;
        }
    }
    const auto check = [&](int step) {
        for (const Case& c : cases) {
            const bool there = fs::symlink_status(dir.Path() + c.path).type() != fs::file_type::not_found;
            EXPECT_EQ(there, c.removedBy == 0 || c.removedBy > step) << "step " << step << ": " << c.path;
        }
        EXPECT_TRUE(fs::exists(elsewhere.Path() + "f.xml~Ab12Cd")) << "step " << step;
        EXPECT_TRUE(fs::exists(elsewhere.Path() + "g")) << "step " << step;
    };
    ASSERT_TRUE(WriteFileAtomically(dir.Path() + "a.xml", "whole"));
    check(1);
    EXPECT_EQ(ClearStaleTemporaries(dir.Path(), false), 1);
    check(2);
    EXPECT_EQ(ClearStaleTemporaries(dir.Path(), true), 1);
    check(3);
    EXPECT_EQ(ReadAll(dir.Path() + "a.xml"), "whole");
    EXPECT_EQ(ClearStaleTemporaries(dir.Path() + "missing", true), 0);
}

}  // namespace
