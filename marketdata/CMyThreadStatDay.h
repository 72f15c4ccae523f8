#pragma once
// The stat-day worker: merges queued day-bar batches into the goods of the
// model, one batch at a time, oldest first. Producers append with Add from
// any thread; the worker holds the queue's lock only while it takes one
// batch, never during the merge. Nothing in the program queues batches yet;
// the model's owner stops the worker at shut-down.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/CMultiReadExclusiveWrite.h"
#include "foundation/CMyThread.h"
#include "marketdata/QuoteRecords.h"

class CGoods;

// One queued batch: the bar kind handed to CGoods::BuildDayData (1, 2, 3 or
// other), the goods and its bars.
struct CGoodsStatDay {
    uint8_t type = 0;
    uint32_t goodsId = 0;
    std::vector<CDay> bars;
};

class CMyThreadStatDay : public CMyThread {
public:
    // findGoods: the goods of an id in the model's table, or null; called on
    // the worker, so it must be safe from any thread.
    explicit CMyThreadStatDay(std::function<CGoods*(uint32_t id)> findGoods);
    // Stops the worker and waits for it; batches still queued are dropped.
    ~CMyThreadStatDay() override;

    // Appends a batch (null is ignored); the queue owns it. Any thread.
    void Add(std::unique_ptr<CGoodsStatDay> item);
    // Batches waiting. Any thread.
    int QueuedCount();
    // Batches taken since construction, merged or not. Any thread.
    int TakenCount() const { return m_Taken.load(); }
    // Drops every queued batch. Any thread.
    void Clear();

protected:
    // Takes the oldest batch and merges it into its goods (a goods missing
    // from the table: the batch is dropped); prints "AddStatDay idle" when
    // that emptied the queue. Goes on at once while more were queued, else
    // waits up to 1000 ms of the clock for the stop event. Returns 0 once
    // the stop event is set.
    int Run() override;

private:
    const std::function<CGoods*(uint32_t id)> m_FindGoods;
    CMultiReadExclusiveWrite m_QueueLock;
    std::vector<std::unique_ptr<CGoodsStatDay>> m_Queue;  // guarded by m_QueueLock
    std::atomic<int> m_Taken{0};
};
