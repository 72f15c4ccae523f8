#include "pages/CurveService.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <type_traits>
#include <variant>
#include <utility>

#include "marketdata/Globalvar.h"
#include "pages/Zxginfo.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/TNamedMutex.h"

namespace {

// Thrown out of a build by its pump once a stop has been asked for.
struct TStopped { };

}  // namespace

CCurveService::CCurveService(zxginfo* store) : m_pStore(store)
{
    MAIN_THREAD_ONLY();
    m_Mailbox.Start();
}

CCurveService::~CCurveService() { Stop(); }

void CCurveService::Stop()
{
    MAIN_THREAD_ONLY();
    if (m_Mailbox.Stopped())
        return;
    m_Mailbox.Stop();
    // The completions capture the main thread's objects: they go here, on
    // the main thread, never on the worker.
    std::unique_ptr<TRebuild> waiting;
    std::vector<TResult> results;
    std::vector<std::unique_ptr<TRebuild>> abandoned;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        waiting = std::move(m_pRebuild);
        results.swap(m_Results);
        abandoned.swap(m_Abandoned);
        m_PageChartsWritten.clear();
        m_Saves = TSaves{};
        m_Saving = false;
        m_ChartsWriting.clear();
        m_Building = false;
    }
    m_IdleChanged.notify_all();
}

void CCurveService::RequestRebuild(int reason, CReturnCurveSources sources, TBuiltHandler done)
{
    MAIN_THREAD_ONLY();
    if (m_Mailbox.Stopped())
        return;
    sources.pump = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (!m_pRebuild) {
            m_pRebuild = std::make_unique<TRebuild>();
            m_pRebuild->askedAt = GetTickCount64();
        }
        m_pRebuild->sources = std::move(sources);
        m_pRebuild->done[reason] = std::move(done);
        m_pRebuild->savesBefore = m_Asked;
    }
    m_Mailbox.Wake();
}

bool CCurveService::BuildPendingOrRunning() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_pRebuild != nullptr || m_Building;
}

bool CCurveService::IdleLocked() const
{
    return m_pRebuild == nullptr && !m_Building && !m_Saving && m_Saves.Empty();
}

void CCurveService::AwaitIdle() const
{
    std::unique_lock<std::mutex> hold(m_Lock);
    m_IdleChanged.wait(hold, [this] { return IdleLocked(); });
}

void CCurveService::SaveClosePrices()
{
    MAIN_THREAD_ONLY();
    if (m_Mailbox.Stopped())
        return;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Saves.closes = ++m_Asked;
    }
    m_Mailbox.Wake();
}

void CCurveService::SaveDayClosePrices(uint32_t goodsId, std::vector<CLSSYChartData::ChartData> points)
{
    MAIN_THREAD_ONLY();
    if (m_Mailbox.Stopped())
        return;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Saves.days[goodsId] = TDayCloses{++m_Asked, std::move(points)};
    }
    m_Mailbox.Wake();
}

void CCurveService::SaveHoldingPrices(const std::vector<CLSSYChartData::ChartData>& prices)
{
    MAIN_THREAD_ONLY();
    if (m_Mailbox.Stopped() || prices.empty())
        return;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        const uint64_t asked = ++m_Asked;
        for (const CLSSYChartData::ChartData& p : prices)
            m_Saves.prices[{p.first, p.date}] = THoldingPrice{asked, p.value};
    }
    m_Mailbox.Wake();
}

void CCurveService::WriteDayChartFile(TDayChart chart)
{
    MAIN_THREAD_ONLY();
    if (m_Mailbox.Stopped())
        return;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        const TChartKey key{chart.goodsId, chart.type, chart.period};
        m_Saves.charts.insert_or_assign(key, THeldChart{++m_Asked, std::move(chart)});
    }
    m_Mailbox.Wake();
}

void CCurveService::WritePageChart(TPageChartBars chart, TChartWritten done)
{
    MAIN_THREAD_ONLY();
    if (m_Mailbox.Stopped())
        return;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Saves.pageCharts.push_back(TPageChart{++m_Asked, std::move(chart), std::move(done)});
    }
    m_Mailbox.Wake();
}

bool CCurveService::DayChartFileWaiting(uint32_t goodsId, int16_t type, int16_t period) const
{
    const TChartKey key{goodsId, type, period};
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Saves.charts.count(key) != 0 || m_ChartsWriting.count(key) != 0;
}

// ---- the worker ----

bool CCurveService::TakeSaves(TSaves& saves)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return TakeSavesLocked(saves);
}

bool CCurveService::TakeSavesLocked(TSaves& saves)
{
    saves = std::exchange(m_Saves, TSaves{});
    if (saves.Empty())
        return false;
    m_Saving = true;
    for (const auto& chart : saves.charts)
        m_ChartsWriting.insert(chart.first);
    return true;
}

bool CCurveService::LeaveSavesAskedAfterLocked(TSaves& saves, uint64_t asked)
{
    // Everything waiting was just taken: nothing newer waits to be kept.
    const auto leave = [asked](auto& taken, auto& waiting) {
        for (auto it = taken.begin(); it != taken.end();) {
            if (it->second.asked > asked)
                waiting.insert(taken.extract(it++));
            else
                ++it;
        }
    };
    leave(saves.days, m_Saves.days);
    if (saves.closes > asked)
        m_Saves.closes = std::exchange(saves.closes, 0);
    leave(saves.prices, m_Saves.prices);
    if (!saves.Empty())
        return true;
    m_Saving = false;
    return false;
}

void CCurveService::SavesFinished()
{
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Saving = false;
        m_ChartsWriting.clear();
    }
    m_IdleChanged.notify_all();
}

int CCurveService::Loop()
{
    for (;;) {
        TSaves saves;
        if (m_Mailbox.Stopping()) {
            // Prices already handed over are still stored: they are a few
            // short transactions, and the next run would not ask for them.
            if (TakeSaves(saves)) {
                RunSaves(saves, kHeldChartsNow);
                SavesFinished();
            }
            return 0;
        }
        // The saves and the build are taken together: a save asked for
        // before a build must not be left for the pass after it.
        bool saving = false;
        std::unique_ptr<TRebuild> job;
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            saving = TakeSavesLocked(saves);
            if (m_pRebuild) {
                job = std::move(m_pRebuild);
                m_Building = true;
                // The click that asks for a rebuild saves the prices it
                // shows right after: they must not hold its curve up.
                if (saving)
                    saving = LeaveSavesAskedAfterLocked(saves, job->savesBefore);
            }
        }
        if (saving) {
            RunSaves(saves, job != nullptr ? kHeldChartsAfterBuild : kHeldChartsUntilBuildAsked);
            SavesFinished();
        }
        if (job) {
            TResult result;
            if (!Build(*job, result)) {
                std::lock_guard<std::mutex> hold(m_Lock);
                m_Abandoned.push_back(std::move(job));
                continue;  // stopping: the top of the loop ends it
            }
            {
                std::lock_guard<std::mutex> hold(m_Lock);
                m_Results.push_back(std::move(result));
            }
            m_Mailbox.Post();
            // Counted, and no longer running, once posted: whoever sees
            // either finds the message queued.
            m_BuildsDone.fetch_add(1);
            {
                std::lock_guard<std::mutex> hold(m_Lock);
                m_Building = false;
            }
            m_IdleChanged.notify_all();
            continue;
        }
        if (saving)
            continue;
        m_Mailbox.Sleep();
    }
}

bool CCurveService::Build(TRebuild& job, TResult& result)
{
    TNamedMutex* mutex = job.sources.model != nullptr ? job.sources.model->GetMutex() : nullptr;
    while (mutex != nullptr && !mutex->Wait(0)) {
        m_MutexRetries.fetch_add(1);
        if (m_Mailbox.Stopping())
            return false;
        m_Mailbox.Sleep(kMutexRetryMs);
        if (m_Mailbox.Stopping())
            return false;
        // Saves need no named mutex: they go on while another holds it.
        TSaves saves;
        if (TakeSaves(saves)) {
            RunSaves(saves, kHeldChartsNow);
            SavesFinished();
        }
    }
    struct TRelease {
        TNamedMutex* mutex;
        ~TRelease()
        {
            if (mutex != nullptr)
                mutex->Release();
        }
    } release{mutex};
    job.sources.pump = [this] {
        if (m_Mailbox.Stopping())
            throw TStopped{};
        // The stock page waits for its chart while a build may take long:
        // its files go at every curve point. A held stock's file of the same
        // chart is never waiting then (the page's waits for it).
        WritePageChartsWaiting();
    };
    try {
        result.built.chart = BuildBreakLineXml(job.sources);
        result.built.ok = true;
    } catch (const TStopped&) {
        return false;
    } catch (const std::exception& e) {
        result.built.error = e.what();
    } catch (...) {
        result.built.error = "unknown error";
    }
    job.sources.pump = nullptr;
    result.askedAt = job.askedAt;
    result.done = std::move(job.done);
    return true;
}

void CCurveService::RunSaves(TSaves& saves, THeldCharts held)
{
    // The files first, in the order asked for: a chart on the stock page may
    // wait for one of them, and the later of two files of one stock wins.
    // Held stocks' files that held leaves for after a build go back to wait.
    WriteChartFiles(saves, held);
    if (m_pStore == nullptr)
        return;
    RunStoreSaves(saves);
}

void CCurveService::WritePageChartsWaiting()
{
    TSaves pages;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (m_Saves.pageCharts.empty())
            return;
        pages.pageCharts.swap(m_Saves.pageCharts);
    }
    WriteChartFiles(pages, kHeldChartsNow);
}

void CCurveService::WriteChartFiles(TSaves& saves, THeldCharts when)
{
    std::vector<std::pair<uint64_t, THeldChart*>> held;
    for (auto& chart : saves.charts)
        held.emplace_back(chart.second.asked, &chart.second);
    std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Nobody waits for a held stock's file but the stock page, whose own
    // charts go now: a build asked for goes before the rest of them.
    const auto buildFirst = [this, when] {
        if (when == kHeldChartsNow)
            return false;
        if (when == kHeldChartsAfterBuild)
            return true;
        std::lock_guard<std::mutex> hold(m_Lock);
        return m_pRebuild != nullptr;
    };
    bool left = false;
    auto nextHeld = held.begin();
    const auto writeHeldBefore = [&](uint64_t asked) {
        while (!left && nextHeld != held.end() && nextHeld->first < asked) {
            left = buildFirst();
            if (!left)
                WriteDayChart((nextHeld++)->second->chart);
        }
    };
    std::vector<TPageChartWritten> written;
    for (TPageChart& page : saves.pageCharts) {
        writeHeldBefore(page.asked);
        AnsiString text = std::visit(
            [](const auto& chart) {
                using T = std::decay_t<decltype(chart)>;
                if constexpr (std::is_same_v<T, TDayChart>)
                    return WriteDayChart(chart);
                else
                    return WriteMinuteChart(chart);
            },
            page.chart);
        written.push_back(TPageChartWritten{std::move(page.done), std::move(text)});
    }
    writeHeldBefore(std::numeric_limits<uint64_t>::max());
    if (left)
        PutBackHeldCharts(saves, held, static_cast<std::size_t>(nextHeld - held.begin()));
    if (!written.empty()) {
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            for (TPageChartWritten& w : written)
                m_PageChartsWritten.push_back(std::move(w));
        }
        m_Mailbox.Post();
    }
}

void CCurveService::PutBackHeldCharts(
    const TSaves& saves, std::vector<std::pair<uint64_t, THeldChart*>>& held, std::size_t from)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    for (std::size_t i = from; i < held.size(); ++i) {
        THeldChart& chart = *held[i].second;
        const TChartKey key{chart.chart.goodsId, chart.chart.type, chart.chart.period};
        // The stock page's file of the same chart asked for later is on disk
        // already, and a later file of the held stock waits: either one
        // replaces this one.
        const bool replaced = std::any_of(saves.pageCharts.begin(), saves.pageCharts.end(), [&](const TPageChart& p) {
            const TDayChart* day = std::get_if<TDayChart>(&p.chart);
            return p.asked > chart.asked && day != nullptr &&
                TChartKey{day->goodsId, day->type, day->period} == key;
        });
        if (!replaced)
            m_Saves.charts.emplace(key, std::move(chart));
    }
}

void CCurveService::RunStoreSaves(TSaves& saves)
{
    // In the order asked for; the held stocks' prices asked for between two
    // other saves go in one transaction, a stock's day closes in one, a
    // quote push's codes in one: a trade booked on the main thread meanwhile
    // waits for one such batch at most.
    enum TKind { kDays, kCloses, kPrices };
    struct TStep {
        uint64_t asked;
        TKind kind;
        uint32_t goodsId;
        uint32_t date;
        double price;
    };
    std::vector<TStep> steps;
    for (const auto& [goodsId, day] : saves.days)
        steps.push_back({day.asked, kDays, goodsId, 0, 0});
    if (saves.closes != 0)
        steps.push_back({saves.closes, kCloses, 0, 0, 0});
    for (const auto& [key, p] : saves.prices)
        steps.push_back({p.asked, kPrices, key.first, key.second, p.price});
    std::stable_sort(steps.begin(), steps.end(), [](const TStep& a, const TStep& b) { return a.asked < b.asked; });

    const auto failed = [](const std::string& what, const std::exception& e) {
        ConsoleWrite("收盘价未保存: " + what + e.what() + "\n");
    };
    std::vector<CLSSYChartData::ChartData> prices;
    const auto savePrices = [&] {
        if (prices.empty())
            return;
        try {
            m_pStore->SaveDayClosePrices(prices);
        } catch (const std::exception& e) {
            failed("", e);
        }
        prices.clear();
        m_SavesDone.fetch_add(1);
    };
    for (const TStep& step : steps) {
        // A stock page's chart asked for meanwhile goes between two batches.
        WritePageChartsWaiting();
        if (step.kind == kPrices) {
            prices.push_back({step.goodsId, step.date, step.price});
            continue;
        }
        savePrices();
        try {
            if (step.kind == kDays)
                m_pStore->SaveDayClosePrices(saves.days[step.goodsId].points);
            else
                m_pStore->SaveClosePrices();
        } catch (const std::exception& e) {
            failed(step.kind == kDays ? std::to_string(step.goodsId) + " " : std::string(), e);
        }
        m_SavesDone.fetch_add(1);
    }
    savePrices();
}

// ---- the main thread ----

void CCurveService::OnResults()
{
    MAIN_THREAD_ONLY();
    std::vector<TResult> results;
    std::vector<TPageChartWritten> charts;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        results.swap(m_Results);
        charts.swap(m_PageChartsWritten);
    }
    for (TPageChartWritten& c : charts) {
        // A completion may end the program's window and with it the
        // service: nothing more runs then.
        if (m_Mailbox.Stopped())
            return;
        if (c.done)
            c.done(c.chart);
    }
    for (TResult& r : results) {
        r.built.elapsedMs = GetTickCount64() - r.askedAt;
        for (auto& [reason, done] : r.done) {
            // A completion may end the program's window and with it the
            // service: nothing more runs then.
            if (m_Mailbox.Stopped())
                return;
            if (done)
                done(r.built);
        }
    }
}
