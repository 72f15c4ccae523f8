// The return curve: one build of data/breakline.xml over a year of curve
// points (250 trading days, every one an index day) with a hundred trades of
// ten stocks priced every day, beside writing the same rows with the XML
// library alone (the heads, one put of the rows, the UTF-16 save). The
// difference is the own-stock return: the asset book read and the trades
// valued in the trade store at every point.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "libs/stockxmlkit/stockXml.h"
#include "links/Ksvar.h"
#include "links/KsvarValuation.h"
#include "pages/ReturnCurve.h"
#include "pages/Zxginfo.h"
#include "platform/Files.h"
#include "platform/tests/TestFolder.h"

namespace {

constexpr uint32_t kFirstCode = 600000;

struct CurveWorld {
    CurveWorld()
    {
        SetProgramFolderForTests(folder.Path());
        for (uint32_t d = 20230102; dates.size() < 250; d = AddDaysToDate(d, 1))
            dates.push_back(d);
        CLSSYChartData curve;
        std::vector<CLSSYChartData::ChartData> index;
        for (std::size_t i = 0; i < dates.size(); ++i) {
            curve.points.push_back({0, dates[i], 1.0 + static_cast<double>(i % 37) / 100});
            index.push_back({0, dates[i], 3000.0 + static_cast<double>(i % 53)});
        }
        KSVar.ReplaceReturnCurve({curve});
        indexList.Refill(index);
        std::ofstream(folder.Path() + "data/grzcglq.xml", std::ios::binary)
            << "<chart m_dblInitMoney='1000000' m_zzc='1000000'><dataset IMINDATE='20230102'></dataset></chart>";
        store = std::make_unique<zxginfo>(folder.Path() + "data/test.db");
        for (int s = 0; s < 10; ++s) {
            const uint32_t id = kFirstCode + static_cast<uint32_t>(s);
            for (std::size_t i = 0; i < dates.size(); ++i)
                store->UpsertClosePrice(id, static_cast<int32_t>(dates[i]), 10.0 + s + static_cast<double>(i) * 0.01);
            for (int k = 0; k < 10; ++k)
                store->AddTrade(std::to_string(id), 9.5 + k * 0.1, 100, std::to_string(dates[static_cast<std::size_t>(k) * 20]),
                    k % 4 == 3 ? "S" : "", k % 4 == 3 ? 1 : 0);
        }
        sources.store = &KSVar;
        sources.trades = store.get();
        sources.index = &indexList;
        sources.path = folder.Path() + "data/breakline.xml";
    }
    ~CurveWorld()
    {
        KSVar.ReplaceReturnCurve({});
        SetProgramFolderForTests("");
    }

    TestFolder folder;
    std::vector<uint32_t> dates;
    CIndexDayList indexList;
    std::unique_ptr<zxginfo> store;
    CReturnCurveSources sources;
};

void BM_ReturnCurveBuild(benchmark::State& state)
{
    CurveWorld w;
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildBreakLineXml(w.sources));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.dates.size()));
}
BENCHMARK(BM_ReturnCurveBuild)->Unit(benchmark::kMillisecond);

void BM_SameRowsWithTheXmlLibraryBaseline(benchmark::State& state)
{
    CurveWorld w;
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
