// The trade-record store's two hot paths, each beside a baseline of the same
// work on the same file:
//  - SaveClosePrices for 200 held codes (a look-up of each, then an update
//    or an insert where the price is not the one stored, the statements
//    prepared once for the batch, all in one transaction; the prices repeat,
//    as a quote push's do between two changes) beside one prepared
//    insert-or-replace of the same 200 rows in one transaction;
//  - GetPortfolioValue at 250 dates for 20 trades when the stocks have a
//    price every fifth day (most dates fall back to an earlier price) beside
//    a price every day.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "links/Ksvar.h"
#include "links/KsvarValuation.h"
#include "marketdata/Globalvar.h"
#include "pages/Zxginfo.h"
#include "platform/tests/TestFolder.h"

namespace {

constexpr uint32_t kFirstCode = 600000;
constexpr int kHeld = 200;
constexpr uint32_t kTradeDate = 20240105;

struct HeldModel {
    HeldModel()
    {
        CGlobalVarSetup setup;
        setup.programFolder = folder.Path();
        setup.workingFolder = folder.Path();
        model = std::make_unique<CGlobalVar>(setup);
        model->TradeDate = kTradeDate;
        KSVar.ClearCodes();
        for (int i = 0; i < kHeld; ++i) {
            CGoods* g = model->GetOrAddGoods(kFirstCode + i);
            g->m_nPreClose = 10000 + i;
            KSVar.AddCode(kFirstCode + i);
        }
        store = std::make_unique<zxginfo>(folder.Path() + "data/test.db");
    }
    ~HeldModel() { KSVar.ClearCodes(); }
    TestFolder folder;
    std::unique_ptr<CGlobalVar> model;
    std::unique_ptr<zxginfo> store;
};

void BM_SaveClosePrices(benchmark::State& state)
{
    HeldModel m;
    for (auto _ : state)
        m.store->SaveClosePrices();
    state.SetItemsProcessed(state.iterations() * kHeld);
}
BENCHMARK(BM_SaveClosePrices)->Unit(benchmark::kMicrosecond);

void BM_PreparedInsertBaseline(benchmark::State& state)
{
    HeldModel m;
    sqlite3x::sqlite3_connection con;
    con.open(m.folder.Path() + "data/test.db");
    con.execute("PRAGMA synchronous = OFF;");
    for (auto _ : state) {
        sqlite3x::sqlite3_transaction trans(con);
        sqlite3x::sqlite3_command insert(con, "insert or replace into spjgb (zqdm,jyrq,spj) values(?,?,?);");
        for (int i = 0; i < kHeld; ++i) {
            insert.bind(1, std::to_string(kFirstCode + i));
            insert.bind(2, std::to_string(kTradeDate));
            insert.bind(3, (10000 + i) / 1000.0);
            insert.execute();
        }
        trans.commit();
    }
    state.SetItemsProcessed(state.iterations() * kHeld);
}
BENCHMARK(BM_PreparedInsertBaseline)->Unit(benchmark::kMicrosecond);

// 10 stocks, two buys each, prices over 250 days every `step` days.
void BM_PortfolioValueAt250Dates(benchmark::State& state)
{
    const int step = int(state.range(0));
    TestFolder folder;
    zxginfo store(folder.Path() + "data/test.db");
    std::vector<uint32_t> dates;
    for (uint32_t d = 20230101; dates.size() < 250; d = AddDaysToDate(d, 1))
        dates.push_back(d);
    std::vector<gplist> trades;
    for (int s = 0; s < 10; ++s) {
        const uint32_t id = kFirstCode + s;
        for (std::size_t i = 0; i < dates.size(); i += step)
            store.UpsertClosePrice(id, int32_t(dates[i]), 10.0 + s + i * 0.01);
        for (int k = 0; k < 2; ++k) {
            gplist t;
            t.zqdm = std::to_string(id);
            t.mmlb = 0;
            t.cbjg = 9.5 + k;
            t.cbsl = 100 * (k + 1);
            t.jyrq = std::to_string(dates[k * 10]);
            trades.push_back(t);
        }
    }
    for (auto _ : state) {
        double total = 0;
        for (uint32_t d : dates)
            benchmark::DoNotOptimize(store.GetPortfolioValue(trades, d, 1000000, total, true));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(dates.size()));
}
BENCHMARK(BM_PortfolioValueAt250Dates)->ArgName("priceEvery")->Arg(5)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
