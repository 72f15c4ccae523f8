// The helper programs' copies: made on the helper's worker while the loop
// turns, the program started from the loop once its copy is whole. A gate in
// the atomic write holds a copy with its bytes in the temporary and the
// program not yet renamed into place.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "links/Ksvar.h"
#include "pages/HelperPrograms.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TEvent.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFiles.h"
#include "platform/tests/TestFolder.h"
#include "pages/tests/HelperProgramFolder.h"

namespace {

// Where the copies' writes stand. The hook is a plain function, so its state
// is the test's one gate.
struct TGate {
    TEvent reached{true, false};  // a write has its bytes in its temporary
    TEvent open{true, false};     // the writes may go on
    std::atomic<int> writes{0};
    std::atomic<bool> onLoop{false};  // a write ran on the main thread
    std::thread::id loopThread = std::this_thread::get_id();
};
TGate* g_gate = nullptr;

void HoldAtGate()
{
    ++g_gate->writes;
    g_gate->reached.Set();
    // Held on the main thread, the write would keep the test from ever
    // opening the gate: it is noted instead.
    if (std::this_thread::get_id() == g_gate->loopThread) {
        g_gate->onLoop = true;
        return;
    }
    g_gate->open.Wait();
}

struct Record {
    std::string pid;
    std::string program;
    std::vector<std::string> args;
};

struct Copies : ::testing::Test {
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PrepareHelperProgramFolder(folder.Path()));
        WriteStandIn("update/update");
        WriteStandIn("qxsurvey");
        g_gate = &gate;
        SetReplaceHookForTests(HoldAtGate);
    }
    void TearDown() override
    {
        gate.open.Set();
        helper.reset();
        SetReplaceHookForTests(nullptr);
        g_gate = nullptr;
        ForgetHelperProgramFolder();
    }
    // A stand-in that appends its pid to "starts", writes its pid, name and
    // arguments, one a line, into the FIFO "record", then waits on the FIFO
    // "hold" until it is killed.
    void WriteStandIn(const std::string& relative)
    {
        WriteScript(folder.Path() + relative,
            "echo $$ >> '" + folder.Path() + "starts'\n{ printf '%s\\n' \"$$\" \"$0\"; for a; do printf '%s\\n' \"$a\"; "
            "done; } > '" + folder.Path() + "record'\nread x < '" + folder.Path() + "hold'\n");
    }
    // The record of the stand-in started last; blocks until it has written it.
    Record ReadRecord()
    {
        std::ifstream in(folder.Path() + "record");
        Record r;
        std::getline(in, r.pid);
        std::getline(in, r.program);
        for (std::string line; std::getline(in, line);)
            r.args.push_back(line);
        return r;
    }
    std::vector<std::string> Names(const std::string& relative) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path() + relative))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Updater() const { return folder.Path() + "update/vel3update"; }
    std::string Survey() const { return folder.Path() + "vel3ss"; }

    TestFolder folder;
    TGate gate;
    std::unique_ptr<CHelperPrograms> helper = std::make_unique<CHelperPrograms>();
};

TEST_F(Copies, TheLoopTurnsWhileTheCopyIsMadeAndTheProgramStartsOnlyOnceItIsWhole)
{
    helper->RunUpdater(false);
    gate.reached.Wait();
    EXPECT_FALSE(gate.onLoop) << "the copy was made on the main thread";

    // Held with the bytes written: the loop handles what is posted to it,
    // the program is not in place and nothing was started.
    int handled = 0;
    const HWND window = CreateMessageWindow([&](UINT, WPARAM, LPARAM) { ++handled; });
    ASSERT_TRUE(PostMessage(window, WM_USER + 1, 0, 0));
    ProcessMessages();
    EXPECT_EQ(handled, 1);
    DestroyMessageWindow(window);
    EXPECT_EQ(helper->UpdaterSlot.Running, 0);
    EXPECT_FALSE(FileExists(Updater()));

    gate.open.Set();
    helper->RunLoopUntilStarted();
    ASSERT_EQ(helper->UpdaterSlot.Running, 1);
    const Record r = ReadRecord();
    EXPECT_EQ(r.program, Updater());
    EXPECT_EQ(r.args.back(), "true");
    EXPECT_EQ(ReadAll(Updater()), ReadAll(folder.Path() + "update/update"));
    EXPECT_EQ(Names("update"), (std::vector<std::string>{"update", "vel3update"})) << "no temporary left";
    EXPECT_TRUE(dynamic_cast<THeadlessBackend&>(DesktopBackend()).Boxes().empty());
}

TEST_F(Copies, ARunWhileTheCopyIsUnderWayStartsTheProgramOnceWithTheLatestArguments)
{
    helper->RunUpdater(true);
    gate.reached.Wait();
    EXPECT_FALSE(gate.onLoop) << "the copy was made on the main thread";
    helper->RunUpdater(false);
    gate.open.Set();
    helper->RunLoopUntilStarted();
    ASSERT_EQ(helper->UpdaterSlot.Running, 1);
    const Record r = ReadRecord();
    EXPECT_EQ(r.args.back(), "true") << "the check after a login, asked for last";
    EXPECT_EQ(r.args.size(), 5u);
    EXPECT_EQ(ReadAll(folder.Path() + "starts"), r.pid + "\n") << "one start";
    EXPECT_EQ(gate.writes, 1) << "the second Run found the copy made";
}

TEST_F(Copies, AStopWhileTheCopyIsUnderWayDropsTheStartButNotTheCopy)
{
    helper->RunSurvey("");
    gate.reached.Wait();
    EXPECT_FALSE(gate.onLoop) << "the copy was made on the main thread";
    helper->StopSurvey();
    // Copies are done and posted in the order asked for: once the updater
    // asked for next has started, the survey's copy was long posted.
    helper->RunUpdater(false);
    gate.open.Set();
    helper->RunLoopUntilStarted();
    EXPECT_EQ(helper->SurveySlot.Running, 0);
    EXPECT_EQ(helper->SurveySlot.Process, nullptr);
    ASSERT_EQ(helper->UpdaterSlot.Running, 1);
    EXPECT_EQ(ReadRecord().program, Updater());
    EXPECT_EQ(ReadAll(Survey()), ReadAll(folder.Path() + "qxsurvey"));
}

// A caller's next steps follow its start: the settled callback runs once the
// start is made, also when a later Run took its place or a Stop dropped it,
// and at once after a start with nothing to copy.
TEST_F(Copies, ARunsSettledCallbackFollowsItsStartWhetherMadeTakenOverOrDropped)
{
    std::vector<std::string> settled;
    const auto note = [&](const char* name) {
        return [&settled, name, this] {
            settled.push_back(std::string(name) + (helper->UpdaterSlot.Running != 0 ? " running" : " not running"));
        };
    };
    helper->RunUpdater(true, note("menu"));
    gate.reached.Wait();
    helper->RunUpdater(false, note("login"));
    ProcessMessages();
    EXPECT_TRUE(settled.empty()) << "settled before the copy was whole";
    gate.open.Set();
    helper->RunLoopUntilStarted();
    EXPECT_EQ(settled, (std::vector<std::string>{"menu running", "login running"}));

    // The copy in place: the start and its callback at once, in the Run.
    settled.clear();
    helper->RunUpdater(false, note("again"));
    EXPECT_EQ(settled, std::vector<std::string>{"again running"});

    // A Stop drops the start waiting for a new copy, and its caller goes on.
    helper->StopUpdater();
    std::filesystem::remove(Updater());
    gate.reached.Reset();
    gate.open.Reset();
    settled.clear();
    helper->RunUpdater(false, note("stopped"));
    gate.reached.Wait();
    helper->StopUpdater();
    EXPECT_EQ(settled, std::vector<std::string>{"stopped not running"});
}

TEST_F(Copies, TheEndWaitsForTheCopyUnderWayOnlyAndStartsNothing)
{
    bool settled = false;
    helper->RunUpdater(false, [&settled] { settled = true; });
    gate.reached.Wait();
    helper->RunSurvey("");

    // The gate opens from the loop: only a main thread that handles another
    // thread's work while it waits, as the end's join does, lets it open.
    std::atomic<bool> ended{false};
    std::atomic<bool> openedBeforeTheEndReturned{false};
    std::thread opener([&] {
        Synchronize([&] {
            openedBeforeTheEndReturned = !ended;
            gate.open.Set();
        });
    });
    helper.reset();
    ended = true;
    ProcessMessages();  // a main thread that never waited lets the opener go here
    opener.join();

    EXPECT_FALSE(gate.onLoop) << "the copy was made on the main thread";
    EXPECT_TRUE(openedBeforeTheEndReturned) << "the end waited for the copy under way";
    EXPECT_EQ(ReadAll(Updater()), ReadAll(folder.Path() + "update/update")) << "the copy under way is whole";
    EXPECT_EQ(Names("update"), (std::vector<std::string>{"update", "vel3update"})) << "no temporary left";
    EXPECT_FALSE(FileExists(Survey())) << "the copy not begun was dropped";
    EXPECT_EQ(gate.writes, 1);
    EXPECT_FALSE(FileExists(folder.Path() + "starts")) << "nothing started";
    EXPECT_FALSE(settled) << "a caller went on after the helper's end";
}

}  // namespace
