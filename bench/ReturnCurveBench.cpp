// The return curve: one build of data/breakline.xml over a year of curve
// points (250 trading days, every one an index day) with a hundred trades of
// ten stocks priced every day, and with fifty holdings of one trade each,
// beside writing the same rows with the XML library alone (the heads, one
// put of the rows, the UTF-16 save). The
// difference is the own-stock return: the asset book read and the trades
// valued in the trade store at every point.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/helpers/CurveWorld.h"
#include "libs/stockxmlkit/stockXml.h"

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

}  // namespace

BENCHMARK_MAIN();
