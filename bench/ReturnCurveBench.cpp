// The return curve: one build of data/breakline.xml over a year of curve
// points (250 trading days, every one an index day) with a hundred trades of
// ten stocks priced every day, and with fifty holdings of one trade each,
// beside writing the same rows with the XML library alone (the heads, one
// put of the rows, the UTF-16 save). The
// difference is the own-stock return: the asset book read and the trades
// valued in the trade store at every point.
//
// The held stocks' day closes as the day charts of fifty held stocks hand
// them over (250 bars each, then every chart again, each bar replacing its
// point), beside the same puts into a list that finds a point by scanning
// all of them. items_per_second: bars put.
//
// The held stocks' day charts arriving again, as a quote day's status timer
// asks for them: each reply takes its stock's points out of a full list and
// puts its bars back, beside the list as it was kept when a removal counted
// every place anew. items_per_second: replies taken.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/helpers/CurveWorld.h"
#include "libs/stockxmlkit/stockXml.h"
#include "pages/ChartBuilders.h"

namespace {

void BM_ReturnCurveBuild(benchmark::State& state)
{
    CurveWorld w(10, 250, 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildBreakLineXml(w.sources));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.dates.size()));
}
BENCHMARK(BM_ReturnCurveBuild)->Unit(benchmark::kMillisecond);

// Fifty holdings, one buy each on the first day, priced every day: each of
// the 250 points values all fifty.
void BM_ReturnCurveBuildFiftyHoldings(benchmark::State& state)
{
    CurveWorld w(50, 250, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildBreakLineXml(w.sources));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.dates.size()));
}
BENCHMARK(BM_ReturnCurveBuildFiftyHoldings)->Unit(benchmark::kMillisecond);

void BM_SameRowsWithTheXmlLibraryBaseline(benchmark::State& state)
{
    CurveWorld w(10, 250, 10);
    // The rows the build writes, taken from its chart text.
    const std::string text = BuildBreakLineXml(w.sources).str();
    const std::string rows = text.substr(text.find("<set "), text.rfind("</dataset>") - text.find("<set "));
    CStockXml heads;
    heads.LoadXML(w.sources.path.c_str());
    const std::string chartHead = heads.GetChartHead(true, false);
    for (auto _ : state) {
        CStockXml doc;
        for (const char* name : {"caption", "showNames", "baseFontSize", "bgColor", "borderColor", "scaleColor",
                 "vValueBgColor", "reticleColor", "baseFontColor", "borderThinkness", "captionBarWidth",
                 "showCaption", "showScaleNum", "scaleNumFontSize", "minKLineWidth", "kLineBorderThinkness",
                 "scaleLength", "scaleMultiVar", "captionMargin", "captionBold", "maxKLineWidth"})
            doc.PutChartHead(name, heads.GetChartAttribute(name).c_str());
        doc.PutDataSetHead("LName", heads.GetDataSetAttribute("LName").c_str());
        doc.PutDataSetHead("LColor", heads.GetDataSetAttribute("LColor").c_str());
        doc.PutDataSet(rows, "date", "set", nullptr);
        benchmark::DoNotOptimize(doc.SaveXML(w.sources.path.c_str(), true));
        benchmark::DoNotOptimize(chartHead);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.dates.size()));
}
BENCHMARK(BM_SameRowsWithTheXmlLibraryBaseline)->Unit(benchmark::kMillisecond);

constexpr uint32_t kHeldStocks = 50;
constexpr uint32_t kDayBars = 250;

// Every held stock's bars, twice: the second hand-over replaces each point.
template <typename TList>
void HandOverDayCharts(TList& list)
{
    for (int round = 0; round < 2; ++round)
        for (uint32_t s = 0; s < kHeldStocks; ++s)
            for (uint32_t d = 0; d < kDayBars; ++d)
                list.PutStockDayClose(600000 + s, 20230101 + d, 10.0 + s + d * 0.01 + round);
}

// The list as it was kept before its index: each put scans every point.
struct TScannedDayList {
    std::vector<CLSSYChartData::ChartData> points;
    void PutStockDayClose(uint32_t goodsId, uint32_t date, double close)
    {
        for (CLSSYChartData::ChartData& p : points)
            if (p.first == goodsId && p.date == date) {
                p.value = close;
                return;
            }
        points.push_back({goodsId, date, close});
    }
    std::size_t Size() const { return points.size(); }
};

// The list's hand-over, beside the scanned baseline in the same run.
template <typename TList>
void BM_StockDayListHandOver(benchmark::State& state)
{
    for (auto _ : state) {
        TList list;
        HandOverDayCharts(list);
        benchmark::DoNotOptimize(list.Size());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kHeldStocks * kDayBars);
}
BENCHMARK_TEMPLATE(BM_StockDayListHandOver, CStockDayList)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StockDayListHandOver, TScannedDayList)->Unit(benchmark::kMillisecond);

// The list as it was kept when a removal counted every place anew.
struct TReindexedDayList {
    std::vector<CLSSYChartData::ChartData> points;
    std::unordered_map<uint64_t, std::size_t> index;
    static uint64_t Key(uint32_t goodsId, uint32_t date) { return uint64_t(goodsId) << 32 | date; }
    void PutStockDayClose(uint32_t goodsId, uint32_t date, double close)
    {
        const auto [at, added] = index.try_emplace(Key(goodsId, date), points.size());
        if (!added) {
            points[at->second].value = close;
            return;
        }
        points.push_back({goodsId, date, close});
    }
    void RemoveStockDayData(uint32_t goodsId)
    {
        if (std::erase_if(points, [goodsId](const CLSSYChartData::ChartData& p) { return p.first == goodsId; }) == 0)
            return;
        index.clear();
        for (std::size_t i = 0; i < points.size(); ++i)
            index.emplace(Key(points[i].first, points[i].date), i);
    }
    std::size_t Size() const { return points.size(); }
};

// A full list, then every held stock's reply in turn: its points taken out,
// its bars put back (the reply's day closes).
template <typename TList>
void BM_StockDayListReplies(benchmark::State& state)
{
    TList list;
    HandOverDayCharts(list);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (uint32_t s = 0; s < kHeldStocks; ++s) {
            list.RemoveStockDayData(600000 + s);
            for (uint32_t d = 0; d < kDayBars; ++d)
                list.PutStockDayClose(600000 + s, 20230101 + d, 10.0 + s + d * 0.01 + round);
        }
        benchmark::DoNotOptimize(list.Size());
    }
    state.SetItemsProcessed(state.iterations() * kHeldStocks);
}
BENCHMARK_TEMPLATE(BM_StockDayListReplies, CStockDayList)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StockDayListReplies, TReindexedDayList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
