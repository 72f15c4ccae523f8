// The curve service on a small model with a named mutex of its own, under a
// test clock: another holder of the mutex (a second handle on a thread of
// its own, as a second copy of the program holds it) keeps the build waiting
// while saves go on and requests coalesce; the build and its completions
// follow the release, and one who awaits the idle service wakes once both
// builds are posted, before their completions run; a stop ends the wait at
// once, lets an awaiter go and runs no completion.
// Run under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "links/Ksvar.h"
#include "pages/CurveService.h"
#include "pages/ReturnCurve.h"
#include "pages/Zxginfo.h"
#include "pages/sqlite3x.h"
#include "pages/tests/ChartFixtures.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TEvent.h"
#include "platform/TNamedMutex.h"
#include "platform/tests/TestFolder.h"

namespace {

// Holds the named mutex of name on a thread of its own, through a handle of
// its own, from construction until Release.
class TOtherHolder {
public:
    explicit TOtherHolder(const std::string& name)
        : m_Thread([this, name] {
              std::unique_ptr<TNamedMutex> mutex = TNamedMutex::Create(name);
              const bool held = mutex != nullptr && mutex->Wait();
              m_Held.Set();
              m_Release.Wait();
              if (held)
                  mutex->Release();
          })
    {
        m_Held.Wait();
    }
    ~TOtherHolder() { Release(); }
    void Release()
    {
        m_Release.Set();
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    TEvent m_Held{true, false};
    TEvent m_Release{true, false};
    std::thread m_Thread;
};

class CurveServiceTest : public ::testing::Test {
protected:
    static constexpr int kEdition = 870000;

    void SetUp() override
    {
        InitEventLoop();
        SetClock(&clock);
        SetProgramFolderForTests(folder.Path());
        std::filesystem::create_directories(folder.Path() + "data");
        charts = std::make_unique<CChartModel>(folder.Path(), 20240105, kEdition + CurrentTestProcessId() % 10000);
        store = std::make_unique<zxginfo>(folder.Path() + "data/test.db");
        index.Refill({{0, 20240102, 3000}, {0, 20240103, 3030}});
        CLSSYChartData curve;
        curve.points = {{0, 20240102, 1.0}, {0, 20240103, 1.05}};
        KSVar.ReplaceReturnCurve({curve});
        service = std::make_unique<CCurveService>(store.get());
    }
    void TearDown() override
    {
        service.reset();
        store.reset();
        charts.reset();
        KSVar.ReplaceReturnCurve({});
        SetProgramFolderForTests("");
        SetClock(nullptr);
    }
    std::string MutexName() const { return "ls" + std::to_string(kEdition + CurrentTestProcessId() % 10000); }
    std::string Curve() const { return folder.Path() + "data/breakline.xml"; }
    CReturnCurveSources Sources()
    {
        CReturnCurveSources s;
        s.store = &KSVar;
        s.model = &charts->Model();
        s.trades = store.get();
        s.index = &index;
        s.path = Curve();
        return s;
    }

    TTestClock clock{TSystemTime{2024, 1, 5, 5, 10, 0, 0, 0}};
    TestFolder folder;
    std::unique_ptr<CChartModel> charts;
    std::unique_ptr<zxginfo> store;
    CIndexDayList index;
    std::unique_ptr<CCurveService> service;
};

TEST_F(CurveServiceTest, ABuildWaitsForAnotherHolderWhileSavesGoOnAndRequestsMadeMeanwhileCoalesce)
{
    TOtherHolder holder(MutexName());
    std::vector<std::string> done;
    service->RequestRebuild(1, Sources(), [&](const CCurveService::TBuilt& b) {
        done.push_back("first " + std::string(b.ok ? "ok" : b.error));
    });
    // The worker tries, fails and sleeps until its next try.
    ASSERT_TRUE(clock.AwaitSleepers(1)) << clock.DescribeSleepers();
    EXPECT_GE(service->MutexRetries(), 1);

    // Dozens of requests while it waits: one more build, one completion of
    // each reason, the latest of it.
    for (int i = 0; i < 30; ++i)
        service->RequestRebuild(2 + i % 2, Sources(), [&done, i](const CCurveService::TBuilt&) {
            done.push_back("later " + std::to_string(i));
        });
    // A save needs no named mutex: it is stored while the build still waits.
    service->SaveDayClosePrices(600000, {{600000, 20240102, 10.0}, {600000, 20240103, 10.5}});
    ASSERT_TRUE(clock.AwaitSleepers(1, [this] { return service->SavesDone() == 1; })) << clock.DescribeSleepers();
    AnsiString maxDate, minDate;
    store->GetDateRange("600000", maxDate, minDate);
    EXPECT_EQ(maxDate, "20240103");
    EXPECT_FALSE(FileExists(Curve()));
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(service->BuildPendingOrRunning());

    holder.Release();
    clock.Advance(CCurveService::kMutexRetryMs);
    // Idle once both builds are posted; their completions wait for the loop.
    service->AwaitIdle();
    EXPECT_FALSE(service->BuildPendingOrRunning());
    EXPECT_EQ(service->BuildsDone(), 2);
    EXPECT_TRUE(done.empty());
    ProcessMessages();
    EXPECT_EQ(done, (std::vector<std::string>{"first ok", "later 28", "later 29"}));
    EXPECT_EQ(service->BuildsDone(), 2);
    EXPECT_TRUE(FileExists(Curve()));
    EXPECT_FALSE(service->BuildPendingOrRunning());
}

TEST_F(CurveServiceTest, AStopEndsTheWaitForTheNamedMutexAtOnceAndRunsNoCompletion)
{
    TOtherHolder holder(MutexName());
    int completions = 0;
    service->RequestRebuild(1, Sources(), [&](const CCurveService::TBuilt&) { ++completions; });
    ASSERT_TRUE(clock.AwaitSleepers(1)) << clock.DescribeSleepers();
    // One who awaits the idle service meanwhile is let go by the stop.
    std::thread awaiting([this] { service->AwaitIdle(); });
    // The holder keeps the mutex all along: the stop must not wait for it.
    service->Stop();
    awaiting.join();
    EXPECT_EQ(clock.Sleepers(), 0);
    service->RequestRebuild(1, Sources(), [&](const CCurveService::TBuilt&) { ++completions; });
    ProcessMessages();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(service->BuildsDone(), 0);
    EXPECT_FALSE(FileExists(Curve()));
}

TEST_F(CurveServiceTest, AFailedBuildStillRunsItsCompletionWithTheError)
{
    // Another program took the trades' table away: reading them throws.
    {
        sqlite3x::sqlite3_connection con;
        con.open(folder.Path() + "data/test.db");
        con.execute("drop table gpsyb;");
    }
    const CReturnCurveSources sources = Sources();
    CCurveService::TBuilt seen;
    int completions = 0;
    service->RequestRebuild(1, sources, [&](const CCurveService::TBuilt& b) {
        seen = b;
        ++completions;
    });
    service->AwaitIdle();
    ProcessMessages();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(seen.ok);
    EXPECT_FALSE(seen.error.empty());
    EXPECT_TRUE(seen.chart.IsEmpty());
    service->Stop();
}

TEST_F(CurveServiceTest, SavesWaitingTogetherRunInTheOrderAskedAndTheDayPriceAskedLastWins)
{
    // Another program holds the store: the worker's first save waits for it
    // on the clock, and everything asked for meanwhile waits for one pass.
    sqlite3x::sqlite3_connection other;
    other.open(folder.Path() + "data/test.db");
    other.execute("begin exclusive;");
    service->SaveHoldingPrices({{1, 20240102, 1.0}});
    ASSERT_TRUE(clock.AwaitSleepers(1)) << clock.DescribeSleepers();

    service->SaveHoldingPrices({{600000, 20240105, 11.0}, {600036, 20240105, 30.0}});
    service->SaveDayClosePrices(600000, {{600000, 20240104, 10.8}, {600000, 20240105, 10.9}});
    service->SaveHoldingPrices({{600000, 20240105, 11.5}});
    service->SaveDayClosePrices(600036, {{600036, 20240105, 29.0}});
    service->SaveHoldingPrices({});
    other.execute("commit;");
    other.close();
    clock.Advance(100);
    service->AwaitIdle();

    const auto price = [this](const char* code, const char* date) {
        return static_cast<double>(store->GetProfitAt(code, 0, 1, date));
    };
    EXPECT_EQ(price("600000", "20240105"), 11.5) << "the holding's price asked for after the day closes";
    EXPECT_EQ(price("600000", "20240104"), 10.8);
    EXPECT_EQ(price("600036", "20240105"), 29.0) << "the day closes asked for after the holding's price";
    EXPECT_EQ(price("1", "20240102"), 1.0);
    // The waiting one, then: 600036's price, 600000's day closes, 600000's
    // price, 600036's day closes, each one transaction.
    EXPECT_EQ(service->SavesDone(), 5);
}

// Whether the file at path, UTF-16LE text, holds ascii.
bool FileHolds(const std::string& path, const std::string& ascii)
{
    std::string wide;
    for (char c : ascii)
        wide += std::string{c, '\0'};
    std::string bytes;
    return ReadWholeFile(path, bytes) && bytes.find(wide) != std::string::npos;
}

// A held stock's day chart whose file is path.
TDayChart HeldChart(const AnsiString& caption, const std::string& path)
{
    TDayChart chart;
    chart.goodsId = 600000;
    chart.type = 4;
    chart.period = 1;
    chart.caption = caption;
    chart.code = "600000";
    chart.path = path;
    return chart;
}

// Another program holds the store while the worker saves a price: the
// worker waits for it on the clock, and what is asked for meanwhile is taken
// in one pass once the store is let go (Release).
class TWorkerHeldBySave {
public:
    TWorkerHeldBySave(const std::string& db, CCurveService& service, TTestClock& clock) : m_Clock(clock)
    {
        m_Other.open(db);
        m_Other.execute("begin exclusive;");
        service.SaveHoldingPrices({{1, 20240102, 1.0}});
        m_Held = clock.AwaitSleepers(1);
    }
    bool Held() const { return m_Held; }
    void Release()
    {
        m_Other.execute("commit;");
        m_Other.close();
        m_Clock.Advance(100);
    }

private:
    TTestClock& m_Clock;
    sqlite3x::sqlite3_connection m_Other;
    bool m_Held = false;
};

// The saves done when the curve's file is replaced, on the worker.
std::atomic<CCurveService*> g_ServiceSaving{nullptr};
std::atomic<int> g_SavesAtCurve{-1};
void NoteSavesAtCurve()
{
    if (CCurveService* service = g_ServiceSaving.load())
        g_SavesAtCurve = service->SavesDone();
}

TEST_F(CurveServiceTest, ABuildTakenWithSavesAskedAfterItRunsBeforeThem)
{
    // The asset manager's rebuild: a save asked for before it, the request,
    // then the prices the page shows; all three wait for one pass.
    TWorkerHeldBySave held(folder.Path() + "data/test.db", *service, clock);
    ASSERT_TRUE(held.Held()) << clock.DescribeSleepers();
    service->SaveDayClosePrices(600000, {{600000, 20240104, 10.8}});
    int built = 0;
    service->RequestRebuild(1, Sources(), [&](const CCurveService::TBuilt& b) { built += b.ok ? 1 : 0; });
    service->SaveDayClosePrices(600036, {{600036, 20240105, 29.0}});
    g_ServiceSaving = service.get();
    SetReplaceHookForTests(&NoteSavesAtCurve);
    held.Release();
    service->AwaitIdle();
    SetReplaceHookForTests(nullptr);
    g_ServiceSaving = nullptr;
    ProcessMessages();

    EXPECT_EQ(built, 1);
    EXPECT_EQ(g_SavesAtCurve.load(), 2) << "the held save and the one asked for before the build, not the later one";
    EXPECT_EQ(service->SavesDone(), 3);
    EXPECT_EQ(static_cast<double>(store->GetProfitAt("600036", 0, 1, "20240105")), 29.0) << "the later save is stored";
    EXPECT_EQ(static_cast<double>(store->GetProfitAt("600000", 0, 1, "20240104")), 10.8);
}

TEST_F(CurveServiceTest, AHeldStocksChartFileWaitsForTheBuildAskedForWithIt)
{
    // The held stock's file and the curve are one file here: what is left in
    // it says which was written last.
    TWorkerHeldBySave held(folder.Path() + "data/test.db", *service, clock);
    ASSERT_TRUE(held.Held()) << clock.DescribeSleepers();
    service->WriteDayChartFile(HeldChart("held", Curve()));
    int built = 0;
    service->RequestRebuild(1, Sources(), [&](const CCurveService::TBuilt& b) { built += b.ok ? 1 : 0; });
    held.Release();
    service->AwaitIdle();
    ProcessMessages();
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(FileHolds(Curve(), "frequence")) << "the chart file went before the build";
    EXPECT_FALSE(service->DayChartFileWaiting(600000, 4, 1));
}

TEST_F(CurveServiceTest, AHeldStocksChartFileLeftForABuildNeverReplacesTheStockPagesLaterOne)
{
    const std::string file = folder.Path() + "data/day600000.xml";
    TWorkerHeldBySave held(folder.Path() + "data/test.db", *service, clock);
    ASSERT_TRUE(held.Held()) << clock.DescribeSleepers();
    service->WriteDayChartFile(HeldChart("first", file));
    std::vector<std::string> written;
    service->WritePageChart(HeldChart("later", file), [&](const AnsiString& chart) {
        written.push_back(chart.IsEmpty() ? "" : "page");
    });
    service->RequestRebuild(1, Sources(), [](const CCurveService::TBuilt&) {});
    held.Release();
    service->AwaitIdle();
    ProcessMessages();
    EXPECT_EQ(written, std::vector<std::string>{"page"});
    EXPECT_TRUE(FileHolds(file, "later"));
    EXPECT_FALSE(FileHolds(file, "first"));
    EXPECT_TRUE(FileHolds(Curve(), "caption"));
}

}  // namespace
