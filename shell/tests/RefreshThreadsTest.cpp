// The background refresh threads and the status timer. The period and the
// market-time windows as tables; each thread on a stand-in main window under
// a test clock, with its sleep lengths and its steps; a stop during a sleep
// and a step that meets the shut-down. Then the main window's own threads
// and timers against the loopback data centre, the clock advanced by the
// test: the news lists, the quick lists and the curve in their windows and
// periods, nothing asked before the login, the status picture and the held
// stocks' day bars once per run.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/Graphics.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TestFolder.h"
#include "shell/Config.h"
#include "shell/DataCentreController.h"
#include "shell/FirstPages.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/PagesPlumbing.h"
#include "shell/RefreshThreads.h"
#include "shell/tests/PagesWindowFixture.h"
#include "tools/dcserver/DataCentreServer.h"

namespace {

using Lines = std::vector<std::string>;

TEST(RefreshPeriods, ThreadSleepMapsToThePeriod)
{
    const std::pair<int, uint32_t> cases[] = {{-7, 480000}, {0, 480000}, {1, 480000}, {3, 480000}, {4, 480000},
        {5, 300000}, {7, 420000}, {10, 600000}, {11, 480000}, {9999, 480000}, {10000, 10000}, {45000, 45000},
        {90000, 90000}, {90001, 480000}, {100000, 480000}};
    for (const auto& [v, period] : cases)
        EXPECT_EQ(ThreadSleepPeriod(v), period) << v;
}

TEST(RefreshPeriods, TheMarketTimeWindowsIncludeTheirEndAndNotTheirStart)
{
    const uint32_t p = 480000;
    const std::pair<uint32_t, uint32_t> curve[] = {
        {1, p}, {91500, p}, {91501, 30000}, {120000, 30000}, {151000, 30000}, {151001, p}, {235959, p}};
    for (const auto& [t, sleep] : curve)
        EXPECT_EQ(CurveSleep(t, p), sleep) << t;
    const std::pair<uint32_t, bool> quick[] = {
        {0, false}, {93000, false}, {93001, true}, {95512, true}, {100000, true}, {100001, false}};
    for (const auto& [t, due] : quick)
        EXPECT_EQ(QuickRefreshDue(t), due) << t;
}

// A main window that writes down what the threads ask of it.
class StandInWindow : public IRefreshTarget {
public:
    uint32_t MarketTime() override
    {
        marketTimeAsked.Set();
        return time.load();
    }
    bool IsLoggedIn() override
    {
        calls.push_back("IsLoggedIn");
        return loggedIn;
    }
    void RequestAllNews() override { calls.push_back("RequestAllNews"); }
    void RequestQuickNews() override { calls.push_back("RequestQuickNews"); }
    void RebuildCurve() override { calls.push_back("RebuildCurve"); }

    std::atomic<uint32_t> time{0};
    bool loggedIn = false;  // main thread
    Lines calls;            // main thread
    TEvent marketTimeAsked{false, false};
};

struct RefreshThreadClock : ::testing::Test {
    void SetUp() override
    {
        InitEventLoop();
        SetClock(&clock);
        SetProgramFolderForTests(folder.Path());
    }
    void TearDown() override
    {
        SetClock(nullptr);
        SetProgramFolderForTests("");
    }
    // Handles messages (so the threads' steps run) until each thread has
    // begun its given number of sleeps and all of them sleep on the clock;
    // fails, naming who sleeps, when that does not come.
    [[nodiscard]] ::testing::AssertionResult UntilAsleep(
        std::initializer_list<std::pair<const CRefreshThread*, int>> threads, int otherSleepers = 0)
    {
        const auto began = [&threads] {
            return std::all_of(threads.begin(), threads.end(), [](const auto& t) { return t.first->Sleeps() == t.second; });
        };
        if (clock.WaitForSleepers(static_cast<int>(threads.size()) + otherSleepers, began, [] { ProcessMessages(); }))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure();
        failure << "sleeps begun, wanted:";
        for (const auto& [t, n] : threads)
            failure << " " << t->Sleeps() << "/" << n;
        failure << "; ";
        return failure << "asleep on the clock: " << clock.DescribeSleepers();
    }

    TTestClock clock{TSystemTime{2024, 3, 2, 5, 9, 0, 0, 0}};
    TestFolder folder;
};

TEST_F(RefreshThreadClock, TheRequestTaskThreadAsksEveryPeriodAndOnlyWhenLoggedIn)
{
    WriteConf(ConfDat::ThreadSleep, 10000);
    StandInWindow window;
    StopFirst<TAppBackgroundRequestTaskThread> thread(window);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(UntilAsleep({{&thread, 1}}));
    EXPECT_EQ(thread.LastSleep(), 10000u) << "the period read at the start";
    WriteConf(ConfDat::ThreadSleep, 5);

    clock.Advance(9999);
    ProcessMessages();
    EXPECT_TRUE(window.calls.empty()) << "each pass begins with its sleep";
    clock.Advance(1);
    ASSERT_TRUE(UntilAsleep({{&thread, 2}}));
    EXPECT_EQ(window.calls, Lines{"IsLoggedIn"});

    window.loggedIn = true;
    clock.Advance(10000);
    ASSERT_TRUE(UntilAsleep({{&thread, 3}}));
    EXPECT_EQ(window.calls, (Lines{"IsLoggedIn", "IsLoggedIn", "RequestAllNews"}));
    EXPECT_EQ(thread.LastSleep(), 10000u) << "read once per run";
    EXPECT_EQ(thread.StepsRun(), 2);
}

TEST_F(RefreshThreadClock, TheCurveThreadRebuildsEvery30sInTradingHoursEveryPeriodOtherwiseAndNeverBeforeTheTimeIsKnown)
{
    const struct {
        uint32_t time;
        uint32_t sleep;
        bool rebuilds;
    } cases[] = {{0, 30000, false}, {91500, 480000, true}, {91501, 30000, true}, {151000, 30000, true},
        {151001, 480000, true}};
    for (const auto& c : cases) {
        StandInWindow window;
        window.time = c.time;
        StopFirst<TAppBackgroundRecvThread> thread(window);
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(UntilAsleep({{&thread, 1}}));
        EXPECT_EQ(thread.LastSleep(), c.sleep) << c.time;
        // The time read before the sleep decides, whatever it is after.
        window.time = c.time == 0 ? 0 : 120000;
        clock.Advance(c.sleep);
        ASSERT_TRUE(UntilAsleep({{&thread, 2}}));
        EXPECT_EQ(window.calls, c.rebuilds ? Lines{"RebuildCurve"} : Lines{}) << c.time << ": not logged in";
        thread.StopAndWait();
    }
}

TEST_F(RefreshThreadClock, TheQuickThreadAsksEvery180sBetween0930And1000WhenLoggedIn)
{
    const struct {
        uint32_t time;
        bool loggedIn;
        Lines calls;
    } cases[] = {
        {0, true, {}},
        {93000, true, {}},
        {93001, true, {"IsLoggedIn", "RequestQuickNews"}},
        {100000, true, {"IsLoggedIn", "RequestQuickNews"}},
        {100001, true, {}},
        {95000, false, {"IsLoggedIn"}},
    };
    for (const auto& c : cases) {
        StandInWindow window;
        window.loggedIn = c.loggedIn;
        StopFirst<TAppBackgroundQuickThread> thread(window);
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(UntilAsleep({{&thread, 1}}));
        EXPECT_EQ(thread.LastSleep(), 180000u);
        // The time read after the sleep decides.
        window.time = c.time;
        clock.Advance(179999);
        ProcessMessages();
        EXPECT_TRUE(window.calls.empty());
        clock.Advance(1);
        ASSERT_TRUE(UntilAsleep({{&thread, 2}}));
        EXPECT_EQ(window.calls, c.calls) << c.time;
        thread.StopAndWait();
    }
}

TEST_F(RefreshThreadClock, AStopEndsTheLongestSleepAtOnce)
{
    StandInWindow window;
    window.time = 200000;  // the curve thread sleeps the period
    StopFirst<TAppBackgroundRequestTaskThread> request(window);
    StopFirst<TAppBackgroundRecvThread> curve(window);
    StopFirst<TAppBackgroundQuickThread> quick(window);
    for (CRefreshThread* t : std::initializer_list<CRefreshThread*>{&request, &curve, &quick})
        ASSERT_TRUE(t->Start());
    ASSERT_TRUE(UntilAsleep({{&request, 1}, {&curve, 1}, {&quick, 1}}));
    EXPECT_EQ(curve.LastSleep(), 480000u);
    for (CRefreshThread* t : std::initializer_list<CRefreshThread*>{&request, &curve, &quick}) {
        t->StopAndWait();
        EXPECT_TRUE(t->IsFinished());
    }
    EXPECT_EQ(clock.Sleepers(), 0);
    EXPECT_EQ(clock.TickCount(), 0u) << "no time passed";
    EXPECT_TRUE(window.calls.empty());
    // A stopped thread starts again.
    ASSERT_TRUE(quick.Start());
    ASSERT_TRUE(UntilAsleep({{&quick, 2}}));
}

TEST_F(RefreshThreadClock, AStepThatReachesTheMainThreadAfterTheStopBeganDoesNothing)
{
    StandInWindow window;
    window.loggedIn = true;
    window.time = 95000;
    StopFirst<TAppBackgroundQuickThread> thread(window);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(UntilAsleep({{&thread, 1}}));
    clock.Advance(180000);
    // The worker has read the time and goes on to its step, which waits for
    // the main thread; the stop's wait runs it.
    ASSERT_TRUE(window.marketTimeAsked.Wait());
    thread.StopAndWait();
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_TRUE(window.calls.empty()) << "no login test, no request";
    EXPECT_EQ(thread.StepsRun(), 0);
}

// ---- the main window's own threads and timers ----

// The task names of this process's threads.
Lines ThreadNames()
{
    Lines names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        if (std::getline(in, name))
            names.push_back(name);
    }
    return names;
}

// A 3101 request's class and count, read from its opened body.
std::string Asked(const KSRequestSeen& r)
{
    if (r.type != 3101)
        return std::to_string(r.type);
    auto u32 = [&r](std::size_t at) {
        return at + 4 <= r.body.size() ? (uint32_t{r.body[at]} << 24 | uint32_t{r.body[at + 1]} << 16 |
                                             uint32_t{r.body[at + 2]} << 8 | uint32_t{r.body[at + 3]})
                                       : 0u;
    };
    return "3101:" + std::to_string(u32(4)) + "/" + std::to_string(u32(12));
}

struct MainWindowThreads : RefreshThreadClock {
    void SetUp() override
    {
        RefreshThreadClock::SetUp();
        auto backend = std::make_unique<THeadlessBackend>();
        SetDesktopBackend(std::move(backend));
        savedEdition = KSVar.m_nEdition.load();
        KSVar.m_nEdition = 3;
        // The status pictures in three colours.
        const std::string dir = folder.Path() + "skin/black";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/skin.ini") << "[skin]\nid=black\nname=black\n";
        const std::pair<const char*, TColor> pictures[] = {
            {"window_status", RGB(0, 200, 0)}, {"window_status_over", RGB(0, 0, 200)}, {"window_status_click", RGB(200, 0, 0)}};
        for (const auto& [name, colour] : pictures) {
            TBitmap image;
            image.SetSize(16, 16);
            image.Canvas()->Brush.Color = colour;
            image.Canvas()->FillRect(Rect(0, 0, 16, 16));
            ASSERT_TRUE(image.SaveToFile(dir + "/" + name + ".png"));
        }
        WriteConf(ConfDat::ThreadSleep, 5);
        CGlobalVarSetup modelSetup;
        modelSetup.programFolder = folder.Path();
        modelSetup.workingFolder = folder.Path();
        modelSetup.edition = 3;
        model = std::make_unique<CGlobalVar>(modelSetup);
        ASSERT_EQ(GetGlobalVar(), model.get());
        // Inside both windows before the threads read it.
        model->TradeTime = 95000;
        ResetPagesState();
        // The quote link is the login sequence's matter: the test says
        // whether it is up.
        dataCentreLogin.quoteLoggedIn = true;
        dataCentreLogin.quoteConnected = true;
        TMainWindowSetup setup;
        setup.ExitProcess = [](int) {};
        setup.DataCentreLogin = &dataCentreLogin;
        main = std::make_unique<TfrmMain>(std::move(setup));
        main->SetChartRequests(&chartRequests);
        server = std::make_unique<CDataCentreServer>(DataCentreServerOptions{});
        ASSERT_TRUE(server->Start());
    }
    void TearDown() override
    {
        if (main)
            main->KSSocket.Stop();
        main.reset();
        server.reset();
        ResetPagesState();
        KSVar.ClearCodes();
        ProcessMessages();
        model.reset();
        KSVar.m_nEdition = savedEdition;
        SetDesktopBackend(nullptr);
        RefreshThreadClock::TearDown();
    }
    // What the data centre was asked, as "type" or "3101:class/count".
    Lines AskedSoFar() const
    {
        Lines out;
        for (const KSRequestSeen& r : server->Stats().requests)
            if (r.type != 3001 && r.type != 16400)
                out.push_back(Asked(r));
        return out;
    }
    int Count(const std::string& line) const
    {
        const Lines asked = AskedSoFar();
        return static_cast<int>(std::count(asked.begin(), asked.end(), line));
    }
    // Handles messages until pred holds, sleeping between them: each request
    // counted is recorded before it is answered, and the answer wakes the
    // loop. The bound only ends a broken run.
    template <class Pred> void PumpUntil(Pred pred) { ASSERT_TRUE(::PumpUntil(pred, 120000)); }
    void Login()
    {
        main->KSSocket.SetUserInfo("demo", "secret");
        main->KSSocket.Start("127.0.0.1", server->Port(), main->Handle(), WM_KS_MESSAGE, 0);
        // The first page's requests, and the portfolio titles its reply asks for.
        PumpUntil([this] {
            const Lines a = AskedSoFar();
            return main->DataCentre().IsLoggedIn() && Count("3101:605/1") == 1 &&
                std::any_of(a.begin(), a.end(), [](const std::string& l) { return l.rfind("3101:606/", 0) == 0; });
        });
    }
    // Handles messages until every request asked has its reply: a jump of
    // the clock past a reply still on its way would have the link give the
    // data centre up as silent.
    void AllAnswered()
    {
        PumpUntil([this] { return main->KSSocket.PendingCount() == 0; });
    }
    [[nodiscard]] ::testing::AssertionResult AllAsleep(int request, int curve, int quick)
    {
        return UntilAsleep({{main->Periodic().RequestTaskThread.get(), request},
            {main->Periodic().RecvThread.get(), curve}, {main->Periodic().QuickThread.get(), quick}});
    }
    // One status-timer tick.
    void Tick()
    {
        clock.Advance(500);
        ProcessMessages();
    }
    TColor StatusPixel() { return main->imgStatus->Picture().GetPixel(4, 4); }

    std::unique_ptr<CGlobalVar> model;
    TDataCentreLoginStandIn dataCentreLogin;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<CDataCentreServer> server;
    int rebuilds = 0;
    Lines dayBars;
    // The curve builds and day bars the timer and the threads ask for.
    struct ChartRequests : IChartRequests {
        explicit ChartRequests(MainWindowThreads& test) : t(test) { }
        void RequestDayKLine(uint32_t id, uint16_t type, int start, uint16_t period) override
        {
            t.dayBars.push_back(std::to_string(id) + "," + std::to_string(type) + "," + std::to_string(start) + "," +
                std::to_string(period));
        }
        void RequestBreakLineXml(int, std::function<void()> built) override
        {
            ++t.rebuilds;
            built();
        }
        // With deferReads, the cache reads are kept for the test to finish.
        void ReadDayBarsAhead(
            const std::vector<uint32_t>& ids, uint16_t type, uint16_t period, std::function<void()> ready) override
        {
            if (!deferReads) {
                IChartRequests::ReadDayBarsAhead(ids, type, period, std::move(ready));
                return;
            }
            std::string line;
            for (const uint32_t id : ids)
                line += (line.empty() ? "" : " ") + std::to_string(id);
            reads.push_back(line + " " + std::to_string(type) + "," + std::to_string(period));
            readies.push_back(std::move(ready));
        }
        bool deferReads = false;
        Lines reads;
        std::vector<std::function<void()>> readies;
        MainWindowThreads& t;
    } chartRequests{*this};
    int savedEdition = -1;
};

TEST_F(MainWindowThreads, TheThreadsRefreshTheListsAndTheCurveInTheirWindowsAndPeriods)
{
    ASSERT_TRUE(AllAsleep(1, 1, 1));
    for (const char* name : {TAppBackgroundRequestTaskThread::kName, TAppBackgroundRecvThread::kName,
             TAppBackgroundQuickThread::kName}) {
        const Lines names = ThreadNames();
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    EXPECT_EQ(main->Periodic().RequestTaskThread->LastSleep(), 300000u) << "ThreadSleep 5: five minutes";
    EXPECT_EQ(main->Periodic().RecvThread->LastSleep(), 30000u);

    // Not logged in: the curve is rebuilt, nothing is asked.
    clock.Advance(30000);
    ASSERT_TRUE(AllAsleep(1, 2, 1));
    EXPECT_EQ(rebuilds, 1);
    clock.Advance(270000);  // 300 s: every thread's pass is due
    ASSERT_TRUE(AllAsleep(2, 3, 2));
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(main->Periodic().RequestTaskThread->StepsRun(), 1);
    EXPECT_EQ(main->Periodic().QuickThread->StepsRun(), 1);
    EXPECT_TRUE(AskedSoFar().empty());

    Login();
    const int strategy = Count("3101:101/1"), marquee = Count("3101:605/1"), portfolio = Count("3107");
    AllAnswered();
    // 480 s: the quick pass (and the curve's); the request pass comes at 600 s.
    clock.Advance(180000);
    ASSERT_TRUE(AllAsleep(2, 4, 3));
    PumpUntil([&] { return Count("3101:605/1") == marquee + 1; });
    EXPECT_EQ(Count("3101:101/1"), strategy + 1);
    EXPECT_EQ(Count("3107"), portfolio) << "the quick pass asks for two lists only";
    EXPECT_EQ(Count("3101:100/12"), 0);
    EXPECT_EQ(rebuilds, 3);

    AllAnswered();
    clock.Advance(120000);
    ASSERT_TRUE(AllAsleep(3, 5, 3));
    const Lines every = {"3101:100/12", "3101:102/12", "3101:107/12", "3101:103/12", "3101:104/12", "3101:105/12",
        "3101:106/12", "3101:603/6", "3101:604/3"};
    PumpUntil([&] {
        return Count("3107") == portfolio + 1 && Count("3106") == 2 && Count("3101:605/1") == marquee + 2 &&
            std::all_of(every.begin(), every.end(), [&](const std::string& l) { return Count(l) == 1; });
    });
    EXPECT_EQ(Count("3101:101/1"), strategy + 2) << "one from each pass";
    EXPECT_EQ(rebuilds, 4);

    // The end comes in the middle of every sleep.
    const uint64_t now = clock.TickCount();
    main.reset();
    EXPECT_EQ(clock.TickCount(), now);
    EXPECT_EQ(clock.Sleepers(), 0);
    EXPECT_EQ(rebuilds, 4);
}

TEST_F(MainWindowThreads, TheStatusPictureFollowsTheLinksAndWithNoHeldCodeNothingIsAsked)
{
    const TColor down = main->StatusBitmap(2).GetPixel(4, 4), up = main->StatusBitmap(0).GetPixel(4, 4);
    ASSERT_NE(down, up);
    Tick();
    EXPECT_EQ(StatusPixel(), down) << "the quote link up, the data centre down";
    Login();
    model->IndexDayCount = -60;
    for (int i = 0; i < 4; ++i) {
        Tick();
        EXPECT_EQ(StatusPixel(), up);
    }
    EXPECT_FALSE(main->Periodic().DayBarsRequested());
    Tick();
    EXPECT_TRUE(main->Periodic().DayBarsRequested()) << "the fifth tick with both links up";
    EXPECT_TRUE(dayBars.empty());
    KSVar.AddCode(1600000);
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_TRUE(dayBars.empty()) << "once per run";
    dataCentreLogin.quoteConnected = false;
    Tick();
    EXPECT_EQ(StatusPixel(), down);
    dataCentreLogin.quoteConnected = true;
    Tick();
    EXPECT_EQ(StatusPixel(), up);
}

TEST_F(MainWindowThreads, TheHeldStocksDayBarsAreAskedForOnceOnlyAfterTheIndexDayCountIsSet)
{
    Login();
    KSVar.AddCode(1600000);
    KSVar.AddCode(2000001);
    ASSERT_EQ(model->IndexDayCount.load(), 0) << "no trading date yet: the curve reply sets nothing";
    for (int i = 0; i < 15; ++i)
        Tick();
    EXPECT_TRUE(dayBars.empty());
    EXPECT_FALSE(main->Periodic().DayBarsRequested());

    // The next curve reply, with the trading date known, sets the count.
    model->TradeDate = 20240305;
    main->DataCentre().RequestAllNews(true);
    PumpUntil([this] { return model->IndexDayCount.load() != 0; });
    const int32_t start = model->IndexDayCount.load();
    ASSERT_LT(start, 0);
    for (int i = 0; i < 5; ++i)
        Tick();
    const std::string s = std::to_string(start);
    EXPECT_EQ(dayBars, (Lines{"1600000,4," + s + ",1", "2000001,4," + s + ",1"}));
    EXPECT_NE(model->FindMulitDayData(1600000, 4, 1), nullptr) << "registered before it is sent";
    EXPECT_NE(model->FindMulitDayData(2000001, 4, 1), nullptr);
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(dayBars.size(), 2u);
}

// The first request of each held stock reads its day-bar cache file: the
// tick has the files read away from the main thread, and the requests go
// out once they are in, as the tick would have made them then: with the
// codes held then, and not while the links are down (a later tick asks).
TEST_F(MainWindowThreads, TheHeldStocksDayBarsGoOutOnceTheirCacheFilesAreRead)
{
    Login();
    model->IndexDayCount = -60;
    KSVar.AddCode(1600000);
    KSVar.AddCode(2000001);
    chartRequests.deferReads = true;
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_TRUE(main->Periodic().DayBarsReading());
    EXPECT_FALSE(main->Periodic().DayBarsRequested());
    EXPECT_EQ(chartRequests.reads, (Lines{"1600000 2000001 4,1"}));
    EXPECT_TRUE(dayBars.empty()) << "nothing is asked before the files are read";
    EXPECT_EQ(model->FindMulitDayData(1600000, 4, 1), nullptr);
    for (int i = 0; i < 10; ++i)
        Tick();
    ASSERT_EQ(chartRequests.readies.size(), 1u) << "one read at a time";

    // The quote link went down while the files were read.
    dataCentreLogin.quoteConnected = false;
    chartRequests.readies[0]();
    EXPECT_TRUE(dayBars.empty());
    EXPECT_FALSE(main->Periodic().DayBarsReading());
    EXPECT_FALSE(main->Periodic().DayBarsRequested());

    dataCentreLogin.quoteConnected = true;
    for (int i = 0; i < 5; ++i)
        Tick();
    ASSERT_EQ(chartRequests.readies.size(), 2u);
    KSVar.AddCode(2000002);
    chartRequests.readies[1]();
    const std::string s = "4,-60,1";
    EXPECT_EQ(dayBars, (Lines{"1600000," + s, "2000001," + s, "2000002," + s}));
    EXPECT_NE(model->FindMulitDayData(2000002, 4, 1), nullptr) << "registered before it is sent";
    EXPECT_TRUE(main->Periodic().DayBarsRequested());
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(chartRequests.readies.size(), 2u) << "once per run";
}

}  // namespace
