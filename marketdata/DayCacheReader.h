#pragma once
// CDayCacheReader: reads the K-line chart cache files that new request
// objects would read on the main thread (CNewDayData::ReadDayCache) on a
// worker of its own, and hands the reads back to the main thread, so that
// a batch of first requests (the held stocks' day bars, fifty files and
// more) costs the loop no wait on the disk. The objects are then made from
// the reads (CGoods::GetDataObject with a cache).
//
// Thread: one worker ("daycache", a CWorkerMailbox's), started on the first
// Read, which sleeps until a batch is posted. Every public member is main
// thread only.
// Owner: whoever asks for the reads (the main window's charts), through
// std::unique_ptr; Stop (or the destructor) joins the worker before the
// model it reads goes.
// Posts: each batch read goes back to the main thread through the mailbox;
// its handler runs the batches' completions there, in the order the
// batches were asked for.
// Failure: a file that is missing or damaged reads as no bars (as the
// object's own read); nothing else fails.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/WorkerMailbox.h"
#include "marketdata/CNewDayData.h"

class CGlobalVar;

class CDayCacheReader {
public:
    // What one request object would read: goods, K-line type, period and
    // adjust mode.
    struct TKey {
        uint32_t goodsId = 0;
        int16_t type = 0;
        int16_t period = 0;
        uint8_t adjustMode = 0;
    };
    using TDone = std::function<void(std::vector<CDayCacheRead> reads)>;

    // Makes the mailbox; the worker starts with the first batch. Main
    // thread.
    CDayCacheReader();
    // Stop, when it has not run.
    ~CDayCacheReader();
    CDayCacheReader(const CDayCacheReader&) = delete;
    CDayCacheReader& operator=(const CDayCacheReader&) = delete;

    // Reads the cache of every key, in order, on the worker; done then runs
    // on the main thread with one read per key, in the order of keys, never
    // inside this call (also for no keys). model (null only with no keys)
    // must stay until the batch is read or Stop returns. Nothing once
    // stopped. Main thread.
    void Read(const CGlobalVar* model, std::vector<TKey> keys, TDone done);
    // Ends the worker (a file being read is read to its end) and joins it;
    // batches not yet read are dropped and no completion runs any more.
    // Main thread; safe to call twice.
    void Stop();
    // Batches read so far, their completions run or not. Any thread.
    int BatchesRead() const { return m_BatchesRead.load(); }

private:
    struct TBatch {
        const CGlobalVar* model = nullptr;
        std::vector<TKey> keys;
        TDone done;
        std::vector<CDayCacheRead> reads;
    };
    int Loop();
    void OnRead();

    std::mutex m_Lock;
    std::deque<TBatch> m_Waiting;  // guarded by m_Lock; oldest first
    std::deque<TBatch> m_Read;     // guarded by m_Lock; read, completions not run
    std::atomic<int> m_BatchesRead{0};
    // Declared last: joined before anything it uses goes.
    CWorkerMailbox m_Mailbox{"daycache", [this] { return Loop(); }, [this] { OnRead(); }};
};
