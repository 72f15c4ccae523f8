// The program as a user starts it, on a display of its own: velmora run from a
// copy of the program folder whose path holds a blank and Chinese, and the
// windows the start-up shows, photographed for the developer to look at.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "links/Ksvar.h"
#include "pages/sqlite3x.h"
#include "platform/Files.h"
#include "platform/TEvent.h"
#include "platform/TIniFile.h"
#include "platform/TNamedMutex.h"
#include "platform/TextCodec.h"
#include "platform/desktop/GtkBackend.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/tests/TestFolder.h"
#include "shell/InstanceGuard.h"
#include "shell/tests/gtk/ScreenSupport.h"
#include "shell/tests/program/RunningProgram.h"
#include "shell/tests/program/XWatcher.h"

namespace fs = std::filesystem;

namespace {

// The folder's name under the test's temporary folder (a GBK literal).
const char* const kFolderName = "岚枢 程序/";

// Two sanitized copies starting together on a loaded machine, the second
// asking for up to 10 s before it shows its box: a bound for each of their
// steps that none that works comes near.
constexpr unsigned kStartLimitMs = 240000;

// A copy of the assembled program folder (without what a run leaves in it)
// under a path with a blank and Chinese; a runtime folder of its own for the
// named mutexes and the instance socket, which the programs it starts share.
class ProgramCopy {
public:
    explicit ProgramCopy(const char* folderName = kFolderName)
    {
        m_gbk = Utf8ToGbk(m_root.Path()) + folderName;
        const fs::path target = GbkToUtf8(m_gbk);
        fs::create_directories(target);
        for (const fs::directory_entry& e : fs::directory_iterator(VELMORA_PROGRAM_DIR)) {
            const std::string name = e.path().filename().string();
            if (name != "data" && name != "log" && name != "tmp")
                fs::copy(e.path(), target / name, fs::copy_options::recursive);
        }
        fs::create_directories(m_runtime.Path());
        setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        // The copies under test may end by a signal or show windows that GTK
        // never frees; their leaks are not this test's subject.
        setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    }
    // The folder as the program names it (GBK, trailing "/"), and on disk.
    const std::string& Gbk() const { return m_gbk; }
    std::string Disk(const std::string& gbkRelative = "") const { return GbkToUtf8(m_gbk + gbkRelative); }
    std::string Program() const { return Disk("velmora"); }

private:
    TestFolder m_root;
    TestFolder m_runtime;
    std::string m_gbk;
};

std::vector<std::string> TablesOf(const std::string& utf8Path)
{
    sqlite3x::sqlite3_connection con;
    con.open(utf8Path);
    sqlite3x::sqlite3_command cmd(con, "select name from sqlite_master where type='table' order by name;");
    sqlite3x::sqlite3_reader reader = cmd.execute_reader();
    std::vector<std::string> names;
    while (reader.read())
        names.push_back(reader.get_string(0));
    return names;
}

struct ProgramTest : ::testing::Test {
    void SetUp() override
    {
        if (!InitGtkBackend())
            GTEST_SKIP() << "no display";
    }
    ProgramCopy copy;
};

TEST_F(ProgramTest, TwoCopiesStartedAtOnceLeaveOneRunningAndTheOtherEndsWith1)
{
    XWatcher x;
    ASSERT_TRUE(x.Usable());
    RunningProgram a(copy.Program()), b(copy.Program());
    unsigned long box = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // On a busy machine the first copy may show its window only after
            // the second has stopped asking: the second then shows its box,
            // which a person would close.
            if (box == 0 && (box = x.Mapped(GbkToUtf8("提示信息"))) != 0)
                x.PressEscape(box);
            return a.Ended() || b.Ended();
        },
        kStartLimitMs))
        << "first: " << a.Stderr() << "\nsecond: " << b.Stderr();
    const RunningProgram& ended = a.Ended() ? a : b;
    const RunningProgram& runs = a.Ended() ? b : a;
    EXPECT_EQ(ended.ExitCode(), 1) << ended.Stderr();
    // The copy that stays answers that it raised a window once it shows
    // one: on a busy machine that may come only after the other ended.
    ASSERT_TRUE(PumpUntil([&] { return runs.Ended() || x.Mapped(GbkToUtf8("登录...")) != 0; }, kStartLimitMs))
        << runs.Stderr();
    ASSERT_FALSE(runs.Ended()) << runs.Stderr();
    EXPECT_TRUE(RequestRaiseWindow("QX-VL3", 20000));
    EXPECT_FALSE(runs.Ended());

    EXPECT_EQ(TablesOf(copy.Disk("data/test.db")), (std::vector<std::string>{"gpsyb", "spjgb"}));
    for (const char* sub : {"log", "skin", "tmp", "data/day", "data/min60"})
        EXPECT_TRUE(fs::is_directory(copy.Disk(sub))) << sub;
}

TEST_F(ProgramTest, WithoutTheCredentialKeyTheProgramEndsWith1AndSaysWhy)
{
    fs::remove(copy.Disk("public.pem"));
    RunningProgram velmora(copy.Program());
    ASSERT_TRUE(PumpUntil([&] { return velmora.Ended(); }, kProgramStepLimitMs));
    EXPECT_EQ(velmora.ExitCode(), 1);
    EXPECT_NE(velmora.Stderr().find("public.pem missing: " + copy.Disk("public.pem")), std::string::npos)
        << velmora.Stderr();
}

// The windows themselves: the stand-in main window on a page of the copy,
// and the box of a second start whose first copy cannot answer.
struct WindowsTest : ProgramTest {
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        auto owned = std::make_unique<TGtkBackend>();
        backend = owned.get();
        SetDesktopBackend(std::move(owned));
        SetProgramFolderForTests(copy.Gbk());
    }
    void TearDown() override
    {
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
    }
    TGtkBackend* backend = nullptr;
};

// In a folder of ASCII name: the settings files are opened by the folder's
// bytes, the pages by its UTF-8 form, and only there do the two agree.
struct LoginProgramTest : ::testing::Test {
    void SetUp() override
    {
        if (!InitGtkBackend())
            GTEST_SKIP() << "no display";
    }
    ProgramCopy copy{"velmora program/"};
};

TEST_F(LoginProgramTest, VelmoraStartsToItsLoginPageAndEscapeEndsItWith0AndThePositionWritten)
{
    XWatcher x;
    ASSERT_TRUE(x.Usable());
    RunningProgram velmora(copy.Program());
    unsigned long login = 0;
    ASSERT_TRUE(PumpUntil(
        [&] { return velmora.Ended() || (login = x.Mapped(GbkToUtf8("登录..."))) != 0; }, kProgramStepLimitMs))
        << velmora.Stderr();
    ASSERT_NE(login, 0u) << velmora.Stderr();
    int width = 0, height = 0;
    x.Size(login, width, height);
    EXPECT_EQ(width, 439);
    EXPECT_EQ(height, 259);
    // A second start raises the login page.
    EXPECT_TRUE(RequestRaiseWindow("QX-VL3", 20000));
    x.PressEscape(login);
    ASSERT_TRUE(PumpUntil([&] { return velmora.Ended(); }, kProgramStepLimitMs));
    EXPECT_EQ(velmora.ExitCode(), 0) << velmora.Stderr();
    const TIniFile conf(copy.Disk("conf.dat"));
    EXPECT_NE(conf.ReadString("POSITION", "XPOS", "none"), "none");
    EXPECT_NE(conf.ReadString("POSITION", "YPOS", "none"), "none");
}

TEST_F(WindowsTest, ASecondStartWhoseFirstCopyCannotAnswerShowsItsBox)
{
    // The first copy holds the instance but never answers: a thread of this
    // process that owns the mutex and listens to nobody.
    TEvent taken(true, false), release(true, false);
    std::thread first([&] {
        auto mutex = TNamedMutex::Create("QX-VL3");
        mutex->Wait(0);
        taken.Set();
        release.Wait();
        mutex->Release();
    });
    taken.Wait();
    Application->Title = "岚枢丙款";
    std::vector<TMessageBoxRequest> shown;
    backend->BoxHookForTests = [&](const TMessageBoxRequest& r) {
        shown.push_back(r);
        WaitForPaint();
        EXPECT_TRUE(SaveScreenRect(WholeScreen(), ArtefactPath("velmora-second-start-box.png")));
        return IDOK;
    };
    EXPECT_EQ(CInstanceGuard::Take(
                  "QX-VL3", [] { return true; }, 0),
        nullptr);
    release.Set();
    first.join();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "应用已启动...");
    EXPECT_EQ(shown[0].caption, "提示信息");
}

}  // namespace
