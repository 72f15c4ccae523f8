#pragma once
// The return curve's builds, the trade store's price saves and the held
// stocks' day-chart files, done away from the main thread so that its loop
// never waits on the model's named mutex, on SQLite, on the disk or on a
// build.
//
// Thread: one worker of its own ("curveservice", a CWorkerMailbox's), which
// sleeps (on the clock in force) until work is posted. Every public member is
// main thread only, except those marked "any thread".
// Owner: the start-up object holds the program's one (std::unique_ptr); it is
// made on the main thread and stopped (Stop) before the main window goes. The
// main window stops it too at its own end, after which the process may exit
// at once; the owner alone destroys it.
// Posts: each finished build, and each stock page chart written, goes back to
// the main thread through the service's mailbox; its handler runs the
// completions there, in the order they finished. The worker touches no
// window, no page and nothing of the main window; the completions do that
// on the main thread.
// Failure: a build that throws (the trade store's errors) still runs its
// completions, with ok false and the error's text; a failed save is written
// to the console and dropped.
//
// Order of work. The worker takes everything posted so far in one pass, the
// saves and the build together: first the chart files, then the saves, in
// the order they were
// asked for (a coalesced save counts as asked for when last asked), then one
// build; so a build asked for after a save reads what that save stored, and
// where two saves store the same (stock, date) the one asked for last wins,
// as if each had run at once. A save asked for after the build's latest
// request waits for the pass after the build: the build does not wait for
// it and, as if each had run at once, does not read it (the asset manager
// asks for its rebuild, then saves the prices it shows); only a build
// waiting for the named mutex lets saves go first (see The named mutex).
// The stock page's chart files asked for while a build runs or a pass saves
// are written at the build's next curve point or before the next save
// batch, so that the page does not wait for a whole build. A held stock's chart file, which no build reads and only the stock
// page waits for, goes after a build: a pass that takes a build leaves them
// for the pass after it, and a pass writing them leaves the rest once a
// build is asked for; each file left waits as asked, so the later of two
// files of one chart still wins.
//
// Coalescing. Requests for a build wait in one slot until the worker takes
// it: a later request replaces the sources of an earlier one still waiting
// (the latest wins) and adds its completion (one per reason, the latest of a
// reason wins). A request made while a build runs waits for the next build,
// so dozens of requests during one build cost one more build, not dozens.
// The quote push's close prices coalesce the same way (the prices are read
// when saved); the day closes keep the latest list per stock; the held
// stocks' prices of the day keep the latest price per (stock, date).
//
// The named mutex. A build holds the model's named mutex (when the model has
// one), which other copies of the program and the chart hand-overs also
// take. The worker only ever tries it without waiting; while another holder
// keeps it, the worker sleeps kMutexRetryMs on its wake event and tries
// again, handling saves posted meanwhile. So Stop never waits on the mutex.
//
// The trade store. The worker and the main thread share it through its lock;
// each save the worker makes is one transaction of one stock's day closes,
// of one quote push's codes or of the held stocks' prices asked for between
// two other saves, so a trade booked on the main thread meanwhile waits at
// most for that one short batch: the store's lock goes in the order asked
// for, and the worker's next batch queues behind the main thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/WorkerMailbox.h"
#include "pages/ChartBuilders.h"
#include "pages/ReturnCurve.h"
#include "platform/AnsiString.h"

class zxginfo;

class CCurveService {
public:
    // How long the worker sleeps before it tries the named mutex again
    // (of the clock in force).
    static constexpr uint32_t kMutexRetryMs = 20;

    // One finished build as its completions see it.
    struct TBuilt {
        // false: the build threw; error holds its text.
        bool ok = false;
        // The chart text (see BuildBreakLineXml); "" when the build failed.
        AnsiString chart;
        std::string error;
        // Milliseconds (clock in force) from the first request that this
        // build served to the moment its completions run: a rebuild's wall
        // time as the running program sees it, whatever the main thread did
        // meanwhile (the main window writes it to the console as
        // "线程调用运行的时间:" for the builds it starts).
        uint64_t elapsedMs = 0;
    };
    using TBuiltHandler = std::function<void(const TBuilt&)>;

    // Starts the worker. store: the trade store the saves go to (not owned,
    // may be null: saves are dropped); it must outlive the service. Main
    // thread.
    explicit CCurveService(zxginfo* store);
    // Stop, when it has not run.
    ~CCurveService();
    CCurveService(const CCurveService&) = delete;
    CCurveService& operator=(const CCurveService&) = delete;

    // Ends the worker promptly from any state (a build under way stops at
    // its next curve point without writing the file; a wait for the named
    // mutex ends at once; a save batch under way finishes) and joins it.
    // Work still waiting is dropped and no completion runs any more;
    // requests made afterwards are dropped. Main thread; safe to call twice.
    void Stop();

    // Asks for one build of the return curve from sources (its pump is
    // replaced by the service's stop check; the curve is written to
    // sources.path, the named mutex is sources.model's). done runs on the main
    // thread once a build that started after this call has finished; see
    // Coalescing for reason. Nothing when stopped.
    void RequestRebuild(int reason, CReturnCurveSources sources, TBuiltHandler done);
    // Whether a build is waiting, running, or finished with its result not
    // yet posted. Any thread.
    bool BuildPendingOrRunning() const;
    // Blocks until no save waits or runs and BuildPendingOrRunning would
    // answer false: every save asked for so far is done (stored or failed)
    // and every build has finished (its result posted to the main thread,
    // its completions not yet run: they run when the caller's loop next
    // handles messages), or been dropped by a stop. The worker signals the
    // moment the last save or build is through, so the caller sleeps instead
    // of asking again and again. A build that waits for a named mutex held elsewhere keeps the
    // caller waiting as long. Any thread but the program's main thread,
    // whose loop must never wait on the worker (tests and benchmarks drive
    // their own loop around it); the caller holds none of the locks a build
    // takes (the trade store's, the model's named mutex).
    void AwaitIdle() const;

    // Saves the held codes' close prices of the trading date
    // (zxginfo::SaveClosePrices) on the worker.
    void SaveClosePrices();
    // Saves goodsId's day closes {goodsId, yyyymmdd, close} on the worker, in
    // one transaction; a later list of the same stock replaces one still
    // waiting.
    void SaveDayClosePrices(uint32_t goodsId, std::vector<CLSSYChartData::ChartData> points);
    // Saves the held stocks' prices of the day {goods id, yyyymmdd, price}
    // on the worker (zxginfo::SaveDayClosePrices, one transaction with the
    // other prices asked for since the last save of another kind); a later
    // price of the same (stock, date) replaces one still waiting. Nothing for
    // an empty list.
    void SaveHoldingPrices(const std::vector<CLSSYChartData::ChartData>& prices);

    // Writes a held stock's day-chart file (WriteDayChart) on the worker,
    // with the saves; a later chart of the same (stock, type, period)
    // replaces one still waiting. Files waiting at Stop are still written.
    // Nothing once stopped.
    void WriteDayChartFile(TDayChart chart);
    // The stock page's chart: its file written on the worker (WriteDayChart,
    // WriteMinuteChart) with the held stocks' files, all of them in the order
    // asked for, before the saves; then done runs on the main thread with the
    // chart text ("" when the file could not be written), the completions in
    // the order asked for and before those of any build that finished in the
    // same pass. Written even when asked for just before Stop, but done no
    // longer runs then. Nothing once stopped.
    using TChartWritten = std::function<void(const AnsiString& chart)>;
    using TPageChartBars = std::variant<TDayChart, TMinuteChart>;
    void WritePageChart(TPageChartBars chart, TChartWritten done);

    // Whether the file of (goodsId, type, period) waits or is being written,
    // so that a chart of it built on the main thread goes after it. Any
    // thread.
    bool DayChartFileWaiting(uint32_t goodsId, int16_t type, int16_t period) const;

    // For tests and benchmarks, any thread: builds finished (their result
    // already posted); save batches
    // run (successful or not); failed tries of the named mutex.
    int BuildsDone() const { return m_BuildsDone.load(); }
    int SavesDone() const { return m_SavesDone.load(); }
    int MutexRetries() const { return m_MutexRetries.load(); }

private:
    struct TRebuild {
        CReturnCurveSources sources;
        std::map<int, TBuiltHandler> done;
        uint64_t askedAt = 0;
        // The number of the last save asked for before the latest request:
        // later saves go after the build.
        uint64_t savesBefore = 0;
    };
    struct TResult {
        TBuilt built;
        uint64_t askedAt = 0;
        std::map<int, TBuiltHandler> done;
    };

    // Each save waiting carries the number of the request that asked for it
    // last, which orders the saves of one pass.
    struct TDayCloses {
        uint64_t asked = 0;
        std::vector<CLSSYChartData::ChartData> points;
    };
    struct THoldingPrice {
        uint64_t asked = 0;
        double price = 0;
    };
    using TChartKey = std::tuple<uint32_t, int16_t, int16_t>;  // (goods id, type, period)
    struct THeldChart {
        uint64_t asked = 0;
        TDayChart chart;
    };
    struct TPageChart {
        uint64_t asked = 0;
        TPageChartBars chart;
        TChartWritten done;
    };
    struct TSaves {
        std::map<uint32_t, TDayCloses> days;
        uint64_t closes = 0;  // 0: not asked for
        std::map<std::pair<uint32_t, uint32_t>, THoldingPrice> prices;  // (goods id, date)
        std::map<TChartKey, THeldChart> charts;
        std::vector<TPageChart> pageCharts;  // in the order asked for
        bool Empty() const
        {
            return days.empty() && closes == 0 && prices.empty() && charts.empty() && pageCharts.empty();
        }
    };
    // A stock page's chart on disk, its completion waiting for the main
    // thread.
    struct TPageChartWritten {
        TChartWritten done;
        AnsiString chart;
    };

    // The worker's loop; returns when stopping, after the saves already
    // posted.
    int Loop();
    // Moves the saves posted so far into saves and marks them running;
    // whether there were any. The first form takes m_Lock, the second is
    // called with it held.
    bool TakeSaves(TSaves& saves);
    bool TakeSavesLocked(TSaves& saves);
    // Puts the trade store's saves of saves asked for after asked back among
    // those waiting; whether any save is left in saves. Called with m_Lock
    // held, right after TakeSavesLocked.
    bool LeaveSavesAskedAfterLocked(TSaves& saves, uint64_t asked);
    // Marks the saves taken last as done and wakes those awaiting the idle.
    void SavesFinished();
    bool IdleLocked() const;
    // Runs one build: tries the named mutex until it is had or a stop comes
    // (false: stopping, nothing built).
    bool Build(TRebuild& job, TResult& result);
    // When a pass writes the held stocks' chart files: all of them now (a
    // stop, a wait for the named mutex), after the build that the pass takes
    // with them, or now until a build is asked for.
    enum THeldCharts { kHeldChartsNow, kHeldChartsAfterBuild, kHeldChartsUntilBuildAsked };
    // Runs the saves taken in one pass.
    void RunSaves(TSaves& saves, THeldCharts held);
    // Its two parts: the chart files (the held stocks' and the stock page's,
    // in the order asked for; the page's completions posted), then the trade
    // store's saves. The held stocks' files that held leaves for later go
    // back to wait (PutBackHeldCharts).
    void WriteChartFiles(TSaves& saves, THeldCharts held);
    // Puts held[from...] back among the saves waiting, each with the number
    // it was asked with, unless a later file of its chart waits or the
    // stock page's was written in this pass.
    void PutBackHeldCharts(
        const TSaves& saves, std::vector<std::pair<uint64_t, THeldChart*>>& held, std::size_t from);
    void RunStoreSaves(TSaves& saves);
    // Inside a build, at every curve point: the stock page's charts asked for
    // meanwhile, written and posted.
    void WritePageChartsWaiting();
    // The mailbox's handler: runs the completions of finished builds.
    void OnResults();

    zxginfo* const m_pStore;

    mutable std::mutex m_Lock;
    std::unique_ptr<TRebuild> m_pRebuild;                                   // guarded by m_Lock
    bool m_Building = false;                                                // guarded by m_Lock
    // Notified whenever the build slot empties and no build runs any more
    // (a build's result posted, a stop), and when saves taken are done.
    mutable std::condition_variable m_IdleChanged;
    TSaves m_Saves;          // guarded by m_Lock
    uint64_t m_Asked = 0;    // guarded by m_Lock: the number of the last save asked for
    bool m_Saving = false;   // guarded by m_Lock: saves taken and not yet done
    std::set<TChartKey> m_ChartsWriting;  // guarded by m_Lock: chart files taken and not yet written
    std::vector<TResult> m_Results;                                         // guarded by m_Lock
    std::vector<TPageChartWritten> m_PageChartsWritten;                     // guarded by m_Lock
    // Builds a stop cut short; their completions go on the main thread.
    std::vector<std::unique_ptr<TRebuild>> m_Abandoned;  // guarded by m_Lock

    std::atomic<int> m_BuildsDone{0};
    std::atomic<int> m_SavesDone{0};
    std::atomic<int> m_MutexRetries{0};

    // Declared last: it runs Loop, which uses everything above, and is
    // joined before any of it goes.
    CWorkerMailbox m_Mailbox{"curveservice", [this] { return Loop(); }, [this] { OnResults(); }};
};
