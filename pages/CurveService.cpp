#include "pages/CurveService.h"

#include <exception>
#include <utility>

#include "marketdata/Globalvar.h"
#include "pages/Zxginfo.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/TNamedMutex.h"

namespace {

// The message a finished build posts to the service's window; it carries no
// text, the results wait in the service.
constexpr UINT kMsgBuilt = 0x7F31;

// Thrown out of a build by its pump once a stop has been asked for.
struct TStopped { };

}  // namespace

class CCurveService::TWorker : public CMyThread {
public:
    explicit TWorker(CCurveService& service) : m_Service(service) { }

protected:
    void OnBegin() override { SetCurrentThreadName("curveservice"); }
    int Run() override { return m_Service.Loop(); }

private:
    CCurveService& m_Service;
};

CCurveService::CCurveService(zxginfo* store) : m_pStore(store)
{
    MAIN_THREAD_ONLY();
    m_hWnd = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM) {
        if (msg == kMsgBuilt)
            OnResults();
    });
    // m_hWnd is written before the worker starts and only read by it.
    m_pWorker = std::make_unique<StopFirst<TWorker>>(*this);
    m_pWorker->Start();
}

CCurveService::~CCurveService() { Stop(); }

void CCurveService::Stop()
{
    MAIN_THREAD_ONLY();
    if (m_Stopped)
        return;
    m_Stopped = true;
    m_Stopping = true;
    m_Wake.Set();
    m_pWorker->StopAndWait();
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
        m_DayCloses.clear();
        m_SaveCloses = false;
        m_Building = false;
    }
    m_IdleChanged.notify_all();
    DestroyMessageWindow(m_hWnd);
    m_hWnd = 0;
}

void CCurveService::RequestRebuild(int reason, CReturnCurveSources sources, TBuiltHandler done)
{
    MAIN_THREAD_ONLY();
    if (m_Stopped)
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
    }
    m_Wake.Set();
}

bool CCurveService::BuildPendingOrRunning() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_pRebuild != nullptr || m_Building;
}

void CCurveService::AwaitIdle() const
{
    std::unique_lock<std::mutex> hold(m_Lock);
    m_IdleChanged.wait(hold, [this] { return m_pRebuild == nullptr && !m_Building; });
}

void CCurveService::SaveClosePrices()
{
    MAIN_THREAD_ONLY();
    if (m_Stopped)
        return;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_SaveCloses = true;
    }
    m_Wake.Set();
}

void CCurveService::SaveDayClosePrices(uint32_t goodsId, std::vector<CLSSYChartData::ChartData> points)
{
    MAIN_THREAD_ONLY();
    if (m_Stopped)
        return;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_DayCloses[goodsId] = std::move(points);
    }
    m_Wake.Set();
}

// ---- the worker ----

bool CCurveService::TakeSaves(TSaves& saves)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    saves.days.swap(m_DayCloses);
    saves.closes = std::exchange(m_SaveCloses, false);
    return !saves.days.empty() || saves.closes;
}

int CCurveService::Loop()
{
    for (;;) {
        TSaves saves;
        if (m_Stopping.load()) {
            // Prices already handed over are still stored: they are a few
            // short transactions, and the next run would not ask for them.
            if (TakeSaves(saves))
                RunSaves(saves);
            return 0;
        }
        const bool saving = TakeSaves(saves);
        std::unique_ptr<TRebuild> job;
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            if (m_pRebuild) {
                job = std::move(m_pRebuild);
                m_Building = true;
            }
        }
        if (saving)
            RunSaves(saves);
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
            PostMessage(m_hWnd, kMsgBuilt, 0, 0);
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
        m_Wake.Wait(INFINITE);
    }
}

bool CCurveService::Build(TRebuild& job, TResult& result)
{
    TNamedMutex* mutex = job.sources.model != nullptr ? job.sources.model->GetMutex() : nullptr;
    while (mutex != nullptr && !mutex->Wait(0)) {
        m_MutexRetries.fetch_add(1);
        if (m_Stopping.load())
            return false;
        m_Wake.Wait(kMutexRetryMs);
        if (m_Stopping.load())
            return false;
        // Saves need no named mutex: they go on while another holds it.
        TSaves saves;
        if (TakeSaves(saves))
            RunSaves(saves);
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
        if (m_Stopping.load())
            throw TStopped{};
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

void CCurveService::RunSaves(TSaves& saves)
{
    if (m_pStore == nullptr)
        return;
    // One transaction per stock: a trade booked on the main thread meanwhile
    // waits for one stock's closes at most.
    for (const auto& [goodsId, points] : saves.days) {
        try {
            m_pStore->SaveDayClosePrices(points);
        } catch (const std::exception& e) {
            ConsoleWrite("收盘价未保存: " + std::to_string(goodsId) + " " + e.what() + "\n");
        }
        m_SavesDone.fetch_add(1);
    }
    if (saves.closes) {
        try {
            m_pStore->SaveClosePrices();
        } catch (const std::exception& e) {
            ConsoleWrite(std::string("收盘价未保存: ") + e.what() + "\n");
        }
        m_SavesDone.fetch_add(1);
    }
}

// ---- the main thread ----

void CCurveService::OnResults()
{
    MAIN_THREAD_ONLY();
    std::vector<TResult> results;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        results.swap(m_Results);
    }
    for (TResult& r : results) {
        r.built.elapsedMs = GetTickCount64() - r.askedAt;
        for (auto& [reason, done] : r.done) {
            // A completion may end the program's window and with it the
            // service: nothing more runs then.
            if (m_Stopped)
                return;
            if (done)
                done(r.built);
        }
    }
}
