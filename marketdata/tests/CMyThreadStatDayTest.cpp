/*
 * Checks how day bars end up in a goods' volume and last price, first through BuildDayData
 * directly and then through the queue of a worker thread. The fixture gives the model a fixed
 * trading date and one goods, and a bar counts when its key equals that date. The worker's waits
 * run on a test clock that moves only when the test advances it. Clock and object factory are
 * process-wide settings, so the tests put them back when done.
 */
#include "marketdata/CMyThreadStatDay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "marketdata/CData.h"
#include "marketdata/Globalvar.h"
#include "marketdata/GoodsId.h"
#include "marketdata/tests/TestFiles.h"
#include "platform/Clock.h"

namespace {

constexpr uint32_t kToday = 20240102;

// Ignores the requested type: the tests need some object to be made, since without one the bars
// are not applied.
std::unique_ptr<CData> MakeAnyObject(int16_t) { return std::make_unique<CData>(); }

// Installs a request-object factory for one test and puts the old one back.
class FactoryInstalled {
public:
    // The old factory is fetched in the initializer, before the body replaces it; the other way
    // round the destructor would restore the new one.
    explicit FactoryInstalled(CDataFactory f) : m_Old(GetDataObjectFactory()) { SetDataObjectFactory(f); }
    ~FactoryInstalled() { SetDataObjectFactory(m_Old); }

private:
    CDataFactory m_Old;
};

// Volume is in hands and amount is hands times price: 50 hands at 10000 give 500000.
CDay Bar(uint32_t key, int64_t hands, uint32_t close)
{
    CDay d;
    d.key = key;
    d.open = d.high = d.low = d.close = close;
    d.volume = MakePacked(hands);
    d.amount = MakePacked(hands * close);
    return d;
}

std::unique_ptr<CGoodsStatDay> Item(uint8_t type, uint32_t id, std::vector<CDay> bars)
{
    auto item = std::make_unique<CGoodsStatDay>();
    item->type = type;
    item->goodsId = id;
    item->bars = std::move(bars);
    return item;
}

class StatDay : public ::testing::Test {
protected:
    StatDay()
    {
        CGlobalVarSetup s;
        s.programFolder = s.workingFolder = m_Dir.Path();
        m_Model = std::make_unique<CGlobalVar>(s);
        m_Model->TradeDate = kToday;
        m_Goods = m_Model->GetOrAddGoods(600000);
    }
    // Reads under the goods' lock, because in the worker test another thread changes the volume.
    int64_t Volume() const
    {
        TCriticalSectionHolder hold(m_Goods->m_Lock);
        return PackedToInt64(m_Goods->m_Volume);
    }

    // Declared before the model so that it is destroyed after it. m_Goods points into the model
    // and must not be used once the model is gone.
    L2DataFolder m_Dir;
    std::unique_ptr<CGlobalVar> m_Model;
    CGoods* m_Goods = nullptr;
};

TEST_F(StatDay, OnlyTodaysDayBarsReachTheGoods)
{
    struct Case {
        const char* what;
        bool factory;
        uint8_t type;
        uint32_t key;
        bool applied;
    } cases[] = {
        {"day bar of today", true, 4, kToday, true},
        {"any other type is day bars", true, 9, kToday, true},
        {"day bar of another day", true, 4, kToday - 1, false},
        {"1-minute bars", true, 1, kToday, false},
        {"5-minute bars", true, 2, kToday, false},
        {"30-minute bars", true, 3, kToday, false},
        {"no request object can be made", false, 4, kToday, false},
    };
    for (const Case& c : cases) {
        {
            // Starts from zero, so a case whose bars are ignored cannot pass or fail on the values
            // of the case before.
            TCriticalSectionHolder hold(m_Goods->m_Lock);
            m_Goods->m_Volume = CPackedInt();
            m_Goods->m_nLast = 0;
        }
        FactoryInstalled f(c.factory ? &MakeAnyObject : nullptr);
        // Two bars share one key and the later one wins: 70 hands, not 120. The return value is 0
        // even when the bars are ignored.
        EXPECT_EQ(m_Goods->BuildDayData(c.type, {Bar(c.key, 50, 10000), Bar(c.key, 70, 10200)}, 0), 0) << c.what;
        EXPECT_EQ(Volume(), c.applied ? HandsToVolume(70, 600000) : 0) << c.what;
        EXPECT_EQ(m_Goods->m_nLast, c.applied ? 10200u : 0u) << c.what;
    }
}

TEST_F(StatDay, WorkerMergesTheQueueThenWaitsOnTheStopEvent)
{
    FactoryInstalled f(&MakeAnyObject);
    TTestClock clock(SystemTimeFromEpochMs(0));
    SetClock(&clock);
    {
        CMyThreadStatDay worker([this](uint32_t id) { return m_Model->FindGoods(id); });
        worker.Add(Item(4, 600000, {Bar(kToday, 100, 10000)}));
        worker.Add(Item(4, 777777, {Bar(kToday, 900, 10000)}));  // no such goods: dropped
        worker.Add(Item(4, 600000, {Bar(kToday, 200, 10100)}));
        worker.Add(nullptr);
        // The null item is not queued, so four calls to Add leave three batches.
        EXPECT_EQ(worker.QueuedCount(), 3);

        testing::internal::CaptureStdout();
        ASSERT_TRUE(worker.Start());
        // Three batches without a wait between them, then one 1000 ms wait.
        ASSERT_TRUE(clock.AwaitSleepers(1, [&] { return worker.TakenCount() == 3; })) << clock.DescribeSleepers();
        // A later batch replaces the day's volume: 200 hands, not 300. The batch for the unknown
        // goods counts as taken but changes nothing.
        EXPECT_EQ(Volume(), HandsToVolume(200, 600000));
        EXPECT_EQ(worker.QueuedCount(), 0);

        // A batch queued meanwhile is taken when the wait runs out.
        worker.Add(Item(4, 600000, {Bar(kToday, 300, 10200)}));
        // One millisecond short of the 1000 ms wait, so the new batch must still be queued.
        clock.Advance(999);
        EXPECT_EQ(worker.TakenCount(), 3);
        clock.Advance(1);
        ASSERT_TRUE(clock.AwaitSleepers(1, [&] { return worker.TakenCount() == 4; })) << clock.DescribeSleepers();
        EXPECT_EQ(Volume(), HandsToVolume(300, 600000));

        // The stop event ends the wait at once; the clock never moves.
        worker.StopAndWait();
        EXPECT_TRUE(worker.IsFinished());
        EXPECT_EQ(worker.ExitCode(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        // One line per wait: after the first three batches and after the fourth. Stopping adds
        // none.
        EXPECT_EQ(out, "AddStatDay idle\nAddStatDay idle\n");
    }
    // The worker has ended with the block above, so no thread still waits on this local clock when
    // it is taken away.
    SetClock(nullptr);
}

TEST_F(StatDay, TheModelHoldsAWorkerItNeverStarts)
{
    CMyThreadStatDay& worker = m_Model->GetStatDay();
    // A worker that was never started reports finished, yet it still accepts batches; they just
    // stay queued.
    EXPECT_TRUE(worker.IsFinished());
    worker.Add(Item(4, 600000, {Bar(kToday, 100, 10000)}));
    EXPECT_EQ(worker.QueuedCount(), 1);
    EXPECT_EQ(Volume(), 0);
    // Ending the model stops the worker (a no-op here) and drops the batch
    // with the model's goods; the sanitizers see no leak and no late merge.
    m_Model.reset();
}

}  // namespace
