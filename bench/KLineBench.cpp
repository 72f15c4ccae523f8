// Adjusting 5,000 day bars for dividend and rights events and aggregating
// them to weeks and to months (CNewDayData::CalcAll, forward and backward),
// beside a plain copy of the same bars into a new vector, measured in the
// same iterations.
//   items_per_second   day bars per second through CalcAll
//   x_copy             copy time over CalcAll time (1.0 = as fast as the
//                      copy; 0.05 = twenty times the copy's time)
//
// ReleaseFifty: the last release of fifty held stocks' day-bar objects of 250
// to about 1,000 bars each, as opening the stock page gives them back: each
// object keeps its bars with its goods and is deleted. Measured in the same
// iterations both ways: handing the bars over (Save, the manual time) and
// the former copy into the goods before the delete.
//   x_handover         copy time over hand-over time (above 1: the hand-over
//                      is that many times faster)

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "marketdata/CGoods.h"
#include "marketdata/CNewDayData.h"
#include "marketdata/Dividends.h"
#include "platform/Clock.h"

namespace {

constexpr int kBars = 5000;
constexpr int kEvents = 40;

// 5,000 weekdays from 2000-01-03 with a random walk of prices, and an event
// about every half year alternating cash, bonus shares and rights.
struct Series {
    CGoods goods;
    std::vector<CDay> bars;
    std::vector<CFHSP> events;

    Series()
    {
        goods.m_cMarket = 0;
        goods.m_nCode = 600000;
        std::mt19937 rng(2012);
        int64_t day = DaysFromCivil(2000, 1, 3);
        uint32_t close = 10000;
        while (static_cast<int>(bars.size()) < kBars) {
            const int64_t weekday = (day + 4) % 7;  // 1970-01-01 was a Thursday
            if (weekday != 0 && weekday != 6) {
                CDay b;
                b.key = CivilFromDays(day);
                const int step = static_cast<int>(rng() % 41) - 20;
                close = static_cast<uint32_t>(std::max(1000, static_cast<int>(close) + step * 10));
                b.open = close - 10;
                b.close = close;
                b.high = close + 50;
                b.low = close - 60;
                b.volume = MakePacked(100000 + rng() % 50000);
                b.amount = MakePacked(static_cast<int64_t>(close) * 100);
                b.trades = 1000;
                bars.push_back(b);
            }
            ++day;
        }
        for (int i = 0; i < kEvents; ++i) {
            CFHSP e;
            e.goodsId = 600000;
            e.date = bars[static_cast<size_t>((i + 1) * kBars / (kEvents + 1))].key;
            if (i % 3 == 0)
                e.cash = 1500000;
            else if (i % 3 == 1)
                e.bonusShares = 3000000;
            else {
                e.rightsRatio = 2000000;
                e.rightsPrice = 5000;
            }
            events.push_back(e);
        }
    }
};

Series& TheSeries()
{
    static Series s;
    return s;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// state.range(0): period (2 week, 3 month); state.range(1): adjust mode.
void BM_CalcAll(benchmark::State& state)
{
    Series& s = TheSeries();
    CNewDayData d;
    d.m_pGoods = &s.goods;
    d.m_nType = 4;
    d.m_nPeriod = static_cast<int16_t>(state.range(0));
    d.m_cAdjustMode = static_cast<uint8_t>(state.range(1));
    for (const CDay& b : s.bars)
        d.m_Bars.Add(b);
    for (const CFHSP& e : s.events)
        d.m_Events.Add(e);
    double calcSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        const double t0 = Now();
        d.CalcAll();
        benchmark::DoNotOptimize(d.m_Adjusted.GetData());
        const double t1 = Now();
        std::vector<CDay> copy(s.bars.begin(), s.bars.end());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const double t2 = Now();
        state.SetIterationTime(t1 - t0);
        calcSeconds += t1 - t0;
        copySeconds += t2 - t1;
    }
    state.SetItemsProcessed(state.iterations() * kBars);
    state.counters["x_copy"] = copySeconds / calcSeconds;
    state.counters["bars_out"] = d.m_Adjusted.GetCount();
    d.m_pGoods = nullptr;
}

void BM_CopyBars(benchmark::State& state)
{
    Series& s = TheSeries();
    for (auto _ : state) {
        std::vector<CDay> copy(s.bars.begin(), s.bars.end());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBars);
}

constexpr int kHeld = 50;

std::vector<std::unique_ptr<CNewDayData>> MakeHeld(std::vector<CGoods>& goods)
{
    const Series& s = TheSeries();
    std::vector<std::unique_ptr<CNewDayData>> held;
    for (int i = 0; i < kHeld; ++i) {
        auto d = std::make_unique<CNewDayData>();
        d->m_pGoods = &goods[static_cast<std::size_t>(i)];
        d->m_nType = 4;
        d->m_nPeriod = 1;
        const int count = 250 + i * 15;
        d->m_Bars.Reserve(count);
        for (int b = kBars - count; b < kBars; ++b)
            d->m_Bars.Add(s.bars[static_cast<std::size_t>(b)]);
        held.push_back(std::move(d));
    }
    return held;
}

void BM_ReleaseFifty(benchmark::State& state)
{
    std::vector<CGoods> goods(kHeld);
    for (int i = 0; i < kHeld; ++i)
        goods[static_cast<std::size_t>(i)].m_nCode = static_cast<uint32_t>(600000 + i);
    double handSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<CNewDayData>> handed = MakeHeld(goods);
        std::vector<std::unique_ptr<CNewDayData>> copied = MakeHeld(goods);
        const double t0 = Now();
        for (std::unique_ptr<CNewDayData>& d : handed) {
            d->Save();
            d.reset();
        }
        const double t1 = Now();
        for (std::unique_ptr<CNewDayData>& d : copied) {
            d->m_pGoods->KeepBars(d->m_nType, d->m_nPeriod, d->CopyBars());
            d.reset();
        }
        const double t2 = Now();
        state.SetIterationTime(t1 - t0);
        handSeconds += t1 - t0;
        copySeconds += t2 - t1;
    }
    state.SetItemsProcessed(state.iterations() * kHeld);
    state.counters["x_handover"] = copySeconds / handSeconds;
}

}  // namespace

BENCHMARK(BM_CalcAll)
    ->ArgNames({"period", "mode"})
    ->Args({2, 2})
    ->Args({3, 2})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({2, 0})
    ->UseManualTime();
BENCHMARK(BM_CopyBars);
BENCHMARK(BM_ReleaseFifty)->UseManualTime()->Iterations(200);

BENCHMARK_MAIN();
