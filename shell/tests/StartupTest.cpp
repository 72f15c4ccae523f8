/*
 * Drives the program's start and shut-down, the exit's claim on the goods files, and the choice of
 * the window to raise. The start tests run a real CStartUp over temporary folders and a headless
 * backend, while hooks append to a shared list so that the order of the steps can be compared. The
 * goods file tests set a second thread holding the named mutex against the thread that claims it,
 * and move a test clock from inside a message handler, so no outcome depends on real time.
 * Process-wide state such as the backend, the program folder, the edition and the clock is set in
 * SetUp and put back in TearDown.
 */
#include "shell/Startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CSmartLog.h"
#include "links/CTMSocket.h"
#include "links/Ksvar.h"
#include "marketdata/CData.h"
#include "marketdata/DataObjects.h"
#include "marketdata/Globalvar.h"
#include "pages/Zxginfo.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TEvent.h"
#include "platform/TNamedMutex.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/testing/ChildTest.h"
#include "platform/tests/TestFolder.h"

namespace {

// A program folder holding only the credential key, and a runtime folder of
// the test's own for the named mutexes and the instance socket.
struct StartUpTest : ::testing::Test {
    void SetUp() override
    {
        setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        std::filesystem::copy_file(std::string(VELMORA_TEST_KEYS_DIR) + "/public.pem", program.Path() + "public.pem");
        SetProgramFolderForTests(program.Path());
        auto owned = std::make_unique<THeadlessBackend>();
        // The backend's ownership passes on below; this plain pointer only observes it and must
        // not be used once TearDown has replaced the backend.
        backend = owned.get();
        SetDesktopBackend(std::move(owned));
    }
    void TearDown() override
    {
        SetDesktopBackend(nullptr);
        SetProgramFolderForTests("");
        // KSVar outlives the test and a start leaves the edition at 3, while the first test
        // expects its model to be built at -1.
        KSVar.m_nEdition = -1;
    }

    // Hooks that record what ran, in order.
    CShellHooks Hooks()
    {
        // The hooks capture the fixture, so a CStartUp holding them must be gone before it; the
        // tests keep theirs local to the test body.
        CShellHooks hooks;
        hooks.CreateLoginPage = [this](CStartUp&) {
            // The edition is read when the hook runs, so the recorded text also shows whether it
            // was already set by the time the login page was made.
            seen.push_back("login page, edition " + std::to_string(KSVar.m_nEdition.load()));
            auto form = std::make_unique<TForm>();
            form->SetCaption("登录...");
            return form;
        };
        hooks.CreateMainWindow = [this](CStartUp& s) {
            seen.push_back(std::string("main window, data link ") +
                (GetDataLink() == &s.DSSocket() ? "is the quote link" : "missing"));
            return std::make_unique<TForm>();
        };
        hooks.StopHelpers = [this] { seen.push_back("stop helpers"); };
        return hooks;
    }
    std::vector<std::string> Tables()
    {
        // Reads the store through a connection of its own, so it sees what reached the file;
        // sorting by name keeps the result independent of the order of creation.
        sqlite3x::sqlite3_connection con;
        con.open(program.Path() + "data/test.db");
        sqlite3x::sqlite3_command cmd(con, "select name from sqlite_master where type='table' order by name;");
        sqlite3x::sqlite3_reader reader = cmd.execute_reader();
        std::vector<std::string> names;
        while (reader.read())
            names.push_back(reader.get_string(0));
        return names;
    }

    TestFolder runtime;
    TestFolder program;
    THeadlessBackend* backend = nullptr;
    std::vector<std::string> seen;
};

TEST_F(StartUpTest, AFirstStartBuildsEverythingInOrderAndTheShutDownUndoesIt)
{
    {
        // The inner scope destroys the first start before the second one uses the same folders.
        // The list of hooks is compared after it, so a second "stop helpers" from the destructor
        // would show too.
        CStartUp s(Hooks());
        ASSERT_TRUE(s.StartUp());
        // The model was built while the edition was -1.
        EXPECT_NE(TNamedMutex::Open("ls-1"), nullptr);
        EXPECT_EQ(KSVar.m_nEdition.load(), 3);
        EXPECT_EQ(Application->Title, "岚枢丙款");
        EXPECT_EQ(Application->MainForm(), s.LoginPage()) << "the login page is the main form";
        EXPECT_FALSE(s.MainWindow()->Visible());
        EXPECT_EQ(GetGlobalVar(), &s.Model());
        EXPECT_EQ(GetDataObjectFactory(), &MakeDataObject) << "the chart requests can make their data objects";
        EXPECT_NE(GetZxginfo(), nullptr);
        for (const char* sub :
            {"log", "data", "skin", "tmp", "data/day", "data/week", "data/month", "data/quarter", "data/half",
                "data/year", "data/minute", "data/min1", "data/min5", "data/min15", "data/min30", "data/min60"})
            EXPECT_TRUE(std::filesystem::is_directory(program.Path() + sub)) << sub;
        EXPECT_EQ(Tables(), (std::vector<std::string>{"gpsyb", "spjgb"}));
        // Stored for the second start below, which must find exactly this one trade; a table made
        // anew would give none.
        GetZxginfo()->AddTrade("600000", 10, 100, "20240102", "", 0);
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix and leaves the rest of the path open.
        EXPECT_EQ(s.Log().GetPath().rfind(program.Path() + "log/", 0), 0u);
        s.ShutDown();
        EXPECT_EQ(GetDataLink(), nullptr);
        EXPECT_EQ(GetGlobalVar(), nullptr);
        EXPECT_EQ(GetDataObjectFactory(), nullptr);
        EXPECT_EQ(GetZxginfo(), nullptr);
        EXPECT_EQ(TNamedMutex::Open("QX-VL3"), nullptr) << "the single instance is given up";
    }
    EXPECT_EQ(seen,
        (std::vector<std::string>{
            "login page, edition 3", "main window, data link is the quote link", "stop helpers"}));

    // A second start finds both tables and what the first stored.
    KSVar.m_nEdition = -1;
    CStartUp again(Hooks());
    ASSERT_TRUE(again.StartUp());
    EXPECT_EQ(Tables(), (std::vector<std::string>{"gpsyb", "spjgb"}));
    EXPECT_EQ(GetZxginfo()->GetTrades().size(), 1u);
    EXPECT_TRUE(backend->Boxes().empty());
}

TEST_F(StartUpTest, AStartRemovesWhatAKilledCopyLeftHalfWrittenAndKeepsTheFiles)
{
    // Temporaries of replacements that never reached their rename, each
    // beside the file it was to replace; nothing holds them any more.
    const struct {
        const char* file;
        const char* temporary;
    } left[] = {
        {"data/grzcglq.xml", "data/grzcglq.xml~Ab12Cd"},
        {"data/breakline.xml", "data/breakline.xml~0Zz9Yy"},
        {"data/day/day1600000.xml", "data/day/day1600000.xml~QwErTy"},
        {"conf.dat", "conf.dat~X1x2X3"},
    };
    for (const auto& l : left) {
        // No start has run yet, so data and data/day do not exist and the files could not be
        // written without this.
        std::filesystem::create_directories(std::filesystem::path(program.Path() + l.file).parent_path());
        std::ofstream(program.Path() + l.file) << "whole";
        // The content differs from the finished file's, so a start that moved the temporary over
        // its file, instead of removing it, would fail the comparison below.
        std::ofstream(program.Path() + l.temporary) << "ha";
    }
    CStartUp s(Hooks());
    ASSERT_TRUE(s.StartUp());
    for (const auto& l : left) {
        EXPECT_FALSE(std::filesystem::exists(program.Path() + l.temporary)) << l.temporary;
        std::ifstream in(program.Path() + l.file);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "whole") << l.file;
    }
}

TEST_F(StartUpTest, WithoutALoginPageTheMainWindowIsTheMainForm)
{
    CShellHooks hooks = Hooks();
    hooks.CreateLoginPage = nullptr;
    CStartUp s(std::move(hooks));
    ASSERT_TRUE(s.StartUp());
    EXPECT_EQ(Application->MainForm(), s.MainWindow());
}

TEST_F(StartUpTest, AStoreThatCannotOpenIsShownAndTheStartGoesOn)
{
    // A folder in the database's place makes the open fail whatever rights the test runs with.
    std::filesystem::create_directories(program.Path() + "data/test.db");
    CStartUp s(Hooks());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s.StartUp());
    testing::internal::GetCapturedStderr();
    // Asserted rather than expected, because the next line indexes the first box.
    ASSERT_EQ(backend->Boxes().size(), 1u);
    EXPECT_EQ(backend->Boxes()[0].text.rfind("Exception Occured: <创建文件>", 0), 0u);
    EXPECT_NE(s.MainWindow(), nullptr);
}

TEST_F(StartUpTest, AWorkingFolderThatCannotBeMadeStopsTheStart)
{
    std::ofstream(program.Path() + "tmp") << "a file where a folder belongs";
    CStartUp s(Hooks());
    EXPECT_THROW(s.StartUp(), CModelStartupError);
    // Shutting down must also work after a start that threw halfway. The empty list below shows
    // that neither the page hooks nor the helpers' stop ran.
    s.ShutDown();
    EXPECT_EQ(GetZxginfo(), nullptr);
    EXPECT_TRUE(seen.empty());
}

// The exit's claim on the goods files while another thread of the program
// holds them (as a chart hand-over may, or a second copy of the program), on
// a clock that moves only when the test moves it: the loop runs all the
// while, and the model's save as it goes then waits no more.
class GoodsFilesAtExit : public ::testing::Test {
protected:
    static constexpr UINT kStep = 0x7E01;
    // Ends a broken run only; a save that does not wait ends within
    // milliseconds.
    static constexpr std::chrono::seconds kBrokenRunLimit{60};

    // The wait on the holding event makes sure the other thread has had its turn at the mutex
    // before a test begins; otherwise the claim could win the race. The thread sets the event even
    // if it failed to take the mutex, so SetUp cannot hang on that.
    void SetUp() override
    {
        InitEventLoop();
        SetClock(&clock);
        std::filesystem::create_directories(folder.Path() + "L2Data");
        CGlobalVarSetup setup;
        setup.programFolder = setup.workingFolder = folder.Path();
        setup.edition = edition;
        model = std::make_unique<CGlobalVar>(setup);
        model->GetOrAddGoods(600000);
        // The holder: a handle of its own on a thread of its own.
        holder = std::thread([this] {
            const std::unique_ptr<TNamedMutex> mutex = TNamedMutex::Create(Name());
            const bool held = mutex != nullptr && mutex->Wait();
            holding.Set();
            letGo.Wait();
            if (held)
                mutex->Release();
        });
        holding.Wait();
        window = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM) {
            if (msg == kStep && step)
                step();
        });
    }
    void TearDown() override
    {
        // Comes first because the holder sleeps until told to let go, and destroying a thread that
        // is still joinable ends the process.
        LetGo();
        DestroyMessageWindow(window);
        model.reset();
        SetClock(nullptr);
    }
    std::string Name() const { return "ls" + std::to_string(edition); }
    void LetGo()
    {
        letGo.Set();
        // A step may already have let go before TearDown does so again; joining twice would throw.
        if (holder.joinable())
            holder.join();
    }
    // Runs the model's exit save on a thread of its own: with the clock
    // standing still, a save that waited for the files would end only when
    // the test moved the clock.
    void ExpectTheExitSaveWaitsNot()
    {
        // The future's destructor would block until the save ends, so a save that hangs has to be
        // freed by moving the clock before this method can return.
        std::future<void> saved = std::async(std::launch::async, [this] { model->SaveOnExit(); });
        if (saved.wait_for(kBrokenRunLimit) != std::future_status::ready) {
            ADD_FAILURE() << "the exit save waited for the files";
            clock.Advance(CGlobalVar::kGoodsFilesWaitMs);
        }
        // Rethrows here whatever the save threw on its thread.
        saved.get();
        EXPECT_TRUE(FileIsReadWritable(goodsFile)) << "the goods are not lost";
    }
    // Whether a thread other than the caller could take the files now.
    bool FreeToOthers()
    {
        bool took = false;
        std::thread([&] {
            const std::unique_ptr<TNamedMutex> mutex = TNamedMutex::Create(Name());
            // A wait of zero only tries, and a mutex that was taken is released at once, so the
            // probe leaves things as it found them.
            took = mutex != nullptr && mutex->Wait(0);
            if (took)
                mutex->Release();
        }).join();
        return took;
    }

    TTestClock clock{TSystemTime{2024, 6, 3, 1, 15, 0, 0, 0}};
    TestFolder folder;
    // Built from the folder's path, so the folder must stay declared before it.
    const std::string goodsFile = folder.Path() + "L2Data/Goods5.dat";
    // Keeps test processes running side by side off each other's mutex: process 123456 gives
    // edition 763456 and the name "ls763456".
    const int edition = 740000 + CurrentTestProcessId() % 100000;
    std::unique_ptr<CGlobalVar> model;
    TEvent holding{true, false};
    TEvent letGo{true, false};
    std::thread holder;
    HWND window = 0;
    std::function<void()> step;  // what a kStep message does, inside the wait
};

TEST_F(GoodsFilesAtExit, TheLoopRunsUntilTheOtherLetsGoAndTheSaveThenWritesWithoutWaiting)
{
    int steps = 0;
    step = [&] {
        ++steps;
        LetGo();
        // The clock stands still otherwise, so without this the next try would never fall due and
        // the claim would not return.
        clock.Advance(kGoodsFilesExitRetryMs);
    };
    // Posted before the claim and handled only when something runs the message loop, so a count of
    // one proves that the claim does so while it waits.
    PostMessage(window, kStep, 0, 0);
    ClaimGoodsFilesForExit(*model);
    EXPECT_EQ(steps, 1) << "messages are handled while the files are held elsewhere";
    EXPECT_EQ(clock.TickCount(), kGoodsFilesExitRetryMs);
    EXPECT_FALSE(FreeToOthers()) << "held for the save from the claim on";
    // The claim alone writes nothing; the file appears only with the save that follows.
    EXPECT_FALSE(FileIsReadWritable(goodsFile));
    ExpectTheExitSaveWaitsNot();
    // The model is destroyed on the thread that made the claim, and the mutex must come free with
    // it.
    model.reset();
    EXPECT_TRUE(FreeToOthers()) << "let go as the model went";
}

TEST_F(GoodsFilesAtExit, TheClaimGivesUpOnceTheClockPassesTheWaitAndTheSaveGoesOnWithoutThem)
{
    int steps = 0;
    step = [&] {
        ++steps;
        // Stops one retry interval short of the limit. If the wait were 1000 and the interval 50,
        // the clock would stand at 950 here and reach 1000 with the second advance, where the
        // claim gives up.
        clock.Advance(CGlobalVar::kGoodsFilesWaitMs - kGoodsFilesExitRetryMs);
        ProcessMessages();  // the try at that time
        // False means the claim is still undecided, so the try just made must not have ended it
        // early.
        EXPECT_FALSE(model->ClaimGoodsFilesForExit(false)) << "given up short of the limit";
        clock.Advance(kGoodsFilesExitRetryMs);
    };
    PostMessage(window, kStep, 0, 0);
    ClaimGoodsFilesForExit(*model);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(clock.TickCount(), CGlobalVar::kGoodsFilesWaitMs);
    EXPECT_FALSE(FileIsReadWritable(goodsFile));
    ExpectTheExitSaveWaitsNot();
    // Only TearDown lets the holder go in this test, so the save above ran while the mutex was
    // still taken elsewhere.
    EXPECT_FALSE(FreeToOthers()) << "the other holds on all along";
}

TEST(RaiseVisibleWindow, TheLoginPageWhileItShowsElseTheMainWindowNeverAHiddenOne)
{
    TForm login, main;
    const struct {
        bool loginVisible, mainVisible;
        TForm* raised;
    } cases[] = {
        {true, true, &login},
        {false, true, &main},
        {true, false, &login},
        {false, false, nullptr},
    };
    for (const auto& c : cases) {
        login.SetVisible(c.loginVisible);
        main.SetVisible(c.mainVisible);
        // Cleared after the visibility changes, so that only calls made by RaiseVisibleWindow are
        // counted. The cast is unchecked and relies on both forms having headless peers.
        for (TForm* f : {&login, &main})
            static_cast<THeadlessWindowPeer&>(f->Peer()).ClearCalls();
        EXPECT_EQ(CStartUp::RaiseVisibleWindow(&login, &main), c.raised != nullptr);
        for (TForm* f : {&login, &main}) {
            const auto& calls = static_cast<THeadlessWindowPeer&>(f->Peer()).Calls();
            // Checks both directions: the expected form was raised and the other was not. In the
            // row with both hidden the expected form is null, which equals neither, so neither may
            // be raised.
            EXPECT_EQ(std::find(calls.begin(), calls.end(), "Raise") != calls.end(), f == c.raised);
        }
    }
    main.SetVisible(true);
    // A null login page is accepted and passed over, as in a start without one.
    EXPECT_TRUE(CStartUp::RaiseVisibleWindow(nullptr, &main));
}

}  // namespace
