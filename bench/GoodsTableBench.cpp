// Goods look-ups on a table of 20,000 goods: CGlobalVar::FindGoods (binary
// search under the table guard's read side) beside std::lower_bound on a
// plain sorted vector of the same ids, measured in the same run.
//   items_per_second   look-ups per second (all ids present, random order)
//   x_lower_bound      FindGoods look-ups/s over std::lower_bound's, both
//                      timed in the same iterations (1.0 = as fast)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "marketdata/Globalvar.h"

namespace {

constexpr int kGoods = 20000;
constexpr int kLookups = 4096;

struct Table {
    std::string folder;
    std::unique_ptr<CGlobalVar> model;
    std::vector<uint32_t> ids;      // sorted
    std::vector<uint32_t> queries;  // random order

    Table()
    {
        std::random_device seed;
        const auto dir = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(seed()));
        std::filesystem::create_directories(dir);
        folder = dir.string() + "/";
        CGlobalVarSetup setup;
        setup.programFolder = setup.workingFolder = folder;
        model = std::make_unique<CGlobalVar>(setup);
        std::mt19937 rng(2012);
        while (static_cast<int>(ids.size()) < kGoods) {
            const uint32_t id = (rng() % 2) * 1000000u + rng() % 1000000u;
            if (model->GetOrAddGoods(id)->GetGoodsID() == id && !std::binary_search(ids.begin(), ids.end(), id)) {
                ids.insert(std::upper_bound(ids.begin(), ids.end(), id), id);
            }
        }
        for (int i = 0; i < kLookups; ++i)
            queries.push_back(ids[rng() % ids.size()]);
    }
    ~Table()
    {
        model.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Table& TheTable()
{
    static Table t;
    return t;
}

// Monotonic seconds.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void BM_FindGoods(benchmark::State& state)
{
    Table& t = TheTable();
    double findSeconds = 0;
    double lowerBoundSeconds = 0;
    for (auto _ : state) {
        const double t0 = Now();
        for (uint32_t id : t.queries)
            benchmark::DoNotOptimize(t.model->FindGoods(id));
        const double t1 = Now();
        for (uint32_t id : t.queries)
            benchmark::DoNotOptimize(std::lower_bound(t.ids.begin(), t.ids.end(), id));
        const double t2 = Now();
        state.SetIterationTime(t1 - t0);
        findSeconds += t1 - t0;
        lowerBoundSeconds += t2 - t1;
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    state.counters["x_lower_bound"] = lowerBoundSeconds / findSeconds;
}

void BM_LowerBoundIds(benchmark::State& state)
{
    Table& t = TheTable();
    for (auto _ : state) {
        for (uint32_t id : t.queries)
            benchmark::DoNotOptimize(std::lower_bound(t.ids.begin(), t.ids.end(), id));
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

}  // namespace

BENCHMARK(BM_FindGoods)->UseManualTime();
BENCHMARK(BM_LowerBoundIds);

BENCHMARK_MAIN();
