/*
 * Carries batches of cache reads to a worker and back through two queues under one lock. Read
 * fills the first queue and wakes the worker; Loop takes the oldest batch, reads its files with
 * the lock released and posts; OnRead then runs the completions on the main thread. Stop ends the
 * worker before it empties both queues.
 */
#include "marketdata/DayCacheReader.h"

#include <utility>

#include "marketdata/Globalvar.h"

CDayCacheReader::CDayCacheReader() { MAIN_THREAD_ONLY(); }

CDayCacheReader::~CDayCacheReader() { Stop(); }

void CDayCacheReader::Stop()
{
    MAIN_THREAD_ONLY();
    if (m_Mailbox.Stopped())
        return;
    m_Mailbox.Stop();
    // The completions capture the main thread's objects: they go here, on
    // the main thread, never on the worker.
    std::deque<TBatch> waiting, read;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        // Swapped into locals so that the captured objects are destroyed after the lock is
        // released.
        waiting.swap(m_Waiting);
        read.swap(m_Read);
    }
}

void CDayCacheReader::Read(const CGlobalVar* model, std::vector<TKey> keys, TDone done)
{
    MAIN_THREAD_ONLY();
    if (m_Mailbox.Stopped())
        return;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Waiting.push_back(TBatch{model, std::move(keys), std::move(done), {}});
    }
    m_Mailbox.Wake();
}

int CDayCacheReader::Loop()
{
    for (;;) {
        if (m_Mailbox.Stopping())
            return 0;
        TBatch batch;
        bool have = false;
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            if (!m_Waiting.empty()) {
                batch = std::move(m_Waiting.front());
                m_Waiting.pop_front();
                have = true;
            }
        }
        if (!have) {
            m_Mailbox.Sleep();
            continue;
        }
        batch.reads.reserve(batch.keys.size());
        for (const TKey& k : batch.keys) {
            // Checked between files, so Stop waits for one file at most; the half-read batch is
            // dropped.
            if (m_Mailbox.Stopping())
                return 0;
            if (batch.model == nullptr)
                break;
            batch.reads.push_back(CNewDayData::ReadDayCache(*batch.model, k.goodsId, k.type, k.period, k.adjustMode));
        }
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_Read.push_back(std::move(batch));
        }
        m_BatchesRead.fetch_add(1);
        m_Mailbox.Post();
    }
}

void CDayCacheReader::OnRead()
{
    MAIN_THREAD_ONLY();
    // One message may find several batches, and a later message none.
    for (;;) {
        TBatch batch;
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            if (m_Read.empty())
                return;
            // Moved out under the lock but run outside it, so a completion may call Read again
            // without deadlock.
            batch = std::move(m_Read.front());
            m_Read.pop_front();
        }
        if (batch.done)
            batch.done(std::move(batch.reads));
        // The completion may have called Stop.
        if (m_Mailbox.Stopped())
            return;
    }
}
