/*
 * Drains a queue of day-bar batches on a worker thread. Add appends at the back, Run takes from
 * the front and merges through CGoods::BuildDayData, and m_QueueLock covers each access to the
 * queue.
 */
#include "marketdata/CMyThreadStatDay.h"

#include "marketdata/CGoods.h"
#include "platform/Console.h"

namespace {

// BeginWrite and EndWrite of the queue's lock for one scope.
class QueueHolder {
public:
    explicit QueueHolder(CMultiReadExclusiveWrite& lock) : m_Lock(lock) { m_Lock.BeginWrite(); }
    ~QueueHolder() { m_Lock.EndWrite(); }
    QueueHolder(const QueueHolder&) = delete;
    QueueHolder& operator=(const QueueHolder&) = delete;

private:
    CMultiReadExclusiveWrite& m_Lock;
};

}  // namespace

CMyThreadStatDay::CMyThreadStatDay(std::function<CGoods*(uint32_t id)> findGoods)
    : m_FindGoods(std::move(findGoods)) { }

CMyThreadStatDay::~CMyThreadStatDay()
{
    // The worker must have ended before the members go, since Run uses the queue, its lock and
    // m_FindGoods.
    StopAndWait();
    Clear();
}

void CMyThreadStatDay::Add(std::unique_ptr<CGoodsStatDay> item)
{
    if (!item)
        return;
    QueueHolder hold(m_QueueLock);
    m_Queue.push_back(std::move(item));
}

int CMyThreadStatDay::QueuedCount()
{
    QueueHolder hold(m_QueueLock);
    return static_cast<int>(m_Queue.size());
}

void CMyThreadStatDay::Clear()
{
    // Declared before the holder and so destroyed after it: the batches are freed once the lock is
    // released.
    std::vector<std::unique_ptr<CGoodsStatDay>> gone;
    QueueHolder hold(m_QueueLock);
    gone.swap(m_Queue);
}

int CMyThreadStatDay::Run()
{
    m_Quit = 0;
    while (m_Quit.load() == 0) {
        if (WaitForStop(0)) {
            m_Quit = 1;
            break;
        }
        std::unique_ptr<CGoodsStatDay> item;
        std::size_t before;
        {
            QueueHolder hold(m_QueueLock);
            before = m_Queue.size();
            if (before > 0) {
                item = std::move(m_Queue.front());
                m_Queue.erase(m_Queue.begin());
            }
        }
        if (item) {
            // Calling an empty std::function would throw, so without a look-up the batch is just
            // dropped.
            if (CGoods* g = m_FindGoods ? m_FindGoods(item->goodsId) : nullptr)
                g->BuildDayData(item->type, item->bars, 0);
            item.reset();
            ++m_Taken;
        }
        // The count is from before the take: 1 means this batch emptied the queue, more than 1
        // skips the wait, and 0 or 1 goes on to it. A batch added during the wait may lie there
        // for up to a second.
        if (before == 1)
            ConsoleWrite("AddStatDay idle\n");
        if (before > 1)
            continue;
        if (WaitForStop(1000)) {
            m_Quit = 1;
            break;
        }
    }
    return 0;
}
